// Stand-ins for Unity's player loop and the Test Runner's log expectations,
// beside UnityEngine.cs: the package inserts a step into the loop, and its
// tests expect the console entries they cause.
using System;
using System.Collections.Generic;
using System.Text.RegularExpressions;

namespace UnityEngine.LowLevel
{
    public struct PlayerLoopSystem
    {
        public delegate void UpdateFunction();

        public Type type;
        public PlayerLoopSystem[] subSystemList;
        public UpdateFunction updateDelegate;
        public IntPtr updateFunction;
        public IntPtr loopConditionFunction;
    }

    public static class PlayerLoop
    {
        static PlayerLoopSystem current = GetDefaultPlayerLoop();

        public static PlayerLoopSystem GetDefaultPlayerLoop()
        {
            Type[] phases =
            {
                typeof(UnityEngine.PlayerLoop.Initialization), typeof(UnityEngine.PlayerLoop.EarlyUpdate),
                typeof(UnityEngine.PlayerLoop.FixedUpdate), typeof(UnityEngine.PlayerLoop.PreUpdate),
                typeof(UnityEngine.PlayerLoop.Update), typeof(UnityEngine.PlayerLoop.PreLateUpdate),
                typeof(UnityEngine.PlayerLoop.PostLateUpdate),
            };
            var root = new PlayerLoopSystem { subSystemList = new PlayerLoopSystem[phases.Length] };
            for (int i = 0; i < phases.Length; i++)
                root.subSystemList[i] = new PlayerLoopSystem { type = phases[i], subSystemList = new PlayerLoopSystem[0] };
            return root;
        }

        public static PlayerLoopSystem GetCurrentPlayerLoop() { return Copy(current); }

        public static void SetPlayerLoop(PlayerLoopSystem loop) { current = Copy(loop); }

        // The check's stand-in for one frame: every step's delegate in order.
        public static void RunFrame() { Run(current); }

        static void Run(PlayerLoopSystem s)
        {
            if (s.updateDelegate != null)
                s.updateDelegate();
            if (s.subSystemList != null)
                foreach (PlayerLoopSystem sub in s.subSystemList)
                    Run(sub);
        }

        static PlayerLoopSystem Copy(PlayerLoopSystem s)
        {
            if (s.subSystemList != null)
            {
                s.subSystemList = (PlayerLoopSystem[])s.subSystemList.Clone();
                for (int i = 0; i < s.subSystemList.Length; i++)
                    s.subSystemList[i] = Copy(s.subSystemList[i]);
            }
            return s;
        }
    }
}

namespace UnityEngine.PlayerLoop
{
    public struct Initialization
    {
    }

    public struct EarlyUpdate
    {
    }

    public struct FixedUpdate
    {
    }

    public struct PreUpdate
    {
    }

    public struct Update
    {
    }

    public struct PreLateUpdate
    {
    }

    public struct PostLateUpdate
    {
    }
}

namespace UnityEngine.TestTools
{
    public static partial class LogAssert
    {
        // Only the shapes: the Test Runner checks them against the console.
        public static readonly List<KeyValuePair<LogType, Regex>> Expected = new List<KeyValuePair<LogType, Regex>>();

        public static void Expect(LogType type, Regex message)
        {
            lock (Expected)
                Expected.Add(new KeyValuePair<LogType, Regex>(type, message));
        }

        public static void Expect(LogType type, string message)
        {
            Expect(type, new Regex("^" + Regex.Escape(message) + "$"));
        }
    }
}
