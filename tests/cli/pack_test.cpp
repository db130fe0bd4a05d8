// tarvo pack, unpack and verify: every block comes back through the
// library's read exports as the file it was made from.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include "cli/tool_runner.h"
#include "common.h"

#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

using nlohmann::json;
using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::take_block;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// Sizes around the buffer's inline storage and the zlib piece size, and
// compressible text beside random bytes.
const std::vector<std::pair<std::string, std::string>> sample_files() {
    // Only 37 different lines repeated over 2000, so the text shrinks well where the random files
    // do not.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "sprite " + std::to_string(i % 37) + ";\n";
    // The order matters to the caller, which passes the names in this order and expects the index
    // to match. The caller also has to make the folder sub before it writes these files.
    return {{"empty.bin", ""},
            {"one.bin", "x"},
            {"sub/511.bin", random_bytes(511, 1)},
            {"512.bin", random_bytes(512, 2)},
            {"513.bin", random_bytes(513, 3)},
            {"text.txt", text},
            {"big.bin", random_bytes(100000, 4)}};
}

struct pack_case {
    std::vector<std::string> options;
    // As the cases below pair them, 1 stands for a zipped block, 2 for a scrambled one and 3 for
    // both.
    uint32_t flags;
    // The key is in the lowest byte, start in the next and step above that: 7:3:0xA5 gives
    // 0x000307A5, with step 03, start 07 and key A5.
    uint32_t xor_word;
    std::string csharp;  // the descriptor's flags and word in the C# file
};

class PackRoundTrip : public ::testing::TestWithParam<pack_case> {};

TEST_P(PackRoundTrip, EveryBlockReadsBackThroughTheLibrary) {
    const pack_case& c = GetParam();
    temp_dir dir;
    const auto files = sample_files();
    // Names are given relative to the root, so the index holds "sub/511.bin" and not a path into
    // the temporary folder.
    std::vector<std::string> args{"pack", dir.file("assets.bin"), "--root", dir.file("")};
    std::filesystem::create_directory(dir.path() / "sub");
    for (const auto& [name, bytes] : files) {
        write_file(dir.file(name), bytes);
        args.push_back(name);
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const char* extra :
         {"--index", "index.json", "--header", "blocks.h", "--csharp", "Blocks.cs"}) {
        // Options pass through as they are, while the file names after them are moved into the
        // temporary folder.
        args.push_back(extra[0] == '-' ? std::string(extra) : dir.file(extra));
    }
    const auto result = run_tool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // A successful run must also be silent on standard error.
    EXPECT_EQ(result.err, "");

    const json index = json::parse(read_whole_file(dir.file("index.json")));
    // Fatal when it fails, since the loop below uses one counter for both lists.
    ASSERT_EQ(index.size(), files.size());
    const std::string header = read_whole_file(dir.file("blocks.h"));
    const std::string csharp = read_whole_file(dir.file("Blocks.cs"));
    int64_t next_offset = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const json& e = index[i];
        EXPECT_EQ(e["name"], files[i].first);
        block_desc desc{e["offset"].get<int32_t>(), e["length"].get<int32_t>(),
                        e["flags"].get<uint32_t>(), e["xor_word"].get<uint32_t>()};
        // Each offset must be the sum of the lengths before it. Without flags the empty file and
        // one.bin both start at 0, sub/511.bin at 1, 512.bin at 512 and 513.bin at 1024.
        EXPECT_EQ(desc.offset, next_offset) << "blocks follow one another";
        next_offset += desc.length;
        EXPECT_EQ(desc.flags, c.flags);
        EXPECT_EQ(desc.xor_word, c.xor_word);

        mem_block out{nullptr, 0, 0};
        // The descriptor is built from the index alone, so this proves the written numbers are
        // enough for the library to find and decode the block.
        ASSERT_EQ(
            cpp_read_asset_block(dir.path().generic_string().c_str(), "assets.bin", desc, &out),
            TARVO_OK)
            << files[i].first;
        EXPECT_EQ(take_block(out), files[i].second) << files[i].first;

        char line[96];
        // The header's line is rebuilt in full: for 512.bin without flags it is " = {512, 512, 0u,
        // 0x00000000u};". A change of spacing or number format in the generator fails here.
        std::snprintf(line, sizeof line, " = {%d, %d, %uu, 0x%08Xu};", desc.offset, desc.length,
                      desc.flags, desc.xor_word);
        EXPECT_NE(header.find(line), std::string::npos) << line;
        // The C# file spells the flags and the word as expressions, so that part comes from the
        // case and not from the numbers.
        const std::string declared = " = new BlockDesc(" + std::to_string(desc.offset) + ", " +
                                     std::to_string(desc.length) + ", " + c.csharp + ");";
        EXPECT_NE(csharp.find(declared), std::string::npos) << declared << "\n" << csharp;
    }
    // The file ends where the last block ends, so there is no header, padding or trailer around
    // the blocks.
    EXPECT_EQ(static_cast<int64_t>(read_whole_file(dir.file("assets.bin")).size()), next_offset);

    // The tool's own readers, which go through cpp_read_file_block.
    const auto verified =
        run_tool({"verify", dir.file("assets.bin"), dir.file("index.json"), "-C", dir.file("")});
    EXPECT_EQ(verified.status, 0) << verified.err;
    // Unpacked into a second folder, so the original files cannot be mistaken for the result.
    // Neither x nor x/sub exists there yet, so unpack has to make them.
    temp_dir out_dir;
    const auto unpacked =
        run_tool({"unpack", dir.file("assets.bin"), dir.file("index.json"), out_dir.file("x")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(read_whole_file(out_dir.file("x/" + name)), bytes) << name;
    }
}

// The cases cover each flag alone, both together and neither, in long and short option forms. One
// thread must give the same descriptors as the default, and 255:255:255 fills each byte of the
// word to its limit.
INSTANTIATE_TEST_SUITE_P(
    Flags, PackRoundTrip,
    ::testing::Values(
        pack_case{{}, 0u, 0u, "ReadFlags.None, 0u"},
        pack_case{{"--zip"}, 1u, 0u, "ReadFlags.Unzip, 0u"},
        pack_case{{"--zip", "-j", "1"}, 1u, 0u, "ReadFlags.Unzip, 0u"},
        pack_case{{"--xor", "7:3:0xA5"},
                  2u,
                  0x000307A5u,
                  "ReadFlags.Xor, BlockDesc.XorWordOf(start: 7, step: 3, key: 0xA5)"},
        pack_case{{"--zip", "--level", "0", "--xor", "0:0:1"},
                  3u,
                  0x00000001u,
                  "ReadFlags.Unzip | ReadFlags.Xor, BlockDesc.XorWordOf(start: 0, step: 0, key: "
                  "0x01)"},
        pack_case{{"-z", "-9", "-x", "255:255:255"},
                  3u,
                  0x00FFFFFFu,
                  "ReadFlags.Unzip | ReadFlags.Xor, BlockDesc.XorWordOf(start: 255, step: 255, "
                  "key: 0xFF)"}));

// The scrambled bytes, taken straight from the asset file, differ from the
// original exactly at the positions the readers unscramble: start, then
// each step one larger than the one before.
TEST(Pack, XorPlacesTheKeyWhereTheReadersTakeItOff) {
    struct xor_case {
        int start, step, key;
    };
    // The three cases take a step of one, a step of zero that stays on the first byte once, and a
    // start well inside the data with the high bit as key.
    for (const xor_case x : {xor_case{0, 1, 0x11}, xor_case{5, 0, 0xFF}, xor_case{250, 9, 0x80}}) {
        temp_dir dir;
        const std::string plain = random_bytes(3000, 9);
        write_file(dir.file("plain.bin"), plain);
        // The key is written in decimal here, so 0x11 becomes "0:1:17". The round trip cases above
        // give theirs in hexadecimal too.
        const std::string xor_text =
            std::to_string(x.start) + ":" + std::to_string(x.step) + ":" + std::to_string(x.key);
        const auto result = run_tool(
            {"pack", dir.file("a.bin"), "-C", dir.file(""), "plain.bin", "--xor", xor_text});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string stored = read_whole_file(dir.file("a.bin"));
        // Scrambling must not change the length, and the comparison by index below relies on that.
        ASSERT_EQ(stored.size(), plain.size());
        std::vector<int> hits(plain.size(), 0);
        // The distance grows after each jump. Start 5 with step 0 visits 5, 5, 6, 8, 11, and start
        // 250 with step 9 visits 250, 259, 269, 280.
        for (int64_t pos = x.start, distance = x.step; pos < static_cast<int64_t>(plain.size());
             pos += distance++) {
            ++hits[static_cast<size_t>(pos)];
        }
        for (size_t i = 0; i < plain.size(); ++i) {
            // XOR with the same key twice cancels out, so only an odd number of visits leaves a
            // mark. With step 0 the start is visited twice and keeps its plain byte.
            const int expected = hits[i] % 2 == 1 ? x.key : 0;
            ASSERT_EQ(static_cast<uint8_t>(stored[i] ^ plain[i]), expected)
                << xor_text << " at " << i;
        }
    }
}

TEST(Pack, AssetToStandardOutputMatchesTheFile) {
    temp_dir dir;
    write_file(dir.file("a"), "abc");
    write_file(dir.file("b"), random_bytes(2000, 5));
    const auto to_file = run_tool({"pack", dir.file("asset"), "-C", dir.file(""), "a", "b", "-z"});
    const auto to_stdout = run_tool({"pack", "-", "-C", dir.file(""), "a", "b", "-z"});
    ASSERT_EQ(to_file.status, 0);
    ASSERT_EQ(to_stdout.status, 0);
    // The asset is binary, so a single line of progress text on standard output would damage it
    // and fail here.
    EXPECT_EQ(to_stdout.out, read_whole_file(dir.file("asset")));
}

TEST(Verify, ReportsTheFirstDifferentByteAndALengthChange) {
    temp_dir dir;
    write_file(dir.file("a.bin"), random_bytes(1000, 6));
    ASSERT_EQ(run_tool({"pack", dir.file("asset"), "-C", dir.file(""), "a.bin", "-z", "-i",
                        dir.file("index.json")})
                  .status,
              0);
    std::string changed = read_whole_file(dir.file("a.bin"));
    // One flipped bit at index 700, counted from zero, is the smallest change there is, and the
    // message must give that same index.
    changed[700] ^= 1;
    write_file(dir.file("a.bin"), changed);
    auto result = run_tool(
        {"verify", dir.file("asset"), dir.file("index.json"), "-C", dir.file(""), "a.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("differs from its block in " + dir.file("asset") + " at byte 700"),
              std::string::npos)
        << result.err;
    // The same XOR puts the byte back, so the length is the only difference left: 1000 bytes and
    // the 4 of "more" give the 1004 in the message.
    changed[700] ^= 1;
    write_file(dir.file("a.bin"), changed + "more");
    result = run_tool(
        {"verify", dir.file("asset"), dir.file("index.json"), "-C", dir.file(""), "a.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("1004 bytes, its block"), std::string::npos) << result.err;
}

TEST(Unpack, ADamagedBlockLeavesNoFileOfTheAsset) {
    temp_dir dir;
    // Random bytes hardly shrink, so each block stays near 3000 bytes and a spot 100 bytes before
    // the end lies well within the second.
    write_file(dir.file("first"), random_bytes(3000, 12));
    write_file(dir.file("second"), random_bytes(3000, 13));
    ASSERT_EQ(run_tool({"pack", dir.file("asset"), "-C", dir.file(""), "first", "second", "-z",
                        "-i", dir.file("index.json")})
                  .status,
              0);
    std::string asset = read_whole_file(dir.file("asset"));
    asset[asset.size() - 100] ^= 0x55;  // inside the second block
    write_file(dir.file("asset"), asset);
    const auto result =
        run_tool({"unpack", dir.file("asset"), dir.file("index.json"), dir.file("out")});
    // The first block is intact and could be written, yet the command fails as a whole and must
    // not leave even that file.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("block second: not a complete compressed payload"), std::string::npos)
        << result.err;
    // Nor the folder it made for them.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

TEST(Unpack, RefusesNamesThatLeaveTheDirectory) {
    temp_dir dir;
    // The index below describes these three bytes correctly as one plain block, so the name is the
    // only thing to object to.
    write_file(dir.file("asset"), "abc");
    // The third name goes down one folder and up two, so looking only at its beginning is not
    // enough. The drive form has to be refused on every platform the test runs on.
    for (const char* name : {"../up", "/abs", "a/../../up", "C:/x"}) {
        // The name goes through the JSON library to be quoted and escaped; the rest of the entry
        // is fixed text.
        write_file(dir.file("index.json"), "[{\"name\": " + json(name).dump() +
                                               ", \"offset\": 0, \"length\": 3, \"flags\": 0, "
                                               "\"xor_word\": 0}]");
        const auto result =
            run_tool({"unpack", dir.file("asset"), dir.file("index.json"), dir.file("out")});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_NE(result.err.find("leaves DIR"), std::string::npos) << result.err;
    }
    // Checked once after all the names: a refusal must come before the output folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

}  // namespace

namespace {

// Small blocks made ahead on worker threads, a large one streamed between
// them: the asset is the same for every thread count, and reads back.
TEST(Pack, EveryThreadCountWritesTheSameBytes) {
    temp_dir dir;
    // The empty second argument is a place for the asset's path, filled in for each thread count
    // below.
    std::vector<std::string> args{"pack", "", "-C", dir.file(""), "--zip", "--xor", "3:1:0x5A"};
    std::string text;
    while (text.size() < (size_t{9} << 20)) text += "a large block " + std::to_string(text.size());
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        // File 17 holds more than 9 MiB of text. The others grow by 997 bytes each, from 1000 up
        // to 39883, so small blocks stand both before and after the large one.
        write_file(dir.file(name), i == 17 ? text : random_bytes(1000 + 997 * i, i));
        args.push_back(name);
    }
    std::string first;
    for (const char* threads : {"1", "3", "16"}) {
        args[1] = dir.file(std::string("asset") + threads);
        // Copied for each run, because the thread option would otherwise pile up in the shared
        // list.
        std::vector<std::string> run = args;
        run.insert(run.end(), {"-j", threads, "--index", dir.file("index.json")});
        const auto result = run_tool(run);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string asset = read_whole_file(args[1]);
        // The run with one thread sets the bytes the other two must match.
        if (first.empty()) first = asset;
        // A plain condition keeps megabytes of binary data out of the failure message.
        EXPECT_TRUE(asset == first) << threads << " threads";
    }
    const auto verified =
        run_tool({"verify", dir.file("asset16"), dir.file("index.json"), "-C", dir.file("")});
    // Each run wrote the same index.json, so the one left belongs to the run with 16 threads, and
    // its asset is the one to verify.
    EXPECT_EQ(verified.status, 0) << verified.err;
}

}  // namespace

namespace {

// A block the descriptor cannot describe is refused at once, before a byte
// is read or compressed (a sparse file: no room on the disk is taken).
TEST(Pack, ABlockOf2GiBIsRefusedBeforeItIsRead) {
    temp_dir dir;
    write_file(dir.file("big"), "");
    std::error_code error;
    // 2^31 is 2147483648, one more than the largest value of the descriptor's signed 32-bit
    // length, so this is the smallest size that has to be refused.
    std::filesystem::resize_file(dir.file("big"), uintmax_t{1} << 31, error);
    // Some file systems cannot hold such a file; that says nothing about the tool, so the test is
    // skipped.
    if (error) GTEST_SKIP() << "no sparse file of 2 GiB here: " << error.message();
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_tool({"pack", dir.file("o"), "-C", dir.file(""), "big", "--zip"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("big: 2 GiB or more"), std::string::npos) << result.err;
    // The time limit stands for "before it is read". It is generous, so that a slow start of the
    // tool does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The refusal must not leave an empty or partly written asset behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
}

#if defined(__linux__)
// The default thread count is what the process may use, not the machine.
TEST(Pack, TheDefaultThreadCountFollowsTheAffinity) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor the process is allowed to use. Processor 0 may be outside that
    // set, in a container for example, and asking for it alone would then fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cores = tarvo::cli::usable_cores();
    // The old mask is restored before the result is checked, so a wrong count does not leave the
    // rest of the test program on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(cores, 1u);
    // Asked again after the mask is back: where more than one processor is allowed, a count
    // remembered from the first call would still say 1.
    EXPECT_EQ(tarvo::cli::usable_cores(), static_cast<unsigned>(CPU_COUNT(&saved)));
}
#endif

}  // namespace
