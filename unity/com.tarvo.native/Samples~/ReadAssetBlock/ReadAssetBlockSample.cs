using System.IO;
using System.Text;
using Tarvo.Native;
using UnityEngine;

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
        string root = FolderOf(LevelBlocks.Asset, PackGuid);
        if (root == null)
        {
            Debug.LogWarning("Copy " + LevelBlocks.Asset + " into StreamingAssets to read it in a player.");
            return;
        }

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

    // In the editor, the folder the sample was imported to. In a player,
    // StreamingAssets, where the game puts the file. On Android that folder
    // lies inside the APK, whose entries are not files the library can open:
    // copy the file to Application.persistentDataPath first (with
    // UnityWebRequest) and read it there.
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
