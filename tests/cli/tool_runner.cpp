/*
 * Runs the tool inside the calling process: run_tool writes the input to a file, hands
 * tarvo::cli::run three open files as its streams, and reads the output and error files back
 * before closing them. The streams are opened in binary mode, so line ends and control bytes reach
 * the tests as they were written. The helpers beside it list a folder, make repeatable test data
 * and take over a library block.
 */
#include "cli/tool_runner.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"
#include "tool.h"

namespace tarvo_test {
namespace {

std::string read_back(std::FILE* file) {
    std::fflush(file);
    // C requires a flush or a repositioning between writing to a stream and reading from it; this
    // also goes back to the first byte.
    std::rewind(file);
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.append(chunk, got);
    return bytes;
}

}  // namespace

tool_result run_tool(const std::vector<std::string>& args, const std::string& input) {
    temp_dir streams_dir;
    write_file(streams_dir.file("in"), input);
    std::FILE* in = std::fopen(streams_dir.file("in").c_str(), "rb");
    std::FILE* out = std::fopen(streams_dir.file("out").c_str(), "w+b");
    std::FILE* err = std::fopen(streams_dir.file("err").c_str(), "w+b");
    if (in == nullptr || out == nullptr || err == nullptr) throw std::runtime_error("no streams");
    std::vector<const char*> argv{"tarvo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    tool_result result;
    result.status = tarvo::cli::run(static_cast<int>(argv.size()), argv.data(), {in, out, err});
    result.out = read_back(out);
    result.err = read_back(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return result;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(dir).generic_string());
        }
    }
    return names;
}

}  // namespace tarvo_test

namespace tarvo_test {

std::string random_bytes(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    // A xorshift state of 0 would stay 0 and yield nothing but zero bytes; the + 1 keeps seed 0
    // from starting there.
    uint32_t state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string take_block(mem_block& block) {
    std::string bytes;
    if (block.length > 0) bytes.assign(reinterpret_cast<const char*>(block.data), block.length);
    cpp_free_memory(block.data);
    // Cleared so that the caller can pass the same block to the next library call and holds no
    // pointer to freed memory.
    block = mem_block{nullptr, 0, 0};
    return bytes;
}

}  // namespace tarvo_test
