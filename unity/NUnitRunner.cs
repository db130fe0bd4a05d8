using System;
using System.Runtime.InteropServices;

// NUnit's console runner, ended as soon as it returns. By then the results
// are written and the tests' application domain is unloaded, its finalisers
// run. Mono's own exit would then wait for the thread of the TCP listener
// that NUnit's runner opens at start, and that thread sometimes stays in
// accept() for good: the run hung after its verdict, about once in a few
// hundred runs, with a one-test assembly as well.
static class NUnitRunner
{
    [DllImport("libc", EntryPoint = "_exit")]
    static extern void ExitNow(int status);

    static int Main(string[] args)
    {
        int result = NUnit.ConsoleRunner.Runner.Main(args);
        Console.Out.Flush();
        Console.Error.Flush();
        ExitNow(result);
        return result;
    }
}
