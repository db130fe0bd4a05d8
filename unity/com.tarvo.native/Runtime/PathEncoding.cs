using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tarvo.Native
{
    /// <summary>
    /// Turns paths into the narrow bytes the library hands to the file
    /// functions. On Windows those functions read the ANSI code page, while
    /// Unity's own string marshalling sends UTF-8, so the binding encodes
    /// paths itself: ANSI on Windows, UTF-8 elsewhere. A character the code
    /// page cannot hold is refused; a best-fit substitute ("ā" as "a") could
    /// open a different file.
    /// </summary>
    internal static unsafe class PathEncoding
    {
        const int CP_UTF8 = 65001;
        const uint WC_NO_BEST_FIT_CHARS = 0x400;

        static readonly object currentLock = new object();
        static Encoder current;

        internal static bool IsWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        /// <summary>The encoder of this process's platform, made once.</summary>
        internal static Encoder Current
        {
            get
            {
                lock (currentLock)
                {
                    if (current == null)
                        current = IsWindows ? ForWindowsCodePage((int)GetAnsiCodePage()) : Encoder.Utf8;
                    return current;
                }
            }
        }

        /// <summary>NUL-terminated bytes of path for this platform.</summary>
        internal static byte[] Encode(string path, string argument)
        {
            return Current.Encode(path, argument);
        }

        /// <summary>The encoder Windows would use with the given ANSI code page.</summary>
        internal static Encoder ForWindowsCodePage(int codePage)
        {
            if (codePage == CP_UTF8)
                return Encoder.Utf8;
            try
            {
                return new Encoder(Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback,
                                                        DecoderFallback.ExceptionFallback), codePage);
            }
            catch (Exception e) when (e is NotSupportedException || e is ArgumentException)
            {
                // A player built without the runtime's code-page tables: on
                // Windows the system converts instead, without best fit.
                if (!IsWindows)
                    throw;
                return new Encoder(null, codePage);
            }
        }

        internal sealed class Encoder
        {
            internal static readonly Encoder Utf8 = new Encoder(new UTF8Encoding(false, true), CP_UTF8);

            readonly Encoding encoding; // null: the system's WideCharToMultiByte
            internal readonly int CodePage;

            internal Encoder(Encoding encoding, int codePage)
            {
                this.encoding = encoding;
                CodePage = codePage;
            }

            internal byte[] Encode(string path, string argument)
            {
                if (path == null)
                    throw new ArgumentNullException(argument);
                int nul = path.IndexOf('\0');
                if (nul >= 0)
                    throw new ArgumentException("The path holds a NUL character at index " + nul +
                                                "; the library would see only the text before it.", argument);
                return encoding != null ? EncodeManaged(path, argument) : EncodeWithSystem(path, argument);
            }

            byte[] EncodeManaged(string path, string argument)
            {
                try
                {
                    int count = encoding.GetByteCount(path);
                    var bytes = new byte[count + 1];
                    encoding.GetBytes(path, 0, path.Length, bytes, 0);
                    return bytes;
                }
                catch (EncoderFallbackException e)
                {
                    throw Unrepresentable(path, e.Index, argument);
                }
            }

            byte[] EncodeWithSystem(string path, string argument)
            {
                if (path.Length == 0)
                    return new byte[1];
                fixed (char* chars = path)
                {
                    int usedDefault = 0;
                    int count = WideCharToMultiByte((uint)CodePage, WC_NO_BEST_FIT_CHARS, chars, path.Length,
                                                    null, 0, IntPtr.Zero, &usedDefault);
                    if (count <= 0 || usedDefault != 0)
                        throw Unrepresentable(path, -1, argument);
                    var bytes = new byte[count + 1];
                    fixed (byte* p = bytes)
                        WideCharToMultiByte((uint)CodePage, WC_NO_BEST_FIT_CHARS, chars, path.Length,
                                            p, count, IntPtr.Zero, &usedDefault);
                    return bytes;
                }
            }

            ArgumentException Unrepresentable(string path, int index, string argument)
            {
                string where = index >= 0 && index < path.Length
                    ? " character '" + path[index] + "' (U+" + ((int)path[index]).ToString("X4") + ") at index " + index
                    : " a character";
                string system = CodePage == CP_UTF8 ? "UTF-8" : "the ANSI code page " + CodePage;
                return new ArgumentException("The path \"" + path + "\" holds" + where +
                                             " that " + system + " cannot represent, so the library cannot open it." +
                                             " Choose a path of characters that this code page holds.", argument);
            }
        }

        [DllImport("kernel32", EntryPoint = "GetACP", CallingConvention = CallingConvention.Winapi)]
        static extern uint GetAnsiCodePage();

        [DllImport("kernel32", CallingConvention = CallingConvention.Winapi)]
        static extern int WideCharToMultiByte(uint codePage, uint flags, char* wide, int wideCount,
                                              byte* narrow, int narrowCount, IntPtr defaultChar, int* usedDefault);
    }
}
