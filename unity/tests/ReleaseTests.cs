using System;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    // What the Package Manager shows of a release: the manifest's links lead
    // to files of this package at this version's tag, the changelog's newest
    // entry is this version with its date, and every sample is an assembly
    // of its own in the samples' namespace. Outside the package: it reads
    // the package folder, which Unity's test assembly cannot see.
    [TestFixture]
    public class ReleaseTests
    {
        static string Package
        {
            get
            {
                string samples = Environment.GetEnvironmentVariable("TARVO_SAMPLES_DIR");
                return string.IsNullOrEmpty(samples) ? null : Path.GetDirectoryName(samples);
            }
        }

        [SetUp]
        public void RequireTheTree()
        {
            if (Package == null)
                Assert.Ignore("runs under CTest, which names the package's folder");
        }

        static string Field(string json, string name)
        {
            Match m = Regex.Match(json, "\"" + name + "\"\\s*:\\s*\"([^\"]*)\"");
            Assert.That(m.Success, Is.True, "package.json has no " + name);
            return m.Groups[1].Value;
        }

        [Test]
        public void TheManifestLinksToThisVersionsFilesAndTheChangelogStartsWithIt()
        {
            string manifest = File.ReadAllText(Path.Combine(Package, "package.json"));
            string version = Field(manifest, "version");
            foreach (string link in new[] { "documentationUrl", "changelogUrl", "licensesUrl" })
            {
                string url = Field(manifest, link);
                string marker = "/v" + version + "/unity/com.tarvo.native/";
                int at = url.IndexOf(marker, StringComparison.Ordinal);
                Assert.That(url.StartsWith("https://") && at > 0, Is.True, link + " " + url);
                string file = Path.Combine(Package, url.Substring(at + marker.Length));
                Assert.That(File.Exists(file), Is.True, link + " names " + file + ", which the package lacks");
            }
            string firstRelease = File.ReadAllLines(Path.Combine(Package, "CHANGELOG.md"))
                                      .First(l => l.StartsWith("## ["));
            Assert.That(Regex.IsMatch(firstRelease, "^## \\[" + Regex.Escape(version) + "\\] - \\d{4}-\\d{2}-\\d{2}$"),
                        Is.True, firstRelease);
        }

        [Test]
        public void EverySampleIsAnAssemblyInTheSamplesNamespaceThatChecksSupportFirst()
        {
            foreach (string sample in Directory.GetDirectories(Path.Combine(Package, "Samples~")))
            {
                string name = Path.GetFileName(sample);
                Assert.That(File.Exists(Path.Combine(sample, "Tarvo.Native.Samples." + name + ".asmdef")), Is.True, name);
                foreach (string source in Directory.GetFiles(sample, "*.cs"))
                {
                    string text = File.ReadAllText(source);
                    Assert.That(text.Contains("namespace Tarvo.Native.Samples"), Is.True, source);
                    // A component's first call into the package comes after the check.
                    int check = text.IndexOf("TarvoNative.IsSupported", StringComparison.Ordinal);
                    if (text.Contains(": MonoBehaviour"))
                        Assert.That(check > 0 && check < FirstCall(text), Is.True, source);
                }
            }
        }

        static int FirstCall(string text)
        {
            Match m = Regex.Match(text, "\\b(TarvoFiles|SensitiveFilter|RectPacker|TarvoZip|NativeMemBuf)\\s*[.(]");
            return m.Success ? m.Index : int.MaxValue;
        }
    }
}
