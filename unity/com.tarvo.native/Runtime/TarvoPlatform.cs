using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    // Which processes the package has a native library for. A project may
    // target every platform Unity has: the binding compiles everywhere, and
    // where no library ships the first call says so in words instead of
    // failing with DllNotFoundException (or, for iOS, failing the link).
    //
    // Build options (Scripting Define Symbols):
    //   TARVO_IOS_STATIC_LIBRARY  the project adds a static libtarvoDll.a for
    //                             iOS; the imports then bind to "__Internal".
    //   TARVO_OWN_LIBRARY         the project adds its own build of tarvoDll
    //                             for its other targets; no check is made.
    internal static class TarvoPlatform
    {
        internal const string Shipped = "Windows x86_64 and Linux x86_64, in the editor and in standalone players";

        static string unsupported = Detect();

        /// <summary>Why this process cannot use the library, or null when it can.</summary>
        internal static string Unsupported
        {
            get { return unsupported; }
            // The tests play a platform without a library.
            set { unsupported = value; }
        }

        internal static bool IsSupported { get { return unsupported == null; } }

        internal static void ThrowIfUnsupported()
        {
            string why = unsupported;
            if (why != null)
                throw new PlatformNotSupportedException(why);
        }

        static string Detect()
        {
#if TARVO_OWN_LIBRARY
            return null;
#else
            string target = CompiledTarget();
            if (target != null)
                return Message(target);
            // A supported target can still run on another CPU (an arm64
            // editor, a 32-bit player).
            Architecture cpu = RuntimeInformation.ProcessArchitecture;
            bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
            bool linux = RuntimeInformation.IsOSPlatform(OSPlatform.Linux);
            if ((windows || linux) && cpu == Architecture.X64 && IntPtr.Size == 8)
                return null;
            string os = windows ? "Windows" : linux ? "Linux" : RuntimeInformation.OSDescription;
            return Message(os + " on " + cpu);
#endif
        }

        // The player or editor this assembly was compiled for, when the
        // package has no library for it; null otherwise (and outside Unity).
        static string CompiledTarget()
        {
#if !UNITY_5_3_OR_NEWER
            return null;
#elif UNITY_EDITOR
#if UNITY_EDITOR_WIN || UNITY_EDITOR_LINUX
            return null;
#else
            return "the macOS editor";
#endif
#elif UNITY_STANDALONE_WIN || UNITY_STANDALONE_LINUX
            return null;
#elif UNITY_IOS
#if TARVO_IOS_STATIC_LIBRARY
            return null;
#else
            return "iOS";
#endif
#elif UNITY_ANDROID
            return "Android";
#elif UNITY_STANDALONE_OSX
            return "macOS";
#elif UNITY_WEBGL
            return "WebGL";
#elif UNITY_TVOS
            return "tvOS";
#elif UNITY_VISIONOS
            return "visionOS";
#elif UNITY_WSA
            return "the Universal Windows Platform";
#elif UNITY_PS4 || UNITY_PS5
            return "PlayStation";
#elif UNITY_GAMECORE || UNITY_XBOXONE
            return "Xbox";
#elif UNITY_SWITCH
            return "Nintendo Switch";
#else
            return "this platform";
#endif
        }

        static string Message(string target)
        {
            return "tarvoDll has no native library for " + target + " in this package; it ships " + Shipped +
                   " only. Keep calls to Tarvo.Native out of builds for " + target +
                   ", or add your own build of tarvoDll and set TARVO_OWN_LIBRARY.";
        }
    }
}
