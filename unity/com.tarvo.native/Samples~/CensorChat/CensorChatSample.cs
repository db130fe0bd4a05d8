using System.IO;
using UnityEngine;

namespace Tarvo.Native.Samples
{
    // Masks the sensitive words of chat lines with the word list
    // chat-words.txt, which lies beside this script ("word;word;...", UTF-8).
    // A word matches when its characters appear in the line in order, with
    // anything between them (SensitiveMatchMode.AnyGap, the default).
    public class CensorChatSample : MonoBehaviour
    {
        // The GUID of chat-words.txt.meta, which finds the file wherever the
        // sample was imported.
        const string WordsGuid = "ef89524b2bd2400580950e61ec9fc516";
        const string WordsFile = "chat-words.txt";

        SensitiveFilter filter;

        void Awake()
        {
            // A build for a platform without the library runs on without it.
            if (!TarvoNative.IsSupported)
            {
                Debug.LogWarning("tarvoDll does not run here; chat lines stay as they are.");
                return;
            }
            string path = PathOf(WordsFile, WordsGuid);
            if (path == null)
            {
                Debug.LogWarning("Copy " + WordsFile + " into StreamingAssets to load it in a player.");
                return;
            }
            filter = SensitiveFilter.FromFile(path);
        }

        public string OnChatLine(string line)
        {
            // Contains and Censor may run on several threads at once, and
            // allocate nothing but the censored string.
            return filter != null && filter.Contains(line) ? filter.Censor(line) : line;
        }

        void Start()
        {
            Debug.Log(OnChatLine("你是坏的蛋吗"));            // 你是*的*吗
            Debug.Log(OnChatLine("no spoilers, please"));   // no *******s, please
            Debug.Log(OnChatLine("all clean here"));        // unchanged, the same string
        }

        void OnDestroy()
        {
            if (filter != null)
                filter.Dispose();
        }

        // In the editor, the file in the folder the sample was imported to. In a
        // player, StreamingAssets; on Android the file is inside the APK and is
        // copied out first, as ReadAssetBlockSample does (or read into memory
        // for SensitiveFilter.FromBytes).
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
