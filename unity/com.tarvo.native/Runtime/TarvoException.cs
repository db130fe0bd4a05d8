using System;

namespace Tarvo.Native
{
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
