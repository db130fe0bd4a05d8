using System;
using System.IO;

namespace Tarvo.Native.Tests
{
    /// <summary>A fresh directory under the system's temporary directory, removed on Dispose.</summary>
    sealed class TestFiles : IDisposable
    {
        public readonly string Root;

        public TestFiles()
        {
            Root = Path.Combine(Path.GetTempPath(), "tarvo-cs-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(Root);
        }

        public string Write(string name, byte[] bytes)
        {
            string path = Path.Combine(Root, name);
            File.WriteAllBytes(path, bytes);
            return path;
        }

        public string PathOf(string name)
        {
            return Path.Combine(Root, name);
        }

        public void Dispose()
        {
            try
            {
                Directory.Delete(Root, true);
            }
            catch (IOException)
            {
            }
        }

        public static byte[] Pattern(int count, int seed = 1)
        {
            var bytes = new byte[count];
            uint x = (uint)seed * 2654435761u;
            for (int i = 0; i < count; i++)
            {
                x = x * 1664525u + 1013904223u;
                bytes[i] = (byte)(x >> 24);
            }
            return bytes;
        }
    }
}

namespace Tarvo.Native.Tests
{
    /// <summary>
    /// Keeps the library's ERROR records, which many tests cause on purpose,
    /// out of Unity's console: the Test Runner fails a test on an unexpected
    /// error message (outside Unity, ExpectedLog checks the same rule).
    /// </summary>
    static class QuietLog
    {
        public static void Begin()
        {
            TarvoLog.ForwardToUnityConsole = false;
        }

        public static void End()
        {
            TarvoLog.ForwardToUnityConsole = true;
        }
    }
}
