#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/log_capture.h"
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

// The default sink, before any cpp_set_logger, can only be seen in a fresh
// process: the check runs in a child and reports by exit code.
TEST(LoggingDeathTest, DefaultSettingsPrintOnStandardOutput) {
#if defined(TARVO_DEATH_TESTS_FORK_ONLY)
    // Death tests run before all others, so a fork is still fresh enough.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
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
}

// Threads logging while another thread swaps the logger: every record
// reaches one of the two callbacks, and (under TSan) nothing races.
TEST(Logging, ConcurrentLoggingWhileTheLoggerChanges) {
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

}  // namespace
