namespace Tarvo.Native
{
    /// <summary>Levels of the library's log records; a record of any other value carries no tag.</summary>
    public enum TarvoLogLevel
    {
        Info = 0,
        Warn = 1,
        Error = 2,
    }
}
