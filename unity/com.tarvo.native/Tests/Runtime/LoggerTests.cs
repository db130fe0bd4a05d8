using System;
using System.Collections.Generic;
using System.Linq;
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
        TarvoLogDelivery delivery;
        bool forward;

        [SetUp]
        public void SetUp()
        {
            delivery = TarvoLog.Delivery;
            forward = TarvoLog.ForwardToUnityConsole;
            TarvoLog.Delivery = TarvoLogDelivery.Direct;
            TarvoLog.ForwardToUnityConsole = false;
            TarvoLog.DeliverQueued();
            ExpectedLog.Begin();
            records.Clear();
            threads.Clear();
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
            TarvoLog.Delivery = delivery;
            TarvoLog.ForwardToUnityConsole = forward;
            using (TarvoLog.Quiet())
                TarvoLog.Register();
            ExpectedLog.End();
        }

        KeyValuePair<string, int>[] Received()
        {
            lock (records)
                return records.ToArray();
        }

        void Clear()
        {
            lock (records)
            {
                records.Clear();
                threads.Clear();
            }
        }

        static void ReadMissing(string path)
        {
            byte[] data;
            TarvoResult result;
            Assert.That(TarvoFiles.TryReadFile(path, ReadFlags.None, out data, out result), Is.False);
            Assert.AreEqual(TarvoResult.OpenRead, result);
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

            Clear();
            TarvoLog.Register(TarvoLogLevel.Warn);
            Assert.AreEqual(0, Received().Length);
        }

        [Test]
        public void UnregisteringDropsRecords()
        {
            TarvoLog.Unregister();
            Assert.That(TarvoLog.IsRegistered, Is.False);
            ReadMissing("/nonexistent/tarvo/file");
            Assert.AreEqual(0, Received().Length);
        }

        [Test]
        public void ARecordFromAThreadTheRuntimeDidNotStartArrives()
        {
            TarvoLog.Register(0);
            Clear();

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
            lock (records)
                Assert.That(threads.TrueForAll(t => t != Thread.CurrentThread.ManagedThreadId), Is.True);
        }

        [Test]
        public void AThrowingHandlerDoesNotReachTheLibrary()
        {
            ExpectedLog.Exception("game handler");
            TarvoLogHandler thrower = (record, level) => { throw new InvalidOperationException("game handler"); };
            TarvoLog.Record -= collect;
            TarvoLog.Record += thrower;
            TarvoLog.Record += collect;
            int reportsBefore = TarvoLog.FailureReports;
            try
            {
                TarvoLog.Register(0);
                for (int i = 0; i < 3; i++)
                    ReadMissing("/nonexistent/tarvo/x");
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

        sealed class Subscriber
        {
            public int Calls;

            public void OnRecord(string record, TarvoLogLevel level)
            {
                Calls++;
                throw new InvalidOperationException("subscriber that throws");
            }
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static WeakReference SubscribeThrowAndLeave(int times)
        {
            var subscriber = new Subscriber();
            for (int i = 0; i < times; i++)
            {
                // A new delegate each time, as OnEnable and OnDisable make.
                TarvoLog.Record += subscriber.OnRecord;
                ReadMissing("/nonexistent/tarvo/subscriber");
                TarvoLog.Record -= subscriber.OnRecord;
            }
            Assert.AreEqual(times, subscriber.Calls);
            return new WeakReference(subscriber);
        }

        // A handler that threw is reported once, however often its object
        // subscribes again, and the report does not keep the object alive.
        [Test]
        public void AHandlerThatThrewIsReportedOnceAndNotKeptAlive()
        {
            ExpectedLog.Exception("subscriber that throws");
            TarvoLog.Register(0);
            int reportsBefore = TarvoLog.FailureReports;
            WeakReference gone = SubscribeThrowAndLeave(3);
            Assert.AreEqual(reportsBefore + 1, TarvoLog.FailureReports);
            for (int i = 0; i < 2 && gone.IsAlive; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Assert.That(gone.IsAlive, Is.False, "the failure report keeps the handler's object alive");
        }

        // A file that may be missing is an answer for a Try form, not an
        // error: its records reach the handlers but not the console.
        [Test]
        public void TryFormsKeepTheirRecordsOutOfTheConsole()
        {
            TarvoLog.ForwardToUnityConsole = true;
            TarvoLog.Register(TarvoLogLevel.Warn);
            byte[] data;
            TarvoResult result;
            ReadMissing("/nonexistent/tarvo/maybe");
            Assert.That(TarvoFiles.TryReadAsset("/nonexistent/tarvo", "maybe.pack", ReadFlags.Unzip, out data, out result),
                        Is.False);
            Assert.AreEqual(TarvoResult.OpenRead, result);
            KeyValuePair<string, int>[] got = Received();
            Assert.AreEqual(2, got.Length);
            Assert.That(got.All(r => r.Value == 2 && r.Key.StartsWith("[ERROR]read file /nonexistent/tarvo/maybe",
                                                                           StringComparison.Ordinal)), Is.True);

            // Links and copies of files that may be missing alike.
            Clear();
            Assert.That(TarvoFiles.TryHardLink("/nonexistent/tarvo/maybe", "/nonexistent/tarvo/link"), Is.False);
            Assert.That(TarvoFiles.TryHardLinkWithHash("/nonexistent/tarvo/maybe", "h"), Is.False);
            Assert.AreEqual(TarvoResult.OpenRead,
                            TarvoFiles.TryCopyToPersistent("/nonexistent/tarvo", "/nonexistent/tarvo-copy", "maybe"));
            got = Received();
            Assert.AreEqual(3, got.Length);
            Assert.That(got.All(r => r.Value == 2 && r.Key.Contains("/nonexistent/tarvo/maybe")), Is.True);

            // The throwing forms still show their errors, so the quiet ended.
            ExpectedLog.Error("^\\[ERROR\\]read file /nonexistent/tarvo/must fail");
            Assert.Throws<TarvoException>(() => TarvoFiles.ReadFile("/nonexistent/tarvo/must"));
            ExpectedLog.Error("^\\[ERROR\\]err:create_hard_link: ");
            Assert.Throws<TarvoException>(() => TarvoFiles.HardLink("/nonexistent/tarvo/must", "/nonexistent/tarvo/l"));
        }

        [Test]
        public void OnTheMainThreadRecordsWaitForTheQueueToBeDrained()
        {
            TarvoLog.Register(0);
            Clear();
            TarvoLog.Delivery = TarvoLogDelivery.MainThread;
            const int perThread = 50;
            RunAndJoin(2, t =>
            {
                for (int i = 0; i < perThread; i++)
                    ReadMissing("/nonexistent/tarvo/queued-" + t + "-" + i);
            });
            Assert.AreEqual(0, Received().Length);

            TarvoLog.DeliverQueued();
            KeyValuePair<string, int>[] got = Received();
            Assert.AreEqual(2 * perThread, got.Length);
            lock (records)
                Assert.That(threads.TrueForAll(t => t == Thread.CurrentThread.ManagedThreadId), Is.True);
            for (int t = 0; t < 2; t++)
            {
                string prefix = "[ERROR]read file /nonexistent/tarvo/queued-" + t + "-";
                var mine = got.Where(r => r.Key.StartsWith(prefix, StringComparison.Ordinal)).Select(r => r.Key).ToArray();
                Assert.AreEqual(Enumerable.Range(0, perThread).Select(i => prefix + i + " fail").ToArray(),
                                mine.Select(r => r.Substring(0, r.IndexOf('\n'))).ToArray());
            }

            // More than the queue holds between two drains: the first ones
            // are delivered, the rest counted and reported once.
            Clear();
            int capacity = TarvoLog.QueueCapacity;
            long droppedBefore = TarvoLog.DroppedRecords;
            TarvoLog.QueueCapacity = 10;
            try
            {
                for (int i = 0; i < 25; i++)
                    ReadMissing("/nonexistent/tarvo/flood-" + i);
                ExpectedLog.Warning("^tarvoDll: 15 log record\\(s\\) were dropped");
                TarvoLog.DeliverQueued();
            }
            finally
            {
                TarvoLog.QueueCapacity = capacity;
            }
            got = Received();
            Assert.AreEqual(10, got.Length);
            Assert.That(got[9].Key.StartsWith("[ERROR]read file /nonexistent/tarvo/flood-9 fail", StringComparison.Ordinal),
                        Is.True, got[9].Key);
            Assert.AreEqual(droppedBefore + 15, TarvoLog.DroppedRecords);

            // Without a handler nobody missed the dropped records, and no
            // warning says otherwise (where the project has handlers of its
            // own, they take the records and the flood is theirs).
            TarvoLog.Record -= collect;
            if (TarvoLog.HandlerCount == 0)
            {
                int reports = TarvoLog.DropReports;
                TarvoLog.QueueCapacity = 10;
                try
                {
                    for (int i = 0; i < 25; i++)
                        ReadMissing("/nonexistent/tarvo/unheard-" + i);
                    TarvoLog.DeliverQueued();
                }
                finally
                {
                    TarvoLog.QueueCapacity = capacity;
                }
                Assert.AreEqual(reports, TarvoLog.DropReports);
            }
        }

        // With domain reload off the statics of a play session outlive it:
        // what it added or changed goes, what editor tools registered stays.
        [Test]
        public void APlaySessionTakesBackOnlyWhatItChanged()
        {
            int gameRecords = 0;
            TarvoLogHandler game = (record, level) => Interlocked.Increment(ref gameRecords);
            TarvoLog.Register(0);
            TarvoLog.BeginPlaySession();
            TarvoLog.Record += game;
            TarvoLog.ForwardToUnityConsole = true;
            TarvoLog.Delivery = TarvoLogDelivery.MainThread;
            TarvoLog.Register(TarvoLogLevel.Error);
            TarvoLog.EndPlaySession();

            Assert.That(TarvoLog.ForwardToUnityConsole, Is.False);
            Assert.AreEqual(TarvoLogDelivery.Direct, TarvoLog.Delivery);
            // Back at the editor's level, INFO included.
            KeyValuePair<string, int>[] got = Received();
            Assert.That(got[got.Length - 1].Key.StartsWith("[INFO]tarvo started", StringComparison.Ordinal), Is.True);
            Clear();
            gameRecords = 0;
            ReadMissing("/nonexistent/tarvo/after-play");
            Assert.AreEqual(1, Received().Length);
            Assert.AreEqual(0, gameRecords);
            // Nor does a session that registers leave an unregistered editor registered.
            TarvoLog.Unregister();
            TarvoLog.BeginPlaySession();
            TarvoLog.Register(TarvoLogLevel.Warn);
            TarvoLog.EndPlaySession();
            Assert.That(TarvoLog.IsRegistered, Is.False);
        }

        // The editor unregisters before every domain reload while other
        // threads may be logging through handlers that throw, leave, or
        // register again. Nothing may wait for anything else: the test fails
        // on a timeout rather than hanging.
        [Test]
        public void HandlersThatThrowLeaveOrRegisterNeverHangTheBridge()
        {
            ExpectedLog.Exception("handler that throws");
            int reportsBefore = TarvoLog.FailureReports;
            int calls = 0;
            TarvoLogHandler thrower = (record, level) => { throw new InvalidOperationException("handler that throws"); };
            // One at a time: it leaves on its first record and comes back.
            int leaverIn = 0;
            TarvoLogHandler leaver = null;
            leaver = (record, level) =>
            {
                TarvoLog.Record -= leaver;
                Volatile.Write(ref leaverIn, 0);
            };
            TarvoLogHandler registrar = (record, level) =>
            {
                int n = Interlocked.Increment(ref calls);
                if (n % 97 == 0)
                    TarvoLog.Unregister();
                else if (n % 13 == 0)
                    TarvoLog.Register(n % 2 == 0 ? TarvoLogLevel.Info : TarvoLogLevel.Warn);
            };
            TarvoLogHandler extra = (record, level) => { };
            TarvoLog.Register(0);
            TarvoLog.Record += thrower;
            TarvoLog.Record += registrar;
            try
            {
                // Its one report comes from this thread, before the storm.
                ReadMissing("/nonexistent/tarvo/calm");
                Assert.AreEqual(reportsBefore + 1, TarvoLog.FailureReports);
                int stop = 0;
                RunAndJoin(6, t =>
                {
                    for (int i = 0; Volatile.Read(ref stop) == 0; i++)
                    {
                        if (t == 0)
                        {
                            TarvoLog.Unregister();
                            TarvoLog.Register(0);
                        }
                        else if (t == 1)
                        {
                            if (Interlocked.CompareExchange(ref leaverIn, 1, 0) == 0)
                                TarvoLog.Record += leaver;
                            TarvoLog.Record += extra;
                            TarvoLog.Record -= extra;
                        }
                        else if (t == 2 && i == 0)
                        {
                            Thread.Sleep(3000);
                            Volatile.Write(ref stop, 1);
                        }
                        else if (t > 2)
                        {
                            ReadMissing("/nonexistent/tarvo/busy-" + t);
                        }
                    }
                });
            }
            finally
            {
                TarvoLog.Record -= thrower;
                TarvoLog.Record -= registrar;
                for (int i = 0; i < 3; i++)
                    TarvoLog.Record -= leaver;
            }
            Assert.That(Interlocked.CompareExchange(ref calls, 0, 0), Is.GreaterThan(100), "the loggers hardly ran");
            Assert.AreEqual(reportsBefore + 1, TarvoLog.FailureReports);

            // The bridge still works.
            TarvoLog.Register(0);
            Clear();
            ReadMissing("/nonexistent/tarvo/after-the-storm");
            Assert.AreEqual(1, Received().Length);
        }

        [Test]
        public void TheSelfTestPassesAndLeavesTheLoggerAsItWas()
        {
            TarvoLog.Register(TarvoLogLevel.Warn);
            Assert.AreEqual(new string[0], TarvoNative.SelfTest());
            Assert.AreEqual(0, Received().Length);
            Assert.That(TarvoLog.IsRegistered, Is.True);
            // Still at WARN: an INFO record of a new registration is not sent.
            ReadMissing("/nonexistent/tarvo/self-test");
            Assert.AreEqual(1, Received().Length);

            TarvoLog.Unregister();
            Assert.AreEqual(new string[0], TarvoNative.SelfTest());
            Assert.That(TarvoLog.IsRegistered, Is.False);
            ReadMissing("/nonexistent/tarvo/self-test");
            Assert.AreEqual(1, Received().Length);
        }

        // The self-test's record is the one of its own thread: other threads'
        // records meanwhile go to the handlers, each once, none taken for it.
        [Test]
        public void TheSelfTestTakesNoRecordOfAnotherThread()
        {
            TarvoLog.Register(0);
            Clear();
            const int loggers = 3, perThread = 3000;
            int running = loggers, runs = 0;
            var problems = new List<string>();
            RunAndJoin(loggers + 1, t =>
            {
                if (t < loggers)
                {
                    for (int i = 0; i < perThread; i++)
                        ReadMissing("/nonexistent/tarvo/beside-the-self-test-" + t + "-" + i);
                    Interlocked.Decrement(ref running);
                    return;
                }
                while (Volatile.Read(ref running) > 0 || runs < 50)
                {
                    problems.AddRange(TarvoNative.SelfTest());
                    runs++;
                }
            });
            Assert.AreEqual(new string[0], problems.ToArray());
            KeyValuePair<string, int>[] got = Received();
            var distinct = new HashSet<string>(got.Select(r => r.Key.Substring(0, r.Key.IndexOf('\n'))));
            Assert.AreEqual(loggers * perThread, got.Length, "records lost or doubled while the self-test ran " + runs + " times");
            Assert.AreEqual(loggers * perThread, distinct.Count);
            Assert.That(got.All(r => r.Key.StartsWith("[ERROR]read file /nonexistent/tarvo/beside-the-self-test-",
                                                      StringComparison.Ordinal)), Is.True);
        }

        // Runs body(0..count-1) on threads of their own and joins them, failing
        // (not hanging) when one is not done 30 s later.
        static void RunAndJoin(int count, Action<int> body)
        {
            var failures = new List<Exception>();
            var workers = new Thread[count];
            for (int t = 0; t < count; t++)
            {
                int id = t;
                workers[t] = new Thread(() =>
                {
                    try
                    {
                        body(id);
                    }
                    catch (Exception e)
                    {
                        lock (failures)
                            failures.Add(e);
                    }
                });
                workers[t].IsBackground = true;
                workers[t].Start();
            }
            DateTime deadline = DateTime.UtcNow.AddSeconds(30);
            var hung = new List<int>();
            for (int t = 0; t < count; t++)
            {
                TimeSpan left = deadline - DateTime.UtcNow;
                if (!workers[t].Join(left > TimeSpan.Zero ? left : TimeSpan.Zero))
                    hung.Add(t);
            }
            if (hung.Count > 0)
            {
                string why = "threads " + string.Join(", ", hung.Select(t => t.ToString()).ToArray()) +
                             " still running 30 s after they should have ended: the log bridge hangs";
#if !UNITY_5_3_OR_NEWER
                // Every later registration would wait for the stuck switch,
                // and so would a clean exit: end the run here, failed.
                Console.Error.WriteLine("FAIL " + why);
                System.Diagnostics.Process.GetCurrentProcess().Kill();
#endif
                Assert.Fail(why);
            }
            lock (failures)
                Assert.AreEqual(0, failures.Count, string.Join("\n", failures.Select(e => e.ToString()).ToArray()));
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
