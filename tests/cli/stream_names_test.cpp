// The tool's pieces that must match the library byte for byte (compression
// fed in pieces), the end of a payload, and the names and identifiers
// that pack gives blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "core/scoped_mem_buf.h"
#include "names.h"
#include "stream_payload.h"
#include "support/temp_dir.h"

namespace {

using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// The result is copied out by pointer and length, so NUL bytes survive and the string outlives the
// buffer. The status is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string library_compressed(const std::string& bytes, int32_t level) {
    tarvo::scoped_mem_buf out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(pb_buf_compress(out.get(), mem_slice_buf(data, bytes.size()), level, nullptr),
              TARVO_OK);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string library_uncompressed(const std::string& payload, int32_t& code) {
    tarvo::scoped_mem_buf out;
    const auto* data = reinterpret_cast<const uint8_t*>(payload.data());
    code = pb_buf_uncompress(out.get(), mem_slice_buf(data, payload.size()), nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// A large block compressed on many threads: one payload that the library
// reads back, the same bytes for every thread count and feeding.
TEST(Compression, PiecesOnManyThreadsMakeOnePayloadWhateverTheThreads) {
    constexpr size_t piece = tarvo::cli::parallel_compressor::piece_size;
    std::string text;
    // Each line adds at most 11 bytes, so the text ends 5 to 15 bytes past three full pieces. That
    // makes a short fourth piece, and leaves the run with five threads more threads than pieces.
    while (text.size() < 3 * piece + 5)
        text += "sprite " + std::to_string(text.size() % 991) + "\n";
    // Cutting is most likely to go wrong one byte below, at and above the piece size. The empty
    // input never reaches feed, so finish alone has to make a payload that reads back as nothing.
    for (const std::string& input : {std::string(), std::string("x"), random_bytes(piece - 1, 6),
                                     random_bytes(piece, 7), random_bytes(piece + 1, 8), text}) {
        for (const int32_t level : {0, 1, -1, 9}) {
            // Holds the one-thread result that the runs with 2 and 5 threads are compared with, so
            // 1 must stay first in the list of thread counts.
            std::string first;
            for (const unsigned threads : {1u, 2u, 5u}) {
                tarvo::cli::parallel_compressor packer(level, threads, "in");
                std::string made;
                const tarvo::cli::byte_sink sink = [&](const uint8_t* d, size_t n) {
                    made.append(reinterpret_cast<const char*>(d), n);
                };
                // Fed in odd sizes: the pieces are cut from the start all the same.
                for (size_t at = 0; at < input.size(); at += 300007) {
                    const size_t n = std::min<size_t>(300007, input.size() - at);
                    packer.feed(reinterpret_cast<const uint8_t*>(input.data()) + at, n, sink);
                }
                packer.finish(sink);
                if (threads == 1) first = made;
                EXPECT_EQ(made, first) << input.size() << " at level " << level;
                int32_t code = 0;
                // Equal bytes for every thread count could still be equally wrong, so the library
                // has to read them back too. This call also sets the code that the next line
                // checks.
                EXPECT_EQ(library_uncompressed(made, code), input) << input.size();
                EXPECT_EQ(code, TARVO_OK);
            }
            // Little lost against one stream: each piece starts from the
            // 32 KiB before it.
            if (input == text && level == -1) {
                // Integer arithmetic that allows just under one percent more: if the library made
                // 50000 bytes, the bound is 50500 and the pieced payload must stay below it.
                EXPECT_LT(first.size(), library_compressed(input, level).size() * 101 / 100);
            }
        }
    }
}

// Unlike the threaded compressor above, this one has to give exactly the bytes of a single library
// call, however the input is split.
TEST(Compression, PiecesOfAnySizeGiveTheLibrarysBytes) {
    std::string text;
    while (text.size() < 300000) text += "tile " + std::to_string(text.size() % 97) + "\n";
    // The sizes around 512 meet the piece size of 512 below: 513 bytes are fed as 512 and 1, and
    // 1024 bytes as two full pieces.
    for (const std::string& input :
         {std::string(), std::string("x"), random_bytes(511, 1), random_bytes(512, 2),
          random_bytes(513, 3), random_bytes(1024, 4), random_bytes(70000, 5), text}) {
        for (const int32_t level : {0, 1, -1, 9}) {
            const std::string want = library_compressed(input, level);
            for (const size_t piece : {size_t{1}, size_t{7}, size_t{512}, size_t{65536}}) {
                // Fed byte by byte, the two long inputs would take 70000 and at least 300000 calls
                // for each level. The inputs of up to 1024 bytes still cover that way of feeding.
                if (piece == 1 && input.size() > 5000) continue;
                std::string got;
                const tarvo::cli::byte_sink sink = [&](const uint8_t* d, size_t n) {
                    got.append(reinterpret_cast<const char*>(d), n);
                };
                tarvo::cli::payload_compressor packer(level, "in");
                for (size_t at = 0; at < input.size(); at += piece) {
                    const size_t n = std::min(piece, input.size() - at);
                    packer.feed(reinterpret_cast<const uint8_t*>(input.data()) + at, n, sink);
                }
                packer.finish(sink);
                ASSERT_EQ(got, want)
                    << input.size() << " bytes, level " << level << ", pieces " << piece;
            }
        }
    }
}

TEST(Unzip, BytesAfterThePayloadFailNamingWhereItEnded) {
    temp_dir dir;
    const std::string packed = library_compressed(random_bytes(5000, 6), 6);
    const std::string offset = std::to_string(packed.size());
    // A stray byte, a second complete payload and a long run of zeros: none of them may be read as
    // a continuation or passed over as padding.
    for (const std::string& tail : {std::string("x"), packed, std::string(100000, '\0')}) {
        write_file(dir.file("z"), packed + tail);
        const auto result = run_tool({"unzip", dir.file("z"), dir.file("out")});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tarvo unzip: " + dir.file("z") +
                                  ": bytes after the end of the compressed payload at byte " +
                                  offset + "\n");
        // The payload in front of the tail is complete, yet the failed command must not leave its
        // contents behind as an output file.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
    }
}

TEST(Names, StoredRelativeToTheRoot) {
    using tarvo::cli::stored_name;
    // Backslashes become slashes, and empty and "." parts are dropped. An empty root takes nothing
    // off the front.
    EXPECT_EQ(stored_name("a\\b//./c.txt", ""), "a/b/c.txt");
    EXPECT_EQ(stored_name("./x", "root"), "x");
    // A trailing slash on the root, or a doubled one inside it as in the next check, must not
    // change what is cut off.
    EXPECT_EQ(stored_name("/build/out/a/b.png", "/build/out/"), "a/b.png");
    EXPECT_EQ(stored_name("/build/out/a/b.png", "/build//out"), "a/b.png");
}

TEST(Names, RefusedWithBothFilesNamed) {
    // The root is a folder of the test's own, so that what "../x" names
    // (nothing) does not depend on what else the temporary folder holds.
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "in");
    write_file(dir.file("in/A.txt"), "1");
    write_file(dir.file("in/a.txt"), "2");
    // The message is only a part of what the tool prints, which is why it is searched for in the
    // error text and not compared with it.
    struct refusal {
        std::vector<std::string> files;
        std::string message;
    };
    for (const refusal& r :
         std::vector<refusal>{{{"/etc/passwd"}, "'/etc/passwd' is an absolute name"},
                              {{"../x"}, "'../x' has a '..' part"},
                              {{"a/../../x"}, "'a/../../x' has a '..' part"},
                              {{"A.txt", "a.txt"}, "'A.txt' and 'a.txt' differ only in case"},
                              {{"a.txt", "./a.txt"}, "'./a.txt' is given twice (also as 'a.txt')"},
                              {{"bad\xff"}, "is not UTF-8"}}) {
        std::vector<std::string> args{"pack", dir.file("out"), "-C", dir.file("in")};
        args.insert(args.end(), r.files.begin(), r.files.end());
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 2) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
    }
}

TEST(Names, IdentifiersAreValidReadableAndEscaped) {
    using tarvo::cli::identifier;
    using tarvo::cli::language;
    // The c column leaves out the N for results that start with "_" and the loop adds it:
    // "_u00FC_TXT" is checked as "N_u00FC_TXT", while "N_X" is used as it stands.
    struct id_case {
        std::string name;
        std::string c, csharp;
    };
    // A character outside ASCII becomes u with four hex digits or U with eight, and a byte that is
    // not UTF-8 becomes x with two. In C, the N keeps a name off a leading digit and off names
    // already taken, such as INT32_MAX. In C#, "@" goes before a keyword, and "_" before a digit
    // or before BlockDesc, the type that the written class uses.
    for (const id_case& x : std::vector<id_case>{{"ui/menu.png", "UI_MENU_PNG", "ui_menu_png"},
                                                 {"\xC3\xBC.txt", "_u00FC_TXT", "_u00FC_txt"},  // ü
                                                 {"\xF0\x9F\x98\x80", "_U0001F600", "_U0001F600"},
                                                 // U+1F60 then "0": not the same as U+1F600
                                                 {"\xE1\xBD\xA0"
                                                  "0",
                                                  "_u1F600", "_u1F600"},
                                                 {"tarvo_ok", "N_TARVO_OK", "tarvo_ok"},
                                                 {"int32_max", "N_INT32_MAX", "int32_max"},
                                                 {"uint8_c", "N_UINT8_C", "uint8_c"},
                                                 {"BlockDesc", "BLOCKDESC", "_BlockDesc"},
                                                 {"1st", "N1ST", "_1st"},
                                                 {"_x", "N_X", "_x"},
                                                 {"class", "CLASS", "@class"},
                                                 {"\xff", "_xFF", "_xFF"}}) {
        // A C name that starts with "_" and a capital is the compiler's.
        const std::string c = x.c[0] == '_' ? "N" + x.c : x.c;
        EXPECT_EQ(identifier(x.name, language::c), c) << x.name;
        EXPECT_EQ(identifier(x.name, language::csharp), x.csharp) << x.name;
    }
    EXPECT_EQ(identifier("a.png", language::c, "GAME_"), "GAME_A_PNG");
}

TEST(Names, TheHeaderAndTheClassReportClashesAndEscapeComments) {
    temp_dir dir;
    for (const char* f : {"a b", "a_b", "Asset"}) write_file(dir.file(f), "z");
    // The blank turns into "_", so both names end up as A_B, which one header cannot define twice.
    const auto clash = run_tool(
        {"pack", dir.file("out"), "-C", dir.file(""), "a b", "a_b", "--header", dir.file("h.h")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("'a b' and 'a_b' both make the identifier A_B"), std::string::npos)
        << clash.err;
    // One block is enough to clash here: the written class has a constant of its own named Asset,
    // as the full text at the end of this test shows.
    const auto asset = run_tool(
        {"pack", dir.file("out"), "-C", dir.file(""), "Asset", "--csharp", dir.file("c.cs")});
    EXPECT_EQ(asset.status, 1);
    EXPECT_NE(asset.err.find("'Asset' makes the identifier Asset"), std::string::npos) << asset.err;

#if !defined(_WIN32)  // no '*' in Windows names
    std::filesystem::create_directory(dir.path() / "x*");
    write_file(dir.file("x*/y"), "q");
    // The class is named after its file, so class.cs yields a C# keyword and has to come out as
    // @class.
    const auto made = run_tool({"pack", dir.file("out.bin"), "-C", dir.file(""), "x*/y", "--header",
                                dir.file("h.h"), "--prefix", "G_", "--csharp", dir.file("class.cs"),
                                "--namespace", "Game.Data"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string header = read_whole_file(dir.file("h.h"));
    // "*" and "/" become one "_" each, hence the two underscores in G_X__Y. In the comment, a
    // backslash keeps the two characters apart.
    EXPECT_NE(
        header.find("/* x*\\/y */\nstatic const block_desc G_X__Y = {0, 1, 0u, 0x00000000u};"),
        std::string::npos)
        << header;
    EXPECT_EQ(read_whole_file(dir.file("class.cs")),
              "// Block descriptors of out.bin, written by tarvo pack.\n"
              "using Tarvo.Native;\n\n"
              "namespace Game.Data\n{\n"
              "    public static class @class\n    {\n"
              "        public const string Asset = \"out.bin\";\n"
              "        // x*\\/y\n"
              "        public static readonly BlockDesc x__y = new BlockDesc(0, 1, "
              "ReadFlags.None, 0u);\n"
              "    }\n}\n");
#endif
}

}  // namespace
