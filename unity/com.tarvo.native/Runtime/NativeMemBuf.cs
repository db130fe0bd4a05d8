using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// A growable buffer of the library (a 536-byte mem_buf record). The
    /// record lives in unmanaged memory for its whole life: while it holds up
    /// to 512 bytes its data pointer points into the record itself, so a
    /// managed copy would point at the wrong bytes. Compress and Uncompress
    /// append to what it holds. Not for use by two threads at once. Its views
    /// (<see cref="Span"/>, <see cref="GetAppendSpan"/>) follow the rule of
    /// <see cref="NativeBytes"/>: once one is taken only Dispose frees the
    /// buffer, and a buffer left to the finaliser is reported in the editor
    /// and development builds.
    /// </summary>
    public sealed unsafe class NativeMemBuf : IDisposable
    {
        readonly RecordHandle record;

        public NativeMemBuf()
        {
            record = RecordHandle.Allocate();
        }

        /// <summary>Bytes in use.</summary>
        public ulong Length
        {
            get
            {
                MemBuf* buf = Enter();
                try { return buf->length; } finally { Exit(); }
            }
        }

        /// <summary>Bytes available without growing (512 * 2^k).</summary>
        public ulong Capacity
        {
            get
            {
                MemBuf* buf = Enter();
                try { return buf->capacity; } finally { Exit(); }
            }
        }

        /// <summary>Whether the content lives inside the record (capacity 512).</summary>
        public bool IsInline
        {
            get
            {
                MemBuf* buf = Enter();
                try { return buf->data == buf->inline_storage; } finally { Exit(); }
            }
        }

        /// <summary>
        /// The content where it lies; valid until the next call that changes
        /// the buffer, and only inside the using scope of this object.
        /// </summary>
        public ReadOnlySpan<byte> Span
        {
            get
            {
                MemBuf* buf = Enter();
                try
                {
                    record.TakeView();
                    return new ReadOnlySpan<byte>(buf->data, ContentLength(buf));
                }
                finally
                {
                    Exit();
                }
            }
        }

        public byte[] ToArray()
        {
            MemBuf* buf = Enter();
            try { return new ReadOnlySpan<byte>(buf->data, ContentLength(buf)).ToArray(); } finally { Exit(); }
        }

        /// <summary>Appends bytes (mem_addslice).</summary>
        public void Append(ReadOnlySpan<byte> bytes)
        {
            if (bytes.IsEmpty)
                return;
            MemBuf* buf = Enter();
            try
            {
                fixed (byte* p = &MemoryMarshal.GetReference(bytes))
                {
                    var slice = new MemSlice { begin = (IntPtr)p, end = (IntPtr)(p + bytes.Length) };
                    if (NativeMethods.mem_addslice(buf, slice) == 0)
                        throw new TarvoException(TarvoResult.NoMemory, "NativeMemBuf.Append");
                }
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>
        /// Room for count more bytes after the content (mem_buf_expand). Write
        /// into it, then <see cref="Advance"/> by the number written.
        /// </summary>
        public Span<byte> GetAppendSpan(int count)
        {
            if (count < 0)
                throw new ArgumentOutOfRangeException("count");
            MemBuf* buf = Enter();
            try
            {
                byte* free = NativeMethods.mem_buf_expand(buf, (ulong)count);
                if (free == null)
                    throw new TarvoException(TarvoResult.NoMemory, "NativeMemBuf.GetAppendSpan");
                record.TakeView();
                return new Span<byte>(free, count);
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Counts count bytes written after the content as content.</summary>
        public void Advance(int count)
        {
            MemBuf* buf = Enter();
            try
            {
                if (count < 0 || (ulong)count > buf->capacity - buf->length)
                    throw new ArgumentOutOfRangeException("count");
                buf->length += (ulong)count;
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Makes the capacity at least total bytes (mem_buf_reserve).</summary>
        public void Reserve(ulong total)
        {
            MemBuf* buf = Enter();
            try
            {
                if (NativeMethods.mem_buf_reserve(buf, total) == null)
                    throw new TarvoException(TarvoResult.NoMemory, "NativeMemBuf.Reserve");
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Length 0, storage kept (mem_buf_clear).</summary>
        public void Clear()
        {
            MemBuf* buf = Enter();
            try { NativeMethods.mem_buf_clear(buf); } finally { Exit(); }
        }

        /// <summary>Releases the storage; back to an empty inline buffer (mem_buf_free).</summary>
        public void Free()
        {
            MemBuf* buf = Enter();
            try { NativeMethods.mem_buf_free(buf); } finally { Exit(); }
        }

        /// <summary>Exchanges the contents of two buffers (mem_swapbuf).</summary>
        public void Swap(NativeMemBuf other)
        {
            if (other == null)
                throw new ArgumentNullException("other");
            MemBuf* a = Enter();
            try
            {
                MemBuf* b = other.Enter();
                try { NativeMethods.mem_swapbuf(a, b); } finally { other.Exit(); }
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>
        /// Hands the content over (mem_detach): heap content leaves the buffer
        /// empty, inline content is copied and stays.
        /// </summary>
        public NativeBytes Detach()
        {
            MemBuf* buf = Enter();
            try
            {
                ulong length = buf->length;
                MemBlock block = default(MemBlock);
                NativeMethods.mem_detach(buf, &block);
                if (length != 0 && block.data == IntPtr.Zero)
                    throw new TarvoException(length > int.MaxValue ? TarvoResult.TooLarge : TarvoResult.NoMemory,
                                             "NativeMemBuf.Detach");
                return new NativeBytes(block);
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>Appends the compressed payload of input (pb_buf_compress); returns its size.</summary>
        public ulong Compress(ReadOnlySpan<byte> input, int level = TarvoZip.DefaultLevel)
        {
            MemBuf* buf = Enter();
            try
            {
                ulong total = 0;
                int code;
                fixed (byte* p = &MemoryMarshal.GetReference(input))
                    code = NativeMethods.pb_buf_compress(buf, Slice(p, input.Length), level, &total);
                TarvoException.Check(code, "NativeMemBuf.Compress");
                return total;
            }
            finally
            {
                Exit();
            }
        }

        /// <summary>
        /// Appends the bytes of the payload input (pb_buf_uncompress); returns
        /// their count. On failure the buffer keeps what was appended before it.
        /// </summary>
        public ulong Uncompress(ReadOnlySpan<byte> input)
        {
            MemBuf* buf = Enter();
            try
            {
                ulong total = 0;
                int code;
                fixed (byte* p = &MemoryMarshal.GetReference(input))
                    code = NativeMethods.pb_buf_uncompress(buf, Slice(p, input.Length), &total);
                TarvoException.Check(code, "NativeMemBuf.Uncompress");
                return total;
            }
            finally
            {
                Exit();
            }
        }

        public bool IsDisposed { get { return record.IsClosed; } }

        public void Dispose()
        {
            record.Dispose();
        }

        /// <summary>The record, for the tests of the raw layer.</summary>
        internal MemBuf* Record { get { return (MemBuf*)record.DangerousGetHandle(); } }

        static MemSlice Slice(byte* p, int length)
        {
            return new MemSlice { begin = (IntPtr)p, end = (IntPtr)(p + length) };
        }

        static int ContentLength(MemBuf* buf)
        {
            if (buf->length > int.MaxValue)
                throw new InvalidOperationException("The buffer holds more bytes than a span can show.");
            return (int)buf->length;
        }

        // Keeps the record alive across the native call even if this object
        // becomes unreachable during it.
        MemBuf* Enter()
        {
            return (MemBuf*)record.Enter();
        }

        void Exit()
        {
            record.Exit();
        }

        sealed class RecordHandle : ViewedHandle
        {
            protected override string Describe()
            {
                MemBuf* buf = (MemBuf*)handle;
                return "NativeMemBuf of " + buf->length + " bytes (capacity " + buf->capacity + ")";
            }

            internal static RecordHandle Allocate()
            {
                TarvoPlatform.ThrowIfUnsupported();
                var h = new RecordHandle();
                IntPtr p = Marshal.AllocHGlobal(sizeof(MemBuf));
                // Zeroed first, as the library's own owner does, so that no
                // stale byte of the allocation is ever read as a field.
                new Span<byte>((void*)p, sizeof(MemBuf)).Clear();
                try
                {
                    NativeMethods.mem_buff_init((MemBuf*)p);
                }
                catch
                {
                    Marshal.FreeHGlobal(p);
                    throw;
                }
                h.Set(p);
                return h;
            }

            protected override bool ReleaseHandle()
            {
                NativeMethods.mem_buf_free((MemBuf*)handle);
                Marshal.FreeHGlobal(handle);
                return true;
            }
        }
    }
}
