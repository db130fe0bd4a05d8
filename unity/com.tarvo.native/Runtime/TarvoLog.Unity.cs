#if UNITY_5_3_OR_NEWER
using System;
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.LowLevel;

namespace Tarvo.Native
{
    public static partial class TarvoLog
    {
        // Handlers that touch Unity's API must run on the main thread.
        const TarvoLogDelivery DefaultDelivery = TarvoLogDelivery.MainThread;

        static partial void ShowRecord(ConsoleKind kind, string text)
        {
            // The managed stack of a native record shows only this bridge.
            LogType type = kind == ConsoleKind.Error ? LogType.Error
                         : kind == ConsoleKind.Warning ? LogType.Warning : LogType.Log;
            Debug.LogFormat(type, LogOption.NoStacktrace, null, "{0}", text);
        }

        static partial void ShowNotice(ConsoleKind kind, string text, Exception e)
        {
            if (e != null)
                Debug.LogException(e);
            else if (kind == ConsoleKind.Warning)
                Debug.LogWarning(text);
            else
                Debug.Log(text);
        }

        // Marks the player loop's step that hands queued records to the
        // handlers, once a frame before the scripts' Update.
        struct DeliverRecords
        {
        }

        static void AddDeliveryToPlayerLoop()
        {
            PlayerLoopSystem loop = PlayerLoop.GetCurrentPlayerLoop();
            if (loop.subSystemList == null)
                return;
            for (int i = 0; i < loop.subSystemList.Length; i++)
            {
                if (loop.subSystemList[i].type != typeof(UnityEngine.PlayerLoop.PreUpdate))
                    continue;
                // With domain reload off the step of the last session is still
                // there, and after a reload one of an assembly that is gone:
                // known by name, not by type.
                var steps = new List<PlayerLoopSystem>();
                if (loop.subSystemList[i].subSystemList != null)
                {
                    foreach (PlayerLoopSystem s in loop.subSystemList[i].subSystemList)
                    {
                        if (s.type == null || s.type.FullName != typeof(DeliverRecords).FullName)
                            steps.Add(s);
                    }
                }
                steps.Add(new PlayerLoopSystem { type = typeof(DeliverRecords), updateDelegate = DeliverQueued });
                loop.subSystemList[i].subSystemList = steps.ToArray();
                PlayerLoop.SetPlayerLoop(loop);
                return;
            }
        }

        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.SubsystemRegistration)]
        static void StartInPlayer()
        {
#if UNITY_EDITOR
            // Entering play mode. Without a domain reload the statics of this
            // session will outlive it: what it changes is put back in edit
            // mode, and editor tools' handlers stay meanwhile.
            BeginPlaySession();
#else
            // In the editor Application.quitting marks the end of play mode,
            // and edit mode still wants the records.
            Application.quitting -= Unregister;
            Application.quitting += Unregister;
#endif
            AddDeliveryToPlayerLoop();
            if (!IsRegistered)
                Register();
            TarvoNative.WarnOnceIfUnsupported();
        }

#if UNITY_EDITOR
        const string StartShownKey = "Tarvo.Native.StartRecordShown";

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
            UnityEditor.EditorApplication.playModeStateChanged -= PlayModeChanged;
            UnityEditor.EditorApplication.playModeStateChanged += PlayModeChanged;
            // The player loop does not run in edit mode.
            UnityEditor.EditorApplication.update -= DeliverQueued;
            UnityEditor.EditorApplication.update += DeliverQueued;
            // The start record once per editor session, not at every reload.
            bool shown = UnityEditor.SessionState.GetBool(StartShownKey, false);
            using (shown ? Quiet() : default(QuietScope))
                Register();
            UnityEditor.SessionState.SetBool(StartShownKey, true);
        }

        static void PlayModeChanged(UnityEditor.PlayModeStateChange change)
        {
            if (change == UnityEditor.PlayModeStateChange.EnteredEditMode)
                EndPlaySession();
        }
#endif
    }
}
#endif
