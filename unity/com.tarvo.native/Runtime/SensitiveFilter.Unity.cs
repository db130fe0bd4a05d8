#if UNITY_5_3_OR_NEWER
using Unity.Collections;

namespace Tarvo.Native
{
    // Matching over UTF-8 text in Unity's native containers, passed to the
    // library where it lies.
    public sealed partial class SensitiveFilter
    {
        /// <summary>Whether some listed word occurs in the UTF-8 text.</summary>
        public bool Contains(NativeArray<byte> utf8)
        {
            return Contains(NativeViews.ReadOnly(utf8));
        }

        /// <summary>Whether some listed word occurs in the UTF-8 text.</summary>
        public bool Contains(NativeSlice<byte> utf8)
        {
            return Contains(NativeViews.ReadOnly(utf8));
        }

        /// <summary>Masks the first length bytes in place; as <see cref="Censor(System.Span{byte}, int)"/>.</summary>
        public int Censor(NativeArray<byte> utf8, int length)
        {
            return Censor(NativeViews.Writable(utf8), length);
        }

        /// <summary>Masks the first length bytes in place; as <see cref="Censor(System.Span{byte}, int)"/>.</summary>
        public int Censor(NativeSlice<byte> utf8, int length)
        {
            return Censor(NativeViews.Writable(utf8), length);
        }
    }
}
#endif
