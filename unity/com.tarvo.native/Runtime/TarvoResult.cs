using System;

namespace Tarvo.Native
{
    /// <summary>Result codes of the read, compression, link and copy exports.</summary>
    public enum TarvoResult
    {
        Ok = 0,
        /// <summary>zlib could not set up a stream (for example a level outside -1..9).</summary>
        ZlibInit = 1,
        /// <summary>A link could not be made (the link exports' only failure code).</summary>
        LinkFailed = -1,
        /// <summary>The block or page does not lie inside the file or source, or its offset or length is negative.</summary>
        OutOfRange = -503,
        /// <summary>A file could not be opened for reading.</summary>
        OpenRead = -511,
        /// <summary>A file could not be opened for writing.</summary>
        OpenWrite = -512,
        /// <summary>A read or write failed while copying; the destination is as it was.</summary>
        CopyIO = -513,
        /// <summary>A directory could not be created.</summary>
        MakeDirectory = -514,
        /// <summary>The input is not one complete compressed payload.</summary>
        Unzip = -520,
        /// <summary>Compression failed.</summary>
        Zip = -521,
        /// <summary>Memory for the result could not be obtained.</summary>
        NoMemory = -530,
        /// <summary>The result would hold 2^31 bytes or more.</summary>
        TooLarge = -531,
        /// <summary>A pointer the call needs was null; nothing was read or written.</summary>
        NullPointer = -532,
    }

    /// <summary>Option flags of the read calls.</summary>
    [Flags]
    public enum ReadFlags
    {
        None = 0,
        /// <summary>The stored bytes are a compressed payload.</summary>
        Unzip = 1,
        /// <summary>Then apply the sparse XOR of the descriptor (block and page reads only).</summary>
        Xor = 2,
    }

    /// <summary>A failed call into tarvoDll, with the library's own result code.</summary>
    public class TarvoException : Exception
    {
        public TarvoResult Result { get; private set; }

        /// <summary>The code as the library returned it (also for codes this enum does not name).</summary>
        public int Code { get { return (int)Result; } }

        public TarvoException(TarvoResult result, string operation)
            : base(operation + " failed: " + Describe(result) + " (" + (int)result + ")")
        {
            Result = result;
        }

        /// <summary>The code in plain words.</summary>
        public static string Describe(TarvoResult result)
        {
            switch (result)
            {
                case TarvoResult.Ok: return "success";
                case TarvoResult.ZlibInit: return "the compression stream could not be set up (level outside -1..9?)";
                case TarvoResult.LinkFailed: return "the link could not be made (see the library's log)";
                case TarvoResult.OutOfRange: return "the block does not lie inside the file or source";
                case TarvoResult.OpenRead: return "the file could not be opened for reading";
                case TarvoResult.OpenWrite: return "the file could not be opened for writing";
                case TarvoResult.CopyIO: return "a read or write failed while copying; the destination is unchanged";
                case TarvoResult.MakeDirectory: return "a directory could not be created";
                case TarvoResult.Unzip: return "the data is not one complete compressed payload";
                case TarvoResult.Zip: return "compression failed";
                case TarvoResult.NoMemory: return "memory for the result could not be obtained";
                case TarvoResult.TooLarge: return "the result would hold 2 GiB or more";
                case TarvoResult.NullPointer: return "a pointer the call needs was null";
                default: return "unknown result code";
            }
        }

        internal static void Check(int code, string operation)
        {
            if (code != NativeMethods.Ok)
                throw new TarvoException((TarvoResult)code, operation);
        }
    }
}
