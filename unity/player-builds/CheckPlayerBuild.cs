// Checks one build of the package's runtime, compiled by mcs with the
// defines Unity sets for a target against the stand-ins:
//   mono CheckPlayerBuild.exe Tarvo.Native.dll LIBRARY [supported | unsupported NAME] [editor | samples]
// LIBRARY is the name every import of the library must bind to ("tarvoDll",
// or "__Internal" where the player compiles the source plug-in, or the
// project adds a static library, and where no other library can be loaded,
// so that every import of the runtime and the samples names it). "supported" runs
// what Unity runs at start against the real library beside the assembly;
// "unsupported NAME" checks that a player for a target without a library
// starts, quits and fails each call with one message that names NAME.
// "samples" runs the three samples of Samples.dll as a player does, with
// their data in StreamingAssets.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using UnityEngine;

static class CheckPlayerBuild
{
    static readonly List<string> faults = new List<string>();

    static void Expect(bool ok, string what)
    {
        if (!ok)
            faults.Add(what);
    }

    static int Main(string[] args)
    {
        Assembly runtime = Assembly.LoadFrom(args[0]);
        string library = args[1];
        string mode = args.Length > 2 ? args[2] : "none";
        bool editor = args.Contains("editor");

        // No import may name a library the target lacks: IL2CPP turns
        // "__Internal" imports into link-time references, and where the
        // library is "__Internal" there is no other one to load.
        string samplesPath = System.IO.Path.Combine(System.IO.Path.GetDirectoryName(args[0]), "Samples.dll");
        var assemblies = new List<Assembly> { runtime };
        if (System.IO.File.Exists(samplesPath))
            assemblies.Add(Assembly.LoadFrom(samplesPath));
        int imports = 0;
        foreach (Type t in assemblies.SelectMany(a => a.GetTypes()))
        {
            foreach (MethodInfo m in t.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
            {
                if ((m.Attributes & MethodAttributes.PinvokeImpl) == 0)
                    continue;
                var import = (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
                if (t.Name == "NativeMethods")
                    imports++;
                if (t.Name == "NativeMethods" || library == "__Internal")
                    Expect(import.Value == library, t.Name + "." + m.Name + " imports from \"" + import.Value +
                                                    "\", not \"" + library + "\"");
                else
                    Expect(import.Value != "__Internal", t.Name + "." + m.Name + " imports from \"__Internal\"");
            }
        }
        Expect(imports == 54, "NativeMethods declares " + imports + " imports, not the 54 exports");

        if (mode == "supported")
            Supported(runtime, editor);
        if (args.Contains("samples"))
            Samples(samplesPath);
        else if (mode == "unsupported")
            Unsupported(runtime, args[3], editor);

        foreach (string f in faults)
            Console.Error.WriteLine("FAIL " + args[0] + ": " + f);
        return faults.Count == 0 ? 0 : 1;
    }

    // What Unity calls by itself: the editor's load hooks, then the
    // player's start hooks in their order.
    static void Start(Assembly runtime, bool editor)
    {
        var hooks = new List<KeyValuePair<int, MethodInfo>>();
        foreach (Type t in runtime.GetTypes())
        {
            foreach (MethodInfo m in t.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
            {
                foreach (object a in m.GetCustomAttributes(false))
                {
                    var r = a as RuntimeInitializeOnLoadMethodAttribute;
                    if (r != null)
                        hooks.Add(new KeyValuePair<int, MethodInfo>(Order(r.loadType), m));
                    else if (a.GetType().FullName == "UnityEditor.InitializeOnLoadMethodAttribute")
                        hooks.Add(new KeyValuePair<int, MethodInfo>(editor ? 0 : 99, m));
                }
            }
        }
        foreach (var h in hooks.OrderBy(h => h.Key))
            h.Value.Invoke(null, null);
    }

    // Apart, so that a player's check never loads the editor's assembly.
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static void EditorReload()
    {
        UnityEditor.AssemblyReloadEvents.Reload();
    }

    static int Order(RuntimeInitializeLoadType t)
    {
        switch (t)
        {
            case RuntimeInitializeLoadType.SubsystemRegistration: return 1;
            case RuntimeInitializeLoadType.AfterAssembliesLoaded: return 2;
            case RuntimeInitializeLoadType.BeforeSplashScreen: return 3;
            case RuntimeInitializeLoadType.BeforeSceneLoad: return 4;
            default: return 5;
        }
    }

    static Debug.Entry[] Console_()
    {
        lock (Debug.Console)
            return Debug.Console.ToArray();
    }

    static object Call(Assembly runtime, string type, string method, params object[] args)
    {
        Type t = runtime.GetType("Tarvo.Native." + type, true);
        MethodInfo m = t.GetMethods().First(x => x.Name == method && x.GetParameters().Length == args.Length &&
                                                 x.GetParameters().Select(p => p.ParameterType)
                                                  .SequenceEqual(args.Select(a => a.GetType())));
        try
        {
            return m.Invoke(null, args);
        }
        catch (TargetInvocationException e)
        {
            throw e.InnerException;
        }
    }

    static void Supported(Assembly runtime, bool editor)
    {
        Start(runtime, editor);
        // The start record, once, at its level, without a stack trace; no
        // problem from the self-test.
        Debug.Entry[] shown = Console_();
        Expect(shown.Length == 1, "start showed " + shown.Length + " console entries: " +
                                  string.Join(" | ", shown.Select(e => e.Type + " " + e.Text)));
        Expect(shown.Length > 0 && shown[0].Text.StartsWith("[INFO]tarvo started") && shown[0].Type == LogType.Log &&
               shown[0].Option == LogOption.NoStacktrace, "the first entry is not the start record without a stack trace");

        // The NativeArray and NativeSlice overloads hand the bytes over where they lie.
        byte[] text = System.Text.Encoding.UTF8.GetBytes("a bad line");
        using (var filter = (IDisposable)Call(runtime, "SensitiveFilter", "FromWords", new object[] { new[] { "bad" } }))
        {
            var array = new Unity.Collections.NativeArray<byte>(text, Unity.Collections.Allocator.Persistent);
            try
            {
                MethodInfo contains = filter.GetType().GetMethod("Contains", new[] { array.GetType() });
                Expect((bool)contains.Invoke(filter, new object[] { array }), "Contains(NativeArray) found nothing");
                var slice = new Unity.Collections.NativeSlice<byte>(array, 0, 4);
                MethodInfo containsSlice = filter.GetType().GetMethod("Contains", new[] { slice.GetType() });
                Expect(!(bool)containsSlice.Invoke(filter, new object[] { slice }), "Contains(NativeSlice \"a ba\") is not false");
                var padded = new Unity.Collections.NativeArray<byte>(text.Concat(new byte[1]).ToArray(),
                                                                     Unity.Collections.Allocator.Persistent);
                try
                {
                    MethodInfo censor = filter.GetType().GetMethod("Censor", new[] { padded.GetType(), typeof(int) });
                    int n = (int)censor.Invoke(filter, new object[] { padded, text.Length });
                    Expect(System.Text.Encoding.UTF8.GetString(padded.ToArray(), 0, n) == "a *** line",
                           "Censor(NativeArray) did not mask in place");
                }
                finally
                {
                    padded.Dispose();
                }
                var zipped = (byte[])Call(runtime, "TarvoZip", "Zip", array, -1);
                var back = new Unity.Collections.NativeArray<byte>(zipped, Unity.Collections.Allocator.Persistent);
                try
                {
                    Expect(((byte[])Call(runtime, "TarvoZip", "Unzip", back)).SequenceEqual(text),
                           "Zip and Unzip over NativeArray do not round-trip");
                    using (var owned = (IDisposable)Call(runtime, "TarvoZip", "UnzipNative", back))
                    {
                        object view = owned.GetType().GetMethod("AsNativeArray").Invoke(owned, null);
                        Expect(((Unity.Collections.NativeArray<byte>)view).ToArray().SequenceEqual(text),
                               "AsNativeArray does not show the bytes");
                        // The safety checks exist in builds with collection checks only.
                        bool checks = owned.GetType().GetField("safety", BindingFlags.Instance | BindingFlags.NonPublic) != null;
                        Expect(!checks || Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle.Live.Count == 1,
                               "AsNativeArray made no safety handle");
                        // Disposing while a job reads the view throws and
                        // frees nothing.
                        var inJobs = Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle.InJobs;
                        inJobs.UnionWith(Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle.Live);
                        try
                        {
                            if (checks)
                            {
                                owned.Dispose();
                                faults.Add("Dispose during a job did not throw");
                            }
                        }
                        catch (InvalidOperationException)
                        {
                        }
                        inJobs.Clear();
                        Expect(!(bool)owned.GetType().GetProperty("IsDisposed").GetValue(owned) &&
                               ((Unity.Collections.NativeArray<byte>)view).ToArray().SequenceEqual(text),
                               "Dispose during a job freed the bytes");
                    }
                    Expect(Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle.Live.Count == 0,
                           "Dispose left the safety handle alive");
                    // An empty result's view is an empty array that jobs
                    // and the package's own overloads take, not one that
                    // was never created.
                    var nothing = new Unity.Collections.NativeArray<byte>(new byte[0], Unity.Collections.Allocator.Persistent);
                    try
                    {
                        var emptyZip = new Unity.Collections.NativeArray<byte>((byte[])Call(runtime, "TarvoZip", "Zip", nothing, -1),
                                                                               Unity.Collections.Allocator.Persistent);
                        try
                        {
                            using (var owned = (IDisposable)Call(runtime, "TarvoZip", "UnzipNative", emptyZip))
                            {
                                var view = (Unity.Collections.NativeArray<byte>)owned.GetType().GetMethod("AsNativeArray")
                                                                                      .Invoke(owned, null);
                                Expect(view.IsCreated && view.Length == 0, "the view of an empty result is not created");
                                Expect(((byte[])Call(runtime, "TarvoZip", "Zip", view, -1)).SequenceEqual(
                                           (byte[])Call(runtime, "TarvoZip", "Zip", nothing, -1)),
                                       "Zip of an empty result's view differs from Zip of an empty array");
                            }
                        }
                        finally
                        {
                            emptyZip.Dispose();
                        }
                    }
                    catch (Exception e)
                    {
                        faults.Add("an empty result's view: " + e.GetType().Name + ": " + e.Message);
                    }
                    finally
                    {
                        nothing.Dispose();
                    }
                }
                finally
                {
                    back.Dispose();
                }
            }
            finally
            {
                array.Dispose();
            }
        }

        // Leaving: a domain reload in the editor, quitting in a player.
        if (editor)
            EditorReload();
        else
            Application.Quit();
        var registered = (bool)runtime.GetType("Tarvo.Native.TarvoLog").GetProperty("IsRegistered").GetValue(null);
        Expect(!registered, "the callback is still registered after " + (editor ? "the reload hook" : "quitting"));
    }

    static void Samples(string path)
    {
        Assembly samples = Assembly.LoadFrom(path);
        int before = Console_().Length;
        foreach (string[] run in new[] { new[] { "ReadAssetBlockSample", "Start" },
                                         new[] { "CensorChatSample", "Awake", "Start", "OnDestroy" },
                                         new[] { "PackSpritesSample", "Start" } })
        {
            RunSample(samples, run);
        }
        string[] shown = Console_().Skip(before).Select(e => e.Type + " " + e.Text).ToArray();
        string[] expected = { "Log Hello from tarvoDll!", "Log level.json, 776 bytes:", "Log 你是*的*吗",
                              "Log no *******s, please", "Log all clean here",
                              "Log page 0: 10 sprites, used up to 252 x 254", "Log   hero at (0, 0)",
                              "Log   sword at (0, 98)", "Log   shield at (0, 180)", "Log   tree at (66, 0)",
                              "Log   rock at (50, 162)", "Log   cloud at (50, 196)", "Log   coin at (0, 230)",
                              "Log   gem at (18, 230)", "Log   door at (172, 162)", "Log   chest at (196, 0)",
                              "Log page 1: 2 sprites, used up to 200 x 170", "Log   house at (0, 0)",
                              "Log   banner at (0, 130)" };
        Expect(shown.Length == expected.Length && shown.Zip(expected, (s, e) => s.StartsWith(e)).All(ok => ok),
               "the samples showed " + string.Join(" | ", shown));

        // The asset sample as an Android player runs it: the file is copied
        // out of StreamingAssets (inside the APK there) to
        // persistentDataPath, and read there.
        string persistent = Environment.GetEnvironmentVariable("TARVO_PERSISTENT_DATA");
        before = Console_().Length;
        Application.platform = RuntimePlatform.Android;
        RunSample(samples, new[] { "ReadAssetBlockSample", "Start" });
        Application.platform = RuntimePlatform.LinuxPlayer;
        shown = Console_().Skip(before).Select(e => e.Type + " " + e.Text).ToArray();
        Expect(shown.Length == 2 && shown[0].StartsWith(expected[0]) && shown[1].StartsWith(expected[1]) &&
               persistent != null && System.IO.File.Exists(System.IO.Path.Combine(persistent, "level-blocks.pack")),
               "the asset sample as an Android player showed " + string.Join(" | ", shown));
    }

    static void RunSample(Assembly samples, string[] run)
    {
        Type t = samples.GetType("Tarvo.Native.Samples." + run[0], true);
        object sample = Activator.CreateInstance(t);
        foreach (string step in run.Skip(1))
            t.GetMethod(step, BindingFlags.Instance | BindingFlags.NonPublic).Invoke(sample, null);
    }

    static void Unsupported(Assembly runtime, string name, bool editor)
    {
        try
        {
            Start(runtime, editor);
            if (editor)
                EditorReload();
            Application.Quit();
        }
        catch (Exception e)
        {
            faults.Add("start or quit threw " + e);
        }
        Debug.Entry[] shown = Console_();
        Expect(shown.Length == 1 && shown[0].Type == LogType.Warning && shown[0].Text.Contains(name),
               "start showed " + string.Join(" | ", shown.Select(e => e.Type + " " + e.Text)) +
               " instead of one warning that names " + name);
        for (int i = 0; i < 2; i++)
        {
            try
            {
                Call(runtime, "TarvoFiles", "ReadFile", "x", Enum.ToObject(runtime.GetType("Tarvo.Native.ReadFlags"), 0));
                faults.Add("ReadFile did not throw");
            }
            catch (PlatformNotSupportedException e)
            {
                Expect(e.Message.Contains(name) && e.Message.Contains("Windows x86_64") && e.Message.Contains("Linux x86_64"),
                       "the message \"" + e.Message + "\" does not name " + name + " and the platforms that ship");
            }
            catch (Exception e)
            {
                faults.Add("ReadFile threw " + e.GetType().Name + " instead of PlatformNotSupportedException: " + e.Message);
            }
        }
        Expect(Console_().Length == shown.Length, "calls logged to the console");
    }
}
