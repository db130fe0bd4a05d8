using System.IO;
using Tarvo.Native;
using UnityEngine;

// Reads block 0 of StreamingAssets/pack.bin: stored compressed, then
// scrambled with the sparse XOR of the descriptor's word.
public class ReadAssetBlockSample : MonoBehaviour
{
    public int offset = 0;
    public int length = 0;
    public byte key = 0x5A;

    void Start()
    {
        string root = Application.streamingAssetsPath;
        if (!File.Exists(Path.Combine(root, "pack.bin")))
        {
            Debug.Log("Put a pack.bin into StreamingAssets and set the block's offset and length.");
            return;
        }
        var block = new BlockDesc(offset, length, ReadFlags.Unzip | ReadFlags.Xor, BlockDesc.XorWord(key, 0, 1));

        // No copy: the bytes stay in the library's heap until Dispose.
        using (NativeBytes bytes = TarvoFiles.ReadAssetBlockNative(root, "pack.bin", block))
            Debug.Log("block of " + bytes.Length + " bytes, first byte " + (bytes.Length > 0 ? bytes.Span[0] : 0));

        // Or without exceptions, for data that may be missing.
        byte[] copy;
        TarvoResult result;
        if (!TarvoFiles.TryReadAssetBlock(root, "pack.bin", block, out copy, out result))
            Debug.LogWarning(TarvoException.Describe(result));
    }
}
