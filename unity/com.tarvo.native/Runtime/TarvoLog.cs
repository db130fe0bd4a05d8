using System;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Tarvo.Native
{
    /// <summary>Log levels of the library's records.</summary>
    public enum TarvoLogLevel
    {
        Info = 0,
        Warn = 1,
        Error = 2,
    }

    /// <summary>A handler of the library's log records.</summary>
    /// <param name="record">Tag, message, newline, then "function at file line : n".</param>
    /// <param name="level">0 info, 1 warning, 2 error; other values carry no tag.</param>
    public delegate void TarvoLogHandler(string record, int level);

    /// <summary>
    /// Routes the library's log records to C#. <see cref="Register"/> installs
    /// one static callback in the library; each record is copied at once and
    /// handed to every <see cref="Record"/> handler (and in Unity to
    /// Debug.Log, LogWarning or LogError by level). Records arrive on whatever
    /// thread called into the library. An exception thrown by a handler is
    /// caught and never unwinds into native code. In Unity the callback is
    /// registered when the game starts and unregistered before a domain
    /// reload and when the application quits.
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
        static bool registered;

        /// <summary>Handlers of every record. Called on the logging thread; keep them thread-safe.</summary>
        public static event TarvoLogHandler Record
        {
            add
            {
                if (value == null)
                    return;
                lock (gate)
                {
                    var next = new TarvoLogHandler[handlers.Length + 1];
                    Array.Copy(handlers, next, handlers.Length);
                    next[handlers.Length] = value;
                    handlers = next;
                }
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
        /// Sends every later record of level minLevel or above here. The
        /// library answers with an INFO record "tarvo started" (when minLevel
        /// is 0 or below), which proves the path works. Call it early, on one
        /// thread: the library stores its settings without a lock.
        /// </summary>
        public static void Register(int minLevel = (int)TarvoLogLevel.Info)
        {
            registered = true;
            NativeMethods.cpp_set_logger(callbackPointer, minLevel);
        }

        /// <summary>Makes the library drop its records (it never prints them again).</summary>
        public static void Unregister()
        {
            if (!registered)
                return;
            registered = false;
            NativeMethods.cpp_set_logger(IntPtr.Zero, int.MaxValue);
        }

        [AOT.MonoPInvokeCallback(typeof(NativeMethods.LogCallback))]
        static void OnRecord(IntPtr record, int level)
        {
            // Nothing may unwind into the library's frames.
            try
            {
                string text = Decode(record);
                TarvoLogHandler[] current = Volatile.Read(ref handlers);
                for (int i = 0; i < current.Length; i++)
                {
                    try
                    {
                        current[i](text, level);
                    }
                    catch (Exception e)
                    {
                        ReportHandlerFailure(e);
                    }
                }
                ForwardToEngine(text, level);
            }
            catch (Exception e)
            {
                ReportHandlerFailure(e);
            }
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

        static partial void ForwardToEngine(string text, int level);

        static partial void ReportHandlerFailure(Exception e);
    }
}

#if !UNITY_5_3_OR_NEWER
namespace AOT
{
    /// <summary>Unity's marker for methods that native code calls back; outside Unity it only keeps the source alike.</summary>
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type)
        {
        }
    }
}
#endif
