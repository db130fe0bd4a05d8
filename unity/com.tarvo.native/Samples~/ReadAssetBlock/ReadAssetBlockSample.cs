using System.Collections;
using System.IO;
using System.Text;
using UnityEngine;
using UnityEngine.Networking;

namespace Tarvo.Native.Samples
{
    // Reads the two blocks of level-blocks.pack, which lies beside this script.
    // `tarvo pack --zip --xor 7:3:0xA5` wrote it: each file is stored as a
    // compressed payload, then scrambled with the sparse XOR, and the library
    // undoes both in one call. LevelBlocks.cs holds the blocks' descriptors as
    // `tarvo pack --csharp` writes them, and level-blocks.json the same as an
    // index.
    public class ReadAssetBlockSample : MonoBehaviour
    {
        // The GUID of level-blocks.pack.meta, which finds the file wherever the
        // sample was imported.
        const string PackGuid = "b83f7ad52bc94f5692ec6ad997e3f4a3";

        void Start()
        {
            // A build for a platform without the library runs on without it.
            if (!TarvoNative.IsSupported)
            {
                Debug.LogWarning("tarvoDll does not run here; it ships for " + TarvoNative.ShippedPlatforms + ".");
                return;
            }
            if (Application.platform == RuntimePlatform.Android && !Application.isEditor)
            {
                StartCoroutine(CopyOutOfTheApkThenRead());
                return;
            }
            string root = FolderOf(LevelBlocks.Asset, PackGuid);
            if (root == null)
            {
                Debug.LogWarning("Copy " + LevelBlocks.Asset + " into StreamingAssets to read it in a player.");
                return;
            }
            Read(root);
        }

        static void Read(string root)
        {
            // No copy: the bytes stay in the library's heap until the using ends.
            using (NativeBytes greeting = TarvoFiles.ReadAssetBlockNative(root, LevelBlocks.Asset, LevelBlocks.greeting_txt))
                Debug.Log(Encoding.UTF8.GetString(greeting.Span));

            // Or without exceptions, for data that may be missing.
            byte[] level;
            TarvoResult result;
            if (TarvoFiles.TryReadAssetBlock(root, LevelBlocks.Asset, LevelBlocks.level_json, out level, out result))
                Debug.Log("level.json, " + level.Length + " bytes:\n" + Encoding.UTF8.GetString(level));
            else
                Debug.LogWarning("level.json: " + TarvoException.Describe(result));
        }

        // On Android, StreamingAssets lie inside the APK, whose entries are not
        // files that the library can open. The game copies the file out to
        // persistentDataPath (UnityWebRequest reads inside the APK) and reads
        // the copy. Made at every start here; a large file would be copied
        // once per version of the game.
        IEnumerator CopyOutOfTheApkThenRead()
        {
            string copy = Path.Combine(Application.persistentDataPath, LevelBlocks.Asset);
            using (UnityWebRequest request = UnityWebRequest.Get(Application.streamingAssetsPath + "/" + LevelBlocks.Asset))
            {
                yield return request.SendWebRequest();
                if (request.result != UnityWebRequest.Result.Success)
                {
                    Debug.LogWarning("Copy " + LevelBlocks.Asset + " into StreamingAssets to read it (" + request.error + ").");
                    yield break;
                }
                File.WriteAllBytes(copy, request.downloadHandler.data);
            }
            Read(Application.persistentDataPath);
        }

        // In the editor, the folder the sample was imported to. In a player,
        // StreamingAssets, where the game puts the file.
        static string FolderOf(string file, string guid)
        {
#if UNITY_EDITOR
            string asset = UnityEditor.AssetDatabase.GUIDToAssetPath(guid);
            if (!string.IsNullOrEmpty(asset))
                return Path.GetDirectoryName(Path.GetFullPath(asset));
#endif
            string streaming = Application.streamingAssetsPath;
            return File.Exists(Path.Combine(streaming, file)) ? streaming : null;
        }
    }
}
