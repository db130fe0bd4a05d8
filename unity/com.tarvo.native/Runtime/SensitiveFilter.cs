using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Tarvo.Native
{
    /// <summary>
    /// A sensitive-word filter. A word occurs in a text when its characters
    /// appear there in the same order, with what <see cref="Mode"/> allows
    /// between them (anything, by default); Censor turns each character of
    /// every occurrence into one '*'. Texts and
    /// word lists are UTF-8 on every platform. Contains and Censor may run on
    /// one filter from several threads at once; Exclude, setting Mode and Dispose
    /// must not overlap any other call. A forgotten Dispose is released by
    /// the finaliser.
    /// </summary>
    public sealed unsafe partial class SensitiveFilter : IDisposable
    {
        // Texts whose UTF-8 form fits here are encoded on the stack, longer
        // ones in a buffer of the calling thread (Scratch), so that a line
        // costs no allocation beyond the censored string.
        const int StackBytes = 2048;

        static readonly UTF8Encoding Utf8 = new UTF8Encoding(false, false);

        readonly FilterHandle filter;
        // The library keeps the mode but has no call that reads it back.
        SensitiveMatchMode mode = SensitiveMatchMode.AnyGap;

        SensitiveFilter(FilterHandle filter)
        {
            this.filter = filter;
            // The encoder's table is made with the filter, a call that takes
            // its time anyway, rather than in the first match.
            GC.KeepAlive(Utf8Forms.OfUnit);
        }

        // ---------------------------------------------------------------- loading

        /// <summary>
        /// Loads a word list ("word;word;...", UTF-8, optional byte-order
        /// mark) from a file, decompressed first when unzip.
        /// </summary>
        public static SensitiveFilter FromFile(string path, bool unzip = false)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] p = PathEncoding.Encode(path, "path");
            var h = new FilterHandle();
            fixed (byte* pp = p)
                h.Set(NativeMethods.sensitive_read_file(pp, unzip));
            return Loaded(h, "the word list file \"" + path + "\"");
        }

        /// <summary>Loads a word list from the file root + "/" + name.</summary>
        public static SensitiveFilter FromAsset(string root, string name, bool unzip = false)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] r, n;
            PathEncoding.Encode(root, "root", out r, name, "name", out n);
            var h = new FilterHandle();
            fixed (byte* pr = r)
            fixed (byte* pn = n)
                h.Set(NativeMethods.sensitive_read_asset(pr, pn, unzip));
            return Loaded(h, "the word list asset \"" + root + "\" / \"" + name + "\"");
        }

        /// <summary>Loads a word list from bytes, which are copied.</summary>
        public static SensitiveFilter FromBytes(ReadOnlySpan<byte> list, bool unzip = false)
        {
            TarvoPlatform.ThrowIfUnsupported();
            var h = new FilterHandle();
            fixed (byte* p = &MemoryMarshal.GetReference(list))
                h.Set(NativeMethods.sensitive_read_mem(new MemBlock((IntPtr)p, list.Length), unzip));
            return Loaded(h, "the word list bytes");
        }

        /// <summary>A filter of the given words (none may hold ';', the list's separator).</summary>
        public static SensitiveFilter FromWords(params string[] words)
        {
            if (words == null)
                throw new ArgumentNullException("words");
            foreach (string w in words)
            {
                if (w == null)
                    throw new ArgumentNullException("words", "A word is null.");
                if (w.IndexOf(';') >= 0)
                    throw new ArgumentException("The word \"" + w + "\" holds ';', which separates words.", "words");
            }
            return FromBytes(Utf8.GetBytes(string.Join(";", words)));
        }

        static SensitiveFilter Loaded(FilterHandle h, string what)
        {
            if (h.IsInvalid)
            {
                h.Dispose();
                throw new IOException(what + " could not be loaded (missing, unreadable, or not a compressed" +
                                      " payload while unzip was asked); the library's log says which.");
            }
            return new SensitiveFilter(h);
        }

        // ---------------------------------------------------------------- matching

        /// <summary>Whether some listed word occurs in text. Allocates nothing for texts of up to 64 Ki characters.</summary>
        public bool Contains(string text)
        {
            if (text == null)
                throw new ArgumentNullException("text");
            // At least one byte, so that the buffer of an empty text is not null.
            int capacity = Utf8Capacity(text) + 1;
            IntPtr h = Enter();
            try
            {
                fixed (char* chars = text)
                {
                    if (capacity <= StackBytes)
                    {
                        byte* bytes = stackalloc byte[capacity];
                        return NativeMethods.sensitive_find(h, bytes, EncodeUtf8(chars, text.Length, bytes));
                    }
                    byte[] scratch = Scratch.RentBytes(capacity);
                    try
                    {
                        fixed (byte* bytes = scratch)
                            return NativeMethods.sensitive_find(h, bytes, EncodeUtf8(chars, text.Length, bytes));
                    }
                    finally
                    {
                        Scratch.Return(scratch);
                    }
                }
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Whether some listed word occurs in the UTF-8 text.</summary>
        public bool Contains(ReadOnlySpan<byte> utf8)
        {
            IntPtr h = Enter();
            try
            {
                fixed (byte* p = &MemoryMarshal.GetReference(utf8))
                    return NativeMethods.sensitive_find(h, p, utf8.Length);
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>
        /// text with every character of every occurrence of a listed word
        /// replaced by one '*'; the same string object when nothing matched.
        /// Allocates nothing but the censored string for texts of up to 64 Ki
        /// characters.
        /// </summary>
        public string Censor(string text)
        {
            if (text == null)
                throw new ArgumentNullException("text");
            // One byte more for the zero the library writes after a masked text.
            int capacity = Utf8Capacity(text) + 1;
            if (capacity > int.MaxValue / 2)
                throw new ArgumentException("The text is too long to censor.", "text");
            IntPtr h = Enter();
            try
            {
                fixed (char* chars = text)
                {
                    // The text to mask, then a copy of its bytes as they were.
                    if (capacity <= StackBytes)
                    {
                        byte* bytes = stackalloc byte[2 * capacity];
                        return CensorBytes(h, text, chars, bytes, capacity);
                    }
                    byte[] scratch = Scratch.RentBytes(2 * capacity);
                    try
                    {
                        fixed (byte* bytes = scratch)
                            return CensorBytes(h, text, chars, bytes, capacity);
                    }
                    finally
                    {
                        Scratch.Return(scratch);
                    }
                }
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>
        /// Masks the first length bytes of utf8 in place and returns the new
        /// length; the buffer must hold length + 1 bytes (a zero byte is
        /// written after a masked text).
        /// </summary>
        public int Censor(Span<byte> utf8, int length)
        {
            if (length < 0 || length >= utf8.Length)
                throw new ArgumentOutOfRangeException("length", "The buffer must hold length + 1 bytes.");
            IntPtr h = Enter();
            try
            {
                int n = length;
                fixed (byte* p = &MemoryMarshal.GetReference(utf8))
                    NativeMethods.sensitive_censor(h, p, &n);
                return n;
            }
            finally
            {
                Exit();
            }
        }

        static string CensorBytes(IntPtr h, string text, char* chars, byte* bytes, int capacity)
        {
            int n = EncodeUtf8(chars, text.Length, bytes);
            byte* original = bytes + capacity;
            Buffer.MemoryCopy(bytes, original, capacity, n);
            // The library leaves the byte after an unmasked text alone and
            // writes a zero there after masking: a non-zero sentinel tells
            // "nothing matched" without comparing the texts.
            bytes[n] = 0xFF;
            int length = n;
            NativeMethods.sensitive_censor(h, bytes, &length);
            if (length == n && bytes[n] == 0xFF)
                return text;
            if (text.Length <= StackBytes / 2)
            {
                char* result = stackalloc char[text.Length];
                return Rebuild(text, chars, original, n, bytes, length, result);
            }
            char[] scratch = Scratch.RentChars(text.Length);
            try
            {
                fixed (char* result = scratch)
                    return Rebuild(text, chars, original, n, bytes, length, result);
            }
            finally
            {
                Scratch.Return(scratch);
            }
        }

        // UTF-8 of n UTF-16 units at s, at most 3n bytes; a lone surrogate
        // becomes U+FFFD, as Encoding.UTF8 writes it. Written out because the
        // runtime's encoder costs as much as a whole match on a chat line.
        // Chat mixes one-byte and three-byte characters at random, which no
        // branch predicts and computing every form costs more than the match:
        // each unit's bytes come from a table (Utf8Forms) and are stored with
        // one unaligned 32-bit write (little endian, as every platform Unity
        // builds for); the bytes after the character are overwritten by the
        // next one or are slack. So d needs 3 bytes of room beyond the
        // encoded length, which the 3-per-unit capacity gives (Utf8Capacity
        // adds them for huge texts).
        internal static int EncodeUtf8(char* s, int n, byte* d)
        {
            byte* p = d;
            char* end = s + n;
            fixed (uint* forms = Utf8Forms.OfUnit)
            {
                while (s < end)
                {
                    uint c = *s++;
                    uint form = forms[c];
                    if (form == 0)
                    {
                        // A surrogate: a valid pair gives four bytes.
                        if (c < 0xDC00 && s < end && (uint)(*s - 0xDC00) < 0x400)
                        {
                            uint cp = 0x10000 + ((c - 0xD800) << 10) + (uint)(*s++ - 0xDC00);
                            *(uint*)p = 0x808080F0u | (cp >> 18) | (((cp >> 12) & 0x3F) << 8) |
                                        (((cp >> 6) & 0x3F) << 16) | ((cp & 0x3F) << 24);
                            p += 4;
                            continue;
                        }
                        form = forms[0xFFFD];
                    }
                    *(uint*)p = form;
                    p += form >> 24;
                }
            }
            return (int)(p - d);
        }

        // The UTF-8 bytes of every UTF-16 unit in the low three bytes and
        // their count in the top one; 0 for the surrogates. 256 KiB, made on
        // the first encoding.
        static class Utf8Forms
        {
            internal static readonly uint[] OfUnit = Make();

            static uint[] Make()
            {
                var forms = new uint[0x10000];
                for (uint c = 0; c < 0x10000; c++)
                {
                    if (c - 0xD800 < 0x800)
                        continue;
                    if (c < 0x80)
                        forms[c] = c | (1u << 24);
                    else if (c < 0x800)
                        forms[c] = 0x80C0u | (c >> 6) | ((c & 0x3F) << 8) | (2u << 24);
                    else
                        forms[c] = 0x8080E0u | (c >> 12) | (((c >> 6) & 0x3F) << 8) | ((c & 0x3F) << 16) |
                                   (3u << 24);
                }
                return forms;
            }
        }

        // The censored string from the original one. Masking turns a whole
        // character into one '*' and leaves every other character's bytes as
        // they were, so the original bytes and the masked ones are walked a
        // character at a time, side by side: where the first bytes agree the
        // character is kept (taken from the original string, so that a lone
        // surrogate survives as it was), elsewhere it became '*'. No UTF-8
        // decoding is needed. Masks fall at random, so the choice and the
        // steps are computed rather than branched on. (An original '*' that
        // was masked counts as kept, which gives the same character.)
        static string Rebuild(string text, char* chars, byte* original, int originalLength, byte* masked,
                              int maskedLength, char* result)
        {
            // The byte length of a character by its first byte's top nibble.
            const ulong Widths = 0x4322111111111111UL;
            int po = 0, pm = 0, i = 0, w = 0;
            while (po < originalLength && pm < maskedLength)
            {
                uint b = original[po];
                int width = (int)((Widths >> (int)((b >> 4) << 2)) & 0xF);
                int d = (int)(b ^ masked[pm]);
                int keep = ((d | -d) >> 31) + 1; // 1 when the bytes agree
                uint c = chars[i];
                result[w++] = (char)(c ^ ((c ^ '*') & (uint)(keep - 1)));
                po += width;
                pm += 1 + keep * (width - 1);
                i++;
                if (width == 4)
                {
                    // A surrogate pair: its second unit is kept or goes with the mask.
                    if (keep != 0)
                        result[w++] = chars[i];
                    i++;
                }
            }
            if (po != originalLength || pm != maskedLength || i != text.Length)
                return Utf8.GetString(masked, maskedLength);
            return new string(result, 0, w);
        }

        // ---------------------------------------------------------------- settings

        /// <summary>
        /// How a word's characters may lie in a text (<see cref="SensitiveMatchMode"/>);
        /// <see cref="SensitiveMatchMode.AnyGap"/> for a newly loaded filter.
        /// </summary>
        public SensitiveMatchMode Mode
        {
            get
            {
                if (filter.IsClosed)
                    throw new ObjectDisposedException("SensitiveFilter");
                return mode;
            }
            set
            {
                if (value < SensitiveMatchMode.Contiguous || value > SensitiveMatchMode.AnyGap)
                    throw new ArgumentOutOfRangeException("value", value, "Not a matching mode.");
                IntPtr h = Enter();
                try { NativeMethods.sensitive_setmode(h, (int)value); } finally { Exit(); }
                mode = value;
            }
        }

        /// <summary>
        /// Adds the characters of chars to the filter's excluded characters,
        /// those that <see cref="SensitiveMatchMode.ExcludedGap"/> lets stand
        /// between a word's characters ("-" lets "b-a-d" match "bad").
        /// </summary>
        public void Exclude(string chars)
        {
            if (chars == null)
                throw new ArgumentNullException("chars");
            byte[] bytes = Utf8.GetBytes(chars);
            IntPtr h = Enter();
            try
            {
                fixed (byte* p = bytes)
                    NativeMethods.sensitive_exclude(h, p, bytes.Length);
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>The mode as a number.</summary>
        [Obsolete("Set Mode instead.")]
        public void SetMode(int mode)
        {
            Mode = (SensitiveMatchMode)mode;
        }

        public bool IsDisposed { get { return filter.IsClosed; } }

        public void Dispose()
        {
            filter.Dispose();
        }

        static int Utf8Capacity(string text)
        {
            // At most three bytes per UTF-16 unit (a surrogate pair gives four).
            // Plus the slack of EncodeUtf8's last 32-bit store.
            if (text.Length > (int.MaxValue - 8) / 3)
                return checked(Utf8.GetByteCount(text) + 3);
            return text.Length * 3;
        }

        IntPtr Enter()
        {
            return filter.Enter();
        }

        void Exit()
        {
            filter.Exit();
        }

        sealed class FilterHandle : NativeHandle
        {
            protected override bool ReleaseHandle()
            {
                NativeMethods.sensitive_dispose(handle);
                return true;
            }
        }
    }
}
