using System.Collections.Generic;
using System.Text.RegularExpressions;
using NUnit.Framework;
#if UNITY_5_3_OR_NEWER
using UnityEngine;
using UnityEngine.TestTools;
#endif

namespace Tarvo.Native.Tests
{
    /// <summary>
    /// Unity's Test Runner fails a test on an error or an exception in the
    /// console that the test did not expect, and on an expected entry that
    /// never came (in order). A test that causes one expects it here: in
    /// Unity through LogAssert, outside Unity against what the runtime would
    /// have shown, between Begin (SetUp) and End (TearDown).
    /// </summary>
    static class ExpectedLog
    {
#if !UNITY_5_3_OR_NEWER
        struct Expectation
        {
            public TarvoLog.ConsoleKind Kind;
            public Regex Pattern;
        }

        static readonly List<Expectation> expected = new List<Expectation>();
        static readonly List<string> faults = new List<string>();
#endif

        public static void Begin()
        {
#if !UNITY_5_3_OR_NEWER
            lock (expected)
            {
                expected.Clear();
                faults.Clear();
            }
            TarvoLog.ConsoleStandIn = Show;
#endif
        }

        public static void Error(string pattern)
        {
            Expect(TarvoLog.ConsoleKind.Error, pattern);
        }

        public static void Warning(string pattern)
        {
            Expect(TarvoLog.ConsoleKind.Warning, pattern);
        }

        public static void Exception(string pattern)
        {
            Expect(TarvoLog.ConsoleKind.Exception, pattern);
        }

        static void Expect(TarvoLog.ConsoleKind kind, string pattern)
        {
#if UNITY_5_3_OR_NEWER
            LogType type = kind == TarvoLog.ConsoleKind.Error ? LogType.Error
                         : kind == TarvoLog.ConsoleKind.Warning ? LogType.Warning
                         : kind == TarvoLog.ConsoleKind.Exception ? LogType.Exception : LogType.Log;
            LogAssert.Expect(type, new Regex(pattern));
#else
            lock (expected)
                expected.Add(new Expectation { Kind = kind, Pattern = new Regex(pattern) });
#endif
        }

        public static void End()
        {
#if !UNITY_5_3_OR_NEWER
            TarvoLog.ConsoleStandIn = null;
            var all = new List<string>();
            lock (expected)
            {
                all.AddRange(faults);
                foreach (Expectation e in expected)
                    all.Add("expected but not shown: " + e.Kind + " " + e.Pattern);
                expected.Clear();
                faults.Clear();
            }
            Assert.AreEqual(new string[0], all.ToArray(), "the console as Unity's Test Runner checks it");
#endif
        }

#if !UNITY_5_3_OR_NEWER
        static void Show(TarvoLog.ConsoleKind kind, string text)
        {
            lock (expected)
            {
                if (expected.Count > 0 && expected[0].Kind == kind && expected[0].Pattern.IsMatch(text))
                    expected.RemoveAt(0);
                else if (kind == TarvoLog.ConsoleKind.Error || kind == TarvoLog.ConsoleKind.Exception)
                    faults.Add("unexpected " + kind + ": " + text);
            }
        }
#endif
    }
}
