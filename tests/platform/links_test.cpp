// cpp_symlink and cpp_symlink_hash: hard links made under a temporary name
// and renamed over the link path, so a failure never costs the old entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fail_allocation.h"
#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

namespace fs = std::filesystem;
using tarvo_test::log_capture;
using tarvo_test::names_in;
using tarvo_test::read_whole_file;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

#if defined(_WIN32)
// The source path that error records are expected to name; it differs with the platform the test
// is built for.
const char* const platform_source = "src/platform/windows/file_tools_win.cpp";
#else
const char* const platform_source = "src/platform/posix/file_tools_posix.cpp";
#endif

// The size test comes first because the subtraction would wrap around for a tail longer than s.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Links, LinkingTwiceOrOntoItselfSucceedsAndKeepsTheContent) {
    TARVO_SKIP_WITHOUT_HARD_LINKS();
    temp_dir dir;
    const std::string target = dir.file("data.bin");
    const std::string link = dir.file("alias.bin");
    write_file(target, "payload");
    log_capture log;
    ASSERT_EQ(cpp_symlink(target.c_str(), link.c_str()), 0);
    // The second call finds the link already naming the target's file. POSIX rename does nothing
    // when both names belong to one file, so the temporary name would survive unless it is removed
    // separately; the listing at the end would show it.
    ASSERT_EQ(cpp_symlink(target.c_str(), link.c_str()), 0);
    // Equivalence means one file under two names; a copy with equal bytes would not pass.
    EXPECT_TRUE(fs::equivalent(target, link));
    // Replacing a name by a link to the same file must not lose the file.
    ASSERT_EQ(cpp_symlink(target.c_str(), target.c_str()), 0);
    EXPECT_EQ(read_whole_file(target), "payload");
    EXPECT_EQ(read_whole_file(link), "payload");
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"alias.bin", "data.bin"}));
}

TEST(Links, ExistingEntryIsReplacedByTheLink) {
    TARVO_SKIP_WITHOUT_HARD_LINKS();
    temp_dir dir;
    const std::string target = dir.file("data.bin");
    const std::string link = dir.file("old.bin");
    write_file(target, "new content");
    // The old content is longer than the new, so writing into the existing entry instead of
    // replacing it could leave a tail of old text.
    write_file(link, "old content that is longer");
    ASSERT_EQ(cpp_symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(fs::equivalent(target, link));
    EXPECT_EQ(read_whole_file(link), "new content");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data.bin", "old.bin"}));
}

// A directory at the link path is refused with -1 alone, whereas a link that the system refuses
// also writes a record. The directory must keep its contents, so it may not be removed to make way
// for the link.
TEST(Links, DirectoryAtLinkPathFailsWithoutRecord) {
    temp_dir dir;
    const std::string target = dir.file("data.bin");
    write_file(target, "x");
    fs::create_directory(dir.path() / "taken");
    write_file(dir.file("taken/inside.txt"), "kept");
    log_capture log;
    EXPECT_EQ(cpp_symlink(target.c_str(), dir.file("taken").c_str()), -1);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(read_whole_file(dir.file("taken/inside.txt")), "kept");
}

// One ERROR record "err:create_hard_link: <system text>: "<target>",
// "<link>"", and whatever stood at the link path is still there.
TEST(Links, FailedLinkLogsOnceAndLeavesTheOldEntry) {
    temp_dir dir;
    const std::string missing = dir.file("missing.bin");
    const std::string existing = dir.file("existing.bin");
    write_file(existing, "survives");
    write_file(dir.file("data.bin"), "x");
    struct {
        std::string target;
        std::string link;
    } const cases[] = {
        {missing, existing},
        {missing, dir.file("fresh.bin")},
        {dir.file("data.bin"), dir.file("no/such/dir/link.bin")},
    };
    for (const auto& c : cases) {
        log_capture log;
        EXPECT_EQ(cpp_symlink(c.target.c_str(), c.link.c_str()), -1) << c.link;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.link;
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        const std::string message = log.messages()[0];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(message.rfind("err:create_hard_link: ", 0), 0u) << message;
        EXPECT_TRUE(ends_with(message, ": \"" + c.target + "\", \"" + c.link + "\"")) << message;
        // The wording of the system text varies by platform, so only its presence is checked: the
        // message must be longer than its fixed characters and the two paths together.
        EXPECT_GT(message.size(), std::string("err:create_hard_link: : \"\", \"\"").size() +
                                      c.target.size() + c.link.size())
            << "no system text in " << message;
        // The record's full text goes on after the message with the function and source file that
        // reported it, which messages() leaves out.
        EXPECT_NE(records[0].text.find("\ninternal_symlink at " + std::string(platform_source)),
                  std::string::npos)
            << records[0].text;
    }
    EXPECT_EQ(read_whole_file(existing), "survives");
    // No fresh.bin and no temporary name may appear after the three failures.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data.bin", "existing.bin"}));
}

// A failure without text of its own (here: no memory for the link's name,
// or for the paths inside internal_symlink) gives one record that names
// both paths.
TEST(Links, FailureForWantOfMemoryLogsBothPaths) {
    temp_dir dir;
    // Longer than any short-string buffer, so that copying it allocates.
    const std::string target = dir.file("a-target-name-longer-than-a-short-string.bin");
    const std::string link = dir.file("alias.bin");
    write_file(target, "x");
    // The link field is the path the record must name, and second is the argument passed. They
    // differ for cpp_symlink_hash, which gets "abc" and must report the target with ".abc" added.
    struct {
        const char* what;
        std::string link;
        int32_t (*call)(const char*, const char*);
        const char* second;
    } const cases[] = {
        {"cpp_symlink", link, cpp_symlink, link.c_str()},
        {"cpp_symlink_hash", target + ".abc", cpp_symlink_hash, "abc"},
    };
    for (const auto& c : cases) {
        log_capture log;
        // Armed after the capture is set up and right before the call, because the next operator
        // new anywhere in the program uses the failure up.
        tarvo_test::fail_next_allocation = true;
        EXPECT_EQ(c.call(target.c_str(), c.second), -1) << c.what;
        // The throw clears the flag, so a flag still set means that the call never reached
        // operator new and the case proved nothing.
        EXPECT_FALSE(tarvo_test::fail_next_allocation) << c.what << " allocated nothing";
        // Disarms it in any case, so that a failure not used up cannot hit the test's own
        // allocations below.
        tarvo_test::fail_next_allocation = false;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        EXPECT_EQ(log.messages()[0],
                  "internal_symlink " + target + " lnk:" + c.link + ", err:unknown");
        EXPECT_NE(records[0].text.find("\ninternal_symlink at " + std::string(platform_source)),
                  std::string::npos)
            << records[0].text;
    }
    // Both calls failed before leaving anything on disk: neither link exists, and no temporary
    // name does.
    EXPECT_EQ(names_in(dir.path()),
              std::vector<std::string>{"a-target-name-longer-than-a-short-string.bin"});
}

#if defined(TARVO_NO_HARD_LINKS)
// Where the file system makes no hard link, both link exports answer their
// failure, -1 with the one record of a failed link, and leave every entry.
TEST(Links, WithoutHardLinksBothExportsFailAndKeepTheEntries) {
    temp_dir dir;
    const std::string target = dir.file("data.bin");
    const std::string existing = dir.file("existing.bin");
    write_file(target, "x");
    write_file(existing, "survives");
    // The second string is a full link path for cpp_symlink but only a suffix for
    // cpp_symlink_hash. The first element spells out the pair type, which the second then takes
    // on.
    for (const auto& c :
         {std::pair<int32_t (*)(const char*, const char*), std::string>{cpp_symlink, existing},
          {cpp_symlink_hash, "abc"}}) {
        log_capture log;
        EXPECT_EQ(c.first(target.c_str(), c.second.c_str()), -1) << c.second;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.second;
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        EXPECT_EQ(log.messages()[0].rfind("err:create_hard_link: ", 0), 0u) << log.messages()[0];
    }
    EXPECT_EQ(read_whole_file(existing), "survives");
    // Shows that data.bin.abc was not made and that no temporary name was left.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data.bin", "existing.bin"}));
}
#endif

TEST(Links, HashLinkSitsBesideTheTarget) {
    TARVO_SKIP_WITHOUT_HARD_LINKS();
    temp_dir dir;
    // The target lies in a subdirectory, so the listing of pkg shows that the link's name is built
    // from the whole target path: data.bin and "abc" give data.bin.abc in the same directory.
    fs::create_directory(dir.path() / "pkg");
    const std::string target = dir.file("pkg/data.bin");
    write_file(target, "hashed content");
    ASSERT_EQ(cpp_symlink_hash(target.c_str(), "abc"), 0);
    EXPECT_EQ(names_in(dir.path() / "pkg"), (std::vector<std::string>{"data.bin", "data.bin.abc"}));
    EXPECT_TRUE(fs::equivalent(target, dir.file("pkg/data.bin.abc")));
    EXPECT_EQ(read_whole_file(dir.file("pkg/data.bin.abc")), "hashed content");
    // A null path is answered with -1, tried here as the target of one export and as the link of
    // the other.
    EXPECT_EQ(cpp_symlink_hash(nullptr, "abc"), -1);
    EXPECT_EQ(cpp_symlink(target.c_str(), nullptr), -1);
}

}  // namespace
