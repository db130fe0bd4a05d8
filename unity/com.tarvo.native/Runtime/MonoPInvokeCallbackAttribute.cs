#if !UNITY_5_3_OR_NEWER
using System;

namespace AOT
{
    // Unity's marker for methods that native code calls back, which IL2CPP
    // looks up by name. Outside Unity it only keeps the source alike; internal
    // so that it never meets another package's copy of the same name.
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type)
        {
        }
    }
}
#endif
