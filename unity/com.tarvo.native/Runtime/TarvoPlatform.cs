using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    // Which processes the package has a native library for. A project may
    // target every platform Unity has: the binding compiles everywhere, and
    // where no library serves the process the first call says so in words
    // instead of failing with DllNotFoundException (or failing the link).
    //
    // Two kinds of library ship. The editor and the desktop players load a
    // prebuilt one (tarvoDll.dll, libtarvoDll.so, tarvoDll.bundle) for the
    // CPUs it was built for. IL2CPP's Android, iOS and WebGL players compile
    // the package's source plug-in with the player's own code, for whatever
    // CPU the player is (armv7, arm64, x86, wasm32, ...), and bind it as
    // "__Internal". Android's Mono backend compiles no source plug-in.
    //
    // Build options (Scripting Define Symbols):
    //   TARVO_OWN_LIBRARY         the project adds its own build of tarvoDll
    //                             for its other targets; no check is made.
    //   TARVO_IOS_STATIC_LIBRARY  kept for projects that set it: iOS binds
    //                             "__Internal" anyway.
    internal static class TarvoPlatform
    {
        internal const string Shipped =
            "Windows x86_64 and arm64, Linux x86_64 and macOS (x86_64 and arm64) in the editor and in standalone " +
            "players, and Android (IL2CPP), iOS and WebGL players from the source plug-in";

        // Whether this build binds the source plug-in compiled into the player.
#if !UNITY_EDITOR && ((UNITY_ANDROID && ENABLE_IL2CPP) || UNITY_IOS || UNITY_WEBGL) && !UNITY_TVOS && !UNITY_VISIONOS
        internal static readonly bool SourcePlugin = true;
#else
        internal static readonly bool SourcePlugin = false;
#endif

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

        internal enum HostSystem { Windows, Linux, MacOS, Other }

        static string Detect()
        {
#if TARVO_OWN_LIBRARY
            return null;
#else
            string target = CompiledTarget();
            if (target != null)
                return Message(target);
            // The source plug-in is compiled for the player's own CPU.
            if (SourcePlugin)
                return null;
            HostSystem os = Environment.OSVersion.Platform == PlatformID.Win32NT ? HostSystem.Windows
                        : RuntimeInformation.IsOSPlatform(OSPlatform.Linux) ? HostSystem.Linux
                        : RuntimeInformation.IsOSPlatform(OSPlatform.OSX) ? HostSystem.MacOS
                        : HostSystem.Other;
            string description = os == HostSystem.Other ? RuntimeInformation.OSDescription : null;
            return Prebuilt(os, description, RuntimeInformation.ProcessArchitecture, IntPtr.Size);
#endif
        }

        /// <summary>
        /// Why a prebuilt library cannot serve a process of this system, CPU
        /// and pointer size (a supported target can still run elsewhere: an
        /// arm64 Linux editor, a 32-bit Windows player); null when one can.
        /// </summary>
        internal static string Prebuilt(HostSystem os, string description, Architecture cpu, int pointerSize)
        {
            bool x64 = cpu == Architecture.X64 && pointerSize == 8;
            bool arm64 = cpu == Architecture.Arm64 && pointerSize == 8;
            if ((os == HostSystem.Windows && (x64 || arm64)) || (os == HostSystem.Linux && x64) ||
                (os == HostSystem.MacOS && (x64 || arm64)))
                return null;
            string name = os == HostSystem.Other ? description : os == HostSystem.MacOS ? "macOS" : os.ToString();
            return Message(name + " on " + cpu + (pointerSize == 8 ? "" : " (" + pointerSize * 8 + "-bit)"));
        }

        // The player or editor this assembly was compiled for, when the
        // package has no library for it; null otherwise (and outside Unity).
        static string CompiledTarget()
        {
#if !UNITY_5_3_OR_NEWER
            return null;
#elif UNITY_EDITOR
#if UNITY_EDITOR_WIN || UNITY_EDITOR_LINUX || UNITY_EDITOR_OSX
            return null;
#else
            return "this editor";
#endif
#elif UNITY_STANDALONE_WIN || UNITY_STANDALONE_LINUX || UNITY_STANDALONE_OSX
            return null;
#elif UNITY_TVOS
            return "tvOS";
#elif UNITY_VISIONOS
            return "visionOS";
#elif UNITY_IOS || UNITY_WEBGL
            return null;
#elif UNITY_ANDROID
#if ENABLE_IL2CPP
            return null;
#else
            return "Android on the Mono scripting backend (the source plug-in needs IL2CPP: " +
                   "Player Settings > Scripting Backend)";
#endif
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
            return "tarvoDll has no native library for " + target + " in this package; it ships for " + Shipped +
                   ". Keep calls to Tarvo.Native out of builds for " + target +
                   ", or add your own build of tarvoDll and set TARVO_OWN_LIBRARY.";
        }
    }
}
