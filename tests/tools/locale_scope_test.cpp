// The locale scope that every file read runs under: the user's locale for
// the read, the previous one afterwards, whatever the threads do.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/scoped_mem_buf.h"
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

private:
    bool had_ = false;
    std::string old_;
};

// glibc always has C.UTF-8, so the switch is visible in the locale's name.
constexpr const char* installed_user_locale = "C.UTF-8";

TEST(UserLocaleScope, InstallsUserLocaleAndRestoresWhatWasInForce) {
    scoped_lc_all env(installed_user_locale);
    const std::string user = user_locale_name();
    ASSERT_FALSE(user.empty());
    const std::string cpp_before = std::locale().name();
    // Before: the classic locale, and a mixed one set through the C runtime
    // alone, which the C++ global locale knows nothing of.
    for (const char* numeric : {"C", installed_user_locale}) {
        std::setlocale(LC_ALL, "C");
        if (std::setlocale(LC_NUMERIC, numeric) == nullptr) continue;
        const std::string before = c_locale();
        {
            user_locale_scope scope;
            EXPECT_EQ(c_locale(), user);
        }
        EXPECT_EQ(c_locale(), before);
        EXPECT_EQ(std::locale().name(), cpp_before);
    }
    std::setlocale(LC_ALL, "C");
}

// Scopes of different threads overlap in any order; the one that leaves
// first must not put the old locale back under the other's feet.
TEST(UserLocaleScope, OverlappingScopesRestoreWhenTheLastLeaves) {
    scoped_lc_all env(installed_user_locale);
    const std::string user = user_locale_name();
    const std::string before = c_locale();
    std::optional<user_locale_scope> first, second;
    first.emplace();
    second.emplace();
    first.reset();
    EXPECT_EQ(c_locale(), user);
    second.reset();
    EXPECT_EQ(c_locale(), before);
    // And the next scope saves afresh.
    std::setlocale(LC_NUMERIC, installed_user_locale);
    const std::string changed = c_locale();
    { user_locale_scope again; }
    EXPECT_EQ(c_locale(), changed);
    std::setlocale(LC_ALL, "C");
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
    scoped_lc_all env(installed_user_locale);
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

}  // namespace
