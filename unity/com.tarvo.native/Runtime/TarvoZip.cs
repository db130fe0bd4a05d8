using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Whole-buffer transforms: the library's compressed payload (one zlib
    /// stream) and the one-key XOR. Zip and Unzip come in the same three forms
    /// as the reads of <see cref="TarvoFiles"/>.
    /// </summary>
    public static unsafe partial class TarvoZip
    {
        /// <summary>zlib's default level (6).</summary>
        public const int DefaultLevel = -1;

        public static byte[] Zip(ReadOnlySpan<byte> data, int level = DefaultLevel)
        {
            MemBlock block;
            TarvoException.Check(RawZip(data, level, out block), "Zip");
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ZipNative(ReadOnlySpan<byte> data, int level = DefaultLevel)
        {
            MemBlock block;
            TarvoException.Check(RawZip(data, level, out block), "ZipNative");
            return new NativeBytes(block);
        }

        public static bool TryZip(ReadOnlySpan<byte> data, int level, out byte[] zipped, out TarvoResult result)
        {
            MemBlock block;
            return TarvoFiles.Finish(RawZip(data, level, out block), block, out zipped, out result);
        }

        public static byte[] Unzip(ReadOnlySpan<byte> payload)
        {
            MemBlock block;
            TarvoException.Check(RawUnzip(payload, out block), "Unzip");
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes UnzipNative(ReadOnlySpan<byte> payload)
        {
            MemBlock block;
            TarvoException.Check(RawUnzip(payload, out block), "UnzipNative");
            return new NativeBytes(block);
        }

        public static bool TryUnzip(ReadOnlySpan<byte> payload, out byte[] data, out TarvoResult result)
        {
            MemBlock block;
            return TarvoFiles.Finish(RawUnzip(payload, out block), block, out data, out result);
        }

        /// <summary>XORs every byte with key, in place (cpp_decrupt_buffer); its own inverse.</summary>
        public static void Xor(Span<byte> data, byte key)
        {
            TarvoPlatform.ThrowIfUnsupported();
            fixed (byte* p = &MemoryMarshal.GetReference(data))
                NativeMethods.cpp_decrupt_buffer(p, key, data.Length);
        }

        static int RawZip(ReadOnlySpan<byte> data, int level, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* p = &MemoryMarshal.GetReference(data))
                code = NativeMethods.cpp_zip(p, data.Length, level, &result);
            block = result;
            return code;
        }

        static int RawUnzip(ReadOnlySpan<byte> payload, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* p = &MemoryMarshal.GetReference(payload))
                code = NativeMethods.cpp_unzip(p, payload.Length, &result);
            block = result;
            return code;
        }
    }
}
