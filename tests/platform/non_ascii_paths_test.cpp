// Paths with bytes above 0x7F reach the file system as the C runtime
// understands narrow paths (the ANSI code page on Windows, bytes on POSIX),
// in reads, links and copies alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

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

}  // namespace
