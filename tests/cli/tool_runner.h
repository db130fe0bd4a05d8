// Runs the tarvo tool's command lines inside the test process (one process
// start under Wine is dear), with standard input, output and error as files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo_test {

struct tool_result {
    int status;
    std::string out;
    std::string err;
};

tool_result run_tool(const std::vector<std::string>& args, const std::string& input = "");

// The files left in dir by a failed command, as "name" or "sub/name".
std::vector<std::string> files_in(const std::string& dir);

}  // namespace tarvo_test

namespace tarvo_test {

// n bytes from a fixed generator: the same for every run.
std::string random_bytes(size_t n, uint32_t seed);

// The bytes of a library result, released as the host releases them.
std::string take_block(mem_block& block);

}  // namespace tarvo_test
