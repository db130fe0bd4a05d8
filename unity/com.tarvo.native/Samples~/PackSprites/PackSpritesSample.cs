using System;
using System.IO;
using UnityEngine;

namespace Tarvo.Native.Samples
{
    // Places the sprites listed in sprite-sizes.json, which lies beside this
    // script, on as many atlas pages as they need. The packer keeps the items
    // it placed (packed = 1) and skips them in later calls, so each new page
    // is one Clear and one Pack over the same array.
    public class PackSpritesSample : MonoBehaviour
    {
        // The GUID of sprite-sizes.json.meta, which finds the file wherever the
        // sample was imported.
        const string SizesGuid = "ed1984fa50c14fd688a280d0f7416f57";
        const string SizesFile = "sprite-sizes.json";

        [Serializable]
        public class SpriteSize
        {
            public string name;
            public int width;
            public int height;
        }

        [Serializable]
        public class Sizes
        {
            public int pageWidth;
            public int pageHeight;
            public int spacing;
            public SpriteSize[] sprites;
        }

        void Start()
        {
            // A build for a platform without the library runs on without it.
            if (!TarvoNative.IsSupported)
            {
                Debug.LogWarning("tarvoDll does not run here; it ships for " + TarvoNative.ShippedPlatforms + ".");
                return;
            }
            string path = PathOf(SizesFile, SizesGuid);
            if (path == null)
            {
                Debug.LogWarning("Copy " + SizesFile + " into StreamingAssets to read it in a player.");
                return;
            }
            Sizes sizes = JsonUtility.FromJson<Sizes>(File.ReadAllText(path));

            var items = new PackItem[sizes.sprites.Length];
            for (int i = 0; i < items.Length; i++)
                items[i] = new PackItem(sizes.sprites[i].width, sizes.sprites[i].height, tag: i);

            var pageOf = new int[items.Length];
            for (int i = 0; i < pageOf.Length; i++)
                pageOf[i] = -1;

            using (var packer = new RectPacker(sizes.pageWidth, sizes.pageHeight, sizes.spacing))
            {
                // Tight is the default; Grid would lay out every item afresh and
                // stop at the first one that does not fit.
                packer.Method = PackMethod.Tight;
                for (int page = 0; ; page++)
                {
                    packer.Clear();
                    bool done = packer.Pack(items);
                    int width, height;
                    packer.GetPackSize(out width, out height);
                    if (packer.Count == 0)
                    {
                        if (!done)
                            Debug.LogWarning("Some sprites are larger than a page; they stay unplaced.");
                        break;
                    }
                    Debug.Log("page " + page + ": " + packer.Count + " sprites, used up to " + width + " x " + height);
                    for (int i = 0; i < items.Length; i++)
                    {
                        if (items[i].IsPacked && pageOf[i] < 0)
                        {
                            pageOf[i] = page;
                            Debug.Log("  " + sizes.sprites[i].name + " at (" + items[i].x + ", " + items[i].y + ")");
                        }
                    }
                    if (done)
                        break;
                }
            }
        }

        // In the editor, the file in the folder the sample was imported to. In a
        // player, StreamingAssets (on Android, inside the APK: read it with
        // UnityWebRequest, as ReadAssetBlockSample does).
        static string PathOf(string file, string guid)
        {
#if UNITY_EDITOR
            string asset = UnityEditor.AssetDatabase.GUIDToAssetPath(guid);
            if (!string.IsNullOrEmpty(asset))
                return Path.GetFullPath(asset);
#endif
            string streaming = Path.Combine(Application.streamingAssetsPath, file);
            return File.Exists(streaming) ? streaming : null;
        }
    }
}
