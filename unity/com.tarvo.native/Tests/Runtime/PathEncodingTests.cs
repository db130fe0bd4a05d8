using System;
using System.IO;
using System.Text;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public class PathEncodingTests
    {
        // Users whose folder no Western code page holds, and one it does.
        static readonly string[] userNames = { "Łukasz", "Дмитрий", "日本語", "gamer🎮", "café" };

        static byte[] Bytes(string prefix, string text)
        {
            byte[] utf8 = Encoding.UTF8.GetBytes(text);
            var bytes = new byte[prefix.Length + utf8.Length + 1];
            for (int i = 0; i < prefix.Length; i++)
                bytes[i] = (byte)prefix[i];
            Array.Copy(utf8, 0, bytes, prefix.Length, utf8.Length);
            return bytes;
        }

        const string Mark = "\xEF\xBB\xBF";

        [Test]
        public void WindowsMarksEveryNonAsciiPathAndLeavesAsciiAsItIs()
        {
            PathEncoding.Encoder windows = PathEncoding.Encoder.Windows;
            Assert.AreEqual(new byte[] { 0x43, 0x3A, 0x2F, 0x61, 0 }, windows.Encode("C:/a", "path", windows.Marks("C:/a")));
            foreach (string user in userNames)
            {
                string path = "C:\\Users\\" + user + "\\AppData\\save.bin";
                Assert.AreEqual(Bytes(Mark, path), windows.Encode(path, "path", windows.Marks(path)), user);
            }
            // Elsewhere UTF-8 as it is, marked only to keep a leading U+FEFF.
            PathEncoding.Encoder posix = PathEncoding.Encoder.Posix;
            Assert.AreEqual(Bytes("", "/home/Łukasz"), posix.Encode("/home/Łukasz", "path", posix.Marks("/home/Łukasz")));
            Assert.AreEqual(Bytes(Mark, "\uFEFFx"), posix.Encode("\uFEFFx", "path", posix.Marks("\uFEFFx")));
        }

        [Test]
        public void TheMarkOfAJoinedPathGoesOnItsFirstPart()
        {
            PathEncoding.Encoder saved = PathEncoding.Current;
            PathEncoding.Current = PathEncoding.Encoder.Windows;
            try
            {
                byte[] root, name;
                PathEncoding.Encode("C:/Data", "root", out root, "Łukasz.bin", "name", out name);
                Assert.AreEqual(Bytes(Mark, "C:/Data"), root);
                Assert.AreEqual(Bytes("", "Łukasz.bin"), name);
                PathEncoding.Encode("C:/Data", "root", out root, "a.bin", "name", out name);
                Assert.AreEqual(Bytes("", "C:/Data"), root);

                byte[] src, dst, rel;
                PathEncoding.Encode("C:/Stream", "C:/Users/Łukasz", "a.bin", out src, out dst, out rel);
                Assert.AreEqual(Bytes(Mark, "C:/Stream"), src);
                Assert.AreEqual(Bytes(Mark, "C:/Users/Łukasz"), dst);
                Assert.AreEqual(Bytes("", "a.bin"), rel);
            }
            finally
            {
                PathEncoding.Current = saved;
            }
        }

        [Test]
        public void NullNulAndLoneSurrogatesAreArgumentErrors()
        {
            Assert.Throws<ArgumentException>(() => PathEncoding.Encode("a\0b", "path"));
            Assert.Throws<ArgumentNullException>(() => TarvoFiles.ReadFile(null));
            var e = Assert.Throws<ArgumentException>(() => PathEncoding.Encode("ab\uD800", "path"));
            Assert.That(e.Message.Contains("U+D800") && e.Message.Contains("index 2"), Is.True, e.Message);
        }

        // The Windows form through the package's own methods: the library
        // drops the mark on every system, so the bytes a Windows player
        // sends open the same files here.
        [Test]
        public void EveryFileMethodReachesAUserFolderInTheWindowsForm()
        {
            PathEncoding.Encoder saved = PathEncoding.Current;
            PathEncoding.Current = PathEncoding.Encoder.Windows;
            try
            {
                using (var files = new TestFiles())
                {
                    foreach (string user in userNames)
                    {
                        string root = files.PathOf(user);
                        Directory.CreateDirectory(root);
                        string name = user + ".bin";
                        string path = Path.Combine(root, name);
                        File.WriteAllBytes(path, Encoding.ASCII.GetBytes("0123456789"));

                        Assert.AreEqual("0123456789", Encoding.ASCII.GetString(TarvoFiles.ReadFile(path)), user);
                        Assert.AreEqual("234", Encoding.ASCII.GetString(
                            TarvoFiles.ReadAssetBlock(root, name, new BlockDesc(2, 3))), user);
                        using (NativeBytes bytes = TarvoFiles.ReadFileBlockNative(path, new BlockDesc(0, 2)))
                            Assert.AreEqual(2, bytes.Length);

                        string persist = Path.Combine(root, "persist");
                        TarvoFiles.CopyToPersistent(files.Root, persist, user + "/" + name);
                        Assert.AreEqual("0123456789", File.ReadAllText(Path.Combine(persist, user, name)), user);

                        TarvoFiles.HardLink(path, Path.Combine(root, user + ".lnk"));
                        TarvoFiles.HardLinkWithHash(path, user);
                        Assert.AreEqual("0123456789", File.ReadAllText(path + "." + user), user);
                        Assert.AreEqual("0123456789", File.ReadAllText(Path.Combine(root, user + ".lnk")), user);

                        using (var filter = SensitiveFilter.FromFile(path))
                            Assert.That(filter.Contains("x0123456789x"), Is.True, user);
                    }
                }
            }
            finally
            {
                PathEncoding.Current = saved;
            }
        }
    }
}
