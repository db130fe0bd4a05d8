using Tarvo.Native;
using UnityEngine;

// Masks the sensitive words of chat lines. A word matches when its
// characters appear in the line in order, with anything between them.
public class CensorChatSample : MonoBehaviour
{
    SensitiveFilter filter;

    void Awake()
    {
        // A real game loads its list with SensitiveFilter.FromFile or FromAsset
        // ("word;word;...", UTF-8, optionally compressed with unzip: true).
        filter = SensitiveFilter.FromWords("坏蛋", "badword");
    }

    public string OnChatLine(string line)
    {
        // Contains and Censor may run on several threads at once.
        return filter.Contains(line) ? filter.Censor(line) : line;
    }

    void Start()
    {
        Debug.Log(OnChatLine("你是坏的蛋吗"));   // 你是*的*吗
    }

    void OnDestroy()
    {
        filter.Dispose();
    }
}
