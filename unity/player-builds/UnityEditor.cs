// Stand-ins for the parts of UnityEditor that the package and its samples
// use in editor builds.
using System;

namespace UnityEditor
{
    [AttributeUsage(AttributeTargets.Method)]
    public class InitializeOnLoadMethodAttribute : Attribute
    {
    }

    public static class AssemblyReloadEvents
    {
        public delegate void AssemblyReloadCallback();

        public static event AssemblyReloadCallback beforeAssemblyReload;

        // The check's stand-in for a domain reload.
        public static void Reload()
        {
            AssemblyReloadCallback r = beforeAssemblyReload;
            if (r != null)
                r();
        }
    }

    public static partial class EditorApplication
    {
        public static event Action quitting;

        public static void Quit()
        {
            Action q = quitting;
            if (q != null)
                q();
        }
    }

    public static class AssetDatabase
    {
        public static string GUIDToAssetPath(string guid) { return ""; }
    }
}
