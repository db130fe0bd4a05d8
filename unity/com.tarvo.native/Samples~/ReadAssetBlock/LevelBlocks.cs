// Block descriptors of level-blocks.pack, written by tarvo pack.
using Tarvo.Native;

namespace Tarvo.Native.Samples
{
    public static class LevelBlocks
    {
        public const string Asset = "level-blocks.pack";
        // greeting.txt
        public static readonly BlockDesc greeting_txt = new BlockDesc(0, 195, ReadFlags.Unzip | ReadFlags.Xor, BlockDesc.XorWordOf(start: 7, step: 3, key: 0xA5));
        // level.json
        public static readonly BlockDesc level_json = new BlockDesc(195, 285, ReadFlags.Unzip | ReadFlags.Xor, BlockDesc.XorWordOf(start: 7, step: 3, key: 0xA5));
    }
}
