using System;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public class PlatformTests
    {
        // A platform the package carries no library for, as a player for it
        // sees the binding.
        sealed class UnsupportedPlatform : IDisposable
        {
            readonly string before = TarvoPlatform.Unsupported;

            public UnsupportedPlatform(string why)
            {
                TarvoPlatform.Unsupported = why;
            }

            public void Dispose()
            {
                TarvoPlatform.Unsupported = before;
            }
        }

        [Test]
        public void WithoutALibraryEveryEntryPointSaysSoInWords()
        {
            Assert.That(TarvoNative.IsSupported, Is.True);
            const string why = "tarvoDll has no native library for Android in this package";
            var calls = new Action[]
            {
                () => TarvoFiles.ReadFile("x"),
                () => TarvoFiles.ReadAssetBlockNative("r", "n", new BlockDesc(0, 1)),
                () => { byte[] d; TarvoResult r; TarvoFiles.TryReadMem(new byte[1], ReadFlags.None, out d, out r); },
                () => TarvoFiles.TryHardLink("a", "b"),
                () => TarvoFiles.TryCopyToPersistent("a", "b", "c"),
                () => TarvoZip.Zip(new byte[1]),
                () => TarvoZip.Xor(new byte[1], 1),
                () => SensitiveFilter.FromWords("bad"),
                () => new RectPacker(8, 8),
                () => new NativeMemBuf(),
            };
            using (new UnsupportedPlatform(why))
            {
                Assert.That(TarvoNative.IsSupported, Is.False);
                for (int i = 0; i < calls.Length; i++)
                {
                    var e = Assert.Throws<PlatformNotSupportedException>(() => calls[i](), "call " + i);
                    Assert.AreEqual(why, e.Message);
                }
                Assert.AreEqual(new[] { why }, TarvoNative.SelfTest());
            }
        }

        // The prebuilt libraries: Windows x86_64 and arm64, Linux x86_64,
        // macOS x86_64 and arm64 (one universal bundle). 32-bit processes
        // and other CPUs have none; the source plug-in serves its players
        // whatever their CPU, which the player builds' check covers.
        [TestCase("Windows", Architecture.X64, 8, null)]
        [TestCase("Windows", Architecture.Arm64, 8, null)]
        [TestCase("MacOS", Architecture.X64, 8, null)]
        [TestCase("MacOS", Architecture.Arm64, 8, null)]
        [TestCase("Linux", Architecture.X64, 8, null)]
        [TestCase("Linux", Architecture.Arm64, 8, "Linux on Arm64")]
        [TestCase("Windows", Architecture.X86, 4, "Windows on X86 (32-bit)")]
        [TestCase("Windows", Architecture.X64, 4, "Windows on X64 (32-bit)")]
        [TestCase("Other", Architecture.X64, 8, "FreeBSD on X64")]
        public void PrebuiltLibrariesServeTheirSystemsAndCpus(string os, Architecture cpu, int pointerSize,
                                                              string refused)
        {
            var system = (TarvoPlatform.HostSystem)Enum.Parse(typeof(TarvoPlatform.HostSystem), os);
            string why = TarvoPlatform.Prebuilt(system, "FreeBSD", cpu, pointerSize);
            if (refused == null)
                Assert.That(why, Is.Null);
            else
                StringAssert.StartsWith("tarvoDll has no native library for " + refused + " in this package", why);
        }

        [Test]
        public void WithoutALibraryTheLoggerNeitherStartsNorThrows()
        {
            TarvoLog.Unregister();
            using (new UnsupportedPlatform("no library here"))
            {
                Assert.That(TarvoLog.Register(), Is.False);
                Assert.That(TarvoLog.IsRegistered, Is.False);
                Assert.DoesNotThrow(TarvoLog.Unregister);
            }
            Assert.That(TarvoLog.Register(), Is.True);
        }
    }
}
