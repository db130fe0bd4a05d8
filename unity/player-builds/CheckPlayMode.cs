// Checks the log bridge of an editor build through play mode with domain
// reload off, against the stand-ins:
//   mono CheckPlayMode.exe
// (beside Tarvo.Native.dll and the real library). An editor tool's handler
// stays through play mode, what the session changed goes when the editor
// is back in edit mode, records wait for a frame of the player loop (or of
// the editor in edit mode), and the start record is shown once per editor
// session, not at every domain reload.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Threading;
using Tarvo.Native;
using UnityEditor;
using UnityEngine;
using UnityEngine.LowLevel;

static class CheckPlayMode
{
    static readonly List<string> faults = new List<string>();
    static readonly List<string> seen = new List<string>();

    static void Expect(bool ok, string what)
    {
        if (!ok)
            faults.Add(what);
    }

    // What Unity calls by itself: the editor's load hooks, or the hooks of
    // a play session's start, in their order.
    static void RunHooks(bool editorLoad)
    {
        var hooks = new List<KeyValuePair<int, MethodInfo>>();
        foreach (Type t in typeof(TarvoLog).Assembly.GetTypes())
        {
            foreach (MethodInfo m in t.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
            {
                foreach (object a in m.GetCustomAttributes(false))
                {
                    var r = a as RuntimeInitializeOnLoadMethodAttribute;
                    if (r != null && !editorLoad)
                        hooks.Add(new KeyValuePair<int, MethodInfo>(r.loadType == RuntimeInitializeLoadType.SubsystemRegistration ? 0 : 1, m));
                    else if (a is InitializeOnLoadMethodAttribute && editorLoad)
                        hooks.Add(new KeyValuePair<int, MethodInfo>(0, m));
                }
            }
        }
        foreach (var h in hooks.OrderBy(h => h.Key))
            h.Value.Invoke(null, null);
    }

    static TarvoLogHandler Collector(string who)
    {
        int main = Thread.CurrentThread.ManagedThreadId;
        return (record, level) =>
        {
            lock (seen)
                seen.Add(who + (Thread.CurrentThread.ManagedThreadId == main ? "" : " off the main thread") + ": " +
                         record.Substring(0, record.IndexOf('\n')));
        };
    }

    // A record from a thread of its own, as a loader thread would cause.
    static string LogOnAWorker(string name)
    {
        var t = new Thread(() =>
        {
            byte[] data;
            TarvoResult result;
            TarvoFiles.TryReadFile("/nonexistent/tarvo/" + name, ReadFlags.None, out data, out result);
        });
        t.Start();
        t.Join();
        return "[ERROR]read file /nonexistent/tarvo/" + name + " fail";
    }

    static string[] Seen()
    {
        lock (seen)
        {
            string[] r = seen.ToArray();
            seen.Clear();
            return r;
        }
    }

    static int StartRecordsShown()
    {
        lock (Debug.Console)
            return Debug.Console.Count(e => e.Text.StartsWith("[INFO]tarvo started", StringComparison.Ordinal));
    }

    static int Main()
    {
        RunHooks(true);
        TarvoLog.Record += Collector("tool");
        Expect(StartRecordsShown() == 1, "loading the editor showed the start record " + StartRecordsShown() + " times");
        Expect(TarvoLog.Delivery == TarvoLogDelivery.MainThread, "handlers do not run on the main thread by default");
        EditorApplication.Tick();
        string[] start = Seen();
        Expect(start.Length == 1 && start[0] == "tool: [INFO]tarvo started",
               "the editor's first frame delivered " + string.Join(" | ", start));

        for (int session = 0; session < 2; session++)
        {
            // Entering play mode without a domain reload.
            EditorApplication.ChangePlayMode(PlayModeStateChange.ExitingEditMode);
            RunHooks(false);
            EditorApplication.ChangePlayMode(PlayModeStateChange.EnteredPlayMode);
            TarvoLog.Record += Collector("game");
            TarvoLog.ForwardToUnityConsole = false;
            string record = LogOnAWorker("in-play-" + session);
            Expect(Seen().Length == 0, "a record reached the handlers before the frame");
            PlayerLoop.RunFrame();
            string[] got = Seen();
            Expect(got.SequenceEqual(new[] { "tool: " + record, "game: " + record }),
                   "session " + session + ": the frame delivered " + string.Join(" | ", got));

            EditorApplication.ChangePlayMode(PlayModeStateChange.ExitingPlayMode);
            EditorApplication.ChangePlayMode(PlayModeStateChange.EnteredEditMode);
            Expect(TarvoLog.ForwardToUnityConsole, "ForwardToUnityConsole stayed as the play session left it");
            record = LogOnAWorker("in-edit-" + session);
            EditorApplication.Tick();
            got = Seen();
            Expect(got.SequenceEqual(new[] { "tool: " + record }),
                   "session " + session + ": back in edit mode, the editor's frame delivered " + string.Join(" | ", got));
        }

        // A domain reload: the hooks run again, the start record stays shown once.
        AssemblyReloadEvents.Reload();
        Expect(!TarvoLog.IsRegistered, "the callback is still registered after the reload hook");
        RunHooks(true);
        Expect(TarvoLog.IsRegistered, "the load hook did not register again");
        Expect(StartRecordsShown() == 1, "the start record was shown " + StartRecordsShown() + " times in one editor session");
        lock (Debug.Console)
        {
            var other = Debug.Console.Where(e => e.Type != LogType.Log).Select(e => e.Type + " " + e.Text).ToArray();
            Expect(other.Length == 0, "the console showed " + string.Join(" | ", other));
        }

        foreach (string f in faults)
            Console.Error.WriteLine("FAIL play mode: " + f);
        return faults.Count == 0 ? 0 : 1;
    }
}
