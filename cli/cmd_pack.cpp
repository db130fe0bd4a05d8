// pack: many files as blocks of one asset file, each read back by
// cpp_read_asset_block or cpp_read_file_block with its descriptor.
//
// A block is stored as the reader undoes it: the reader decompresses first
// and applies the sparse XOR after, so the packer scrambles first and
// compresses after. Small blocks are made on every core and written in
// order; a large one is streamed straight into the asset by the writing
// thread, so memory stays bounded whatever the sizes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "block_index.h"
#include "common.h"
#include "input_files.h"
#include "input_lists.h"
#include "interrupt_cleanup.h"
#include "names.h"
#include "output_files.h"
#include "payload_io.h"
#include "progress_bars.h"
#include "stream_payload.h"

namespace tarvo::cli {
namespace {

const std::string pack_help =
    std::string(
        "usage: tarvo pack OUT FILE|@LIST|FOLDER... [--files-from LIST [-0]] [--zip]\n"
        "                  [-j N] [--level N] [--xor START:STEP:KEY]\n"
        "                  [--root DIR] [--index INDEX.json] [--header FILE.h] [--prefix P]\n"
        "                  [--csharp FILE.cs] [--namespace NS]\n"
        "\n"
        "Writes the FILEs one after another into the asset file OUT ('-': standard\n"
        "output), each one block that cpp_read_asset_block or cpp_read_file_block\n"
        "gives back with its block descriptor.\n"
        "\n"
        "  -z, --zip          store each block as a compressed payload (flag 1)\n"
        "  -j, --jobs N       compress on N threads (default: every core the process\n"
        "                     may run on); the bytes are the same for every N\n"
        "  -l, --level N      zlib level for --zip, -1 (default) or 0 to 9; -1..-9 too\n"
        "  -x, --xor S:T:K    scramble each block with the sparse XOR (flag 2): first\n"
        "                     position S, first step T (each next step one larger),\n"
        "                     key byte K; each 0 to 255, K not 0 (decimal or 0x..)\n"
        "  -C, --root DIR     read each FILE from DIR/FILE\n"
        "  -i, --index FILE   the descriptors as JSON: an array with one object per\n"
        "                     FILE, in order: name, offset, length, flags, xor_word\n"
        "      --header FILE  the descriptors as a C header of block_desc constants\n"
        "      --prefix P     put P before every identifier of the header\n"
        "      --csharp FILE  the descriptors as a C# class of BlockDesc values\n"
        "                     (Tarvo.Native), named after FILE\n"
        "      --namespace NS the C# class inside namespace NS\n"
        "\n"
        "A block's name is its FILE relative to DIR, with '/' between parts and no\n"
        "'.' parts; an absolute FILE must lie below DIR. Names with '..' parts, and\n"
        "two names that differ only in case, are refused. The identifiers keep ASCII\n"
        "letters and digits (upper case in C), write other characters as '_' and\n"
        "non-ASCII ones as _uXXXX; two names with one identifier are refused.\n"
        "Memory: at most about 48 MiB for the small blocks in flight, whatever the\n"
        "sizes. A block of 8 MiB or more is streamed, and with --zip compressed in\n"
        "1 MiB pieces on every thread into its one payload, as pigz does: the same\n"
        "bytes for every N and machine, though not those of a one-shot compression.\n"
        "\n") +
    input_list_help + output_rule_help;

// A block of this size or more is streamed by the writing thread.
constexpr uint64_t large_block = uint64_t{8} << 20;
// What the small blocks in flight may hold together.
constexpr uint64_t in_flight_budget = uint64_t{48} << 20;
constexpr size_t read_piece = size_t{1} << 20;

struct pack_settings {
    bool zip = false;
    int32_t level = -1;
    bool scramble = false;
    uint32_t xor_word = 0;
    uint32_t flags = 0;
};

struct job {
    std::string file;   // as given, for messages
    std::string path;   // where it is read
    std::string name;   // as stored
    int64_t size = -1;  // as the system tells before reading, -1 unknown
};

// START:STEP:KEY as the XOR word: key in bits 0-7, start 8-15, step 16-23.
uint32_t parse_xor_word(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t colon = text.find(':', begin);
        parts.push_back(text.substr(begin, colon == std::string::npos ? colon : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    if (parts.size() != 3) usage_error("--xor takes START:STEP:KEY, not '" + text + "'");
    const auto start = static_cast<uint32_t>(parse_integer(parts[0], 0, 255, "--xor START"));
    const auto step = static_cast<uint32_t>(parse_integer(parts[1], 0, 255, "--xor STEP"));
    // Key 0 leaves every byte as it is, which is never what --xor asks for.
    const auto key = static_cast<uint32_t>(parse_integer(parts[2], 1, 255, "--xor KEY"));
    return key | start << 8 | step << 16;
}

std::string under_root(const std::string& root, const std::string& file) {
    if (root.empty()) return file;
    const char last = root.back();
    return last == '/' || last == '\\' ? root + file : root + "/" + file;
}

[[noreturn]] void too_large(const job& j) {
    fail(j.file + ": 2 GiB or more, more than a block can describe");
}

// Reads, scrambles and compresses one file into sink; returns the bytes
// read. The size is checked before reading where the system tells it.
uint64_t make_block(const context& ctx, const job& j, const pack_settings& s, const byte_sink& sink,
                    progress* bar, unsigned threads) {
    input_file in(ctx, j.path);
    if (in.size() > INT32_MAX) too_large(j);
    // A large block of known size is compressed in pieces on every thread;
    // the others exactly as pb_buf_compress compresses them.
    std::unique_ptr<payload_compressor> one_shot;
    std::unique_ptr<parallel_compressor> pieces;
    if (s.zip && in.size() >= static_cast<int64_t>(large_block)) {
        pieces = std::make_unique<parallel_compressor>(s.level, threads, j.file);
    } else if (s.zip) {
        one_shot = std::make_unique<payload_compressor>(s.level, j.file);
    }
    const auto pack = [&](const uint8_t* data, size_t size) {
        if (pieces) {
            pieces->feed(data, size, sink);
        } else if (one_shot) {
            one_shot->feed(data, size, sink);
        } else {
            sink(data, size);
        }
    };
    xor_stream scrambler(s.xor_word, static_cast<uint64_t>(std::max<int64_t>(in.size(), 0)));
    // A small file of known size gets a buffer of its size: a full piece
    // for each of 100,000 one-byte inputs cleared 100 GB of memory.
    const size_t piece_size =
        in.size() >= 0 ? static_cast<size_t>(std::min<int64_t>(read_piece, in.size() + 1))
                       : read_piece;
    std::vector<uint8_t> piece(piece_size);
    std::string whole;  // only for an input whose size is unknown and scrambled
    uint64_t total = 0;
    for (;;) {
        const size_t got = in.read(piece.data(), piece.size());
        if (got == 0) break;
        total += got;
        if (total > INT32_MAX) too_large(j);
        if (bar != nullptr) bar->advance(got);
        if (s.scramble && in.size() < 0) {
            whole.append(reinterpret_cast<const char*>(piece.data()), got);
            continue;
        }
        if (s.scramble) scrambler.apply(piece.data(), got);
        pack(piece.data(), got);
    }
    if (s.scramble && in.size() < 0) {
        // The positions count from the block's length, known only now.
        xor_stream late(s.xor_word, whole.size());
        late.apply(reinterpret_cast<uint8_t*>(&whole[0]), whole.size());
        pack(reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
    } else if (in.size() >= 0 && total != static_cast<uint64_t>(in.size()) && s.scramble) {
        fail(j.file + ": changed while it was read");
    }
    if (pieces) pieces->finish(sink);
    if (one_shot) one_shot->finish(sink);
    return total;
}

// Blocks made ahead of the writer by worker threads, handed over in order.
class block_makers {
public:
    block_makers(const context& ctx, const std::vector<job>& jobs, const pack_settings& s,
                 unsigned threads)
        : ctx_(ctx), jobs_(jobs), settings_(s), slots_(jobs.size()) {
        const signals_blocked quiet;
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back(&block_makers::work, this);
    }
    ~block_makers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    static bool made_ahead(const job& j) { return j.size >= 0 && uint64_t(j.size) < large_block; }

    // The bytes of block i (made_ahead), once ready; rethrows its failure.
    std::string take(size_t i, uint64_t& read) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return slots_[i].done; });
        slot& s = slots_[i];
        budget_used_ -= static_cast<uint64_t>(jobs_[i].size);
        wake_.notify_all();
        if (s.status != exit_ok) throw failure(s.status, s.error);
        read = s.read;
        return std::move(s.bytes);
    }

private:
    struct slot {
        bool done = false;
        int status = exit_ok;
        std::string error;
        std::string bytes;
        uint64_t read = 0;
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (next_ < jobs_.size() && !made_ahead(jobs_[next_])) ++next_;
            if (stop_ || next_ >= jobs_.size()) return;
            const uint64_t size = static_cast<uint64_t>(jobs_[next_].size);
            if (budget_used_ != 0 && budget_used_ + size > in_flight_budget) {
                wake_.wait(lock);
                continue;
            }
            const size_t i = next_++;
            budget_used_ += size;
            lock.unlock();
            slot made;
            make_one(i, made);
            lock.lock();
            made.done = true;
            slots_[i] = std::move(made);
            wake_.notify_all();
        }
    }

    void make_one(size_t i, slot& made) noexcept {
        try {
            made.read = make_block(
                ctx_, jobs_[i], settings_,
                [&](const uint8_t* data, size_t size) {
                    made.bytes.append(reinterpret_cast<const char*>(data), size);
                },
                nullptr, 1);
        } catch (const failure& f) {
            made.status = f.status;
            made.error = f.what();
        } catch (const std::bad_alloc&) {
            made.status = exit_failed;
            made.error = jobs_[i].file + ": out of memory";
        } catch (const std::exception& e) {
            made.status = exit_failed;
            made.error = jobs_[i].file + ": " + e.what();
        }
    }

    const context& ctx_;
    const std::vector<job>& jobs_;
    const pack_settings& settings_;
    std::vector<slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t next_ = 0;
    uint64_t budget_used_ = 0;
    bool stop_ = false;
};

pack_settings parse_settings(const arguments& a) {
    pack_settings s;
    s.zip = a.has("zip");
    s.level = parse_level(a);
    if (a.has("level") && !s.zip) usage_error("--level needs --zip");
    s.scramble = a.has("xor");
    s.xor_word = s.scramble ? parse_xor_word(a.value("xor")) : 0;
    s.flags = (s.zip ? TARVO_READ_UNZIP : 0u) | (s.scramble ? TARVO_READ_XOR : 0u);
    return s;
}

void check_dotted_identifier(const std::string& text, const char* option) {
    bool start = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '.' && std::string(option) == "--namespace" && !start) {
            start = true;
            continue;
        }
        if (!(std::isalpha(c) != 0 || c == '_' || (!start && std::isdigit(c) != 0))) {
            usage_error(std::string(option) + " takes an identifier, not '" + text + "'");
        }
        start = false;
    }
    if (start) usage_error(std::string(option) + " takes an identifier, not '" + text + "'");
}

bool is_absolute(const std::string& f) {
    return !f.empty() && (f[0] == '/' || f[0] == '\\' || (f.size() > 1 && f[1] == ':'));
}

// Where FILE is read: below DIR, unless it names its own place.
std::string located(const std::string& root, const std::string& f) {
    return is_absolute(f) ? f : under_root(root, f);
}

std::vector<job> make_jobs(const context& ctx, const arguments& a) {
    const std::string root = a.value("root");
    const std::vector<std::string> files =
        expand_inputs(ctx, a, {a.positionals().begin() + 1, a.positionals().end()}, located, root);
    if (files.empty()) usage_error("expects at least one FILE");
    std::vector<std::string> names;
    std::vector<job> jobs;
    names.reserve(files.size());
    jobs.reserve(files.size());
    for (const std::string& f : files) {
        if (f == "-") usage_error("a FILE cannot be standard input");
        job j;
        j.file = f;
        j.name = stored_name(f, root);
        j.path = located(root, f);
        names.push_back(j.name);
        jobs.push_back(j);
    }
    check_distinct(files, names);
    return jobs;
}

// The size the system tells, for planning which blocks go ahead.
void look_up_sizes(std::vector<job>& jobs) {
    for (job& j : jobs) {
        j.size = regular_file_size(j.path);
        if (j.size > INT32_MAX) too_large(j);
    }
}

unsigned parse_jobs(const arguments& a) {
    if (!a.has("jobs")) return usable_cores();
    return static_cast<unsigned>(parse_integer(a.value("jobs"), 1, 1024, "--jobs"));
}

// Every block in order into the asset; their descriptors.
std::vector<index_entry> write_blocks(const context& ctx, const std::vector<job>& jobs,
                                      const pack_settings& settings, unsigned threads,
                                      output_file& asset) {
    uint64_t total = 0;
    for (const job& j : jobs) total += static_cast<uint64_t>(std::max<int64_t>(j.size, 0));
    progress bar(ctx, "pack", total, progress::measure::bytes);
    std::unique_ptr<block_makers> makers;
    if (settings.zip && threads > 1) {
        makers = std::make_unique<block_makers>(ctx, jobs, settings, threads);
    }
    std::vector<index_entry> entries;
    int64_t offset = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        int64_t length = 0;
        const auto into_asset = [&](const uint8_t* data, size_t size) {
            length += static_cast<int64_t>(size);
            // Offsets and lengths of a descriptor are signed 32-bit.
            if (offset + length > INT32_MAX) {
                fail(asset.path() + ": would pass 2 GiB at " + jobs[i].file +
                     ", beyond what a block descriptor can address");
            }
            asset.write(data, size);
        };
        if (makers && block_makers::made_ahead(jobs[i])) {
            uint64_t read = 0;
            const std::string bytes = makers->take(i, read);
            into_asset(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            bar.advance(read);
        } else {
            make_block(ctx, jobs[i], settings, into_asset, &bar, threads);
        }
        entries.push_back(
            {jobs[i].name, block_desc{static_cast<int32_t>(offset), static_cast<int32_t>(length),
                                      settings.flags, settings.xor_word}});
        offset += length;
    }
    return entries;
}

// The index, the header and the C# class, each where it was asked for.
void write_descriptors(const arguments& a, const std::vector<index_entry>& entries,
                       std::vector<std::unique_ptr<output_file>>& extras) {
    const std::string& asset_path = a.positionals()[0];
    source_options options;
    options.asset = asset_path == "-" ? "the asset" : base_name(asset_path);
    options.prefix = a.value("prefix");
    options.name_space = a.value("namespace");
    if (extras[0]) extras[0]->write(index_json(entries));
    if (extras[1]) {
        options.file = extras[1]->path();
        extras[1]->write(c_header(entries, options));
    }
    if (extras[2]) {
        options.file = extras[2]->path();
        extras[2]->write(csharp_class(entries, options));
    }
    for (auto& extra : extras) {
        if (extra) extra->close();
    }
}

int pack_body(context& ctx, const std::vector<std::string>& args) {
    std::vector<option_def> options = {
        {"zip", 'z', false},    {"level", 'l', true}, {"xor", 'x', true},  {"root", 'C', true},
        {"index", 'i', true},   {"header", 0, true},  {"csharp", 0, true}, {"prefix", 0, true},
        {"namespace", 0, true}, {"jobs", 'j', true}};
    options.insert(options.end(), input_list_options.begin(), input_list_options.end());
    const arguments a(args, options);
    if (a.help()) return show_help(ctx, pack_help.c_str());
    if (a.positionals().empty() || (a.positionals().size() < 2 && !a.has("files-from"))) {
        usage_error("expects OUT and at least one FILE");
    }
    const pack_settings settings = parse_settings(a);
    const unsigned threads = parse_jobs(a);
    if (a.has("prefix")) check_dotted_identifier(a.value("prefix"), "--prefix");
    if (a.has("namespace")) check_dotted_identifier(a.value("namespace"), "--namespace");
    std::vector<job> jobs = make_jobs(ctx, a);
    look_up_sizes(jobs);

    // Every output is opened before any block is made, so that an output
    // that cannot be written costs no work and leaves nothing behind.
    output_file asset(ctx, a.positionals()[0]);
    std::vector<std::unique_ptr<output_file>> extras;
    for (const char* option : {"index", "header", "csharp"}) {
        extras.push_back(a.has(option) ? std::make_unique<output_file>(ctx, a.value(option))
                                       : nullptr);
    }
    const std::vector<index_entry> entries = write_blocks(ctx, jobs, settings, threads, asset);
    write_descriptors(a, entries, extras);
    for (auto& extra : extras) {
        if (extra) extra->commit();
    }
    asset.commit();
    return exit_ok;
}

}  // namespace

const command_entry pack_command = {"pack", "bundle files as blocks of one asset file",
                                    pack_help.c_str(), pack_body};

}  // namespace tarvo::cli
