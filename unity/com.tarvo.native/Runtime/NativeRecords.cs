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

    /// <summary>Block or page of a block read (<c>block_desc</c>, 16 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct BlockDesc
    {
        public int offset;
        public int length;
        /// <summary><see cref="ReadFlags"/> bits.</summary>
        public uint flags;
        /// <summary>Bits 0-7 key, 8-15 start, 16-23 step of the sparse XOR.</summary>
        public uint xor_word;

        public BlockDesc(int offset, int length, ReadFlags flags = ReadFlags.None, uint xorWord = 0)
        {
            this.offset = offset;
            this.length = length;
            this.flags = (uint)flags;
            xor_word = xorWord;
        }

        /// <summary>The XOR word of a key byte, the first scrambled position and the first step.</summary>
        public static uint XorWord(byte key, byte start, byte step)
        {
            return key | ((uint)start << 8) | ((uint)step << 16);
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

    /// <summary>One block to place (<c>pack_item</c>, 24 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PackItem
    {
        /// <summary>The caller's own value; the packer never touches it.</summary>
        public int tag;
        /// <summary>1 once placed; an item with 1 is skipped by methods 0..2.</summary>
        public int packed;
        public int x;
        public int y;
        public int w;
        public int h;

        public PackItem(int w, int h, int tag = 0)
        {
            this.tag = tag;
            packed = 0;
            x = 0;
            y = 0;
            this.w = w;
            this.h = h;
        }

        public bool IsPacked { get { return packed == 1; } }
    }

    /// <summary>
    /// A rectangle (<c>rect</c>). Named PackRect so that it never clashes
    /// with UnityEngine.Rect in a file that uses both namespaces.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PackRect : IEquatable<PackRect>
    {
        public int x;
        public int y;
        public int w;
        public int h;

        public PackRect(int x, int y, int w, int h)
        {
            this.x = x;
            this.y = y;
            this.w = w;
            this.h = h;
        }

        public bool Equals(PackRect other)
        {
            return x == other.x && y == other.y && w == other.w && h == other.h;
        }

        public override bool Equals(object obj)
        {
            return obj is PackRect && Equals((PackRect)obj);
        }

        public override int GetHashCode()
        {
            return ((x * 31 + y) * 31 + w) * 31 + h;
        }

        public override string ToString()
        {
            return "(" + x + ", " + y + ", " + w + ", " + h + ")";
        }
    }
}
