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
}
