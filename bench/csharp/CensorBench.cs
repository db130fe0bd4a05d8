// SensitiveFilter.Censor(string) and Contains(string) beside the raw exports
// called on the same lines pre-encoded as UTF-8, in the same run: 10,000
// chat lines of 20 to 200 characters (30% ASCII letters and digits, 70% from
// 3,000 CJK ideographs), a 200-word list of 2 to 4 characters. The raw
// Censor copies each line into a scratch buffer first, as any caller must
// for an in-place export. Rounds alternate raw and safe; the medians of the
// per-round ratios are printed, with the first call of each and the share
// of the UTF-8 encoding that the safe layer must do.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Text;
using Tarvo.Native;

static unsafe class CensorBench
{
    const int Lines = 10000, Words = 200, Rounds = 15;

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

    static void Main()
    {
        var rng = new Random(7);
        string[] lines = new string[Lines];
        for (int i = 0; i < Lines; i++)
            lines[i] = RandomText(rng, 20, 200);
        var words = new string[Words];
        var wordRng = new Random(2);
        for (int i = 0; i < Words; i++)
            words[i] = RandomText(wordRng, 2, 4);
        byte[] list = Encoding.UTF8.GetBytes(string.Join(";", words));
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

        Console.WriteLine("lines {0}, words {1}, rounds {2}; lines matched {3:P0}",
                          Lines, Words, Rounds - 1, found / (2.0 * Lines * Rounds));
        Console.WriteLine("Contains / sensitive_find   median {0:F2}x  (min {1:F2}, max {2:F2})  bar 1.30x",
                          Median(containsRatios), containsRatios.Min(), containsRatios.Max());
        Console.WriteLine("Censor / sensitive_censor   median {0:F2}x  (min {1:F2}, max {2:F2})  bar 1.50x",
                          Median(censorRatios), censorRatios.Min(), censorRatios.Max());
        Console.WriteLine("UTF-8 encoding alone / sensitive_find  median {0:F2}x", Median(encodeRatios));
        Console.WriteLine("first call, safe / raw: Contains {0:F1}x, Censor {1:F1}x",
                          firstSafeFind / firstRawFind, firstSafeCensor / firstRawCensor);
        GC.KeepAlive(masked);
        safe.Dispose();
        NativeMethods.sensitive_dispose(raw);
    }

}
