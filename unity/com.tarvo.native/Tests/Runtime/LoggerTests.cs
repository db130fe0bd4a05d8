using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public unsafe class LoggerTests
    {
        readonly List<KeyValuePair<string, int>> records = new List<KeyValuePair<string, int>>();
        readonly List<int> threads = new List<int>();
        TarvoLogHandler collect;

        [SetUp]
        public void SetUp()
        {
            records.Clear();
            threads.Clear();
            QuietLog.Begin();
            collect = (record, level) =>
            {
                lock (records)
                {
                    records.Add(new KeyValuePair<string, int>(record, (int)level));
                    threads.Add(Thread.CurrentThread.ManagedThreadId);
                }
            };
            TarvoLog.Record += collect;
        }

        [TearDown]
        public void TearDown()
        {
            TarvoLog.Record -= collect;
            TarvoLog.Register();
            QuietLog.End();
        }

        KeyValuePair<string, int>[] Received()
        {
            lock (records)
                return records.ToArray();
        }

        [Test]
        public void RegisteringDeliversTheStartRecord()
        {
            TarvoLog.Register(0);
            KeyValuePair<string, int>[] got = Received();
            Assert.AreEqual(1, got.Length);
            Assert.That(got[0].Key.StartsWith("[INFO]tarvo started\ncpp_set_logger at ", StringComparison.Ordinal),
                        Is.True, got[0].Key);
            Assert.AreEqual(0, got[0].Value);
            Assert.That(TarvoLog.IsRegistered, Is.True);

            records.Clear();
            TarvoLog.Register(TarvoLogLevel.Warn);
            Assert.AreEqual(0, Received().Length);
        }

        [Test]
        public void UnregisteringDropsRecords()
        {
            TarvoLog.Unregister();
            Assert.That(TarvoLog.IsRegistered, Is.False);
            byte[] data;
            TarvoResult result;
            TarvoFiles.TryReadFile("/nonexistent/tarvo/file", ReadFlags.None, out data, out result);
            Assert.AreEqual(TarvoResult.OpenRead, result);
            Assert.AreEqual(0, Received().Length);
        }

        [Test]
        public void ARecordFromAThreadTheRuntimeDidNotStartArrives()
        {
            TarvoLog.Register(0);
            records.Clear();
            threads.Clear();

            // The library's own export is the thread's start routine: it takes
            // the path as its one pointer argument and logs that it cannot
            // read it (the one-byte option is whatever the register holds,
            // which does not matter for a file that does not exist).
            string missing = "/nonexistent/tarvo/words-from-a-native-thread.txt";
            byte[] path = PathEncoding.Encode(missing, "path");
            IntPtr text = Marshal.AllocHGlobal(path.Length);
            try
            {
                Marshal.Copy(path, 0, text, path.Length);
                Assert.That(NativeThread.Run("sensitive_read_file", text), Is.True, "no native thread on this platform");
            }
            finally
            {
                Marshal.FreeHGlobal(text);
            }

            KeyValuePair<string, int>[] got = Received();
            Assert.That(got.Length, Is.GreaterThanOrEqualTo(1));
            Assert.That(got[0].Key.StartsWith("[ERROR]read file " + missing + " fail", StringComparison.Ordinal),
                        Is.True, got[0].Key);
            Assert.AreEqual(2, got[0].Value);
            Assert.That(threads.TrueForAll(t => t != Thread.CurrentThread.ManagedThreadId), Is.True);
        }

        [Test]
        public void AThrowingHandlerDoesNotReachTheLibrary()
        {
            QuietLog.ExpectHandlerFailureReports();
            TarvoLogHandler thrower = (record, level) => { throw new InvalidOperationException("game handler"); };
            TarvoLog.Record -= collect;
            TarvoLog.Record += thrower;
            TarvoLog.Record += collect;
            int reportsBefore = TarvoLog.FailureReports;
            try
            {
                TarvoLog.Register(0);
                byte[] data;
                TarvoResult result;
                for (int i = 0; i < 3; i++)
                {
                    Assert.That(TarvoFiles.TryReadFile("/nonexistent/tarvo/x", ReadFlags.Unzip, out data, out result),
                                Is.False);
                    Assert.AreEqual(TarvoResult.OpenRead, result);
                }
            }
            finally
            {
                TarvoLog.Record -= thrower;
            }
            // Reported once for four records, and the handler after the
            // throwing one still got every record.
            Assert.AreEqual(reportsBefore + 1, TarvoLog.FailureReports);
            KeyValuePair<string, int>[] got = Received();
            Assert.That(got.Length, Is.GreaterThanOrEqualTo(4));
            Assert.That(got[0].Key.StartsWith("[INFO]tarvo started", StringComparison.Ordinal), Is.True);
            Assert.That(got[1].Key.StartsWith("[ERROR]read file /nonexistent/tarvo/x fail", StringComparison.Ordinal),
                        Is.True, got[1].Key);
        }

        // With domain reload off, the statics of one play session meet the
        // next: entering play mode clears the handlers of the last one.
        [Test]
        public void ResettingForANewPlaySessionDropsTheHandlers()
        {
            TarvoLog.Register(0);
            Assert.AreEqual(1, Received().Length);
            TarvoLog.ResetHandlers();
            TarvoLog.Register(0);
            Assert.AreEqual(1, Received().Length);
        }

        // Starts a thread of the operating system's own on an export of the
        // library and waits for it.
        static class NativeThread
        {
            const int RTLD_LAZY = 1, RTLD_NOLOAD = 4;

            [DllImport("libc.so.6")]
            static extern int pthread_create(out IntPtr thread, IntPtr attr, IntPtr start, IntPtr arg);

            [DllImport("libc.so.6")]
            static extern int pthread_join(IntPtr thread, out IntPtr result);

            [DllImport("libdl.so.2")]
            static extern IntPtr dlopen(string file, int mode);

            [DllImport("libdl.so.2")]
            static extern IntPtr dlsym(IntPtr handle, string name);

            [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
            static extern IntPtr GetModuleHandleA(string name);

            [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
            static extern IntPtr GetProcAddress(IntPtr module, string name);

            [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
            static extern IntPtr CreateThread(IntPtr attr, UIntPtr stack, IntPtr start, IntPtr arg, uint flags,
                                              IntPtr id);

            [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
            static extern uint WaitForSingleObject(IntPtr handle, uint ms);

            [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
            static extern bool CloseHandle(IntPtr handle);

            public static bool Run(string export, IntPtr argument)
            {
                // Loaded by the runtime already, for the earlier calls.
                NativeMethods.cpp_get_done();
                switch (Environment.OSVersion.Platform)
                {
                    case PlatformID.Win32NT:
                    {
                        IntPtr start = GetProcAddress(GetModuleHandleA("tarvoDll.dll"), export);
                        Assert.That(start, Is.Not.EqualTo(IntPtr.Zero));
                        IntPtr thread = CreateThread(IntPtr.Zero, UIntPtr.Zero, start, argument, 0, IntPtr.Zero);
                        Assert.That(thread, Is.Not.EqualTo(IntPtr.Zero));
                        WaitForSingleObject(thread, 0xFFFFFFFF);
                        CloseHandle(thread);
                        return true;
                    }
                    case PlatformID.Unix:
                    {
                        IntPtr library = dlopen("libtarvoDll.so", RTLD_LAZY | RTLD_NOLOAD);
                        Assert.That(library, Is.Not.EqualTo(IntPtr.Zero), "libtarvoDll.so is not loaded");
                        IntPtr start = dlsym(library, export);
                        Assert.That(start, Is.Not.EqualTo(IntPtr.Zero));
                        IntPtr thread, ignored;
                        Assert.AreEqual(0, pthread_create(out thread, IntPtr.Zero, start, argument));
                        Assert.AreEqual(0, pthread_join(thread, out ignored));
                        return true;
                    }
                    default:
                        return false;
                }
            }
        }
    }
}
