using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    // The one shape of every object the binding owns in native memory: zero
    // is no object, and each native call is bracketed by Enter and Exit so
    // that the finaliser cannot release the object while a call still uses
    // it, even when its owner becomes unreachable during the call.
    abstract class NativeHandle : SafeHandle
    {
        protected NativeHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        internal void Set(IntPtr h)
        {
            SetHandle(h);
        }

        // Throws ObjectDisposedException once the handle is closed.
        internal IntPtr Enter()
        {
            bool added = false;
            DangerousAddRef(ref added);
            return handle;
        }

        internal void Exit()
        {
            DangerousRelease();
        }
    }
}
