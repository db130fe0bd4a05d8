using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Where a block lies in a file, an asset or host memory, and how it is
    /// stored (<c>block_desc</c>, 16 bytes). <c>tarvo pack --csharp</c>
    /// writes these for every block it packs.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct BlockDesc
    {
        public int offset;
        public int length;
        /// <summary><see cref="ReadFlags"/> bits.</summary>
        public uint flags;
        /// <summary>Bits 0-7 key, 8-15 start, 16-23 step of the sparse XOR; see <see cref="XorWordOf"/>.</summary>
        public uint xor_word;

        public BlockDesc(int offset, int length, ReadFlags flags = ReadFlags.None, uint xorWord = 0)
        {
            this.offset = offset;
            this.length = length;
            this.flags = (uint)flags;
            xor_word = xorWord;
        }

        /// <summary>The stored flags as <see cref="ReadFlags"/>.</summary>
        public ReadFlags Flags { get { return (ReadFlags)flags; } }

        /// <summary>
        /// The XOR word of the sparse XOR that <c>tarvo pack --xor START:STEP:KEY</c>
        /// applies, in the tool's order: the first scrambled position, the
        /// first step (each next step one larger) and the key byte.
        /// </summary>
        public static uint XorWordOf(byte start, byte step, byte key)
        {
            return key | ((uint)start << 8) | ((uint)step << 16);
        }

        /// <summary>Its arguments came in another order than the tool's; a call compiled against it would read garbage.</summary>
        [Obsolete("XorWord(key, start, step) is gone: use XorWordOf(start, step, key), the order of tarvo's --xor START:STEP:KEY", true)]
        public static uint XorWord(byte key, byte start, byte step)
        {
            return XorWordOf(start, step, key);
        }
    }
}
