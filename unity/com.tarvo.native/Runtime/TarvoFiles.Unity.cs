#if UNITY_5_3_OR_NEWER
using Unity.Collections;

namespace Tarvo.Native
{
    // The memory reads over Unity's native containers, passed to the library
    // where they lie.
    public static partial class TarvoFiles
    {
        public static byte[] ReadMem(NativeArray<byte> source, ReadFlags flags = ReadFlags.None)
        {
            return ReadMem(NativeViews.ReadOnly(source), flags);
        }

        public static byte[] ReadMem(NativeSlice<byte> source, ReadFlags flags = ReadFlags.None)
        {
            return ReadMem(NativeViews.ReadOnly(source), flags);
        }

        public static NativeBytes ReadMemNative(NativeArray<byte> source, ReadFlags flags = ReadFlags.None)
        {
            return ReadMemNative(NativeViews.ReadOnly(source), flags);
        }

        public static NativeBytes ReadMemNative(NativeSlice<byte> source, ReadFlags flags = ReadFlags.None)
        {
            return ReadMemNative(NativeViews.ReadOnly(source), flags);
        }

        public static byte[] ReadMemPage(NativeArray<byte> source, BlockDesc desc)
        {
            return ReadMemPage(NativeViews.ReadOnly(source), desc);
        }

        public static byte[] ReadMemPage(NativeSlice<byte> source, BlockDesc desc)
        {
            return ReadMemPage(NativeViews.ReadOnly(source), desc);
        }

        public static NativeBytes ReadMemPageNative(NativeArray<byte> source, BlockDesc desc)
        {
            return ReadMemPageNative(NativeViews.ReadOnly(source), desc);
        }

        public static NativeBytes ReadMemPageNative(NativeSlice<byte> source, BlockDesc desc)
        {
            return ReadMemPageNative(NativeViews.ReadOnly(source), desc);
        }
    }
}
#endif
