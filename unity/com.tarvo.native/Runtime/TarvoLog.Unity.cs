#if UNITY_5_3_OR_NEWER
using System;
using UnityEngine;

namespace Tarvo.Native
{
    public static partial class TarvoLog
    {
        /// <summary>Whether records also go to Unity's console (Debug.Log, LogWarning, LogError).</summary>
        public static bool ForwardToUnityConsole = true;

        static partial void ForwardToEngine(string text, int level)
        {
            if (!ForwardToUnityConsole)
                return;
            switch (level)
            {
                case (int)TarvoLogLevel.Warn:
                    Debug.LogWarning(text);
                    break;
                case (int)TarvoLogLevel.Error:
                    Debug.LogError(text);
                    break;
                default:
                    Debug.Log(text);
                    break;
            }
        }

        static partial void ReportHandlerFailure(Exception e)
        {
            Debug.LogException(e);
        }

        // Statics survive between play sessions when domain reload is off.
        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.SubsystemRegistration)]
        static void RegisterAtStart()
        {
            Application.quitting -= Unregister;
            Application.quitting += Unregister;
            try
            {
                Register();
            }
            catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
            {
                // A platform this package carries no library for: say so once
                // instead of failing the game's start.
                Debug.LogWarning("tarvoDll could not be loaded, so its log is not shown: " + e.Message);
            }
        }

#if UNITY_EDITOR
        // The library outlives the managed world of a domain reload; the
        // callback pointer it holds would dangle.
        [UnityEditor.InitializeOnLoadMethod]
        static void HookDomainReload()
        {
            UnityEditor.AssemblyReloadEvents.beforeAssemblyReload -= Unregister;
            UnityEditor.AssemblyReloadEvents.beforeAssemblyReload += Unregister;
        }
#endif
    }
}
#endif
