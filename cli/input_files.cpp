/*
 * Reads the commands' inputs through C streams. An input_file opens the path or borrows the
 * context's input stream, notes the size if there is one to know, and hands out bytes until read
 * returns 0; read_input runs that loop to collect a whole input under a limit. Before opening or
 * reading, errno is set to 0, so that errno_text does not report a reason left by an earlier call.
 */
#include "input_files.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "file_claims.h"

namespace tarvo::cli {

// In text mode Windows would translate line ends and take Ctrl-Z for the end of input, so this has
// to run before the first byte passes.
void prepare_binary_streams(const streams& io) {
#if defined(_WIN32)
    // Only the process's own standard streams are in text mode; files that
    // tests hand in were opened in binary mode already.
    if (io.in == stdin) _setmode(_fileno(stdin), _O_BINARY);
    if (io.out == stdout) _setmode(_fileno(stdout), _O_BINARY);
#else
    (void)io;
#endif
}

std::string display_name(const std::string& path, bool input) {
    if (path != "-") return path;
    return input ? "standard input" : "standard output";
}

std::string errno_text() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

input_file::input_file(const context& ctx, const std::string& path)
    : name_(display_name(path, true)) {
    // The stream stays the caller's: owned_ remains false, so the destructor leaves it open, and
    // size_ remains -1.
    if (path == "-") {
        file_ = ctx.io.in;
        return;
    }
    if (ctx.claims) ctx.claims->claim_input(path, path);
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) fail(path + ": cannot open: " + errno_text());
    owned_ = true;
    stat_record status;
    // Asks about the open file, not the path, which could lead elsewhere by now. Only a regular
    // file's size tells how many bytes to expect.
    if (fstat_of(fileno(file_), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG) {
        size_ = static_cast<int64_t>(status.st_size);
    }
}

input_file::~input_file() {
    if (owned_) std::fclose(file_);
}

size_t input_file::read(void* data, size_t size) {
    errno = 0;
    // A short count is not the end. If an error follows some bytes, those are returned first; the
    // call fails only when nothing arrived.
    const size_t got = std::fread(data, 1, size, file_);
    // fopen succeeds on a directory on some systems; reading it then fails.
    if (got == 0 && std::ferror(file_) != 0) fail(name_ + ": cannot read: " + errno_text());
    return got;
}

int64_t regular_file_size(const std::string& path) {
    stat_record status;
    // status is filled only when stat succeeds, so that is tested first. stat follows symbolic
    // links.
    if (stat_of(path.c_str(), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return -1;
    return static_cast<int64_t>(status.st_size);
}

std::string read_input(const context& ctx, const std::string& path, uint64_t limit) {
    input_file in(ctx, path);
    // Whole multiples of 2^30 read as GiB: 1073741824 gives "1 GiB", 1000 gives "1000 bytes".
    const std::string amount = limit % (uint64_t{1} << 30) == 0
                                   ? std::to_string(limit >> 30) + " GiB"
                                   : std::to_string(limit) + " bytes";
    const std::string too_large = in.name() + ": " + amount + " or more, too large";
    // Without the test for >= 0, an unknown size of -1 would turn into a huge unsigned number and
    // every pipe would be refused.
    if (limit != 0 && in.size() >= 0 && static_cast<uint64_t>(in.size()) >= limit) {
        fail(too_large);
    }
    std::string bytes;
    // Only saves reallocations. The loop reads to the real end, even if the file has changed size
    // since.
    if (in.size() > 0) bytes.reserve(static_cast<size_t>(in.size()));
    char chunk[65536];
    size_t got;
    while ((got = in.read(chunk, sizeof chunk)) != 0) {
        bytes.append(chunk, got);
        if (limit != 0 && bytes.size() >= limit) fail(too_large);
    }
    return bytes;
}

}  // namespace tarvo::cli
