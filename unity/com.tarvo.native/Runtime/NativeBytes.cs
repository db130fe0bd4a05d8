using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Bytes the library handed over, still in the library's heap: read them
    /// through <see cref="Span"/> without a copy, and Dispose to release them
    /// with cpp_free_memory (the finaliser does it for a forgotten Dispose).
    /// A span taken from it must not be used after Dispose.
    /// </summary>
    public sealed unsafe class NativeBytes : IDisposable
    {
        readonly BlockHandle handle;
        readonly int length;

        internal NativeBytes(MemBlock block)
        {
            handle = new BlockHandle(block.data);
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

        /// <summary>The bytes where they lie; valid until Dispose.</summary>
        public ReadOnlySpan<byte> Span
        {
            get
            {
                ThrowIfDisposed();
                return new ReadOnlySpan<byte>((void*)handle.DangerousGetHandle(), length);
            }
        }

        /// <summary>The bytes, writable where they lie (to unscramble in place, for example).</summary>
        public Span<byte> AsWritableSpan()
        {
            ThrowIfDisposed();
            return new Span<byte>((void*)handle.DangerousGetHandle(), length);
        }

        /// <summary>A managed copy.</summary>
        public byte[] ToArray()
        {
            return Span.ToArray();
        }

        public bool IsDisposed { get { return handle.IsClosed; } }

        /// <summary>Where the bytes lie, for the tests of ownership.</summary>
        internal IntPtr DangerousPointer { get { return handle.DangerousGetHandle(); } }

        public void Dispose()
        {
            handle.Dispose();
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

        sealed class BlockHandle : NativeHandle
        {
            internal BlockHandle(IntPtr data)
            {
                Set(data);
            }

            protected override bool ReleaseHandle()
            {
                NativeMethods.cpp_free_memory(handle);
                return true;
            }
        }
    }
}
