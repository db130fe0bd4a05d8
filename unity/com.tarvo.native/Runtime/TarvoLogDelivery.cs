namespace Tarvo.Native
{
    /// <summary>Where <see cref="TarvoLog.Record"/> handlers run (see <see cref="TarvoLog.Delivery"/>).</summary>
    public enum TarvoLogDelivery
    {
        /// <summary>
        /// Queued and handed over on the main thread once a frame, before the
        /// scripts' Update, so handlers may use Unity's API. The queue holds
        /// 4096 records; more between two frames are dropped and their count
        /// reported in the console.
        /// </summary>
        MainThread = 0,

        /// <summary>On the thread that logged, during the call that logged: cheaper, and nothing is dropped, but the handler must be thread-safe.</summary>
        Direct = 1,
    }
}
