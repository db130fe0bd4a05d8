namespace Tarvo.Native
{
    /// <summary>Placement methods of <see cref="RectPacker"/>.</summary>
    public enum PackMethod
    {
        /// <summary>Maximal free rectangles; returned blocks are not merged (the default).</summary>
        Tight = 0,
        /// <summary>Guillotine cuts; returned blocks merge with free neighbours.</summary>
        Vertical = 1,
        /// <summary>Guillotine cuts; returned blocks merge with free neighbours.</summary>
        Horizontal = 2,
        /// <summary>
        /// A unit-grid scan. Each Pack lays its own items afresh, keeps no
        /// state, places items even when packed is 1, and stops at the first
        /// item that fits nowhere: that item and every later one stay
        /// unplaced. Count and GetPackSize stay 0 under it. For a multi-page
        /// atlas, start the next page at the first unplaced item.
        /// </summary>
        Grid = 3,
    }
}
