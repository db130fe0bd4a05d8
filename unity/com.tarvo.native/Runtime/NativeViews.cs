#if UNITY_5_3_OR_NEWER
using System;
using Unity.Collections;
using Unity.Collections.LowLevel.Unsafe;

namespace Tarvo.Native
{
    // Spans over Unity's native containers, for the overloads that hand them
    // to the library without a copy. Going through the unsafe utilities also
    // runs the containers' own safety checks (a disposed array throws).
    internal static unsafe class NativeViews
    {
        internal static ReadOnlySpan<byte> ReadOnly(NativeArray<byte> array)
        {
            if (!array.IsCreated)
                throw new ArgumentException("The NativeArray is not created.", "array");
            return new ReadOnlySpan<byte>(NativeArrayUnsafeUtility.GetUnsafeReadOnlyPtr(array), array.Length);
        }

        internal static ReadOnlySpan<byte> ReadOnly(NativeSlice<byte> slice)
        {
            ThrowIfStrided(slice);
            return new ReadOnlySpan<byte>(NativeSliceUnsafeUtility.GetUnsafeReadOnlyPtr(slice), slice.Length);
        }

        internal static Span<byte> Writable(NativeArray<byte> array)
        {
            if (!array.IsCreated)
                throw new ArgumentException("The NativeArray is not created.", "array");
            return new Span<byte>(NativeArrayUnsafeUtility.GetUnsafePtr(array), array.Length);
        }

        internal static Span<byte> Writable(NativeSlice<byte> slice)
        {
            ThrowIfStrided(slice);
            return new Span<byte>(NativeSliceUnsafeUtility.GetUnsafePtr(slice), slice.Length);
        }

        // The library reads bytes one after another.
        static void ThrowIfStrided(NativeSlice<byte> slice)
        {
            if (slice.Stride != 1)
                throw new ArgumentException("The slice has a stride of " + slice.Stride + "; the library reads " +
                                            "contiguous bytes.", "slice");
        }
    }
}
#endif
