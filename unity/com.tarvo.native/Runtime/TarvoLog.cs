using System;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Tarvo.Native
{
    /// <summary>
    /// Routes the library's log records to C#. <see cref="Register"/> installs
    /// one static callback in the library; each record is copied at once and
    /// handed to every <see cref="Record"/> handler (and in Unity to the
    /// console at its level, without a managed stack trace). Records arrive
    /// on whatever thread called into the library. A handler that throws is
    /// reported once and keeps receiving records; nothing unwinds into
    /// native code. In Unity the callback is registered when the editor loads
    /// and when a player starts, and unregistered before a domain reload and
    /// when a player quits; with domain reload off, the handlers are cleared
    /// on entering play mode.
    /// </summary>
    public static partial class TarvoLog
    {
        // Rooted for as long as the library may call it: the marshaller keeps
        // a delegate alive only during the call that passes it.
        static readonly NativeMethods.LogCallback callback = OnRecord;
        static readonly IntPtr callbackPointer = Marshal.GetFunctionPointerForDelegate(callback);

        static readonly UTF8Encoding strictUtf8 = new UTF8Encoding(false, true);
        static readonly object gate = new object();
        static TarvoLogHandler[] handlers = new TarvoLogHandler[0];
        // Handlers whose failure was reported already; null stands for the
        // bridge itself.
        static TarvoLogHandler[] reported = new TarvoLogHandler[0];
        static bool bridgeReported;
        static int failureReports;
        static bool registered;
        static TarvoLogLevel registeredLevel;

        // While the self-test listens for the start record, records go to it
        // alone.
        static volatile bool capturing;
        static string captured;

        /// <summary>Handlers of every record. Called on the logging thread; keep them thread-safe.</summary>
        public static event TarvoLogHandler Record
        {
            add
            {
                if (value == null)
                    return;
                lock (gate)
                    handlers = Appended(handlers, value);
            }
            remove
            {
                lock (gate)
                {
                    int i = Array.LastIndexOf(handlers, value);
                    if (i < 0)
                        return;
                    var next = new TarvoLogHandler[handlers.Length - 1];
                    Array.Copy(handlers, 0, next, 0, i);
                    Array.Copy(handlers, i + 1, next, i, handlers.Length - i - 1);
                    handlers = next;
                }
            }
        }

        /// <summary>Whether the library currently sends its records here.</summary>
        public static bool IsRegistered { get { return registered; } }

        /// <summary>
        /// Sends every later record of minLevel or above here. The library
        /// answers with an INFO record "tarvo started" (when minLevel is
        /// Info), which proves the path works. False, and nothing changes,
        /// where the library cannot be loaded (a platform the package has no
        /// library for); never throws.
        /// </summary>
        public static bool Register(TarvoLogLevel minLevel = TarvoLogLevel.Info)
        {
            if (!TarvoPlatform.IsSupported)
                return false;
            lock (gate)
            {
                try
                {
                    NativeMethods.cpp_set_logger(callbackPointer, (int)minLevel);
                }
                catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
                {
                    return false;
                }
                registered = true;
                registeredLevel = minLevel;
                return true;
            }
        }

        /// <summary>Makes the library drop its records (it never prints them again). Never throws.</summary>
        public static void Unregister()
        {
            lock (gate)
            {
                if (!registered)
                    return;
                registered = false;
                try
                {
                    NativeMethods.cpp_set_logger(IntPtr.Zero, int.MaxValue);
                }
                catch (Exception)
                {
                    // Nothing was registered in a library that cannot be
                    // reached, and quitting must not fail.
                }
            }
        }

        /// <summary>Handler failures reported so far (once per handler).</summary>
        internal static int FailureReports { get { return Volatile.Read(ref failureReports); } }

        // Forgets the handlers and the failures reported: statics survive from
        // one play session to the next when domain reload is off.
        internal static void ResetHandlers()
        {
            lock (gate)
            {
                handlers = new TarvoLogHandler[0];
                reported = new TarvoLogHandler[0];
                bridgeReported = false;
            }
        }

        // cpp_set_logger's answer and the first record it sends, with the
        // registration put back as it was and no record shown anywhere.
        internal static int ListenToStart(out string firstRecord)
        {
            lock (gate)
            {
                captured = null;
                capturing = true;
                try
                {
                    int answer = NativeMethods.cpp_set_logger(callbackPointer, (int)TarvoLogLevel.Info);
                    firstRecord = Volatile.Read(ref captured);
                    return answer;
                }
                finally
                {
                    try
                    {
                        if (registered)
                            NativeMethods.cpp_set_logger(callbackPointer, (int)registeredLevel);
                        else
                            NativeMethods.cpp_set_logger(IntPtr.Zero, int.MaxValue);
                    }
                    finally
                    {
                        capturing = false;
                    }
                }
            }
        }

        [AOT.MonoPInvokeCallback(typeof(NativeMethods.LogCallback))]
        static void OnRecord(IntPtr record, int level)
        {
            // Nothing may unwind into the library's frames.
            try
            {
                string text = Decode(record);
                if (capturing)
                {
                    Interlocked.CompareExchange(ref captured, text, null);
                    return;
                }
                var tarvoLevel = (TarvoLogLevel)level;
                TarvoLogHandler[] current = Volatile.Read(ref handlers);
                for (int i = 0; i < current.Length; i++)
                {
                    try
                    {
                        current[i](text, tarvoLevel);
                    }
                    catch (Exception e)
                    {
                        Failed(current[i], e);
                    }
                }
                ForwardToEngine(text, tarvoLevel);
            }
            catch (Exception e)
            {
                Failed(null, e);
            }
        }

        static void Failed(TarvoLogHandler handler, Exception e)
        {
            try
            {
                lock (gate)
                {
                    if (handler == null ? bridgeReported : Array.IndexOf(reported, handler) >= 0)
                        return;
                    if (handler == null)
                        bridgeReported = true;
                    else
                        reported = Appended(reported, handler);
                    failureReports++;
                }
                ReportFailure(e);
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

        static partial void ForwardToEngine(string text, TarvoLogLevel level);

        static partial void ReportFailure(Exception e);

#if !UNITY_5_3_OR_NEWER
        static partial void ReportFailure(Exception e)
        {
            Console.Error.WriteLine("A handler of tarvoDll's log threw (reported once): " + e);
        }
#endif
    }
}
