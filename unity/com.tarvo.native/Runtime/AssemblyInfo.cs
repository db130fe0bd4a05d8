using System.Runtime.CompilerServices;

// The tests check the raw layer itself: declarations, records, by-value calls.
[assembly: InternalsVisibleTo("Tarvo.Native.Tests")]
