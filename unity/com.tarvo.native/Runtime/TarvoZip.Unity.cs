#if UNITY_5_3_OR_NEWER
using Unity.Collections;

namespace Tarvo.Native
{
    // The same calls over Unity's native containers, passed to the library
    // where they lie.
    public static partial class TarvoZip
    {
        public static byte[] Zip(NativeArray<byte> data, int level = DefaultLevel)
        {
            return Zip(NativeViews.ReadOnly(data), level);
        }

        public static byte[] Zip(NativeSlice<byte> data, int level = DefaultLevel)
        {
            return Zip(NativeViews.ReadOnly(data), level);
        }

        public static NativeBytes ZipNative(NativeArray<byte> data, int level = DefaultLevel)
        {
            return ZipNative(NativeViews.ReadOnly(data), level);
        }

        public static NativeBytes ZipNative(NativeSlice<byte> data, int level = DefaultLevel)
        {
            return ZipNative(NativeViews.ReadOnly(data), level);
        }

        public static byte[] Unzip(NativeArray<byte> payload)
        {
            return Unzip(NativeViews.ReadOnly(payload));
        }

        public static byte[] Unzip(NativeSlice<byte> payload)
        {
            return Unzip(NativeViews.ReadOnly(payload));
        }

        public static NativeBytes UnzipNative(NativeArray<byte> payload)
        {
            return UnzipNative(NativeViews.ReadOnly(payload));
        }

        public static NativeBytes UnzipNative(NativeSlice<byte> payload)
        {
            return UnzipNative(NativeViews.ReadOnly(payload));
        }

        public static void Xor(NativeArray<byte> data, byte key)
        {
            Xor(NativeViews.Writable(data), key);
        }

        public static void Xor(NativeSlice<byte> data, byte key)
        {
            Xor(NativeViews.Writable(data), key);
        }
    }
}
#endif
