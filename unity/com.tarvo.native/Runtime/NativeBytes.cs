using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Bytes the library handed over, still in the library's heap, released
    /// with cpp_free_memory on Dispose. The one form that reads them without
    /// a copy is a using scope that keeps the owner alive for as long as the
    /// view is used:
    /// <code>
    /// using (NativeBytes bytes = TarvoFiles.ReadFileNative(path))
    /// {
    ///     ReadOnlySpan&lt;byte&gt; s = bytes.Span;   // valid until the scope ends
    ///     ...
    /// }
    /// </code>
    /// <see cref="CopyTo(Span{byte})"/> and <see cref="ToArray"/> copy
    /// without that care. A NativeBytes dropped without Dispose is released
    /// by the finaliser, unless a view was taken from it: the finaliser
    /// cannot know whether a span still points at the bytes, so it leaves
    /// them allocated rather than let the span read freed memory. Either way
    /// the editor and development builds warn once, naming the size.
    /// </summary>
    public sealed unsafe partial class NativeBytes : IDisposable
    {
        readonly BlockHandle handle;
        readonly int length;

        internal NativeBytes(MemBlock block)
        {
            handle = new BlockHandle(block.data, block.data == IntPtr.Zero ? 0 : block.length);
            length = block.data == IntPtr.Zero ? 0 : block.length;
        }

        /// <summary>Number of bytes.</summary>
        public int Length
        {
            get
            {
                ThrowIfDisposed();
                return length;
            }
        }

        /// <summary>The bytes where they lie; use it only inside the using scope of this object.</summary>
        public ReadOnlySpan<byte> Span
        {
            get { return new ReadOnlySpan<byte>(View(), length); }
        }

        /// <summary>The bytes, writable where they lie (to unscramble in place, for example); as <see cref="Span"/>.</summary>
        public Span<byte> AsWritableSpan()
        {
            return new Span<byte>(View(), length);
        }

        /// <summary>Copies the bytes to the start of destination and returns their count.</summary>
        public int CopyTo(Span<byte> destination)
        {
            if (destination.Length < length)
                throw new ArgumentException("The destination holds " + destination.Length + " bytes; " + length +
                                            " are needed.", "destination");
            IntPtr p = handle.Enter();
            try
            {
                new ReadOnlySpan<byte>((void*)p, length).CopyTo(destination);
                return length;
            }
            finally
            {
                handle.Exit();
            }
        }

        /// <summary>A managed copy.</summary>
        public byte[] ToArray()
        {
            IntPtr p = handle.Enter();
            try
            {
                return new ReadOnlySpan<byte>((void*)p, length).ToArray();
            }
            finally
            {
                handle.Exit();
            }
        }

        public bool IsDisposed { get { return handle.IsClosed; } }

        /// <summary>Where the bytes lie, for the tests of ownership.</summary>
        internal IntPtr DangerousPointer { get { return handle.DangerousGetHandle(); } }

        public void Dispose()
        {
            ReleaseViews();
            handle.Dispose();
        }

        partial void ReleaseViews();

        // A view outlives the call that makes it, so from now on only Dispose
        // may free the bytes.
        void* View()
        {
            ThrowIfDisposed();
            handle.TakeView();
            return (void*)handle.DangerousGetHandle();
        }

        void ThrowIfDisposed()
        {
            if (handle.IsClosed)
                throw new ObjectDisposedException("NativeBytes");
        }

        /// <summary>A result block as a managed array, released at once.</summary>
        internal static byte[] TakeArray(MemBlock block)
        {
            try
            {
                if (block.data == IntPtr.Zero || block.length <= 0)
                    return Array.Empty<byte>();
                var bytes = new byte[block.length];
                Marshal.Copy(block.data, bytes, 0, block.length);
                return bytes;
            }
            finally
            {
                NativeMethods.cpp_free_memory(block.data);
            }
        }

        sealed class BlockHandle : ViewedHandle
        {
            readonly int length;

            internal BlockHandle(IntPtr data, int length)
            {
                this.length = length;
                Set(data);
            }

            protected override string Describe()
            {
                return "NativeBytes of " + length + " bytes";
            }

            protected override bool ReleaseHandle()
            {
                NativeMethods.cpp_free_memory(handle);
                Action<IntPtr> freed = Freed;
                if (freed != null)
                    freed(handle);
                return true;
            }
        }

        // The tests listen here for the blocks handed back to the library,
        // by Dispose or by the finaliser.
        internal static Action<IntPtr> Freed { get; set; }
    }
}
