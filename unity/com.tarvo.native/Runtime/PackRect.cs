using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// A rectangle (<c>rect</c>). Named PackRect so that it never clashes
    /// with UnityEngine.Rect in a file that uses both namespaces.
    /// </summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PackRect : IEquatable<PackRect>
    {
        public int x;
        public int y;
        public int w;
        public int h;

        public PackRect(int x, int y, int w, int h)
        {
            this.x = x;
            this.y = y;
            this.w = w;
            this.h = h;
        }

        public bool Equals(PackRect other)
        {
            return x == other.x && y == other.y && w == other.w && h == other.h;
        }

        public override bool Equals(object obj)
        {
            return obj is PackRect && Equals((PackRect)obj);
        }

        public override int GetHashCode()
        {
            return ((x * 31 + y) * 31 + w) * 31 + h;
        }

        public override string ToString()
        {
            return "(" + x + ", " + y + ", " + w + ", " + h + ")";
        }
    }
}
