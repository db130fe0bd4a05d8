// A fresh directory for a test's files, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_test {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name as a narrow string with forward slashes.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_whole_file(const std::string& path);
// The names of the entries in dir, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

}  // namespace tarvo_test
