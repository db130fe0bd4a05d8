using System;

namespace Tarvo.Native
{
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
}
