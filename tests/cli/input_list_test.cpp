// Inputs by the thousand: lists of names, folders, and the same bytes out
// whatever order they come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tool_runner.h"
#include "image.h"
#include "input_lists.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// Tests how the pack and atlas commands take their inputs and what they write for them, mostly by
// running the tool in a temporary directory and reading back its files. For pack, the JSON index
// shows which names were taken and in which order. For atlas, small generated pictures are encoded
// as PNG and packed, and the pages and their JSON are compared between runs or looked up by name.
// The last test calls the wildcard functions directly, without running the tool.
std::vector<std::string> names_of(const json& index) {
    std::vector<std::string> names;
    for (const json& e : index) names.push_back(e["name"]);
    return names;
}

// Feeds names through list files, standard input and a folder, and expects the index to hold them
// in the order given, or sorted for a folder.
TEST(InputLists, ListsFoldersAndStandardInputGiveTheNamesInOrder) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "art/b");
    for (const char* f : {"x.bin", "art/z.bin", "art/b/k.bin", "art/B.bin", "art/a.bin"}) {
        write_file(dir.file(f), f);
    }
    // Mixes a CRLF ending, an empty line and a plain ending; only the two names may come out.
    write_file(dir.file("list"), "x.bin\r\n\nart/a.bin\n");
    // The length is explicit because the text holds NUL bytes and would otherwise stop at the
    // first: 6 bytes for "x.bin" and its NUL, 10 for "art/a.bin" and its NUL. The standard input
    // case below passes 15, which leaves the last name without a terminator.
    write_file(dir.file("list0"), std::string("x.bin\0art/a.bin\0", 16));
    struct list_case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::vector<std::string> names;
    };
    const std::vector<std::string> both{"x.bin", "art/a.bin"};
    const std::vector<list_case> cases = {
        {{"@" + dir.file("list")}, "", both},
        {{"--files-from", dir.file("list")}, "", both},
        {{"-0", "--files-from", dir.file("list0")}, "", both},
        {{"--files-from", "-"}, "x.bin\nart/a.bin", both},
        {{"@-", "-0"}, std::string("x.bin\0art/a.bin", 15), both},
        // A folder: every file below it, bytewise ("B" before "a", "b/k").
        {{"art"}, "", {"art/B.bin", "art/a.bin", "art/b/k.bin", "art/z.bin"}},
        {{"x.bin", "@" + dir.file("list")}, "", {"x.bin", "x.bin", "art/a.bin"}},
    };
    for (const list_case& c : cases) {
        std::vector<std::string> args{"pack",       dir.file("o"), "-C",
                                      dir.file(""), "--index",     dir.file("i.json")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(args, c.input);
        // Only the case with the repeated name lists three names, so the count picks it out. A new
        // case with three distinct names would wrongly land in this branch.
        if (c.names.size() == 3) {
            // The same name twice is refused, as on the command line.
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_NE(result.err.find("given twice"), std::string::npos) << result.err;
            continue;
        }
        ASSERT_EQ(result.status, 0) << c.args[0] << ": " << result.err;
        EXPECT_EQ(names_of(json::parse(read_whole_file(dir.file("i.json")))), c.names) << c.args[0];
    }
}

// Every file holds one byte, so a block's offset equals its position in the list and the asset's
// size equals the number of files.
TEST(InputLists, AHundredThousandNamesThroughAList) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "many");
    std::string list;
#if defined(_WIN32)
    // Each file made under Wine costs a thousand times what it does on
    // Linux: the list itself is what this tests, and 5,000 show it there.
    constexpr int count = 5000;
#else
    constexpr int count = 100000;
#endif
    for (int i = 0; i < count; ++i) {
        const std::string name = "many/" + std::to_string(i);
        std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputc('a' + i % 26, f);
        std::fclose(f);
        list += name + "\n";
    }
    write_file(dir.file("list"), list);
    const auto result = run_tool({"pack", dir.file("o"), "-C", dir.file(""), "--index",
                                  dir.file("i.json"), "--files-from", dir.file("list")});
    ASSERT_EQ(result.status, 0) << result.err;
    const json index = json::parse(read_whole_file(dir.file("i.json")));
    // The braces refuse a narrowing conversion unless the value is a constant that fits, so count
    // has to stay constexpr.
    ASSERT_EQ(index.size(), size_t{count});
    EXPECT_EQ(index[count - 1]["name"], "many/" + std::to_string(count - 1));
    EXPECT_EQ(index[count - 1]["offset"], count - 1);
    EXPECT_EQ(std::filesystem::file_size(dir.file("o")), uintmax_t{count});
}

// Makes a picture whose bytes depend on the seed, four per pixel. The sum is cut to 8 bits: seed 7
// starts at 259, stored as 3. Since 37 is odd, seeds from 0 to 255 all start at different values,
// so the pictures here differ even when their sizes are equal.
tarvo::cli::image sprite(int seed, int w, int h) {
    tarvo::cli::image picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
        picture.rgba[i] = static_cast<uint8_t>(seed * 37 + i % 7);
    }
    return picture;
}

// Shuffled inputs, "./" spellings and --root give one atlas, byte for byte.
TEST(InputLists, TheSameImagesInAnyOrderGiveTheSameAtlas) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "art");
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        // Many ties: only four sizes.
        const std::string name = "art/s" + std::to_string(i) + ".png";
        // Widths cycle through 8, 12, 16 and 20: for i = 6, 6 % 4 * 4 is 8, which gives 16.
        // Sprites of equal size tie under each sort, so their order must be settled by something
        // other than the order of the arguments.
        write_file(dir.file(name), tarvo::cli::encode_png(sprite(i, 8 + i % 4 * 4, 12)));
        files.push_back(name);
    }
    // Returns the PNG and the JSON joined together, so a single comparison covers both the pixels
    // and the layout.
    const auto run = [&](const std::vector<std::string>& given, std::vector<std::string> options) {
        std::vector<std::string> args{
            "atlas",    "-o",       dir.file("a.png"), "--json", dir.file("a.json"),
            "--format", "json-hash"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), given.begin(), given.end());
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return read_whole_file(dir.file("a.png")) + read_whole_file(dir.file("a.json"));
    };
    // The fixed seed repeats the same shuffles on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 shuffle(7);
    for (const char* sort : {"area", "max-side", "height"}) {
        std::vector<std::string> given;
        for (const std::string& f : files) given.push_back(dir.file(f));
        // This run, given full paths, is the reference for this sort only; the shuffled, dotted
        // and folder runs below must equal it.
        const std::string first = run(given, {"--sort", sort, "-C", dir.file("")});
        for (int round = 0; round < 3; ++round) {
            // Shuffles the list in place, so the next sort starts from the order left here.
            std::shuffle(files.begin(), files.end(), shuffle);
            std::vector<std::string> dotted;
            for (const std::string& f : files) dotted.push_back("./" + f);
            EXPECT_EQ(run(dotted, {"--sort", sort, "-C", dir.file("")}), first) << sort;
        }
        EXPECT_EQ(run({"art"}, {"--sort", sort, "-C", dir.file("")}), first) << sort;
    }
    // Names relative to --root, without extensions when asked.
    run({"art/s3.png"}, {"-C", dir.file(""), "--strip-extension"});
    EXPECT_TRUE(json::parse(read_whole_file(dir.file("a.json")))["frames"].contains("art/s3"));
}

// Two 30x30 sprites do not fit side by side or stacked in 32x32, so each takes a page of its own
// and the number of images is the number of pages.
TEST(InputLists, FewerPagesThanLastTimeRemoveTheStaleOnes) {
    temp_dir dir;
    std::vector<std::string> images;
    for (int i = 0; i < 6; ++i) {
        images.push_back(dir.file("s" + std::to_string(i) + ".png"));
        write_file(images.back(), tarvo::cli::encode_png(sprite(i, 30, 30)));
    }
    // ASSERT_EQ needs a function returning void, and it leaves only this lambda when it fails, not
    // the whole test.
    const auto run = [&](size_t count) {
        std::vector<std::string> args{
            "atlas",  "--max-size",       "32x32",    "-o",       dir.file("a.png"),
            "--json", dir.file("a.json"), "--format", "json-hash"};
        args.insert(args.end(), images.begin(), images.begin() + static_cast<long>(count));
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
    };
    run(6);
    // Pages count from 0, so six images end at a-5.
    EXPECT_TRUE(std::filesystem::exists(dir.file("a-5.json")));
    // Pages 6 to 8 do not exist, so this file stands apart from the unbroken run of pages and must
    // survive the next clean-up.
    write_file(dir.file("a-9.png"), "not of this family's run");
    run(2);
    // Pages 0 and 1 were written again; 2 to 5 are left from the first run, and both their PNG and
    // their JSON must be gone.
    for (int page = 0; page < 6; ++page) {
        const bool kept = page < 2;
        for (const char* ext : {".png", ".json"}) {
            const std::string f = dir.file("a-" + std::to_string(page) + ext);
            EXPECT_EQ(std::filesystem::exists(f), kept) << f;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("a-9.png"))) << "beyond the first gap";
    const json page0 = json::parse(read_whole_file(dir.file("a-0.json")));
    // A page lists the other pages, not itself.
    EXPECT_EQ(page0["meta"]["related_multi_packs"], json::array({"a-1.json"}));
}

// Unlike json-hash, which writes a JSON file per page, this format gives one file whose textures
// array has an entry for each page. Three 30x30 sprites on 32x32 pages make three entries with one
// frame each.
TEST(InputLists, PhaserMultiAtlasListsEveryPage) {
    temp_dir dir;
    std::vector<std::string> args{
        "atlas",  "--max-size",       "32x32",    "-o",     dir.file("a.png"),
        "--json", dir.file("m.json"), "--format", "phaser3"};
    for (int i = 0; i < 3; ++i) {
        args.push_back(dir.file("s" + std::to_string(i) + ".png"));
        write_file(args.back(), tarvo::cli::encode_png(sprite(i, 30, 30)));
    }
    ASSERT_EQ(run_tool(args).status, 0);
    const json m = json::parse(read_whole_file(dir.file("m.json")));
    ASSERT_EQ(m["textures"].size(), 3u);
    for (size_t page = 0; page < 3; ++page) {
        const json& t = m["textures"][page];
        EXPECT_EQ(t["image"], "a-" + std::to_string(page) + ".png");
        ASSERT_EQ(t["frames"].size(), 1u);
        EXPECT_EQ(t["frames"][0]["frame"]["w"], 30);
        EXPECT_TRUE(t["frames"][0].contains("filename"));
    }
}

}  // namespace

namespace {

// In a make rule a space and a "#" are escaped by a backslash and a "$" by doubling it, so
// "c$#.bin" becomes "c$$\#.bin". Both outputs stand before the colon as targets. The directory is
// put into the expected text unescaped, so its own path must hold none of these characters.
TEST(InputLists, ADepfileNamesTheOutputsAndInputsAsMakeReadsThem) {
    temp_dir dir;
    write_file(dir.file("a b.bin"), "one");
    write_file(dir.file("c$#.bin"), "two");
    const std::string root = dir.file("");
    const auto result = run_tool({"pack", dir.file("o.bin"), "-C", root, "a b.bin", "c$#.bin",
                                  "--index", dir.file("i.json"), "--depfile", dir.file("o.d")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_whole_file(dir.file("o.d")), dir.file("o.bin") + " " + dir.file("i.json") +
                                                    ": \\\n  " + root + "a\\ b.bin \\\n  " + root +
                                                    "c$$\\#.bin\n");
    // Not written for a run that fails, and -j is --jobs wherever it stands.
    std::filesystem::remove(dir.file("o.d"));
    // The depfile of the first run was removed above, so one found after this run could only have
    // been written by it.
    const auto atlas = run_tool({"atlas", "-o", dir.file("x.png"), "-j", "8", dir.file("a b.bin"),
                                 "--depfile", dir.file("o.d")});
    EXPECT_EQ(atlas.status, 2) << atlas.err;
    EXPECT_NE(atlas.err.find("unknown option -j"), std::string::npos) << atlas.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.d")));
    // The 8 after the refused option must not be taken for the name of an output.
    EXPECT_FALSE(std::filesystem::exists(dir.file("8")));
}

}  // namespace

namespace {

// What the tool does on Windows for a shell that does not expand: the same
// as a Unix shell.
TEST(InputLists, WildcardsExpandAsAUnixShellDoes) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    // No two names that differ only in case: Windows would hold one file.
    for (const char* f : {"a.png", "b.png", "C.PNG", ".hidden.png", "sub/c.png", "sub/d.txt"}) {
        write_file(dir.file(f), f);
    }
    // Patterns and expected matches are made by appending to this, so it has to end in a
    // separator.
    const std::string d = dir.file("");
    // When fold_case is set, letters match whatever their case; matches lists the full expected
    // result in order.
    struct glob_case {
        std::string pattern;
        bool fold_case;
        std::vector<std::string> matches;
    };
    // Results come in byte order even when case is ignored, so "C.PNG" stands before "a.png". A
    // star does not cross a slash, which keeps "sub/c.png" out of "*.png", and a name with a
    // leading dot needs a dot written in the pattern. A pattern that matches nothing comes back as
    // it was.
    for (const glob_case& c : std::vector<glob_case>{
             {d + "*.png", false, {d + "a.png", d + "b.png"}},
             {d + "*.png", true, {d + "C.PNG", d + "a.png", d + "b.png"}},
             {d + "?.p?g", false, {d + "a.png", d + "b.png"}},
             {d + ".*.png", false, {d + ".hidden.png"}},
             {d + "s*/*", false, {d + "sub/c.png", d + "sub/d.txt"}},
             {d + "*/c.png", false, {d + "sub/c.png"}},
             {d + "zz*", false, {d + "zz*"}},  // nothing: the pattern itself
             {d + "a.png", false, {d + "a.png"}},
         }) {
        EXPECT_EQ(tarvo::cli::expand_wildcards(c.pattern, c.fold_case), c.matches) << c.pattern;
    }
    // The stars take "x", "xx" and "xxx" in turn. In the next check an "x" follows the last "c",
    // and the pattern has no star there to take it.
    EXPECT_TRUE(tarvo::cli::wildcard_match("*a*b*c", "xaxxbxxxc", false));
    EXPECT_FALSE(tarvo::cli::wildcard_match("*a*b*c", "xaxxbxxxcx", false));
    EXPECT_FALSE(tarvo::cli::wildcard_match("*", ".x", false));
}

}  // namespace
