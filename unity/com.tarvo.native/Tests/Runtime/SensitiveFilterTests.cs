using System;
using System.IO;
using System.Text;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public class SensitiveFilterTests
    {
        const string List = "坏蛋;bad;😀x";

        TestFiles files;

        [SetUp]
        public void SetUp()
        {
            files = new TestFiles();
            QuietLog.Begin();
        }

        [TearDown]
        public void TearDown()
        {
            files.Dispose();
            QuietLog.End();
        }

        // A word's characters in order with anything between them; each
        // masked character, whatever its byte length, becomes one '*'.
        [TestCase("你是坏的蛋吗", "你是*的*吗")]
        [TestCase("a bad one", "a *** one")]
        [TestCase("b-a-d", "*-*-*")]
        [TestCase("蛋坏", "蛋坏")]
        [TestCase("😀 and x", "* and *")]
        [TestCase("x 😀", "x 😀")]
        [TestCase("", "")]
        [TestCase("clean line, nothing here", "clean line, nothing here")]
        public void ChatLinesAreCensored(string line, string censored)
        {
            using (SensitiveFilter filter = SensitiveFilter.FromBytes(Encoding.UTF8.GetBytes(List)))
            {
                Assert.AreEqual(censored, filter.Censor(line));
                Assert.AreEqual(censored != line, filter.Contains(line));
                Assert.AreEqual(censored != line, filter.Contains(Encoding.UTF8.GetBytes(line)));
            }
        }

        // The binding's own encoder must give the bytes the library's words
        // were loaded from, every width of character and lone surrogates too.
        [TestCase("plain ascii")]
        [TestCase("caf\u00e9 \u00fc\u00df")]
        [TestCase("\u4e2d\u6587 mixed \u00e9")]
        [TestCase("\ud83d\ude00 pair")]
        [TestCase("lone \ud83d high, lone \ude00 low, high at end \ud83d")]
        [TestCase("")]
        public unsafe void TheEncoderGivesUtf8(string text)
        {
            byte[] expected = new UTF8Encoding(false, false).GetBytes(text);
            byte[] buffer = new byte[text.Length * 3 + 1];
            int n;
            fixed (char* c = text)
            fixed (byte* b = buffer)
                n = SensitiveFilter.EncodeUtf8(c, text.Length, b);
            byte[] got = new byte[n];
            Array.Copy(buffer, got, n);
            Assert.AreEqual(expected, got);
        }

        // Every UTF-16 unit in order: every width, every lone surrogate and
        // the one pair that DBFF DC00 makes.
        [Test]
        public void TheEncoderGivesUtf8ForEveryUnit()
        {
            var units = new char[0x10000];
            for (int c = 0; c < units.Length; c++)
                units[c] = (char)c;
            TheEncoderGivesUtf8(new string(units));
        }

        // The censored string is rebuilt from the original one; it must be
        // what the masked bytes say, for every mix of widths, pairs, and '*'
        // already in the text. A lone surrogate, which the bytes cannot
        // carry, stays as it was.
        [Test]
        public void CensoredStringsAreTheMaskedBytes()
        {
            string[] pieces = { "a", "b", "*", "\u00e9", "\u574f", "\u86cb", "\ud83d\ude00", " " };
            using (SensitiveFilter filter = SensitiveFilter.FromWords("\u574f\u86cb", "b*", "\ud83d\ude00a", "\u00e9b"))
            {
                var rng = new Random(5);
                for (int round = 0; round < 500; round++)
                {
                    var line = new StringBuilder();
                    int n = rng.Next(0, round < 400 ? 40 : 3000);
                    for (int i = 0; i < n; i++)
                        line.Append(pieces[rng.Next(pieces.Length)]);
                    string text = line.ToString();
                    byte[] bytes = Encoding.UTF8.GetBytes(text);
                    var buffer = new byte[bytes.Length + 1];
                    bytes.CopyTo(buffer, 0);
                    int length = filter.Censor(buffer, bytes.Length);
                    Assert.AreEqual(Encoding.UTF8.GetString(buffer, 0, length), filter.Censor(text), text);
                }
                Assert.AreEqual("\ud83d** \ude00", filter.Censor("\ud83d\u574f\u86cb \ude00"));
            }
        }

        [Test]
        public void AnUnmaskedLineComesBackAsTheSameString()
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("坏蛋"))
            {
                string line = "nothing to see " + 42;
                Assert.That(ReferenceEquals(line, filter.Censor(line)), Is.True);
            }
        }

        [Test]
        public void LongLinesLeaveTheStack()
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("坏蛋"))
            {
                string filler = new string('好', 1000);
                Assert.AreEqual("*" + filler + "*", filter.Censor("坏" + filler + "蛋"));
                Assert.That(filter.Contains(filler + "坏" + filler + "蛋"), Is.True);
                Assert.That(filter.Contains(filler), Is.False);
            }
        }

        [Test]
        public void CensorInPlaceReportsTheNewLength()
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("坏蛋"))
            {
                byte[] text = Encoding.UTF8.GetBytes("坏x蛋");
                var buffer = new byte[text.Length + 1];
                text.CopyTo(buffer, 0);
                int length = filter.Censor(buffer, text.Length);
                Assert.AreEqual(3, length);
                Assert.AreEqual("*x*", Encoding.UTF8.GetString(buffer, 0, length));
                Assert.AreEqual(0, buffer[length]);
                Assert.Throws<ArgumentOutOfRangeException>(() => filter.Censor(text, text.Length));
            }
        }

        [Test]
        public void ListsLoadFromFilesAssetsAndCompressedBytes()
        {
            byte[] list = Encoding.UTF8.GetBytes("\uFEFF" + List);
            files.Write("words.txt", list);
            files.Write("words.z", TarvoZip.Zip(list));
            using (SensitiveFilter f = SensitiveFilter.FromFile(files.PathOf("words.txt")))
                Assert.AreEqual("a ***", f.Censor("a bad"));
            using (SensitiveFilter f = SensitiveFilter.FromAsset(files.Root, "words.z", unzip: true))
                Assert.AreEqual("*x*", f.Censor("坏x蛋"));
            using (SensitiveFilter f = SensitiveFilter.FromBytes(TarvoZip.Zip(list), unzip: true))
                Assert.That(f.Contains("bad"), Is.True);

            Assert.Throws<IOException>(() => SensitiveFilter.FromFile(files.PathOf("missing.txt")));
            Assert.Throws<IOException>(() => SensitiveFilter.FromBytes(list, unzip: true));
            Assert.Throws<ArgumentException>(() => SensitiveFilter.FromWords("a;b"));
        }

        // What each mode lets stand between a word's characters, through the binding.
        [TestCase(SensitiveMatchMode.AnyGap, "what the heck is this", "w*at t** **** is this")]
        [TestCase(SensitiveMatchMode.ExcludedGap, "what the heck is this", "what the **** is this")]
        [TestCase(SensitiveMatchMode.ExcludedGap, "h-e c-k, b a d", "*-* *-*, * * *")]
        [TestCase(SensitiveMatchMode.ExcludedGap, "h.e.c.k", "h.e.c.k")]
        [TestCase(SensitiveMatchMode.Contiguous, "h-e-c-k but heck", "h-e-c-k but ****")]
        public void EachModeMasksWhatItsGapsAllow(SensitiveMatchMode mode, string text, string censored)
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("heck", "bad"))
            {
                filter.Exclude(" -");
                filter.Mode = mode;
                Assert.AreEqual(censored, filter.Censor(text));
                Assert.AreEqual(censored != text, filter.Contains(text));
            }
        }

        // That the settings reach the filter and are refused once it is gone.
        [Test]
        public void ModeAndExcludedCharactersReachTheFilter()
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("bad"))
            {
                Assert.AreEqual(SensitiveMatchMode.AnyGap, filter.Mode);
                filter.Exclude("-");
                foreach (SensitiveMatchMode m in new[] { SensitiveMatchMode.Contiguous, SensitiveMatchMode.ExcludedGap,
                                                         SensitiveMatchMode.AnyGap })
                {
                    filter.Mode = m;
                    Assert.AreEqual(m, filter.Mode);
                }
                Assert.AreEqual("*-*-*", filter.Censor("b-a-d"));
                Assert.Throws<ArgumentOutOfRangeException>(() => filter.Mode = (SensitiveMatchMode)3);
                Assert.AreEqual(SensitiveMatchMode.AnyGap, filter.Mode);
                Assert.Throws<ArgumentNullException>(() => filter.Exclude(null));
            }
            SensitiveFilter disposed = SensitiveFilter.FromWords("bad");
            disposed.Dispose();
            Assert.Throws<ObjectDisposedException>(() => disposed.Exclude("-"));
            Assert.Throws<ObjectDisposedException>(() => disposed.Mode = SensitiveMatchMode.Contiguous);
            Assert.Throws<ObjectDisposedException>(() => { var m = disposed.Mode; });
        }

        // A line of any length up to 64 Ki characters costs Contains nothing
        // and Censor its result string alone, once the thread's buffers have
        // grown.
        [TestCase(30)]
        [TestCase(700)]
        [TestCase(20000)]
        [TestCase(64 * 1024)]
        public void LinesAllocateNothingButTheCensoredString(int characters)
        {
            using (SensitiveFilter filter = SensitiveFilter.FromWords("坏蛋", "bad"))
            {
                var rng = new Random(characters);
                var chars = new char[characters];
                for (int i = 0; i < chars.Length; i++)
                    chars[i] = i % 3 == 0 ? (char)('e' + rng.Next(20)) : (char)(0x4E00 + rng.Next(3000));
                string clean = new string(chars);
                chars[characters / 3] = '坏';
                chars[characters - 1] = '蛋';
                string dirty = new string(chars);
                Assert.That(filter.Contains(clean), Is.False);

                long contains = AllocatedBy(() => { filter.Contains(clean); filter.Contains(dirty); });
                long unmasked = AllocatedBy(() => filter.Censor(clean));
                long masked = AllocatedBy(() => filter.Censor(dirty));
                Console.WriteLine("allocated at {0} characters: Contains {1} B, Censor (no match) {2} B, Censor {3} B",
                                      characters, contains, unmasked, masked);
                Assert.AreEqual(0, contains);
                Assert.AreEqual(0, unmasked);
                // A string of n characters: its header, n + 1 chars, rounded.
                Assert.That(masked, Is.LessThanOrEqualTo(2L * characters + 64));
                Assert.That(filter.Censor(dirty), Is.Not.EqualTo(dirty));
            }
        }

        // Bytes allocated by the call, after a first call has made whatever it
        // keeps (JIT, the thread's buffers).
        static long AllocatedBy(Action call)
        {
            call();
            long before = GC.GetAllocatedBytesForCurrentThread();
            call();
            return GC.GetAllocatedBytesForCurrentThread() - before;
        }

        [Test]
        public void UseAfterDisposeThrows()
        {
            SensitiveFilter filter = SensitiveFilter.FromWords("bad");
            filter.Dispose();
            filter.Dispose();
            Assert.That(filter.IsDisposed, Is.True);
            Assert.Throws<ObjectDisposedException>(() => filter.Contains("bad"));
            Assert.Throws<ObjectDisposedException>(() => filter.Censor("bad"));
        }
    }
}
