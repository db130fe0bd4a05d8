#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>
#endif

#include "core/log.h"
#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo_test::log_capture;

// The line of the TARVO_LOG call is the line below the one this returns.
int log_line_here(int line) { return line + 1; }

TEST(Logging, RecordLayoutAndTags) {
    log_capture capture(-100);
    struct tag_case {
        int32_t level;
        const char* tag;
    };
    const tag_case cases[] = {{0, "[INFO]"}, {1, "[WARN]"}, {2, "[ERROR]"}, {7, ""}, {-3, ""}};
    for (const auto& c : cases) {
        capture.clear();
        const int line = log_line_here(__LINE__);
        TARVO_LOG(c.level, "some_function", "value %d and %s", 42, "text");
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, c.level);
        EXPECT_EQ(records[0].text, std::string(c.tag) +
                                       "value 42 and text\nsome_function at "
                                       "tests/core/logging_test.cpp line : " +
                                       std::to_string(line));
    }
}

TEST(Logging, LongMessagesAreCutTo1023Bytes) {
    log_capture capture;
    const std::string long_message(2000, 'm');
    TARVO_LOG_ERR("f", "%s", long_message.c_str());
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    const std::string expected_start = "[ERROR]" + std::string(1023, 'm') + "\nf at ";
    EXPECT_EQ(records[0].text.compare(0, expected_start.size(), expected_start), 0);
}

TEST(Logging, SetLoggerAnnouncesItselfThroughTheNewSettings) {
    log_capture capture;
    static std::vector<std::string> seen;
    seen.clear();
    auto callback = [](const char* record, int32_t level) {
        seen.push_back(std::to_string(level) + ":" + record);
    };
    EXPECT_EQ(cpp_set_logger(callback, 0), 50);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind(
                  "0:[INFO]tarvo started\ncpp_set_logger at src/unity_interface.cpp line : ", 0),
              0u)
        << seen[0];

    // Minimum level 3 suppresses everything the library logs, the start-up
    // record included.
    seen.clear();
    EXPECT_EQ(cpp_set_logger(callback, 3), 50);
    TARVO_LOG_ERR("f", "dropped");
    TARVO_LOG(3, "f", "kept");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("3:kept\n", 0), 0u);

    // A null callback loses every record.
    EXPECT_EQ(cpp_set_logger(nullptr, 0), 50);
    TARVO_LOG_ERR("f", "lost");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Logging, ConsoleSinkPrintsRecordBlankNewline) {
    testing::internal::CaptureStdout();
    tarvo::console_sink("[ERROR]message\nf at a.cpp line : 3", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR]message\nf at a.cpp line : 3 \n");
}

// The way this build starts a death test's child: under emulation the
// binary cannot be run again, so it forks (death tests run before all
// others, so a fork is still fresh enough).
#if GTEST_HAS_DEATH_TEST
void use_death_test_style() {
#if defined(TARVO_DEATH_TESTS_FORK_ONLY)
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
}
#endif

// The default sink, before any cpp_set_logger, can only be seen in a fresh
// process: the check runs in a child and reports by exit code.
TEST(LoggingDeathTest, DefaultSettingsPrintOnStandardOutput) {
#if !GTEST_HAS_DEATH_TEST
    GTEST_SKIP() << "no child processes here (WebGL)";
#else
    use_death_test_style();
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            TARVO_LOG_ERR("read_file", "read file %s fail", "x.bin");
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string expected_start = "[ERROR]read file x.bin fail\nread_file at ";
            const bool ok = out.compare(0, expected_start.size(), expected_start) == 0 &&
                            out.size() > 3 && out.compare(out.size() - 2, 2, " \n") == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

// Threads logging while another thread swaps the logger: every record
// reaches one of the two callbacks, and (under TSan) nothing races.
TEST(Logging, ConcurrentLoggingWhileTheLoggerChanges) {
    TARVO_SKIP_WITHOUT_THREADS();
    static std::atomic<int> first{0}, second{0};
    first = 0;
    second = 0;
    auto to_first = [](const char*, int32_t) { ++first; };
    auto to_second = [](const char*, int32_t) { ++second; };
    cpp_set_logger(to_first, 1);
    std::atomic<bool> go{true};
    std::vector<std::thread> loggers;
    constexpr int per_thread = 2000;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([] {
            for (int i = 0; i < per_thread; ++i) TARVO_LOG_ERR("f", "record %d", i);
        });
    }
    std::thread switcher([&] {
        for (int i = 0; i < 200 && go; ++i) cpp_set_logger(i % 2 ? to_first : to_second, 1);
    });
    for (auto& t : loggers) t.join();
    go = false;
    switcher.join();
    EXPECT_EQ(first + second, 4 * per_thread);
    cpp_set_logger(nullptr, 0);
}

// A host that frees its callback's state once cpp_set_logger returned must
// never be called into it again, and a callback never sees a record below
// its own minimum level, however the switches and the records interleave.
TEST(Logging, AReplacedCallbackIsNeverCalledAfterTheSwitchReturned) {
    TARVO_SKIP_WITHOUT_THREADS();
    struct watched {
        std::atomic<bool> retired{true};
        std::atomic<int> calls{0}, late{0}, below_min{0};
        int32_t min_level = 0;
    };
    static watched a, b;
    a.min_level = 2;
    b.min_level = 1;
    for (watched* w : {&a, &b}) {
        w->retired = true;
        w->calls = w->late = w->below_min = 0;
    }
    static auto check = [](watched& w, int32_t level) {
        ++w.calls;
        if (w.retired) ++w.late;
        if (level < w.min_level) ++w.below_min;
    };
    // a also logs from inside itself: the nested record goes to whichever
    // callback is in force then.
    auto to_a = [](const char*, int32_t level) {
        check(a, level);
        if (level == 2 && a.calls % 64 == 0) TARVO_LOG(1, "f", "nested");
    };
    auto to_b = [](const char*, int32_t level) { check(b, level); };

    std::atomic<bool> go{true};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&go, t] {
            for (int i = 0; go; ++i) TARVO_LOG((i + t) % 3, "f", "record %d", i);
        });
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        a.retired = false;
        cpp_set_logger(to_a, a.min_level);
        b.retired = true;
        std::this_thread::yield();
        b.retired = false;
        cpp_set_logger(to_b, b.min_level);
        a.retired = true;
        std::this_thread::yield();
        ++rounds;
    }
    cpp_set_logger(nullptr, 0);
    b.retired = true;
    go = false;
    for (auto& t : loggers) t.join();
    EXPECT_GT(rounds, 10);
    EXPECT_GT(a.calls + 0, 0);
    EXPECT_GT(b.calls + 0, 0);
    EXPECT_EQ(a.late + b.late, 0) << "calls into a callback after it was replaced";
    EXPECT_EQ(a.below_min + b.below_min, 0) << "records below the callback's minimum level";
}

// A callback that logs from inside itself and installs itself again.
std::atomic<int> reentrant_calls{0}, reentrant_nested{0}, reentrant_below_min{0};
void reentrant_callback(const char* record, int32_t level) {
    const int n = ++reentrant_calls;
    if (level < 1) ++reentrant_below_min;
    if (std::string(record).rfind("[WARN]nested", 0) == 0) {
        ++reentrant_nested;
        return;
    }
    if (n % 16 == 0) TARVO_LOG(1, "f", "nested");
    if (n % 16 == 8) cpp_set_logger(reentrant_callback, 1);
}

// On several threads at once, while another thread switches too: nothing
// deadlocks, and the minimum level still holds.
TEST(Logging, CallbacksThatLogAndSwitchTheLogger) {
    TARVO_SKIP_WITHOUT_THREADS();
    reentrant_calls = reentrant_nested = reentrant_below_min = 0;
    cpp_set_logger(reentrant_callback, 1);
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([t] {
            for (int i = 0; i < 3000; ++i) TARVO_LOG((i + t) % 3, "f", "record %d", i);
        });
    }
    for (int i = 0; i < 200; ++i) cpp_set_logger(reentrant_callback, 1);
    for (auto& t : loggers) t.join();
    cpp_set_logger(nullptr, 0);
    EXPECT_GT(reentrant_calls + 0, 0);
    EXPECT_GT(reentrant_nested + 0, 0);
    EXPECT_EQ(reentrant_below_min + 0, 0);
}

#if !defined(_WIN32)
// A thread cancelled while it prints records on the console ends like any
// cancelled thread: the record path holds the cancellation off, which then
// acts at the thread's own next cancellation point. Unheld, it unwound the
// noexcept record path and ended the process. In a child, whose standard
// output goes nowhere.
TEST(LoggingDeathTest, CancellingAThreadThatLogsToTheConsole) {
#if !GTEST_HAS_DEATH_TEST || defined(TARVO_NO_THREADS)
    GTEST_SKIP() << "no child processes or threads here (WebGL)";
#else
    use_death_test_style();
    EXPECT_EXIT(
        {
            const int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd < 0 || dup2(null_fd, 1) < 0) std::exit(2);
            pthread_t logger;
            auto body = [](void*) -> void* {
                for (;;) {
                    TARVO_LOG_ERR("read_file", "read file %s fail", "x.bin");
                    pthread_testcancel();
                }
            };
            if (pthread_create(&logger, nullptr, body, nullptr) != 0) std::exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_cancel(logger);
            void* ended = nullptr;
            pthread_join(logger, &ended);
            std::exit(ended == PTHREAD_CANCELED ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
#endif
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A switch waits for a long callback on another thread without keeping a
// processor busy (a spinning wait used all of the callback's time).
TEST(Logging, ASwitchWaitingForALongCallbackSleeps) {
    TARVO_SKIP_WITHOUT_THREADS();
    static std::atomic<bool> entered{false};
    entered = false;
    auto slow = [](const char*, int32_t) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    cpp_set_logger(slow, TARVO_LOG_WARN);  // not for "tarvo started" on this thread
    std::thread logging([] { TARVO_LOG_ERR("f", "slow"); });
    while (!entered) std::this_thread::yield();
    const double cpu_before = thread_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    cpp_set_logger(nullptr, 0);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = thread_cpu_seconds() - cpu_before;
    logging.join();
    EXPECT_GT(waited, 0.2) << "the switch did not wait for the callback";
    EXPECT_LT(cpu, 0.25 * waited) << cpu << " s of processor in " << waited << " s of waiting";
}
#endif

// A record keeps nothing per thread: a thread counts itself into an entry of
// a fixed table while inside a callback. With every entry taken, one more
// record is dropped instead of waiting, and the entries come back when the
// callbacks return.
TEST(Logging, ARecordWhileEveryEntryIsInsideACallbackIsDropped) {
    TARVO_SKIP_WITHOUT_THREADS();
    constexpr int holders = 256;
    static std::atomic<int> inside{0};
    static std::atomic<int> calls{0};
    static std::atomic<bool> release{false};
    static std::thread::id main_thread;
    inside = 0;
    calls = 0;
    release = false;
    main_thread = std::this_thread::get_id();
    auto hold = [](const char*, int32_t) {
        ++calls;
        if (std::this_thread::get_id() == main_thread) return;
        ++inside;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    cpp_set_logger(hold, TARVO_LOG_WARN);
    std::vector<std::thread> threads;
    for (int i = 0; i < holders; ++i) threads.emplace_back([] { TARVO_LOG_ERR("f", "held"); });
    while (inside < holders) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TARVO_LOG_ERR("f", "no entry left");
    EXPECT_EQ(calls.load(), holders);
    release = true;
    for (std::thread& t : threads) t.join();
    TARVO_LOG_ERR("f", "entries back");
    EXPECT_EQ(calls.load(), holders + 1);
    cpp_set_logger(nullptr, 0);
}

}  // namespace
