// The locale that every file read and copy runs under: no thread of the host
// but the reading one may ever see it change, and that one only on Windows.
//
// The tests over the real C runtime see the reading thread switch only
// where the runtime keeps a locale per thread; POSIX runtimes and Wine's
// msvcrt have none, so there the Windows decisions (what to save, when to
// share the process's locale again, retrying a restore) run only in the
// tests over a model of that runtime, at the end of this file.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "os/thread_locale.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"
#include "tools/file_tools.h"

namespace {

using tarvo::user_locale_scope;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

std::string c_locale() {
    const char* name = std::setlocale(LC_ALL, nullptr);
    return name != nullptr ? name : "";
}

// The name the C runtime gives the user's default locale, or "" if it has
// none; the process's locale is left as it was.
std::string user_locale_name() {
    const std::string saved = c_locale();
    const char* user = std::setlocale(LC_ALL, "");
    const std::string name = user != nullptr ? user : "";
    std::setlocale(LC_ALL, saved.c_str());
    return name;
}

// Points the environment's LC_ALL at a locale for the test's duration.
// The Windows C runtime takes the user's locale from the system instead.
class scoped_lc_all {
public:
    explicit scoped_lc_all(const char* value) {
#if !defined(_WIN32)
        const char* old = std::getenv("LC_ALL");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("LC_ALL", value, 1);
#else
        (void)value;
#endif
    }
    ~scoped_lc_all() {
#if !defined(_WIN32)
        if (had_) {
            setenv("LC_ALL", old_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
#endif
    }

#if !defined(_WIN32)
private:
    bool had_ = false;
    std::string old_;
#endif
};

// A locale whose numbers differ from "C" if one is installed (a decimal
// comma), else a multibyte one; "" when there is neither.
std::string telling_locale() {
    const std::string saved = c_locale();
    std::string found;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                             "ru_RU.UTF-8", "German_Germany.1252", "C.UTF-8", "C.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
    return found;
}

// Whether the reading thread itself switches: only where the C runtime
// keeps a locale per thread (not msvcrt under Wine, not POSIX).
bool per_thread_locales() {
#if defined(_WIN32)
    const int mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (mode == -1) return false;
    _configthreadlocale(mode);
    return true;
#else
    return false;
#endif
}

TEST(UserLocaleScope, TheCallersLocaleIsWhatItWasAfterwards) {
    const std::string telling = telling_locale();
    if (telling.empty()) GTEST_SKIP() << "no locale but C installed";
    scoped_lc_all env(telling.c_str());
    const std::string user = user_locale_name();
    const std::string cpp_before = std::locale().name();
    // Before: the classic locale, and a mixed one set through the C runtime
    // alone, which the C++ global locale knows nothing of.
    for (const char* numeric : {"C", telling.c_str()}) {
        std::setlocale(LC_ALL, "C");
        if (std::setlocale(LC_NUMERIC, numeric) == nullptr) continue;
        const std::string before = c_locale();
        {
            user_locale_scope scope;
            {
                user_locale_scope nested;
                EXPECT_EQ(c_locale(), per_thread_locales() ? user : before);
            }
        }
        EXPECT_EQ(c_locale(), before);
        EXPECT_EQ(std::locale().name(), cpp_before);
    }
    std::setlocale(LC_ALL, "C");
}

// What a host thread that prints and parses numbers sees of the locale.
std::string seen_locale() {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    return c_locale() + " | " + std::localeconv()->decimal_point + " | " +
           std::to_string(MB_CUR_MAX) + " | " + printed + " | " +
           std::to_string(std::strtod("1.5", nullptr));
}

// With a telling locale in the environment, one thread formats numbers all
// the while two others read files, assets and blocks and copy files.
TEST(UserLocaleScope, OtherThreadsNeverSeeTheLocaleChangeDuringReadsAndCopies) {
    TARVO_SKIP_WITHOUT_THREADS();
    const std::string telling = telling_locale();
    if (telling.empty()) GTEST_SKIP() << "no locale but C installed";
    scoped_lc_all env(telling.c_str());
    std::setlocale(LC_ALL, "C");
    const std::string expected = seen_locale();
    temp_dir dir;
    std::filesystem::create_directory(dir.file("stream"));
    write_file(dir.file("stream/a.bin"), std::string(3000, 'a'));
    std::atomic<int> busy{2};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&, t] {
            const std::string stream = dir.file("stream");
            const std::string file = dir.file("stream/a.bin");
            const std::string persist = dir.file("persist" + std::to_string(t));
            for (int r = 0; r < 150; ++r) {
                mem_block out{};
                if (cpp_read_file(file.c_str(), 0, &out) == TARVO_OK) cpp_free_memory(out.data);
                out = mem_block{};
                if (cpp_read_asset(stream.c_str(), "a.bin", 0, &out) == TARVO_OK)
                    cpp_free_memory(out.data);
                const block_desc desc{10, 20, 0, 0};
                out = mem_block{};
                if (cpp_read_file_block(file.c_str(), desc, &out) == TARVO_OK)
                    cpp_free_memory(out.data);
                cpp_copy_stream_persistent(stream.c_str(), persist.c_str(), "a.bin");
            }
            --busy;
        });
    }
    int samples = 0, differing = 0;
    std::string first_difference;
    while (busy != 0) {
        const std::string now = seen_locale();
        ++samples;
        if (now != expected && differing++ == 0) first_difference = now;
    }
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(differing, 0) << "of " << samples << " samples, first: " << first_difference
                            << " instead of " << expected;
}

#if !defined(_WIN32)
TEST(UserLocaleScope, UnavailableUserLocaleLeavesLocaleAndReadsAlone) {
    scoped_lc_all env("xx_XX.NOT-INSTALLED");
    const std::string before = c_locale();
    temp_dir dir;
    write_file(dir.file("a.txt"), "still read");
    {
        user_locale_scope scope;
        EXPECT_EQ(c_locale(), before);
    }
    tarvo::scoped_mem_buf buf;
    ASSERT_EQ(tarvo::read_file(dir.file("a.txt").c_str(), buf.get()), TARVO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), buf.size()), "still read");
    EXPECT_EQ(c_locale(), before);
}
#endif

TEST(UserLocaleScope, ManyThreadsReadingAtOnceGetTheirBytesAndLeaveTheLocale) {
    TARVO_SKIP_WITHOUT_THREADS();
    scoped_lc_all env(telling_locale().c_str());
    const std::string before = c_locale();
    const std::string cpp_before = std::locale().name();
    temp_dir dir;
    constexpr int threads = 8;
    constexpr int rounds = 25;
    std::vector<std::string> paths, bytes;
    for (int t = 0; t < threads; ++t) {
        paths.push_back(dir.file("f" + std::to_string(t) + ".bin"));
        bytes.push_back(std::string(700 + 100 * t, static_cast<char>('a' + t)) + std::to_string(t));
        write_file(paths.back(), bytes.back());
    }
    std::vector<int> good(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                mem_block whole{};
                if (cpp_read_file(paths[t].c_str(), 0, &whole) == TARVO_OK &&
                    std::string(reinterpret_cast<char*>(whole.data), whole.length) == bytes[t]) {
                    ++good[t];
                }
                cpp_free_memory(whole.data);
                tarvo::scoped_mem_buf tail;
                const int64_t size = static_cast<int64_t>(bytes[t].size());
                if (tarvo::read_file_block(paths[t].c_str(), size - 3, 3, tail.get()) == TARVO_OK &&
                    std::string(reinterpret_cast<const char*>(tail.data()), tail.size()) ==
                        bytes[t].substr(bytes[t].size() - 3)) {
                    ++good[t];
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(good[t], 2 * rounds) << "thread " << t;
    EXPECT_EQ(c_locale(), before);
    EXPECT_EQ(std::locale().name(), cpp_before);
}

// A model of a C runtime with per-thread locales, for one thread: the
// process's locale, the thread's own when it has one, and failures on
// demand. Configuring a thread to keep its own locale gives it a copy of
// the process's; going back to sharing drops it.
struct model_runtime {
    static constexpr int per_thread = 1;
    static constexpr int shared = 2;
    std::string process = "C", own;
    int mode = shared;
    bool configure_fails = false, user_locale_missing = false;
    int sets_failing = 0;  // the next calls of set that fail (no memory)

    int configure(int to) {
        if (configure_fails) return -1;
        const int before = mode;
        if (to == per_thread && mode == shared) own = process;
        if (to != 0) mode = to;
        return before;
    }
    const char* set(const char* name) {
        std::string& current = mode == per_thread ? own : process;
        if (name == nullptr) return current.c_str();
        if (sets_failing > 0) {
            --sets_failing;
            return nullptr;
        }
        const std::string wanted = *name == '\0' ? "User" : name;
        if (wanted == "User" && user_locale_missing) return nullptr;
        current = wanted;
        return current.c_str();
    }
    // What the thread reads and prints in.
    std::string seen() const { return mode == per_thread ? own : process; }
};

TEST(UserLocaleDecisions, TheThreadAloneSwitchesAndIsPutBackAsItWas) {
    struct decision_case {
        const char* name;
        int mode;              // the thread's mode before
        const char* own;       // its own locale, when it keeps one
        bool configure_fails;  // the runtime has no per-thread locales
        bool user_locale_missing;
        int restores_failing;   // failed attempts to make the saved locale again
        const char* inside;     // what the thread sees inside the scope
        const char* after_own;  // its own locale afterwards ("" when sharing)
    };
    const decision_case cases[] = {
        {"sharing the process's", 2, "", false, false, 0, "User", ""},
        {"a locale of its own", 1, "French", false, false, 0, "User", "French"},
        {"own, restored at the third try", 1, "French", false, false, 2, "User", "French"},
        {"no per-thread locales", 2, "", true, false, 0, "German", ""},
        {"no user locale installed, sharing", 2, "", false, true, 0, "German", ""},
        {"no user locale installed, own", 1, "French", false, true, 0, "French", "French"},
    };
    for (const decision_case& c : cases) {
        model_runtime runtime;
        runtime.process = "German";
        runtime.mode = c.mode;
        runtime.own = c.own;
        runtime.configure_fails = c.configure_fails;
        runtime.user_locale_missing = c.user_locale_missing;
        tarvo::os::thread_locale_saved saved;
        tarvo::os::enter_user_locale(runtime, saved);
        EXPECT_EQ(runtime.seen(), c.inside) << c.name;
        EXPECT_EQ(runtime.process, "German") << c.name << ": another thread saw the switch";
        runtime.sets_failing = c.restores_failing;
        tarvo::os::leave_user_locale(runtime, saved);
        EXPECT_EQ(runtime.mode, c.mode) << c.name;
        EXPECT_EQ(runtime.mode == model_runtime::per_thread ? runtime.own : "", c.after_own)
            << c.name;
        EXPECT_EQ(runtime.process, "German") << c.name;
    }
}

TEST(UserLocaleDecisions, NestedScopesUnwindInOrder) {
    model_runtime runtime;
    runtime.process = "German";
    runtime.mode = model_runtime::per_thread;
    runtime.own = "French";
    tarvo::os::thread_locale_saved outer, inner;
    tarvo::os::enter_user_locale(runtime, outer);
    tarvo::os::enter_user_locale(runtime, inner);
    EXPECT_EQ(runtime.seen(), "User");
    tarvo::os::leave_user_locale(runtime, inner);
    EXPECT_EQ(runtime.seen(), "User");
    tarvo::os::leave_user_locale(runtime, outer);
    EXPECT_EQ(runtime.seen(), "French");
    EXPECT_EQ(runtime.mode, model_runtime::per_thread);
}

}  // namespace
