#if UNITY_5_3_OR_NEWER
using UnityEngine;

namespace Tarvo.Native
{
    public static partial class TarvoNative
    {
        static partial void WarnOnceIfUnsupportedInUnity()
        {
#if DEVELOPMENT_BUILD || UNITY_EDITOR
            Debug.LogWarning(TarvoPlatform.Unsupported);
#endif
        }

#if DEVELOPMENT_BUILD || UNITY_EDITOR
        // After TarvoLog has registered (SubsystemRegistration comes first).
        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.AfterAssembliesLoaded)]
        static void SelfTestAtStart()
        {
            if (!TarvoPlatform.IsSupported)
                return;
            string[] problems = SelfTest();
            if (problems.Length > 0)
                Debug.LogError("tarvoDll's self-test found " + problems.Length + " problem(s):\n" +
                               string.Join("\n", problems));
        }
#endif
    }
}
#endif
