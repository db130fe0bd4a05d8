#if UNITY_5_3_OR_NEWER
using System;
using Unity.Collections;
using Unity.Collections.LowLevel.Unsafe;

namespace Tarvo.Native
{
    public sealed unsafe partial class NativeBytes
    {
        static IntPtr emptyView;

        static IntPtr EmptyView
        {
            get
            {
                if (emptyView == IntPtr.Zero)
                {
                    IntPtr p = System.Runtime.InteropServices.Marshal.AllocHGlobal(1);
                    if (System.Threading.Interlocked.CompareExchange(ref emptyView, p, IntPtr.Zero) != IntPtr.Zero)
                        System.Runtime.InteropServices.Marshal.FreeHGlobal(p);
                }
                return emptyView;
            }
        }

#if ENABLE_UNITY_COLLECTIONS_CHECKS
        AtomicSafetyHandle safety;
        bool hasSafety;
#endif

        /// <summary>
        /// The bytes as a NativeArray that views them where they lie, for jobs
        /// and Unity's APIs; it must not be disposed itself. Dispose of this
        /// object ends it: in the editor and development builds, a use of the
        /// array afterwards throws instead of reading freed memory.
        /// </summary>
        public NativeArray<byte> AsNativeArray()
        {
            void* p = View();
            // A NativeArray over no address is one that was never created:
            // jobs and the NativeArray overloads refuse it. An empty result
            // is an empty array, so it gets an address that holds nothing.
            if (p == null)
                p = (void*)EmptyView;
            NativeArray<byte> array =
                NativeArrayUnsafeUtility.ConvertExistingDataToNativeArray<byte>(p, length, Allocator.None);
#if ENABLE_UNITY_COLLECTIONS_CHECKS
            if (!hasSafety)
            {
                safety = AtomicSafetyHandle.Create();
                hasSafety = true;
            }
            NativeArrayUnsafeUtility.SetAtomicSafetyHandle(ref array, safety);
#endif
            return array;
        }

        /// <summary>Copies the bytes to the start of destination and returns their count.</summary>
        public int CopyTo(NativeArray<byte> destination)
        {
            return CopyTo(NativeViews.Writable(destination));
        }

        partial void ReleaseViews()
        {
#if ENABLE_UNITY_COLLECTIONS_CHECKS
            if (hasSafety)
            {
                // Throws while a scheduled job still reads the array, before
                // anything is freed: the bytes stay, and so does this owner.
                AtomicSafetyHandle.CheckDeallocateAndThrow(safety);
                hasSafety = false;
                AtomicSafetyHandle.Release(safety);
            }
#endif
        }
    }
}
#endif
