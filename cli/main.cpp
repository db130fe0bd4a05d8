#include "interrupt_cleanup.h"
#include "tool.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>

namespace {

// The console shows what the tool prints as UTF-8, as its code page is
// (see tarvo.manifest); the console's own setting comes back at exit.
UINT console_output_page = 0;

void restore_console() { SetConsoleOutputCP(console_output_page); }

void print_utf8() {
    console_output_page = GetConsoleOutputCP();
    if (console_output_page != 0 && console_output_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restore_console);
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    print_utf8();
#endif
    tarvo::cli::install_interrupt_cleanup();
    return tarvo::cli::run(argc, argv, {stdin, stdout, stderr});
}
