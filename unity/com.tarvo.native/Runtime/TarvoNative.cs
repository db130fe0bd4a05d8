using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// The package as a whole: whether this process can use the library, and
    /// a self-test of the binding against the library that is loaded (run
    /// once by itself in development builds and in the editor's play mode).
    /// </summary>
    public static partial class TarvoNative
    {
        /// <summary>The platforms the package carries a native library for.</summary>
        public const string ShippedPlatforms = TarvoPlatform.Shipped;

        /// <summary>Whether this process is one the package has a library for.</summary>
        public static bool IsSupported { get { return TarvoPlatform.IsSupported; } }

        /// <summary>
        /// Checks that the library loads, that the binding's records have the
        /// library's sizes in this process, and that the log callback works
        /// (cpp_set_logger answers 50 and sends "[INFO]tarvo started"). Returns
        /// each problem found as a sentence; none when everything is right.
        /// The logger's registration is as it was afterwards; the test's own
        /// record reaches neither the console nor the handlers, while records
        /// of other threads meanwhile reach both as usual.
        /// </summary>
        public static string[] SelfTest()
        {
            var problems = new List<string>();
            if (!TarvoPlatform.IsSupported)
            {
                problems.Add(TarvoPlatform.Unsupported);
                return problems.ToArray();
            }
            try
            {
                int done = NativeMethods.cpp_get_done();
                if (done != -1)
                    problems.Add("The library that was loaded is not tarvoDll as this package knows it: " +
                                 "cpp_get_done answered " + done + " instead of -1.");
            }
            catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
            {
                problems.Add("tarvoDll could not be loaded (" + e.GetType().Name + ": " + e.Message +
                             "). Check that the package's library for this platform is enabled in its import settings.");
                return problems.ToArray();
            }
            CheckRecords(problems);
            CheckLogger(problems);
            return problems.ToArray();
        }

        static unsafe void CheckRecords(List<string> problems)
        {
            // 32-bit players (armv7, wasm32) compile the source plug-in:
            // pointers shrink, and 32-bit x86 Linux alone aligns 64-bit
            // fields to 4 bytes, which shortens mem_buf there.
            bool wide = IntPtr.Size == 8;
            bool packedInt64 = !wide && RuntimeInformation.ProcessArchitecture == Architecture.X86 &&
                               RuntimeInformation.IsOSPlatform(OSPlatform.Linux);
            Expect(problems, "mem_block", sizeof(MemBlock), wide ? 16 : 12);
            Expect(problems, "block_desc", sizeof(BlockDesc), 16);
            Expect(problems, "mem_slice", sizeof(MemSlice), wide ? 16 : 8);
            Expect(problems, "mem_buf", sizeof(MemBuf), packedInt64 ? 532 : 536);
            Expect(problems, "pack_item", sizeof(PackItem), 24);
            Expect(problems, "rect", sizeof(PackRect), 16);
        }

        static void Expect(List<string> problems, string record, int size, int expected)
        {
            if (size != expected)
                problems.Add("The binding's " + record + " record is " + size + " bytes in this process, " +
                             "but the library's is " + expected + ": every call that passes it would " +
                             "read or write the wrong bytes.");
        }

        static void CheckLogger(List<string> problems)
        {
            string first;
            int answer = TarvoLog.ListenToStart(out first);
            if (answer == -1)
            {
                problems.Add("The logger check was skipped: the self-test ran inside a log handler while another " +
                             "thread switched the logger, and a handler must not wait for that.");
                return;
            }
            if (answer != NativeMethods.LoggerSet)
                problems.Add("cpp_set_logger answered " + answer + " instead of 50, so the library took " +
                             "no log callback.");
            if (first == null)
                problems.Add("The library sent no record to the log callback, so its log never reaches C#.");
            else if (!first.StartsWith("[INFO]tarvo started", StringComparison.Ordinal))
                problems.Add("The first record through the log callback was \"" + first +
                             "\" instead of \"[INFO]tarvo started\", so records arrive garbled.");
        }

        static partial void WarnOnceIfUnsupportedInUnity();

        static bool warned;

        // A project that targets a platform without a library hears of it
        // once, not at every call or every entry into play mode.
        internal static void WarnOnceIfUnsupported()
        {
            if (warned || TarvoPlatform.IsSupported)
                return;
            warned = true;
            WarnOnceIfUnsupportedInUnity();
        }
    }
}
