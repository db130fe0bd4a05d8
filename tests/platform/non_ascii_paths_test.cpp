// Paths with bytes above 0x7F reach the file system as the C runtime
// understands narrow paths (the ANSI code page on Windows, bytes on POSIX),
// in reads, links and copies alike; a path that starts with the UTF-8 mark
// is UTF-8 and reaches names that no code page holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

namespace fs = std::filesystem;
using tarvo_test::log_capture;
using tarvo_test::temp_dir;

// "café" as UTF-8; its two bytes above 0x7F are also valid characters of
// the Western and Japanese ANSI code pages.
const std::string name = "caf\xC3\xA9";

void write_narrow(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string read_narrow(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<cannot open>";
    std::string bytes;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

TEST(NonAsciiPaths, ReadLinkAndCopyTheSameFile) {
    TARVO_SKIP_WITHOUT_HARD_LINKS();
    temp_dir dir;
    const std::string root = dir.path().generic_string();
    const std::string target = root + "/" + name + ".bin";
    write_narrow(target, "accented");
    log_capture log;

    mem_block out{};
    ASSERT_EQ(cpp_read_asset(root.c_str(), (name + ".bin").c_str(), 0, &out), TARVO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), "accented");
    cpp_free_memory(out.data);

    const std::string link = root + "/" + name + "-link.bin";
    ASSERT_EQ(cpp_symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(read_narrow(link), "accented");
    ASSERT_EQ(cpp_symlink_hash(target.c_str(), name.c_str()), 0);
    EXPECT_EQ(read_narrow(target + "." + name), "accented");

    const std::string persist = root + "/" + name + "-persist";
    ASSERT_EQ(cpp_copy_stream_persistent(root.c_str(), persist.c_str(), (name + ".bin").c_str()),
              TARVO_OK);
    EXPECT_EQ(read_narrow(persist + "/" + name + ".bin"), "accented");
    EXPECT_TRUE(log.records().empty());
}

const std::string mark = "\xEF\xBB\xBF";

// Files named by UTF-8 text, the way the test sees them (the wide
// functions on Windows).
fs::path u8(const std::string& utf8) { return fs::u8path(utf8); }

void write_u8(const std::string& utf8, const std::string& bytes) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(u8(utf8).c_str(), L"wb");
#else
    std::FILE* file = std::fopen(utf8.c_str(), "wb");
#endif
    ASSERT_NE(file, nullptr) << utf8;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string read_u8(const std::string& utf8) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(u8(utf8).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(utf8.c_str(), "rb");
#endif
    if (file == nullptr) return "<cannot open>";
    std::string bytes;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// Sorted as UTF-8 bytes.
std::vector<std::string> u8_names_in(const std::string& utf8) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(u8(utf8))) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string taken(mem_block& out) {
    std::string bytes(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length));
    cpp_free_memory(out.data);
    out = mem_block{};
    return bytes;
}

// User names outside the Western code page 1252: Polish, Russian,
// Japanese, and an emoji (a surrogate pair in UTF-16).
const char* const user_names[] = {"\xC5\x81ukasz",
                                  "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9",
                                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "gamer\xF0\x9F\x8E\xAE"};

TEST(MarkedPaths, EveryFileExportReachesNamesOutsideTheCodePage) {
    temp_dir dir;
    const std::string base = dir.path().generic_u8string();
    for (const std::string user : user_names) {
        SCOPED_TRACE(user);
        // As a persistentDataPath under the user's own folder.
        const std::string root = base + "/" + user;
        ASSERT_TRUE(fs::create_directory(u8(root)));
        const std::string name = user + ".bin";
        write_u8(root + "/" + name, "0123456789");
        log_capture log;

        mem_block out{};
        ASSERT_EQ(cpp_read_file((mark + root + "/" + name).c_str(), 0, &out), TARVO_OK);
        EXPECT_EQ(taken(out), "0123456789");
        ASSERT_EQ(cpp_read_asset((mark + root).c_str(), name.c_str(), 0, &out), TARVO_OK);
        EXPECT_EQ(taken(out), "0123456789");
        const block_desc desc{2, 3, 0, 0};
        ASSERT_EQ(cpp_read_file_block((mark + root + "\\" + name).c_str(), desc, &out), TARVO_OK);
        EXPECT_EQ(taken(out), "234");
        ASSERT_EQ(cpp_read_asset_block((mark + root).c_str(), name.c_str(), desc, &out), TARVO_OK);
        EXPECT_EQ(taken(out), "234");

        // Directories named in rel_path are created on the way.
        const std::string persist = root + "/persist";
        ASSERT_EQ(cpp_copy_stream_persistent((mark + base).c_str(), (mark + persist).c_str(),
                                             (user + "/" + name).c_str()),
                  TARVO_OK);
        EXPECT_EQ(read_u8(persist + "/" + user + "/" + name), "0123456789");
        write_u8(persist + "/" + user + "/" + user + ".src", "nested");
        ASSERT_EQ(cpp_copy_stream_persistent((mark + persist).c_str(), (mark + root).c_str(),
                                             (user + "/" + user + ".src").c_str()),
                  TARVO_OK);
        EXPECT_EQ(read_u8(root + "/" + user + "/" + user + ".src"), "nested");

        const std::string target = root + "/" + name;
#if !defined(TARVO_NO_HARD_LINKS)
        ASSERT_EQ(cpp_symlink((mark + target).c_str(), (mark + root + "/" + user + ".lnk").c_str()),
                  0);
        EXPECT_TRUE(fs::equivalent(u8(target), u8(root + "/" + user + ".lnk")));
        ASSERT_EQ(cpp_symlink_hash((mark + target).c_str(), user.c_str()), 0);
        EXPECT_TRUE(fs::equivalent(u8(target), u8(target + "." + user)));
#endif

        sensitive_handle* words = sensitive_read_file((mark + target).c_str(), 0);
        EXPECT_NE(words, nullptr);
        sensitive_dispose(words);
        EXPECT_TRUE(log.records().empty());
        // Only the names the calls were asked for, no temporary left over.
#if defined(TARVO_NO_HARD_LINKS)
        // The links' own test shows what they answer where none can be made.
        std::vector<std::string> expected{"persist", user, name};
#else
        std::vector<std::string> expected{"persist", user, name, name + "." + user, user + ".lnk"};
#endif
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(u8_names_in(root), expected);
    }
}

// Records show a marked path as UTF-8 without the mark, for a log reader
// that decodes records as UTF-8; a mark before bytes that are not UTF-8
// names no file.
TEST(MarkedPaths, RecordsShowTheUtf8PathAndBadUtf8NamesNothing) {
    temp_dir dir;
    const std::string root = dir.path().generic_u8string() + "/" + user_names[0];
    const std::string missing = root + "/missing.bin";
    log_capture log;
    mem_block out{};
    EXPECT_EQ(cpp_read_file((mark + missing).c_str(), 1, &out), TARVO_ERR_OPEN_READ);
    EXPECT_EQ(
        cpp_copy_stream_persistent((mark + root).c_str(), (mark + root).c_str(), "missing.bin"),
        TARVO_ERR_OPEN_READ);
    EXPECT_EQ(cpp_symlink((mark + missing).c_str(), (mark + root + "/l").c_str()), -1);
    const std::vector<std::string> messages = log.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "read file " + missing + " fail");
    EXPECT_EQ(messages[1], "c++ copy error: open src " + missing + "\n");
    EXPECT_EQ(messages[2].rfind("err:create_hard_link: ", 0), 0u) << messages[2];
    const std::string paths = "\"" + missing + "\", \"" + root + "/l\"";
    EXPECT_EQ(messages[2].substr(messages[2].size() - paths.size()), paths) << messages[2];
    log.clear();

    // A lone continuation byte, and the start of a sequence cut short.
    for (const std::string& bad :
         {mark + "\x80.bin", mark + dir.path().generic_u8string() + "/\xC5"}) {
        EXPECT_EQ(cpp_read_file(bad.c_str(), 0, &out), TARVO_ERR_OPEN_READ);
        EXPECT_EQ(cpp_read_file_block(bad.c_str(), block_desc{0, 0, 0, 0}, &out),
                  TARVO_ERR_OPEN_READ);
        EXPECT_EQ(out.data, nullptr);
    }
#if defined(_WIN32)
    // The mark, not the bytes, says UTF-8: the same bytes unmarked are
    // code-page text and name another file.
    write_u8(root + ".bin", "x");
    EXPECT_EQ(cpp_read_file((root + ".bin").c_str(), 0, &out), TARVO_ERR_OPEN_READ);
#endif
}

}  // namespace
