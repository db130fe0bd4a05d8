namespace Tarvo.Native
{
    /// <summary>What may stand between the characters of a word for <see cref="SensitiveFilter"/> to find it.</summary>
    public enum SensitiveMatchMode
    {
        /// <summary>Nothing: the word's characters are adjacent, a plain substring ("bad" in "so bad").</summary>
        Contiguous = 0,
        /// <summary>Only characters given to <see cref="SensitiveFilter.Exclude"/> ("b-a-d" once '-' is excluded).</summary>
        ExcludedGap = 1,
        /// <summary>Anything: the word's characters in order ("b, a ... d"); the mode of a newly loaded filter.</summary>
        AnyGap = 2,
    }
}
