using System;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Tarvo.Native.Samples;

namespace Tarvo.Native.Tests
{
    // The samples' data as a user imports it: the asset that tarvo pack
    // wrote must give back the files it was made from, through the
    // descriptors of the sample's generated C# file, and those descriptors
    // must be the ones of the tool's index. Outside the package: it compiles
    // the sample's descriptor file in, which Unity's test assembly cannot see.
    [TestFixture]
    public class SampleDataTests
    {
        static string Samples { get { return Environment.GetEnvironmentVariable("TARVO_SAMPLES_DIR"); } }
        static string Sources { get { return Environment.GetEnvironmentVariable("TARVO_SAMPLE_SOURCES_DIR"); } }

        [SetUp]
        public void RequireTheTree()
        {
            if (string.IsNullOrEmpty(Samples) || string.IsNullOrEmpty(Sources))
                Assert.Ignore("runs under CTest, which names the samples' folders");
        }

        [TestCase("greeting.txt")]
        [TestCase("level.json")]
        public void TheAssetSampleReadsBackWhatWasPacked(string name)
        {
            string root = Path.Combine(Samples, "ReadAssetBlock");
            BlockDesc desc = name == "greeting.txt" ? LevelBlocks.greeting_txt : LevelBlocks.level_json;
            byte[] original = File.ReadAllBytes(Path.Combine(Sources, "ReadAssetBlock", name));
            Assert.AreEqual(original, TarvoFiles.ReadAssetBlock(root, LevelBlocks.Asset, desc));
            Assert.AreEqual(ReadFlags.Unzip | ReadFlags.Xor, desc.Flags);

            // The same numbers as the tool's index.
            string index = File.ReadAllText(Path.Combine(root, "level-blocks.json"));
            // JSON allows blanks after each colon and comma; the tool may or may not write them.
            Match m = Regex.Match(index, "\\{\\s*\"name\":\\s*\"" + Regex.Escape(name) + "\",\\s*\"offset\":\\s*(\\d+),\\s*" +
                                         "\"length\":\\s*(\\d+),\\s*\"flags\":\\s*(\\d+),\\s*\"xor_word\":\\s*(\\d+)\\s*\\}");
            Assert.That(m.Success, Is.True, index);
            Assert.AreEqual(new[] { desc.offset, desc.length, (long)desc.flags, desc.xor_word },
                            m.Groups.Cast<Group>().Skip(1).Select(g => long.Parse(g.Value)).ToArray());
        }

        [Test]
        public void TheChatSampleListLoadsAndCensors()
        {
            using (SensitiveFilter filter = SensitiveFilter.FromFile(Path.Combine(Samples, "CensorChat", "chat-words.txt")))
            {
                Assert.AreEqual("你是*的*吗", filter.Censor("你是坏的蛋吗"));
                Assert.AreEqual("no *******s, please", filter.Censor("no spoilers, please"));
                string clean = "all clean here";
                Assert.That(ReferenceEquals(clean, filter.Censor(clean)), Is.True);
            }
        }
    }
}
