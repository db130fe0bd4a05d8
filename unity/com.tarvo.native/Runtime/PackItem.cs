using System.Runtime.InteropServices;

namespace Tarvo.Native
{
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
}
