// Which files one run reads and writes, so that two outputs never land in
// one file and no output overwrites an input, however the names are
// spelled (links, "./", case on Windows, another hard link).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::cli {

class file_claims {
public:
    // What stands at path (after its links): a regular file or nothing
    // claims; devices, FIFOs and sockets take any number of outputs and are
    // never refused. Fails naming both paths when the file is taken.
    void claim_output(const std::string& shown, const std::string& path);
    void claim_input(const std::string& shown, const std::string& path);
    // "-" as an output: one per run, or two outputs would mix there.
    void claim_standard_output();

    // Every output and input claimed, in order, as given: a make rule that
    // names them (spaces, '#' and '$' escaped as make reads them).
    std::string make_rule() const;

private:
    struct identity {
        bool has_inode = false;
        std::pair<uint64_t, uint64_t> inode;  // device, inode
        std::string path;                     // absolute, compared as the system does
    };
    struct owner {
        std::string shown;
        bool output;
    };
    // false for anything but a regular file or a name still free.
    static bool identify(const std::string& path, identity& id);
    const owner* find(const identity& id) const;
    void add(const identity& id, const owner& who);

    std::mutex mutex_;
    std::map<std::pair<uint64_t, uint64_t>, owner> by_inode_;
    std::map<std::string, owner> by_path_;
    bool standard_output_ = false;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
};

// The same file in this run, for messages.
[[noreturn]] void fail_same_file(const std::string& first, bool first_output,
                                 const std::string& second, bool second_output);

}  // namespace tarvo::cli
