using System;
using System.Text;

namespace Tarvo.Native
{
    /// <summary>
    /// Turns paths into the NUL-terminated bytes the library takes. A path
    /// of ASCII characters goes as it is: every code page holds it alike.
    /// On Windows any other path goes as UTF-8 behind the UTF-8 byte-order
    /// mark, which tells the library to use the system's wide file
    /// functions: a user's folder ("C:\Users\Łukasz", a Japanese or Cyrillic
    /// name, an emoji) then opens whatever the ANSI code page is, and no
    /// double-byte code page can turn a trail byte 0x5C into a separator.
    /// Elsewhere the bytes are UTF-8, marked only when the text itself
    /// starts with U+FEFF (the library drops one mark).
    /// </summary>
    internal static unsafe class PathEncoding
    {
        static readonly UTF8Encoding strictUtf8 = new UTF8Encoding(false, true);

        internal static bool IsWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        static Encoder current = IsWindows ? Encoder.Windows : Encoder.Posix;

        /// <summary>The encoder of this process's platform.</summary>
        internal static Encoder Current
        {
            get { return current; }
            // The tests play Windows on any system: the library drops the
            // mark everywhere, so the same bytes open the same file.
            set { current = value; }
        }

        /// <summary>NUL-terminated bytes of one path for this platform.</summary>
        internal static byte[] Encode(string path, string argument)
        {
            return Current.Encode(path, argument, Current.Marks(path));
        }

        /// <summary>
        /// Bytes of a path the library builds from two parts (root and name,
        /// target and hash): the mark, where needed, goes on the first part
        /// and covers the second.
        /// </summary>
        internal static void Encode(string first, string firstArgument, out byte[] firstBytes,
                                    string second, string secondArgument, out byte[] secondBytes)
        {
            Encoder encoder = Current;
            bool marked = encoder.Marks(first) || (encoder.MarksAnyNonAscii && !IsAscii(second));
            firstBytes = encoder.Encode(first, firstArgument, marked);
            secondBytes = encoder.Encode(second, secondArgument, false);
        }

        /// <summary>
        /// Bytes of the copy's three parts: both roots take one form, so that
        /// the relative path joined to each reads the same.
        /// </summary>
        internal static void Encode(string srcRoot, string dstRoot, string relPath, out byte[] srcBytes,
                                    out byte[] dstBytes, out byte[] relBytes)
        {
            Encoder encoder = Current;
            bool marked = encoder.Marks(srcRoot) || encoder.Marks(dstRoot) ||
                          (encoder.MarksAnyNonAscii && !IsAscii(relPath));
            srcBytes = encoder.Encode(srcRoot, "srcRoot", marked);
            dstBytes = encoder.Encode(dstRoot, "dstRoot", marked);
            relBytes = encoder.Encode(relPath, "relPath", false);
        }

        static bool IsAscii(string text)
        {
            if (text == null)
                return true;
            foreach (char c in text)
            {
                if (c >= 0x80)
                    return false;
            }
            return true;
        }

        internal sealed class Encoder
        {
            internal static readonly Encoder Windows = new Encoder(true);
            internal static readonly Encoder Posix = new Encoder(false);

            internal readonly bool MarksAnyNonAscii;

            Encoder(bool marksAnyNonAscii)
            {
                MarksAnyNonAscii = marksAnyNonAscii;
            }

            internal bool Marks(string path)
            {
                if (path == null || path.Length == 0)
                    return false;
                // Text that starts with the mark's own character keeps it:
                // the library drops only the mark this encoder adds.
                return path[0] == '\uFEFF' || (MarksAnyNonAscii && !IsAscii(path));
            }

            internal byte[] Encode(string path, string argument, bool marked)
            {
                if (path == null)
                    throw new ArgumentNullException(argument);
                int nul = path.IndexOf('\0');
                if (nul >= 0)
                    throw new ArgumentException("The path holds a NUL character at index " + nul +
                                                "; the library would see only the text before it.", argument);
                int start = marked ? 3 : 0;
                try
                {
                    int count = strictUtf8.GetByteCount(path);
                    var bytes = new byte[start + count + 1];
                    if (marked)
                    {
                        bytes[0] = 0xEF;
                        bytes[1] = 0xBB;
                        bytes[2] = 0xBF;
                    }
                    strictUtf8.GetBytes(path, 0, path.Length, bytes, start);
                    return bytes;
                }
                catch (EncoderFallbackException e)
                {
                    // A lone surrogate: no file system this library serves
                    // can be given it as UTF-8.
                    throw new ArgumentException("The path \"" + path + "\" holds a lone surrogate (U+" +
                                                ((int)e.CharUnknown).ToString("X4") + ") at index " + e.Index +
                                                ", which UTF-8 cannot represent.", argument);
                }
            }
        }
    }
}
