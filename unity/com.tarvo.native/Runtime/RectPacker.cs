using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Places rectangles inside a width x height area, in the order given
    /// (never sorted, never rotated), over several Pack calls. Used by one
    /// thread at a time. Dispose releases the native packer; a forgotten
    /// Dispose is released by the finaliser.
    /// </summary>
    public sealed unsafe class RectPacker : IDisposable
    {
        readonly PackerHandle packer;
        PackMethod method = PackMethod.Tight;

        public RectPacker(int width, int height, int spacing = 0)
        {
            TarvoPlatform.ThrowIfUnsupported();
            packer = new PackerHandle();
            IntPtr h = NativeMethods.rectpack_create(width, height, spacing);
            if (h == IntPtr.Zero)
                throw new OutOfMemoryException("rectpack_create could not make a packer.");
            packer.Set(h);
        }

        /// <summary>
        /// The placement method, <see cref="PackMethod.Tight"/> for a new
        /// packer; set it before packing. <see cref="PackMethod.Grid"/> stops
        /// at the first item that fits nowhere and keeps no count or pack size.
        /// </summary>
        public PackMethod Method
        {
            get
            {
                if (packer.IsClosed)
                    throw new ObjectDisposedException("RectPacker");
                return method;
            }
            set
            {
                if (value < PackMethod.Tight || value > PackMethod.Grid)
                    throw new ArgumentOutOfRangeException("value", value, "Not a packing method.");
                IntPtr h = Enter();
                try { NativeMethods.rectpack_setmethod(h, (int)value); } finally { Exit(); }
                method = value;
            }
        }

        /// <summary>
        /// Places the items that are not placed yet (under Grid: all of them,
        /// up to the first that fits nowhere). A placed item gets x, y and
        /// packed = 1; an item that fits nowhere is left as it was. Returns
        /// true when no item failed.
        /// </summary>
        public bool Pack(Span<PackItem> items)
        {
            IntPtr h = Enter();
            try
            {
                int count = items.Length;
                fixed (PackItem* p = &MemoryMarshal.GetReference(items))
                    return NativeMethods.rectpack_pack(h, p, &count) == 1;
            }
            finally
            {
                Exit();
            }
        }

        public bool Pack(PackItem[] items)
        {
            if (items == null)
                throw new ArgumentNullException("items");
            return Pack(new Span<PackItem>(items));
        }

        /// <summary>
        /// Gives a block placed by this packer back to free space and merges it
        /// with its free neighbours; block becomes the free rectangle that
        /// resulted. True when a merge took place; false when none did (always
        /// under Tight) or when this packer did not place the block (then
        /// nothing changes).
        /// </summary>
        public bool RemoveBlock(ref PackRect block)
        {
            IntPtr h = Enter();
            try
            {
                PackRect r = block;
                int merged = NativeMethods.rectpack_removeblock(h, &r);
                block = r;
                return merged == 1;
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Forgets every placed block and takes new sizes; the method is kept.</summary>
        public void Reset(int width, int height, int spacing = 0)
        {
            IntPtr h = Enter();
            try { NativeMethods.rectpack_reset(h, width, height, spacing); } finally { Exit(); }
        }

        /// <summary>Forgets every placed block, keeping the sizes and the method.</summary>
        public void Clear()
        {
            IntPtr h = Enter();
            try { NativeMethods.rectpack_clear(h); } finally { Exit(); }
        }

        /// <summary>Blocks placed since the last reset, less those removed; Grid placements are not counted.</summary>
        public long Count
        {
            get
            {
                IntPtr h = Enter();
                try { return NativeMethods.rectpack_getcount(h); } finally { Exit(); }
            }
        }

        /// <summary>The largest right and bottom edges of the blocks placed since the last reset (0 under Grid).</summary>
        public void GetPackSize(out int width, out int height)
        {
            IntPtr h = Enter();
            try
            {
                int w = 0, ht = 0;
                NativeMethods.rectpack_getpacksize(h, &w, &ht);
                width = w;
                height = ht;
            }
            finally
            {
                Exit();
            }
        }

        public bool IsDisposed { get { return packer.IsClosed; } }

        /// <summary>The native handle, for the tests of release.</summary>
        internal IntPtr DangerousHandle { get { return packer.DangerousGetHandle(); } }

        public void Dispose()
        {
            packer.Dispose();
        }

        IntPtr Enter()
        {
            return packer.Enter();
        }

        void Exit()
        {
            packer.Exit();
        }

        sealed class PackerHandle : NativeHandle
        {
            protected override bool ReleaseHandle()
            {
                return NativeMethods.rectpack_delete(handle) == 1;
            }
        }
    }
}
