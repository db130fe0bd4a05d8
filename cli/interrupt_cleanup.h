// What an interrupt leaves behind: the temporaries and folders that a run
// made and has not handed over yet are removed by the signal handler, and
// threads that must never take a signal block them.
#pragma once

#include <string>

namespace tarvo::cli {

// Removes every temporary file still open and exits 128 + the signal's
// number on SIGINT, SIGTERM and SIGHUP (130 on Ctrl-C or Ctrl-Break on
// Windows). Installed once by the executable; the in-process tests never
// see a signal.
void install_interrupt_cleanup();

// One file or folder that the cleanup removes unless it is handed over
// first. Registered entries live as long as the process: the handler walks
// them without locks.
struct cleanup_entry;
cleanup_entry* register_cleanup(const std::string& path, bool directory);
// Whether the entry was still to be removed; from now on it is not.
bool release_cleanup(cleanup_entry* entry) noexcept;

// Threads that never take the process's signals, so that the cleanup runs
// on the thread whose temporaries it removes. Blocks them while alive.
class signals_blocked {
public:
    signals_blocked();
    ~signals_blocked();
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
#if !defined(_WIN32)
    unsigned char saved_[256];
#endif
};

}  // namespace tarvo::cli
