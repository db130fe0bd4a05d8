using System;
using System.Collections.Concurrent;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Tarvo.Native
{
    /// <summary>
    /// Routes the library's log records to C#. <see cref="Register"/> installs
    /// one static callback in the library; each record is copied at once and
    /// handed to every <see cref="Record"/> handler, on the main thread once a
    /// frame or at once on the logging thread as <see cref="Delivery"/> says,
    /// and in Unity to the console at its level, without a managed stack
    /// trace, at once from whatever thread logged. A handler that throws is
    /// reported once and keeps receiving records; nothing unwinds into native
    /// code. Nothing here waits for a lock that a callback can hold: handlers
    /// may add or remove handlers and call Register or Unregister. In Unity
    /// the callback is registered when the editor loads and when a player
    /// starts, and unregistered before a domain reload and when a player
    /// quits; with domain reload off, what a play session changed is undone
    /// when the editor is back in edit mode.
    /// </summary>
    public static partial class TarvoLog
    {
        // Rooted for as long as the library may call it: the marshaller keeps
        // a delegate alive only during the call that passes it.
        static readonly NativeMethods.LogCallback callback = OnRecord;
        static readonly IntPtr callbackPointer = Marshal.GetFunctionPointerForDelegate(callback);

        static readonly UTF8Encoding strictUtf8 = new UTF8Encoding(false, true);

        // Every list below is replaced whole, never changed in place, so a
        // callback reads one consistent array without a lock.
        static TarvoLogHandler[] handlers = new TarvoLogHandler[0];
        // Handlers whose failure was reported already, held weakly: a
        // handler that threw once and was then removed must not keep its
        // object (a destroyed MonoBehaviour, say) alive for the process.
        // Kept per target object, whose methods that threw are listed: equal
        // handlers (one method of one object, subscribed again) count once.
        static ConditionalWeakTable<object, ReportedMethods> reported = new ConditionalWeakTable<object, ReportedMethods>();
        static readonly object staticHandlers = new object();

        sealed class ReportedMethods
        {
            public System.Reflection.MethodInfo[] Methods = new System.Reflection.MethodInfo[0];
        }
        static int bridgeReported;
        static int failureReports;

        // What callers last asked of the library, and what it was last told.
        // Requests are published first and then applied by whichever thread
        // holds the switch, so a handler's request never waits: the thread
        // that switches picks it up before it lets go.
        sealed class Registration
        {
            public readonly bool On;
            public readonly TarvoLogLevel Level;
            public readonly long Version;

            public Registration(bool on, TarvoLogLevel level, long version)
            {
                On = on;
                Level = level;
                Version = version;
            }
        }

        static Registration wanted = new Registration(false, TarvoLogLevel.Info, 0);
        static long appliedVersion;
        static int switching;

        [ThreadStatic] static int callbackDepth;
        [ThreadStatic] static int quietDepth;
        // The self-test's own start record is the one logged on its own
        // thread while it listens; records of other threads go on as usual.
        [ThreadStatic] static bool listening;
        [ThreadStatic] static string heard;

        // Records waiting for the main thread, and those that found it full.
        struct Queued
        {
            public string Text;
            public TarvoLogLevel Level;
        }

        static readonly ConcurrentQueue<Queued> queue = new ConcurrentQueue<Queued>();
        static int queued;
        static int droppedSinceReport;
        static long droppedRecords;
        static int dropReports;
        internal static int QueueCapacity = 4096;

        /// <summary>Whether records also go to Unity's console, at their level and without a stack trace.</summary>
        public static bool ForwardToUnityConsole = true;

        /// <summary>
        /// Where <see cref="Record"/> handlers run. In Unity the default is
        /// <see cref="TarvoLogDelivery.MainThread"/>, so that a handler may
        /// touch Unity's API; <see cref="TarvoLogDelivery.Direct"/> is cheaper
        /// and keeps a record beside the call that caused it. Outside Unity,
        /// where nothing drains the queue, the default is Direct.
        /// </summary>
        public static TarvoLogDelivery Delivery = DefaultDelivery;

        /// <summary>Records dropped so far because more than the queue holds arrived between two frames.</summary>
        public static long DroppedRecords { get { return Interlocked.Read(ref droppedRecords); } }

        /// <summary>Handlers of every record; see <see cref="Delivery"/> for the thread they run on.</summary>
        public static event TarvoLogHandler Record
        {
            add
            {
                if (value == null)
                    return;
                for (;;)
                {
                    TarvoLogHandler[] now = Volatile.Read(ref handlers);
                    if (Interlocked.CompareExchange(ref handlers, Appended(now, value), now) == now)
                        return;
                }
            }
            remove
            {
                for (;;)
                {
                    TarvoLogHandler[] now = Volatile.Read(ref handlers);
                    int i = Array.LastIndexOf(now, value);
                    if (i < 0)
                        return;
                    var next = new TarvoLogHandler[now.Length - 1];
                    Array.Copy(now, 0, next, 0, i);
                    Array.Copy(now, i + 1, next, i, now.Length - i - 1);
                    if (Interlocked.CompareExchange(ref handlers, next, now) == now)
                        return;
                }
            }
        }

        /// <summary>Whether the library sends its records here (as last asked).</summary>
        public static bool IsRegistered { get { return Volatile.Read(ref wanted).On; } }

        /// <summary>
        /// Sends every later record of minLevel or above here. The library
        /// answers with an INFO record "tarvo started" (when minLevel is
        /// Info), which proves the path works. False, and nothing changes,
        /// where the library cannot be loaded (a platform the package has no
        /// library for); never throws. Called from a handler while another
        /// thread switches, it returns at once and that thread applies it.
        /// </summary>
        public static bool Register(TarvoLogLevel minLevel = TarvoLogLevel.Info)
        {
            if (!TarvoPlatform.IsSupported)
                return false;
            try
            {
                NativeMethods.cpp_get_done();
            }
            catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
            {
                return false;
            }
            Apply(Want(true, minLevel));
            return true;
        }

        /// <summary>Makes the library drop its records (it never prints them again). Never throws.</summary>
        public static void Unregister()
        {
            // Off already, maybe not applied yet by the thread that switches:
            // a domain reload must not follow until it is.
            Registration now = Volatile.Read(ref wanted);
            Apply(now.On ? Want(false, TarvoLogLevel.Info) : now.Version);
        }

        /// <summary>Handlers subscribed now (editor tools' and the project's included).</summary>
        internal static int HandlerCount { get { return Volatile.Read(ref handlers).Length; } }

        /// <summary>Warnings of dropped records shown so far.</summary>
        internal static int DropReports { get { return Volatile.Read(ref dropReports); } }

        /// <summary>Handler failures reported so far (once per handler).</summary>
        internal static int FailureReports { get { return Volatile.Read(ref failureReports); } }

        static long Want(bool on, TarvoLogLevel level)
        {
            for (;;)
            {
                Registration now = Volatile.Read(ref wanted);
                var next = new Registration(on, level, now.Version + 1);
                if (Interlocked.CompareExchange(ref wanted, next, now) == now)
                    return next.Version;
            }
        }

        // Outside a callback, returns once the library has been told this
        // version or a later one. Inside one it never waits: the library
        // waits for running callbacks while it switches, so a callback that
        // waited for a switch could wait forever.
        static void Apply(long version)
        {
            var spin = new SpinWait();
            for (;;)
            {
                if (TryTakeSwitch())
                {
                    try
                    {
                        ApplyWanted();
                    }
                    finally
                    {
                        ReleaseSwitch();
                    }
                    continue;
                }
                if (Interlocked.Read(ref appliedVersion) >= version || callbackDepth > 0)
                    return;
                spin.SpinOnce();
            }
        }

        static bool TryTakeSwitch()
        {
            // A request published after the last look of the thread that
            // switched, while it still held the switch, is this one's to apply.
            return Volatile.Read(ref wanted).Version != Interlocked.Read(ref appliedVersion) &&
                   Interlocked.CompareExchange(ref switching, 1, 0) == 0;
        }

        static void ReleaseSwitch()
        {
            // A full fence: the next look at the requests must not move above it.
            Interlocked.Exchange(ref switching, 0);
        }

        static void ApplyWanted()
        {
            for (;;)
            {
                Registration r = Volatile.Read(ref wanted);
                if (r.Version == Interlocked.Read(ref appliedVersion))
                    return;
                SetLogger(r);
                Interlocked.Exchange(ref appliedVersion, r.Version);
            }
        }

        static void SetLogger(Registration r)
        {
            try
            {
                if (r.On)
                    NativeMethods.cpp_set_logger(callbackPointer, (int)r.Level);
                else
                    NativeMethods.cpp_set_logger(IntPtr.Zero, int.MaxValue);
            }
            catch (Exception)
            {
                // Register checked that the library loads, and quitting must
                // not fail.
            }
        }

        // cpp_set_logger's answer and the first record it sends on this
        // thread, with the registration put back as callers want it and no
        // record of this thread shown anywhere. Records of other threads
        // meanwhile reach the handlers as they would have. -1 when called
        // from a handler while another thread switches.
        internal static int ListenToStart(out string firstRecord)
        {
            firstRecord = null;
            var spin = new SpinWait();
            while (Interlocked.CompareExchange(ref switching, 1, 0) != 0)
            {
                if (callbackDepth > 0)
                    return -1;
                spin.SpinOnce();
            }
            int answer;
            heard = null;
            listening = true;
            try
            {
                answer = NativeMethods.cpp_set_logger(callbackPointer, (int)TarvoLogLevel.Info);
                firstRecord = heard;
                Registration r = Volatile.Read(ref wanted);
                SetLogger(r);
                Interlocked.Exchange(ref appliedVersion, r.Version);
                ApplyWanted();
            }
            finally
            {
                listening = false;
                heard = null;
                ReleaseSwitch();
            }
            Apply(Volatile.Read(ref wanted).Version);
            return answer;
        }

        /// <summary>
        /// Until disposed, records logged on this thread do not reach Unity's
        /// console; handlers still get them at their level. The Try forms use
        /// it around their call: a missing file is an answer there, not an
        /// error to show.
        /// </summary>
        internal struct QuietScope : IDisposable
        {
            bool active;

            internal static QuietScope Begin()
            {
                quietDepth++;
                return new QuietScope { active = true };
            }

            public void Dispose()
            {
                if (!active)
                    return;
                active = false;
                quietDepth--;
            }
        }

        internal static QuietScope Quiet()
        {
            return QuietScope.Begin();
        }

        [AOT.MonoPInvokeCallback(typeof(NativeMethods.LogCallback))]
        static void OnRecord(IntPtr record, int level)
        {
            // Nothing may unwind into the library's frames.
            callbackDepth++;
            try
            {
                string text = Decode(record);
                if (listening)
                {
                    if (heard == null)
                        heard = text;
                    return;
                }
                // The self-test may have the library send more than callers
                // asked for; they get what they asked for.
                Registration r = Volatile.Read(ref wanted);
                if (!r.On || level < (int)r.Level)
                    return;
                var tarvoLevel = (TarvoLogLevel)level;
                if (Delivery == TarvoLogDelivery.Direct)
                    Deliver(text, tarvoLevel);
                else
                    Enqueue(text, tarvoLevel);
                if (ForwardToUnityConsole && quietDepth == 0)
                    ShowRecord(tarvoLevel == TarvoLogLevel.Error ? ConsoleKind.Error
                               : tarvoLevel == TarvoLogLevel.Warn ? ConsoleKind.Warning : ConsoleKind.Log,
                               text);
            }
            catch (Exception e)
            {
                Failed(null, e);
            }
            finally
            {
                callbackDepth--;
            }
        }

        static void Deliver(string text, TarvoLogLevel level)
        {
            TarvoLogHandler[] current = Volatile.Read(ref handlers);
            for (int i = 0; i < current.Length; i++)
            {
                try
                {
                    current[i](text, level);
                }
                catch (Exception e)
                {
                    Failed(current[i], e);
                }
            }
        }

        static void Enqueue(string text, TarvoLogLevel level)
        {
            if (Interlocked.Increment(ref queued) > QueueCapacity)
            {
                Interlocked.Decrement(ref queued);
                Interlocked.Increment(ref droppedSinceReport);
                Interlocked.Increment(ref droppedRecords);
                return;
            }
            queue.Enqueue(new Queued { Text = text, Level = level });
        }

        /// <summary>
        /// Hands the queued records to the handlers on this thread (the
        /// player loop calls it on the main thread once a frame), then reports
        /// how many records found the queue full since the last report.
        /// Records that handlers cause meanwhile wait for the next call.
        /// </summary>
        internal static void DeliverQueued()
        {
            try
            {
                for (int n = Volatile.Read(ref queued); n > 0; n--)
                {
                    Queued q;
                    if (!queue.TryDequeue(out q))
                        break;
                    Interlocked.Decrement(ref queued);
                    Deliver(q.Text, q.Level);
                }
                // Records queued before the first handler still reach the
                // handlers added before this drain; but where there is no
                // handler to take them, nobody missed the dropped ones: a game
                // without handlers must not hear of a queue it never used.
                int dropped = Interlocked.Exchange(ref droppedSinceReport, 0);
                if (dropped > 0 && Volatile.Read(ref handlers).Length > 0)
                {
                    Interlocked.Increment(ref dropReports);
                    ShowNotice(ConsoleKind.Warning,
                         "tarvoDll: " + dropped + " log record(s) were dropped before the main thread took them: " +
                         "more than " + QueueCapacity + " arrived between two frames. Unity's console does not " +
                         "go through this queue; " +
                         "handlers that need every record can take them on the logging thread " +
                         "(TarvoLog.Delivery = TarvoLogDelivery.Direct).", null);
                }
            }
            catch (Exception e)
            {
                Failed(null, e);
            }
        }

        // What a new play session may change, kept to be put back when the
        // editor returns to edit mode: with domain reload off the statics of
        // a session outlive it, while editor tools' handlers must stay.
        sealed class Session
        {
            public TarvoLogHandler[] Handlers;
            public bool Forward;
            public TarvoLogDelivery Delivery;
            public Registration Registration;
        }

        static Session session;

        internal static void BeginPlaySession()
        {
            session = new Session
            {
                Handlers = Volatile.Read(ref handlers),
                Forward = ForwardToUnityConsole,
                Delivery = Delivery,
                Registration = Volatile.Read(ref wanted),
            };
        }

        internal static void EndPlaySession()
        {
            Session s = session;
            session = null;
            if (s == null)
                return;
            // Handlers from before the session that are still there stay, in
            // their order; those the session added go.
            for (;;)
            {
                TarvoLogHandler[] now = Volatile.Read(ref handlers);
                var before = new System.Collections.Generic.List<TarvoLogHandler>(s.Handlers);
                var kept = new System.Collections.Generic.List<TarvoLogHandler>();
                foreach (TarvoLogHandler h in now)
                {
                    int i = before.IndexOf(h);
                    if (i < 0)
                        continue;
                    before.RemoveAt(i);
                    kept.Add(h);
                }
                if (Interlocked.CompareExchange(ref handlers, kept.ToArray(), now) == now)
                    break;
            }
            Volatile.Write(ref reported, new ConditionalWeakTable<object, ReportedMethods>());
            Volatile.Write(ref bridgeReported, 0);
            ForwardToUnityConsole = s.Forward;
            Delivery = s.Delivery;
            Registration r = Volatile.Read(ref wanted);
            if (r.On != s.Registration.On || r.Level != s.Registration.Level)
            {
                // The editor's own start record was shown already.
                using (Quiet())
                    Apply(Want(s.Registration.On, s.Registration.Level));
            }
        }

        static void Failed(TarvoLogHandler handler, Exception e)
        {
            try
            {
                if (handler == null)
                {
                    if (Interlocked.Exchange(ref bridgeReported, 1) != 0)
                        return;
                }
                else
                {
                    ReportedMethods marks = Volatile.Read(ref reported).GetOrCreateValue(handler.Target ?? staticHandlers);
                    for (;;)
                    {
                        System.Reflection.MethodInfo[] now = Volatile.Read(ref marks.Methods);
                        if (Array.IndexOf(now, handler.Method) >= 0)
                            return;
                        var next = new System.Reflection.MethodInfo[now.Length + 1];
                        Array.Copy(now, next, now.Length);
                        next[now.Length] = handler.Method;
                        if (Interlocked.CompareExchange(ref marks.Methods, next, now) == now)
                            break;
                    }
                }
                Interlocked.Increment(ref failureReports);
                ShowNotice(ConsoleKind.Warning,
                           "A handler of TarvoLog.Record threw; it is reported once and still gets every record.", null);
                ShowNotice(ConsoleKind.Exception, e.GetType().Name + ": " + e.Message, e);
            }
            catch (Exception)
            {
            }
        }

        static TarvoLogHandler[] Appended(TarvoLogHandler[] list, TarvoLogHandler h)
        {
            var next = new TarvoLogHandler[list.Length + 1];
            Array.Copy(list, next, list.Length);
            next[list.Length] = h;
            return next;
        }

        // The record is valid only during the callback: copy it now. Records
        // are UTF-8, but on Windows a path in one may be in the ANSI code page.
        internal static unsafe string Decode(IntPtr record)
        {
            if (record == IntPtr.Zero)
                return string.Empty;
            byte* p = (byte*)record;
            int n = 0;
            while (p[n] != 0)
                n++;
            try
            {
                return strictUtf8.GetString(p, n);
            }
            catch (DecoderFallbackException)
            {
                if (PathEncoding.IsWindows)
                {
                    try
                    {
                        return Encoding.Default.GetString(p, n);
                    }
                    catch (Exception)
                    {
                    }
                }
                return Encoding.UTF8.GetString(p, n);
            }
        }

        internal enum ConsoleKind
        {
            Log,
            Warning,
            Error,
            Exception,
        }

        // Unity's console is safe to write from any thread. Records, then
        // what the bridge itself has to say (a handler's failure, records
        // dropped).
        static partial void ShowRecord(ConsoleKind kind, string text);

        static partial void ShowNotice(ConsoleKind kind, string text, Exception e);

#if !UNITY_5_3_OR_NEWER
        const TarvoLogDelivery DefaultDelivery = TarvoLogDelivery.Direct;

        /// <summary>Outside Unity: what Unity's console would show goes here (the tests check it).</summary>
        internal static Action<ConsoleKind, string> ConsoleStandIn;

        static partial void ShowRecord(ConsoleKind kind, string text)
        {
            Action<ConsoleKind, string> standIn = Volatile.Read(ref ConsoleStandIn);
            if (standIn != null)
                standIn(kind, text);
        }

        static partial void ShowNotice(ConsoleKind kind, string text, Exception e)
        {
            Action<ConsoleKind, string> standIn = Volatile.Read(ref ConsoleStandIn);
            if (standIn != null)
                standIn(kind, text);
            else
                Console.Error.WriteLine("tarvoDll's log: " + (e != null ? e.ToString() : text));
        }
#endif
    }
}
