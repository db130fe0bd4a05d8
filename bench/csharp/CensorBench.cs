// SensitiveFilter.Censor(string) and Contains(string) beside the raw exports
// called on the same lines pre-encoded as UTF-8, in the same run, at three
// line lengths: 10,000 chat lines of 20 to 200 characters, 2,000 lines of
// 700 and 100 of 20,000 (30% ASCII letters and digits, 70% from 3,000 CJK
// ideographs), against a 200-word list of 2 to 4 characters. The raw Censor
// copies each line into a scratch buffer first, as any caller must for an
// in-place export. Rounds alternate raw and safe; the medians of the
// per-round ratios are printed against their bars (Contains 1.3x, Censor
// 1.5x), with the first call of each and the share of the UTF-8 encoding
// that the safe layer must do. Exit status 1 when a median is over its bar.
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
        over |= Run("chat lines of 20-200 characters", list, 10000, 20, 200);
        over |= Run("lines of 700 characters", list, 2000, 700, 700);
        over |= Run("lines of 20,000 characters", list, 100, 20000, 20000);
        return over ? 1 : 0;
    }

    // True when a median is over its bar.
    static bool Run(string title, byte[] list, int Lines, int minLength, int maxLength)
    {
        var rng = new Random(7 + minLength);
        string[] lines = new string[Lines];
        for (int i = 0; i < Lines; i++)
            lines[i] = RandomText(rng, minLength, maxLength);
        byte[][] encoded = lines.Select(l => Encoding.UTF8.GetBytes(l)).ToArray();
        byte[] scratch = new byte[encoded.Max(e => e.Length) + 1];

        IntPtr raw;
        fixed (byte* p = list)
            raw = NativeMethods.sensitive_read_mem(new MemBlock((IntPtr)p, list.Length), false);
        SensitiveFilter safe = SensitiveFilter.FromBytes(list);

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
        GC.KeepAlive(masked);
        safe.Dispose();
        NativeMethods.sensitive_dispose(raw);
        return containsMedian > ContainsBar || censorMedian > CensorBar;
    }

}
