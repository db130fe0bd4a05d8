#include "interrupt_cleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>

#include "os/os.h"
#else
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#endif

namespace tarvo::cli {

// A list that only grows while the process lasts: the signal handler walks
// it without locks, so a node is never freed under it; a committed or
// removed temporary only clears its flag. Newest first, so that a folder
// comes after the files made in it.
struct cleanup_entry {
    std::atomic<bool> live{true};
    bool directory = false;  // made for an output: removed when empty
    cleanup_entry* next = nullptr;
#if defined(_WIN32)
    wchar_t* path = nullptr;  // the handler cannot convert names
#else
    char* path = nullptr;
#endif
};

namespace {

std::atomic<cleanup_entry*> entries{nullptr};

#if defined(_WIN32)
// The console handler runs on a thread of its own while the others go on:
// it waits for every section that must not be cut (an in-place write, a
// temporary being created and registered) before it removes anything.
std::atomic<int> held_sections{0};
#endif

void remove_live_entries() noexcept {
    for (cleanup_entry* n = entries.load(); n != nullptr; n = n->next) {
        if (!n->live.exchange(false)) continue;
#if defined(_WIN32)
        if (n->directory) {
            RemoveDirectoryW(n->path);
        } else {
            DeleteFileW(n->path);
        }
#else
        if (n->directory) {
            ::rmdir(n->path);
        } else {
            ::unlink(n->path);
        }
#endif
    }
}

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    while (held_sections.load() != 0) Sleep(10);
    remove_live_entries();
    ExitProcess(130);
}
#else
extern "C" void on_signal(int number) {
    remove_live_entries();
    _exit(128 + number);
}
#endif

}  // namespace

cleanup_entry* register_cleanup(const std::string& path, bool directory) {
#if defined(_WIN32)
    const std::wstring native = os::to_native(path);
    const size_t bytes = (native.size() + 1) * sizeof(wchar_t);
#else
    const std::string& native = path;
    const size_t bytes = native.size() + 1;
#endif
    void* memory = std::malloc(sizeof(cleanup_entry) + bytes);
    if (memory == nullptr) throw std::bad_alloc();
    auto* node = new (memory) cleanup_entry;
    node->directory = directory;
    node->path =
        reinterpret_cast<decltype(node->path)>(static_cast<char*>(memory) + sizeof(cleanup_entry));
    std::memcpy(node->path, native.c_str(), bytes);
    node->next = entries.load();
    while (!entries.compare_exchange_weak(node->next, node)) {
    }
    return node;
}

bool release_cleanup(cleanup_entry* entry) noexcept {
    return entry != nullptr && entry->live.exchange(false);
}

void install_interrupt_cleanup() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start (nohup, a shell's background job)
        // stays ignored, as the one who started us asked.
        struct sigaction before;
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
#endif
}

signals_blocked::signals_blocked() {
#if defined(_WIN32)
    held_sections.fetch_add(1);
#else
    static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal set");
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(saved_));
#endif
}

signals_blocked::~signals_blocked() {
#if defined(_WIN32)
    held_sections.fetch_sub(1);
#else
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
#endif
}

}  // namespace tarvo::cli
