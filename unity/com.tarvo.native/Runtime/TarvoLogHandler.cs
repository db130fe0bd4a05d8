namespace Tarvo.Native
{
    /// <summary>A handler of the library's log records (see <see cref="TarvoLog.Record"/>).</summary>
    /// <param name="record">Tag, message, newline, then "function at file line : n".</param>
    /// <param name="level">The record's level as the library gave it.</param>
    public delegate void TarvoLogHandler(string record, TarvoLogLevel level);
}
