using Tarvo.Native;
using UnityEngine;

// Places sprite rectangles in a 1024 x 1024 atlas page, 2 texels apart.
public class PackSpritesSample : MonoBehaviour
{
    public Vector2Int[] spriteSizes = { new Vector2Int(128, 64), new Vector2Int(32, 32), new Vector2Int(200, 100) };

    void Start()
    {
        var items = new PackItem[spriteSizes.Length];
        for (int i = 0; i < items.Length; i++)
            items[i] = new PackItem(spriteSizes[i].x, spriteSizes[i].y, tag: i);

        using (var packer = new RectPacker(1024, 1024, spacing: 2))
        {
            packer.Method = PackMethod.Tight;
            if (!packer.Pack(items))
                Debug.LogWarning("Some sprites do not fit on this page; pack them on the next one.");
            foreach (PackItem item in items)
            {
                if (item.IsPacked)
                    Debug.Log("sprite " + item.tag + " at (" + item.x + ", " + item.y + ")");
            }
            int width, height;
            packer.GetPackSize(out width, out height);
            Debug.Log("page used up to " + width + " x " + height);
        }
    }
}
