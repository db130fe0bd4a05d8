// Stand-ins for the parts of UnityEngine and Unity.Collections that the
// package uses, so that mcs compiles it with the defines of each Unity
// target and the check can run what a player runs at start. Only the
// shapes matter; the containers work over unmanaged memory like Unity's.
using System;
using System.Collections.Generic;

namespace UnityEngine
{
    public enum LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 }

    public enum LogOption { None = 0, NoStacktrace = 1 }

    public class Object
    {
    }

    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    public class MonoBehaviour : Behaviour
    {
        // The check runs a coroutine to its end at once.
        public Coroutine StartCoroutine(System.Collections.IEnumerator routine)
        {
            while (routine.MoveNext())
            {
            }
            return new Coroutine();
        }
    }

    public class YieldInstruction
    {
    }

    public sealed class Coroutine : YieldInstruction
    {
    }

    public class AsyncOperation : YieldInstruction
    {
    }

    public static class Debug
    {
        public struct Entry
        {
            public LogType Type;
            public LogOption Option;
            public string Text;
        }

        // What reached the console, for the check.
        public static readonly List<Entry> Console = new List<Entry>();

        static void Add(LogType type, LogOption option, object text)
        {
            lock (Console)
                Console.Add(new Entry { Type = type, Option = option, Text = Convert.ToString(text) });
        }

        public static void Log(object message) { Add(LogType.Log, LogOption.None, message); }
        public static void LogWarning(object message) { Add(LogType.Warning, LogOption.None, message); }
        public static void LogError(object message) { Add(LogType.Error, LogOption.None, message); }
        public static void LogException(Exception exception) { Add(LogType.Exception, LogOption.None, exception); }

        public static void LogFormat(LogType logType, LogOption logOptions, Object context, string format,
                                     params object[] args)
        {
            Add(logType, logOptions, string.Format(format, args));
        }
    }

    public enum RuntimePlatform
    {
        OSXEditor = 0, OSXPlayer = 1, WindowsPlayer = 2, WindowsEditor = 7, IPhonePlayer = 8, Android = 11,
        LinuxPlayer = 13, LinuxEditor = 16, WebGLPlayer = 17
    }

    public static class Application
    {
        public static event Action quitting;

        // The check puts the samples' data where a player would find it.
        public static string streamingAssetsPath
        {
            get { return Environment.GetEnvironmentVariable("TARVO_STREAMING_ASSETS") ?? "StreamingAssets"; }
        }
        public static string persistentDataPath
        {
            get { return Environment.GetEnvironmentVariable("TARVO_PERSISTENT_DATA") ?? "Persistent"; }
        }

        // The check plays other players with the same build.
        public static RuntimePlatform platform { get; set; } = RuntimePlatform.LinuxPlayer;
        public static bool isEditor { get; set; }

        // The check's stand-in for a player quitting.
        public static void Quit()
        {
            Action q = quitting;
            if (q != null)
                q();
        }
    }

    // Enough of Unity's reader for the samples' data: objects into public
    // fields, arrays, strings without escapes, integers.
    public static class JsonUtility
    {
        public static T FromJson<T>(string json)
        {
            int at = 0;
            return (T)Read(json, ref at, typeof(T));
        }

        static object Read(string json, ref int at, Type type)
        {
            while (char.IsWhiteSpace(json[at]))
                at++;
            char c = json[at];
            if (c == '{' || c == '[')
            {
                object o = c == '{' ? Activator.CreateInstance(type) : null;
                var items = new List<object>();
                for (at++; json[at] != (c == '{' ? '}' : ']'); )
                {
                    if (json[at] == ',' || char.IsWhiteSpace(json[at]))
                    {
                        at++;
                    }
                    else if (o != null)
                    {
                        var field = type.GetField((string)Read(json, ref at, typeof(string)));
                        at = json.IndexOf(':', at) + 1;
                        field.SetValue(o, Read(json, ref at, field.FieldType));
                    }
                    else
                    {
                        items.Add(Read(json, ref at, type.GetElementType()));
                    }
                }
                at++;
                if (o != null)
                    return o;
                Array a = Array.CreateInstance(type.GetElementType(), items.Count);
                for (int i = 0; i < items.Count; i++)
                    a.SetValue(items[i], i);
                return a;
            }
            int start = at;
            if (c == '"')
            {
                at = json.IndexOf('"', at + 1) + 1;
                return json.Substring(start + 1, at - start - 2);
            }
            while (json[at] == '-' || char.IsDigit(json[at]))
                at++;
            return Convert.ChangeType(long.Parse(json.Substring(start, at - start)), type);
        }
    }

    public enum RuntimeInitializeLoadType
    {
        AfterSceneLoad = 0,
        BeforeSceneLoad = 1,
        AfterAssembliesLoaded = 2,
        BeforeSplashScreen = 3,
        SubsystemRegistration = 4,
    }

    [AttributeUsage(AttributeTargets.Method)]
    public class RuntimeInitializeOnLoadMethodAttribute : Attribute
    {
        public RuntimeInitializeOnLoadMethodAttribute() { loadType = RuntimeInitializeLoadType.AfterSceneLoad; }
        public RuntimeInitializeOnLoadMethodAttribute(RuntimeInitializeLoadType loadType) { this.loadType = loadType; }
        public RuntimeInitializeLoadType loadType { get; private set; }
    }
}

namespace UnityEngine.TestTools
{
    public static partial class LogAssert
    {
        public static bool ignoreFailingMessages;
    }
}

namespace Unity.Collections
{
    public enum Allocator { Invalid = 0, None = 1, Temp = 2, TempJob = 3, Persistent = 4 }

    public unsafe struct NativeArray<T> : IDisposable where T : struct
    {
        internal void* buffer;
        internal int length;
        internal bool owned;

        public NativeArray(T[] array, Allocator allocator)
        {
            length = array.Length;
            int size = System.Runtime.InteropServices.Marshal.SizeOf(typeof(T));
            buffer = (void*)System.Runtime.InteropServices.Marshal.AllocHGlobal(Math.Max(1, length * size));
            owned = true;
            var h = System.Runtime.InteropServices.GCHandle.Alloc(array, System.Runtime.InteropServices.GCHandleType.Pinned);
            try
            {
                Buffer.MemoryCopy((void*)h.AddrOfPinnedObject(), buffer, length * size, length * size);
            }
            finally
            {
                h.Free();
            }
        }

        public bool IsCreated { get { return buffer != null; } }
        public int Length { get { return length; } }

        public T[] ToArray()
        {
            var r = new T[length];
            int size = System.Runtime.InteropServices.Marshal.SizeOf(typeof(T));
            var h = System.Runtime.InteropServices.GCHandle.Alloc(r, System.Runtime.InteropServices.GCHandleType.Pinned);
            try
            {
                Buffer.MemoryCopy(buffer, (void*)h.AddrOfPinnedObject(), length * size, length * size);
            }
            finally
            {
                h.Free();
            }
            return r;
        }

        public void Dispose()
        {
            if (owned && buffer != null)
                System.Runtime.InteropServices.Marshal.FreeHGlobal((IntPtr)buffer);
            buffer = null;
        }
    }

    public unsafe struct NativeSlice<T> where T : struct
    {
        internal void* buffer;
        internal int length;
        internal int stride;

        public NativeSlice(NativeArray<T> array, int start, int length)
        {
            int size = System.Runtime.InteropServices.Marshal.SizeOf(typeof(T));
            buffer = (byte*)array.buffer + start * size;
            this.length = length;
            stride = size;
        }

        public int Length { get { return length; } }
        public int Stride { get { return stride; } }
    }
}

namespace Unity.Collections.LowLevel.Unsafe
{
    public struct AtomicSafetyHandle
    {
        internal int id;
        static int next;
        public static readonly HashSet<int> Live = new HashSet<int>();

        public static AtomicSafetyHandle Create()
        {
            var h = new AtomicSafetyHandle { id = ++next };
            Live.Add(h.id);
            return h;
        }

        // The handles that a scheduled job reads through, as the job system
        // marks them.
        public static readonly HashSet<int> InJobs = new HashSet<int>();

        public static void CheckDeallocateAndThrow(AtomicSafetyHandle handle)
        {
            if (InJobs.Contains(handle.id))
                throw new InvalidOperationException("The NativeArray is read by a scheduled job and cannot be deallocated");
        }

        public static void Release(AtomicSafetyHandle handle)
        {
            if (!Live.Remove(handle.id))
                throw new InvalidOperationException("safety handle released twice");
        }
    }

    public static unsafe class NativeArrayUnsafeUtility
    {
        public static NativeArray<T> ConvertExistingDataToNativeArray<T>(void* dataPointer, int length,
                                                                         Allocator allocator) where T : struct
        {
            return new NativeArray<T> { buffer = dataPointer, length = length, owned = false };
        }

        public static void SetAtomicSafetyHandle<T>(ref NativeArray<T> array, AtomicSafetyHandle safety)
            where T : struct
        {
        }

        public static void* GetUnsafePtr<T>(this NativeArray<T> nativeArray) where T : struct
        {
            return nativeArray.buffer;
        }

        public static void* GetUnsafeReadOnlyPtr<T>(this NativeArray<T> nativeArray) where T : struct
        {
            return nativeArray.buffer;
        }
    }

    public static unsafe class NativeSliceUnsafeUtility
    {
        public static void* GetUnsafePtr<T>(this NativeSlice<T> nativeSlice) where T : struct
        {
            return nativeSlice.buffer;
        }

        public static void* GetUnsafeReadOnlyPtr<T>(this NativeSlice<T> nativeSlice) where T : struct
        {
            return nativeSlice.buffer;
        }
    }
}

namespace AOT
{
    [AttributeUsage(AttributeTargets.Method)]
    public class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type)
        {
        }
    }
}

namespace UnityEngine.Networking
{
    // Enough of Unity's request for a file of StreamingAssets; the check
    // reads it from disk.
    public class DownloadHandler
    {
        public byte[] data { get; internal set; }
    }

    public class UnityWebRequestAsyncOperation : AsyncOperation
    {
    }

    public class UnityWebRequest : IDisposable
    {
        public enum Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError }

        readonly string url;

        UnityWebRequest(string url)
        {
            this.url = url;
            downloadHandler = new DownloadHandler();
        }

        public static UnityWebRequest Get(string uri) { return new UnityWebRequest(uri); }

        public Result result { get; private set; }
        public string error { get; private set; }
        public DownloadHandler downloadHandler { get; private set; }

        public UnityWebRequestAsyncOperation SendWebRequest()
        {
            try
            {
                downloadHandler.data = System.IO.File.ReadAllBytes(url);
                result = Result.Success;
            }
            catch (Exception e)
            {
                error = e.Message;
                result = Result.ConnectionError;
            }
            return new UnityWebRequestAsyncOperation();
        }

        public void Dispose()
        {
        }
    }
}
