// The C header and the C# class that pack writes, for names chosen to
// break them, compiled by the real compilers: gcc and Mono's mcs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"

namespace {

using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

#if !defined(_WIN32) && !defined(TARVO_TOOL_EMULATED)

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Names that end a comment or a literal, macros of the included headers,
// escapes that once coincided.
const std::vector<std::string> hostile_names = {
    "a\xE2\x80\xA8public static int Injected = 1;",   // U+2028
    "b\xE2\x80\xA9public static int Injected2 = 2;",  // U+2029
    "c\xC2\x85public static int Injected3 = 3;",      // U+0085
    "d */ int injected; /* e",
    "f\\",
    "g\"h",
    "tarvo_ok",
    "int32_max",
    "uint8_c",
    "size_max",
    "BlockDesc",
    "ReadFlags",
    "\xE1\xBD\xA0"
    "0",                 // U+1F60 then 0
    "\xF0\x9F\x98\x80",  // U+1F600
};

TEST(GeneratedCode, HostileNamesCompileAsOneConstantEach) {
    if (!have("gcc") || !have("mcs") || !have("mono")) GTEST_SKIP() << "needs gcc, mcs and mono";
    temp_dir dir;
    std::vector<std::string> args{
        "pack",     dir.file("b\xE2\x80\xA8z.bin"), "-C",       dir.file("in"),
        "--header", dir.file("blocks.h"),           "--csharp", dir.file("Blocks.cs")};
    std::filesystem::create_directory(dir.path() / "in");
    for (const std::string& n : hostile_names) {
        std::filesystem::create_directories(
            std::filesystem::path(dir.file("in/" + n)).parent_path());
        write_file(dir.file("in/" + n), n);
        args.push_back(n);
    }
    const auto made = run_tool(args);
    ASSERT_EQ(made.status, 0) << made.err;

    // C: every constant is there, with its own value, and nothing else is.
    write_file(dir.file("main.c"),
               "#include \"blocks.h\"\n#include <stdio.h>\n"
               "int main(void) { printf(\"%d %d\\n\", (int)N_TARVO_OK.length,"
               " (int)N_INT32_MAX.offset); return 0; }\n");
    const std::string c_build = "cd " + dir.file("") + " && gcc -std=c99 -Wall -Werror -I" +
                                TARVO_SOURCE_DIR "/include main.c -o main 2>c.err && ./main >c.out";
    EXPECT_EQ(std::system(c_build.c_str()), 0) << read_whole_file(dir.file("c.err"));
    size_t offset = 0;
    for (size_t i = 0; hostile_names[i] != "int32_max"; ++i) offset += hostile_names[i].size();
    EXPECT_EQ(read_whole_file(dir.file("c.out")), "8 " + std::to_string(offset) + "\n");

    // C#: as many BlockDesc fields as names, no other member, and the
    // asset's name intact in its literal.
    write_file(dir.file("Stub.cs"),
               "namespace Tarvo.Native {\n"
               "  [System.Flags] public enum ReadFlags : uint { None = 0, Unzip = 1, Xor = 2 }\n"
               "  public struct BlockDesc {\n"
               "    public BlockDesc(int o, int l, ReadFlags f, uint x) {}\n"
               "    public static uint XorWordOf(int start, int step, int key) { return 0; }\n"
               "  }\n}\n"
               "public static class Check {\n"
               "  public static void Main() {\n"
               "    var t = typeof(Blocks);\n"
               "    System.Console.WriteLine(t.GetFields().Length + \" \" +\n"
               "      t.GetMembers(System.Reflection.BindingFlags.Public |\n"
               "        System.Reflection.BindingFlags.Static |\n"
               "        System.Reflection.BindingFlags.DeclaredOnly).Length + \" \" +\n"
               "      (Blocks.Asset == \"b\\u2028z.bin\"));\n"
               "  }\n}\n");
    const std::string cs_build = "cd " + dir.file("") +
                                 " && mcs -warnaserror -out:check.exe Stub.cs Blocks.cs >cs.err"
                                 " 2>&1 && mono check.exe >cs.out";
    EXPECT_EQ(std::system(cs_build.c_str()), 0) << read_whole_file(dir.file("cs.err"));
    const std::string fields = std::to_string(hostile_names.size() + 1);
    EXPECT_EQ(read_whole_file(dir.file("cs.out")), fields + " " + fields + " True\n");
}

#endif

}  // namespace
