using System;
using System.IO;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public class PathEncodingTests
    {
        [Test]
        public void WindowsCodePage1252HoldsLatinCharactersAsSingleBytes()
        {
            PathEncoding.Encoder cp1252 = PathEncoding.ForWindowsCodePage(1252);
            Assert.AreEqual(new byte[] { 0x63, 0x61, 0x66, 0xE9, 0 }, cp1252.Encode("café", "path"));
            Assert.AreEqual(new byte[] { 0x80, 0 }, cp1252.Encode("€", "path"));
        }

        // Windows' best fit would turn these into other characters ("ā" into
        // "a"), and so into another file's name.
        [TestCase("Ж.bin", 0)]
        [TestCase("data/ā.bin", 5)]
        [TestCase("日本", 0)]
        public void CharactersOutsideTheCodePageAreRefused(string path, int index)
        {
            var e = Assert.Throws<ArgumentException>(() => PathEncoding.ForWindowsCodePage(1252).Encode(path, "path"));
            Assert.That(e.Message.Contains("U+" + ((int)path[index]).ToString("X4") + ") at index " + index), Is.True,
                        e.Message);
            Assert.That(e.Message.Contains("1252"), Is.True, e.Message);
        }

        [Test]
        public void AnEmbeddedNulIsRefusedAndNullIsAnArgumentError()
        {
            Assert.Throws<ArgumentException>(() => PathEncoding.Encode("a\0b", "path"));
            Assert.Throws<ArgumentNullException>(() => TarvoFiles.ReadFile(null));
        }

        [Test]
        public void UnicodeCodePageAndOtherSystemsUseUtf8()
        {
            Assert.AreEqual(new byte[] { 0x63, 0x61, 0x66, 0xC3, 0xA9, 0 },
                            PathEncoding.ForWindowsCodePage(65001).Encode("café", "path"));
            if (PathEncoding.IsWindows)
                return;
            Assert.AreEqual(new byte[] { 0xD0, 0x96, 0 }, PathEncoding.Encode("Ж", "path"));
            using (var files = new TestFiles())
            {
                string path = files.Write("café-Ж.bin", new byte[] { 1, 2, 3 });
                Assert.AreEqual(new byte[] { 1, 2, 3 }, TarvoFiles.ReadFile(path));
            }
        }
    }
}
