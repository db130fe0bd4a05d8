using System;

namespace Tarvo.Native
{
    public sealed partial class SensitiveFilter
    {
        // Per-thread buffers for texts too long for the stack, so that
        // Contains and Censor allocate nothing per call on any thread. A
        // buffer is taken out of its slot while in use: a call made from
        // inside another one (a log handler that censors, say) gets a fresh
        // buffer instead of overwriting the outer call's text. Texts beyond
        // PooledUnits get fresh buffers that are not kept, so that one huge
        // text does not pin its buffer to the thread for good.
        static class Scratch
        {
            internal const int PooledUnits = 64 * 1024;
            // Twice the UTF-8 of PooledUnits units and its slack (Censor keeps
            // the original bytes beside the masked ones), rounded up.
            const int MaxPooledBytes = 512 * 1024;
            const int MinBytes = 4096;

            [ThreadStatic] static byte[] bytes;
            [ThreadStatic] static char[] chars;

            internal static byte[] RentBytes(int capacity)
            {
                byte[] b = bytes;
                if (b != null && b.Length >= capacity)
                {
                    bytes = null;
                    return b;
                }
                return new byte[capacity <= MaxPooledBytes ? RoundUp(capacity, MinBytes) : capacity];
            }

            internal static void Return(byte[] b)
            {
                if (b.Length <= MaxPooledBytes && (bytes == null || bytes.Length < b.Length))
                    bytes = b;
            }

            internal static char[] RentChars(int count)
            {
                char[] c = chars;
                if (c != null && c.Length >= count)
                {
                    chars = null;
                    return c;
                }
                return new char[count <= PooledUnits ? RoundUp(count, MinBytes / 2) : count];
            }

            internal static void Return(char[] c)
            {
                if (c.Length <= PooledUnits && (chars == null || chars.Length < c.Length))
                    chars = c;
            }

            // The next power of two from min on, so that a thread's buffer
            // grows a few times at most.
            static int RoundUp(int n, int min)
            {
                int size = min;
                while (size < n)
                    size <<= 1;
                return size;
            }
        }
    }
}
