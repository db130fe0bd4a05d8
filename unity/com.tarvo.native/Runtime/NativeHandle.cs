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

    // An owner of native memory that hands out views of it (spans,
    // NativeArrays). A view outlives the call that makes it and nothing
    // tells when its last use is, so once one is taken only Dispose frees
    // the memory: a finaliser then leaves it allocated rather than let the
    // view read freed memory. A finaliser reaching an owner at all means a
    // missing Dispose, which the editor and development builds report.
    abstract class ViewedHandle : NativeHandle
    {
        volatile bool viewTaken;

        internal void TakeView()
        {
            viewTaken = true;
        }

        internal bool ViewTaken { get { return viewTaken; } }

        // What the report names, read while the memory is still there:
        // "NativeBytes of 4096 bytes".
        protected abstract string Describe();

        protected override void Dispose(bool disposing)
        {
            if (!disposing && !IsInvalid && !IsClosed)
                Undisposed.Report(this);
            if (!disposing && viewTaken)
            {
                SetHandleAsInvalid();
                return;
            }
            base.Dispose(disposing);
        }

        internal static class Undisposed
        {
            // The tests listen here; Unity's console gets the same text.
            internal static Action<string> Listener { get; set; }

            internal static void Report(ViewedHandle owner)
            {
                try
                {
                    // At a domain unload or exit every finaliser runs, the
                    // forgotten and the merely unfinished alike.
                    if (Environment.HasShutdownStarted || AppDomain.CurrentDomain.IsFinalizingForUnload())
                        return;
                    string text = "A " + owner.Describe() + " was not disposed; " +
                                  (owner.viewTaken
                                       ? "a view of it was taken, so its memory stays allocated until the process ends."
                                       : "the finaliser released it.") +
                                  " Dispose it (a using scope) once its views are no longer used.";
                    Action<string> listener = Listener;
                    if (listener != null)
                        listener(text);
#if UNITY_5_3_OR_NEWER && (UNITY_EDITOR || DEVELOPMENT_BUILD)
                    UnityEngine.Debug.LogWarning(text);
#endif
                }
                catch (Exception)
                {
                    // Nothing may escape a finaliser.
                }
            }
        }
    }
}
