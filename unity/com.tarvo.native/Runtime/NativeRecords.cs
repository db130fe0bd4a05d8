using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    // The records of tarvo.h, field for field. Names and order are the
    // header's so that a reader can hold the two side by side; the pad
    // fields are explicit so that the layouts stay in step on every target.

    /// <summary>A block of bytes (<c>mem_block</c>, 16 bytes on 64-bit hosts).</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct MemBlock
    {
        public IntPtr data;
        public int length;
        /// <summary>Written as zero in results, never read.</summary>
        public uint reserved;

        public MemBlock(IntPtr data, int length)
        {
            this.data = data;
            this.length = length;
            reserved = 0;
        }
    }

    /// <summary>Read-only view [begin, end) (<c>mem_slice</c>).</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct MemSlice
    {
        public IntPtr begin;
        public IntPtr end;
    }

    /// <summary>
    /// Growable buffer (<c>mem_buf</c>, 536 bytes). While its capacity is 512
    /// its data pointer points into the record itself, so a record lives in
    /// unmanaged memory or on the stack and is never copied by value; see
    /// <see cref="NativeMemBuf"/>.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct MemBuf
    {
        public const int InlineSize = 512;

        public ulong length;
        public ulong capacity;
        public byte* data;
        public fixed byte inline_storage[InlineSize];
    }
}
