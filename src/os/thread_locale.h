// The switch of one thread to the user's default locale, over a C runtime
// that can keep a locale per thread (Windows: _configthreadlocale). Written
// over the runtime's two calls, so that its decisions run, and are tested,
// on systems whose runtime has no such thing.
#pragma once

#include <string>

namespace tarvo {
namespace os {

// What a switch must undo.
struct thread_locale_saved {
    int previous_mode = -1;  // the thread's mode before; -1: nothing to undo
    bool switched = false;   // the user's locale was installed
    std::string name;        // the thread's own locale, when it had one
};

// Runtime: int configure(int mode) as _configthreadlocale (0 asks, -1 is a
// failure, otherwise the mode before), const char* set(const char* name) as
// setlocale(LC_ALL, name), and the modes per_thread and shared.
//
// A thread that shared the process's locale goes back to sharing it; only a
// locale of its own has to be made again. Never throws: a failure leaves
// the thread's locale as it was, or puts it back.
template <class Runtime>
void enter_user_locale(Runtime& runtime, thread_locale_saved& saved) noexcept {
    const int mode = runtime.configure(0);
    if (mode == -1 || runtime.configure(Runtime::per_thread) == -1) return;
    saved.previous_mode = mode;
    try {
        if (mode == Runtime::per_thread) {
            const char* current = runtime.set(nullptr);
            saved.name = current != nullptr ? current : "C";
        }
        saved.switched = runtime.set("") != nullptr;
    } catch (...) {
        // No memory for the name: the user's locale was not installed.
        saved.switched = false;
    }
}

template <class Runtime>
void leave_user_locale(Runtime& runtime, thread_locale_saved& saved) noexcept {
    if (saved.previous_mode == -1) return;
    if (saved.previous_mode != Runtime::per_thread) {
        runtime.configure(Runtime::shared);
        return;
    }
    // Making the saved locale again allocates; a failed setlocale changes
    // nothing, so the refusal of one allocation is outlasted by trying again.
    for (int attempt = 0; saved.switched && attempt < 3; ++attempt) {
        if (runtime.set(saved.name.c_str()) != nullptr) return;
    }
}

}  // namespace os
}  // namespace tarvo
