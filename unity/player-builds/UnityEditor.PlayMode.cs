// Stand-ins for the editor's play-mode events and session storage, beside
// UnityEditor.cs.
using System;
using System.Collections.Generic;

namespace UnityEditor
{
    public enum PlayModeStateChange
    {
        EnteredEditMode = 0,
        ExitingEditMode = 1,
        EnteredPlayMode = 2,
        ExitingPlayMode = 3,
    }

    public static partial class EditorApplication
    {
        public delegate void CallbackFunction();

        public static CallbackFunction update;

        public static event Action<PlayModeStateChange> playModeStateChanged;

        public static bool isPlaying { get; private set; }

        // The check's stand-ins for the editor's frames and play-mode changes.
        public static void Tick()
        {
            CallbackFunction u = update;
            if (u != null)
                u();
        }

        public static void ChangePlayMode(PlayModeStateChange change)
        {
            isPlaying = change == PlayModeStateChange.EnteredPlayMode || change == PlayModeStateChange.ExitingPlayMode;
            Action<PlayModeStateChange> c = playModeStateChanged;
            if (c != null)
                c(change);
        }
    }

    // Kept across domain reloads until the editor quits.
    public static class SessionState
    {
        static readonly Dictionary<string, bool> bools = new Dictionary<string, bool>();

        public static bool GetBool(string key, bool defaultValue)
        {
            bool value;
            return bools.TryGetValue(key, out value) ? value : defaultValue;
        }

        public static void SetBool(string key, bool value) { bools[key] = value; }
    }
}
