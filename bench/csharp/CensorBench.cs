// SensitiveFilter.Censor(string) and Contains(string) beside the raw exports
// called on the same lines pre-encoded as UTF-8, in the same run, at three
// line lengths (20,000 lines of 30 characters, 2,000 of 700, 100 of
// 20,000; 30% ASCII letters and digits, 70% from 3,000 CJK ideographs) in
// each of the three matching modes, against a 200-word list of 2 to 4
// characters (digits excluded for mode 1). The raw Censor copies each line
// into a scratch buffer first, as any caller must for an in-place export.
// Rounds alternate raw and safe; the medians of the per-round ratios are
// printed against their bars (Contains 1.3x, Censor 1.5x), with the first
// call of each, the share of the UTF-8 encoding that the safe layer must do,
// and the bytes the safe calls allocate per call on lines where nothing is
// masked (bar 0). Exit status 1 when a median or an allocation is over its
// bar.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Text;
using Tarvo.Native;

static unsafe class CensorBench
{
    const int Words = 200, Rounds = 15;
    const double ContainsBar = 1.30, CensorBar = 1.50;

    static char RandomChar(Random rng)
    {
        const string ascii = "abcdefghijklmnopqrstuvwxyz0123456789";
        return rng.Next(10) < 3 ? ascii[rng.Next(ascii.Length)] : (char)(0x4E00 + rng.Next(3000));
    }

    static string RandomText(Random rng, int min, int max)
    {
        int n = rng.Next(min, max + 1);
        var sb = new StringBuilder(n);
        for (int i = 0; i < n; i++)
            sb.Append(RandomChar(rng));
        return sb.ToString();
    }

    static double Median(List<double> xs)
    {
        var s = xs.OrderBy(x => x).ToArray();
        return s[s.Length / 2];
    }

    static int Main()
    {
        var wordRng = new Random(2);
        var words = new string[Words];
        for (int i = 0; i < Words; i++)
            words[i] = RandomText(wordRng, 2, 4);
        byte[] list = Encoding.UTF8.GetBytes(string.Join(";", words));

        bool over = false;
        var summary = new List<string>();
        foreach (int mode in new[] { 0, 1, 2 })
        {
            over |= Run("mode " + mode + ", lines of 30 characters", list, mode, 20000, 30, summary);
            over |= Run("mode " + mode + ", lines of 700 characters", list, mode, 2000, 700, summary);
            over |= Run("mode " + mode + ", lines of 20,000 characters", list, mode, 100, 20000, summary);
        }
        Console.WriteLine();
        Console.WriteLine("mode  length  Contains  Censor  bytes/call unmasked (Contains, Censor)");
        foreach (string line in summary)
            Console.WriteLine(line);
        return over ? 1 : 0;
    }

    // True when a median is over its bar.
    static bool Run(string title, byte[] list, int mode, int Lines, int length, List<string> summary)
    {
        var rng = new Random(7 + length);
        string[] lines = new string[Lines];
        for (int i = 0; i < Lines; i++)
            lines[i] = RandomText(rng, length, length);
        byte[][] encoded = lines.Select(l => Encoding.UTF8.GetBytes(l)).ToArray();
        byte[] scratch = new byte[encoded.Max(e => e.Length) + 1];

        IntPtr raw;
        fixed (byte* p = list)
            raw = NativeMethods.sensitive_read_mem(new MemBlock((IntPtr)p, list.Length), false);
        SensitiveFilter safe = SensitiveFilter.FromBytes(list);
        const string excluded = "0123456789";
        byte[] excludedBytes = Encoding.UTF8.GetBytes(excluded);
        fixed (byte* p = excludedBytes)
            NativeMethods.sensitive_exclude(raw, p, excludedBytes.Length);
        safe.Exclude(excluded);
        NativeMethods.sensitive_setmode(raw, mode);
        safe.Mode = (SensitiveMatchMode)mode;

        // First calls: the raw ones bind the imports that the safe ones use too.
        var sw = Stopwatch.StartNew();
        fixed (byte* p = encoded[0])
            NativeMethods.sensitive_find(raw, p, encoded[0].Length);
        double firstRawFind = sw.Elapsed.TotalMilliseconds;
        sw.Restart();
        safe.Contains(lines[0]);
        double firstSafeFind = sw.Elapsed.TotalMilliseconds;
        sw.Restart();
        fixed (byte* s = scratch)
        fixed (byte* e = encoded[0])
        {
            Buffer.MemoryCopy(e, s, scratch.Length, encoded[0].Length);
            int n = encoded[0].Length;
            NativeMethods.sensitive_censor(raw, s, &n);
        }
        double firstRawCensor = sw.Elapsed.TotalMilliseconds;
        sw.Restart();
        safe.Censor(lines[0]);
        double firstSafeCensor = sw.Elapsed.TotalMilliseconds;

        var containsRatios = new List<double>();
        var censorRatios = new List<double>();
        var encodeRatios = new List<double>();
        int found = 0, masked = 0;
        for (int round = 0; round < Rounds; round++)
        {
            sw.Restart();
            for (int i = 0; i < Lines; i++)
            {
                fixed (byte* p = encoded[i])
                    found += NativeMethods.sensitive_find(raw, p, encoded[i].Length) ? 1 : 0;
            }
            double rawFind = sw.Elapsed.TotalMilliseconds;

            sw.Restart();
            for (int i = 0; i < Lines; i++)
                found += safe.Contains(lines[i]) ? 1 : 0;
            double safeFind = sw.Elapsed.TotalMilliseconds;

            sw.Restart();
            fixed (byte* s = scratch)
            {
                for (int i = 0; i < Lines; i++)
                {
                    byte[] e = encoded[i];
                    fixed (byte* p = e)
                        Buffer.MemoryCopy(p, s, scratch.Length, e.Length);
                    int n = e.Length;
                    NativeMethods.sensitive_censor(raw, s, &n);
                    masked += n != e.Length ? 1 : 0;
                }
            }
            double rawCensor = sw.Elapsed.TotalMilliseconds;

            sw.Restart();
            for (int i = 0; i < Lines; i++)
                masked += ReferenceEquals(safe.Censor(lines[i]), lines[i]) ? 0 : 1;
            double safeCensor = sw.Elapsed.TotalMilliseconds;

            // What the safe layer adds that no call can avoid: the line's UTF-8.
            sw.Restart();
            fixed (byte* s = scratch)
            {
                for (int i = 0; i < Lines; i++)
                {
                    fixed (char* c = lines[i])
                        masked += SensitiveFilter.EncodeUtf8(c, lines[i].Length, s) & 1;
                }
            }
            double encode = sw.Elapsed.TotalMilliseconds;

            if (round > 0) // the first round warms the JIT and caches up
            {
                encodeRatios.Add(encode / rawFind);
                containsRatios.Add(safeFind / rawFind);
                censorRatios.Add(safeCensor / rawCensor);
            }
        }

        // Bytes per call where nothing is masked (after the warm-up above):
        // lines of the same length from characters that no word holds.
        var cleanRng = new Random(11 + length);
        var clean = new string[50];
        for (int i = 0; i < clean.Length; i++)
        {
            var sb = new StringBuilder(length);
            for (int k = 0; k < length; k++)
                sb.Append(cleanRng.Next(10) < 3 ? (char)('A' + cleanRng.Next(26)) : (char)(0x7000 + cleanRng.Next(3000)));
            clean[i] = sb.ToString();
            if (!ReferenceEquals(safe.Censor(clean[i]), clean[i]))
                throw new InvalidOperationException("a line meant to be clean was masked");
        }
        long allocatedContains = 0, allocatedCensor = 0;
        {
            const int repeat = 20;
            long before = GC.GetAllocatedBytesForCurrentThread();
            for (int r = 0; r < repeat; r++)
                foreach (string l in clean)
                    found += safe.Contains(l) ? 1 : 0;
            long middle = GC.GetAllocatedBytesForCurrentThread();
            for (int r = 0; r < repeat; r++)
                foreach (string l in clean)
                    masked += ReferenceEquals(safe.Censor(l), l) ? 0 : 1;
            long after = GC.GetAllocatedBytesForCurrentThread();
            allocatedContains = (middle - before) / (repeat * clean.Length);
            allocatedCensor = (after - middle) / (repeat * clean.Length);
        }

        double containsMedian = Median(containsRatios), censorMedian = Median(censorRatios);
        Console.WriteLine("{0}: {1} lines, words {2}, rounds {3}; lines matched {4:P0}",
                          title, Lines, Words, Rounds - 1, found / (2.0 * Lines * Rounds));
        Console.WriteLine("  Contains / sensitive_find   median {0:F2}x  (min {1:F2}, max {2:F2})  bar {3:F2}x{4}",
                          containsMedian, containsRatios.Min(), containsRatios.Max(), ContainsBar,
                          containsMedian > ContainsBar ? "  OVER" : "");
        Console.WriteLine("  Censor / sensitive_censor   median {0:F2}x  (min {1:F2}, max {2:F2})  bar {3:F2}x{4}",
                          censorMedian, censorRatios.Min(), censorRatios.Max(), CensorBar,
                          censorMedian > CensorBar ? "  OVER" : "");
        Console.WriteLine("  UTF-8 encoding alone / sensitive_find  median {0:F2}x", Median(encodeRatios));
        Console.WriteLine("  first call, safe / raw: Contains {0:F1}x, Censor {1:F1}x",
                          firstSafeFind / firstRawFind, firstSafeCensor / firstRawCensor);
        Console.WriteLine("  bytes allocated per call on {0} unmasked lines: Contains {1}, Censor {2}{3}",
                          clean.Length, allocatedContains, allocatedCensor,
                          allocatedContains + allocatedCensor > 0 ? "  OVER" : "");
        summary.Add(string.Format("{0,4}  {1,6}  {2,7:F2}x  {3,5:F2}x  {4}, {5}{6}", mode, length, containsMedian,
                                  censorMedian, allocatedContains, allocatedCensor,
                                  containsMedian > ContainsBar || censorMedian > CensorBar ||
                                          allocatedContains + allocatedCensor > 0
                                      ? "  OVER"
                                      : ""));
        GC.KeepAlive(masked);
        safe.Dispose();
        NativeMethods.sensitive_dispose(raw);
        return containsMedian > ContainsBar || censorMedian > CensorBar || allocatedContains + allocatedCensor > 0;
    }

}
