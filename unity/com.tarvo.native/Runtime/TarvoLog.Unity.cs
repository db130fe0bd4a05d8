#if UNITY_5_3_OR_NEWER
using System;
using UnityEngine;

namespace Tarvo.Native
{
    public static partial class TarvoLog
    {
        /// <summary>Whether records also go to Unity's console, at their level and without a stack trace.</summary>
        public static bool ForwardToUnityConsole = true;

        static partial void ForwardToEngine(string text, TarvoLogLevel level)
        {
            if (!ForwardToUnityConsole)
                return;
            // The managed stack of a native record shows only this bridge.
            LogType type = level == TarvoLogLevel.Error ? LogType.Error
                         : level == TarvoLogLevel.Warn ? LogType.Warning : LogType.Log;
            Debug.LogFormat(type, LogOption.NoStacktrace, null, "{0}", text);
        }

        static partial void ReportFailure(Exception e)
        {
            Debug.LogWarning("A handler of TarvoLog.Record threw; it is reported once and still gets every record.");
            Debug.LogException(e);
        }

        // Statics survive from one play session to the next when domain
        // reload is off: handlers added in the last session go, and the
        // callback is registered if it is not.
        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.SubsystemRegistration)]
        static void StartInPlayer()
        {
            ResetHandlers();
            ForwardToUnityConsole = true;
#if !UNITY_EDITOR
            // In the editor Application.quitting marks the end of play mode,
            // and edit mode still wants the records.
            Application.quitting -= Unregister;
            Application.quitting += Unregister;
#endif
            if (!registered)
                Register();
            TarvoNative.WarnOnceIfUnsupported();
        }

#if UNITY_EDITOR
        // Editor tools get the records too. The library outlives the managed
        // world of a domain reload, so the callback pointer it holds would
        // dangle: unregister before it.
        [UnityEditor.InitializeOnLoadMethod]
        static void StartInEditor()
        {
            UnityEditor.AssemblyReloadEvents.beforeAssemblyReload -= Unregister;
            UnityEditor.AssemblyReloadEvents.beforeAssemblyReload += Unregister;
            UnityEditor.EditorApplication.quitting -= Unregister;
            UnityEditor.EditorApplication.quitting += Unregister;
            Register();
        }
#endif
    }
}
#endif
