// Every allocation of each family's main path made to fail in turn (and, in
// a second pass, every allocation from the n-th on): the export must answer
// one of its documented results, leave the host's records as they were on
// failure, leak nothing, leave no temporary or half-written file, and let no
// exception out.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>
#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc/failing_alloc.h"
#include "rectpack/rectpack.h"
#include "sensitive/sensitive_filter.h"
#include "support/host_block.h"
#include "support/temp_dir.h"
#include "support/untouched.h"
#include "tarvo/tarvo.h"
#include "tools/file_tools.h"

namespace {

namespace fs = std::filesystem;
using tarvo_alloc::failure_mode;

std::string text_like(size_t n, uint32_t seed) {
    static const char* words[] = {"tarvo ", "atlas ", "block ", "page ",    "asset ",
                                  "zlib ",  "unity ", "\n",     "texture ", "game "};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < n) out += words[rng() % 10];
    out.resize(n);
    return out;
}

std::string compressed(const std::string& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
              reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 6);
    out.resize(size);
    return out;
}

using tarvo_test::block_of;

using tarvo_test::is_untouched;
using tarvo_test::untouched_record;

// What a read, zip or unzip export left: its result and the host's record.
// Checks the record against the expected bytes and releases it.
std::string check_block_result(int32_t result, mem_block& out, const std::string& expected,
                               std::initializer_list<int32_t> failures) {
    if (result == TARVO_OK) {
        std::string problem;
        if (out.length != static_cast<int32_t>(expected.size()) || out.reserved != 0 ||
            std::string(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length)) !=
                expected) {
            problem = "wrong bytes on success";
        }
        cpp_free_memory(out.data);
        return problem;
    }
    if (std::find(failures.begin(), failures.end(), result) == failures.end()) {
        return "undocumented result " + std::to_string(result);
    }
    if (!is_untouched(out)) return "record written on failure " + std::to_string(result);
    return "";
}

// The records of one run, kept in storage made beforehand: the callback
// runs while allocations fail. Every sweep checks them: a judge that
// expects records says which (expect), and otherwise the run must have
// logged nothing.
class record_keeper {
public:
    static void take(const char* record, int32_t) {
        const size_t k = count_++;
        if (k >= max_records) return;
        std::strncpy(texts_[k], record, max_text - 1);
        texts_[k][max_text - 1] = '\0';
    }
    void clear() {
        count_ = 0;
        judged_ = false;
    }
    bool judged() const { return judged_; }

    // "" when the run's messages (the text between tag and location line)
    // are one of the sequences allowed.
    std::string expect(std::initializer_list<std::vector<std::string>> allowed) {
        judged_ = true;
        if (count_ > max_records) return "more records than expected";
        const std::vector<std::string> got = messages();
        for (const std::vector<std::string>& one : allowed)
            if (got == one) return "";
        std::string seen = "records {";
        for (const std::string& m : got) seen += " \"" + m + "\"";
        return seen + " } are not the ones the header promises";
    }
    std::string expect_none() { return expect({{}}); }

private:
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (size_t k = 0; k < std::min(count_, max_records); ++k) {
            std::string text = texts_[k];
            const size_t cut = text.rfind('\n');
            if (cut != std::string::npos) text.erase(cut);
            for (const char* tag : {"[INFO]", "[WARN]", "[ERROR]"}) {
                if (text.rfind(tag, 0) == 0) {
                    text.erase(0, std::strlen(tag));
                    break;
                }
            }
            out.push_back(text);
        }
        return out;
    }

    static constexpr size_t max_records = 8, max_text = 2048;
    static char texts_[max_records][max_text];
    static size_t count_;
    bool judged_ = false;
};
char record_keeper::texts_[record_keeper::max_records][record_keeper::max_text];
size_t record_keeper::count_ = 0;
record_keeper records;

struct sweep_report {
    uint64_t points = 0;  // allocations of one undisturbed run
    int failures_seen = 0;
};

// Runs run once undisturbed to count its allocations, then for every n from
// 1 to that count + 1 in both modes. run makes the calls under counting and
// keeps what it needs in storage made beforehand (an allocation of its own
// could be the one that fails); judge looks at the outcome afterwards, when
// allocations no longer fail, and answers "" for a pass.
sweep_report sweep(const char* what, const std::function<void()>& run,
                   const std::function<std::string()>& judge) {
    sweep_report report;
    auto once = [&](failure_mode mode, uint64_t n) -> std::string {
        bool escaped = false;
        records.clear();
        {
            tarvo_alloc::counting_scope scope(mode, n);
            try {
                run();
            } catch (...) {
                escaped = true;
            }
            if (mode == failure_mode::off) report.points = tarvo_alloc::stop();
        }
        std::string verdict = judge();
        if (verdict.empty() && !records.judged()) verdict = records.expect_none();
        return escaped ? "an exception left the export" : verdict;
    };
    once(failure_mode::off, 0);  // warm-up: caches filled once per process
    const std::string undisturbed = once(failure_mode::off, 0);
    EXPECT_EQ(undisturbed, "") << what << " without failures";
    for (failure_mode mode : {failure_mode::nth, failure_mode::from_nth}) {
        for (uint64_t n = 1; n <= report.points + 1; ++n) {
            const std::string problem = once(mode, n);
            if (!problem.empty()) {
                ++report.failures_seen;
                ADD_FAILURE() << what << ": "
                              << (mode == failure_mode::nth ? "allocation " : "allocations from ")
                              << n << " of " << report.points << " failing: " << problem;
                if (report.failures_seen > 5) return report;
            }
        }
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what << " leaked";
    std::printf("[ sweep    ] %s: %llu allocation points\n", what,
                static_cast<unsigned long long>(report.points));
    return report;
}

// A real locale in the environment: were a file access to switch to the
// user's locale, the switch would allocate (and glibc leak when that fails).
class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LC_ALL");
        had_lc_all_ = old != nullptr;
        if (had_lc_all_) old_lc_all_ = old;
        setenv("LC_ALL", "C.UTF-8", 1);
        cpp_set_logger(record_keeper::take, 0);
        locale_before_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override {
        cpp_set_logger(nullptr, 0);
        if (had_lc_all_) {
            setenv("LC_ALL", old_lc_all_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    std::string locale_changed() const {
        return std::setlocale(LC_ALL, nullptr) == locale_before_ ? "" : "locale not restored";
    }

    tarvo_test::temp_dir dir_;
    std::string locale_before_;

private:
    bool had_lc_all_ = false;
    std::string old_lc_all_;
};

TEST_F(AllocationSweep, LocaleScope) {
    sweep(
        "user_locale_scope", [&] { tarvo::user_locale_scope scope; },
        [&] { return locale_changed(); });
    // Nor may a locale the host set itself (here a mixed one) be lost
    // under any refused allocation.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    const std::string mixed = std::setlocale(LC_ALL, nullptr);
    { tarvo::user_locale_scope warm_up; }
    uint64_t points;
    {
        tarvo_alloc::counting_scope scope(failure_mode::off, 0);
        { tarvo::user_locale_scope counted; }
        points = tarvo_alloc::stop();
    }
    for (uint64_t n = 1; n <= points + 1; ++n) {
        {
            tarvo_alloc::counting_scope scope(failure_mode::nth, n);
            tarvo::user_locale_scope failing;
        }
        const std::string now = std::setlocale(LC_ALL, nullptr);
        EXPECT_EQ(now, mixed) << "allocation " << n << " of " << points << " failing";
        if (now != mixed) std::setlocale(LC_ALL, mixed.c_str());
    }
    std::setlocale(LC_ALL, "C");
}

// A read, zip or unzip export's call: its result and the host's record.
struct block_call {
    int32_t result = 0;
    mem_block out = untouched_record();
    void reset() {
        result = 0;
        out = untouched_record();
    }
};

// The records cpp_read_file and cpp_read_uncompress_file give for a result.
std::vector<std::string> read_records(const std::string& path, int32_t result) {
    if (result == TARVO_ERR_OPEN_READ) return {"read file " + path + " fail"};
    if (result == TARVO_ERR_ZLIB_INIT || result == TARVO_ERR_UNZIP)
        return {"unzip " + path + " fail, errno:" + std::to_string(result)};
    return {};  // 0, and -530: memory ran out before the file was tried
}

TEST_F(AllocationSweep, ReadUncompressFile) {
    const std::string plain = text_like(100000, 1);
    const std::string path = dir_.file("data.z");
    tarvo_test::write_file(path, compressed(plain));
    block_call call;
    sweep(
        "cpp_read_uncompress_file",
        [&] {
            call.reset();
            call.result = cpp_read_uncompress_file(path.c_str(), &call.out);
        },
        [&] {
            const int32_t result = call.result;
            std::string problem = check_block_result(
                call.result, call.out, plain,
                {TARVO_ERR_ZLIB_INIT, TARVO_ERR_OPEN_READ, TARVO_ERR_UNZIP, TARVO_ERR_NO_MEMORY});
            if (problem.empty()) problem = records.expect({read_records(path, result)});
            return problem.empty() ? locale_changed() : problem;
        });
}

TEST_F(AllocationSweep, ReadMemPageUnzipAndXor) {
    const std::string plain = text_like(50000, 2);
    const std::string source = "head" + compressed(plain) + "tail";
    block_desc desc{};
    desc.offset = 4;
    desc.length = static_cast<int32_t>(source.size() - 8);
    desc.flags = TARVO_READ_UNZIP | TARVO_READ_XOR;
    desc.xor_word = 0x01025Au;
    std::string expected = plain;
    for (int64_t position = 2, distance = 1; position < static_cast<int64_t>(expected.size());
         position += distance++) {
        expected[static_cast<size_t>(position)] ^= 0x5A;
    }
    block_call call;
    sweep(
        "cpp_read_mem_page (flags 3)",
        [&] {
            call.reset();
            call.result = cpp_read_mem_page(block_of(source), desc, &call.out);
        },
        [&] {
            return check_block_result(call.result, call.out, expected,
                                      {TARVO_ERR_ZLIB_INIT, TARVO_ERR_UNZIP, TARVO_ERR_NO_MEMORY});
        });
}

// A result of up to 512 bytes is handed over as a fresh copy: the one
// allocation of the call.
TEST_F(AllocationSweep, ReadMemSmallResult) {
    const std::string source = text_like(100, 7);
    block_call call;
    sweep(
        "cpp_read_mem (100 bytes, copied out)",
        [&] {
            call.reset();
            call.result = cpp_read_mem(block_of(source), 0, &call.out);
        },
        [&] { return check_block_result(call.result, call.out, source, {TARVO_ERR_NO_MEMORY}); });
}

TEST_F(AllocationSweep, PayloadOfOneMegabyte) {
    const std::string plain = text_like(1 << 20, 3);
    const std::string payload = compressed(plain);
    auto slice = [](const std::string& s) {
        return mem_slice_buf(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    std::string full_compressed;
    {
        mem_buf buf;
        mem_buff_init(&buf);
        ASSERT_EQ(pb_buf_compress(&buf, slice(plain), 6, nullptr), TARVO_OK);
        full_compressed.assign(reinterpret_cast<char*>(buf.data), buf.length);
        mem_buf_free(&buf);
    }
    struct direction {
        const char* name;
        bool compress;
        const std::string* input;
        const std::string* output;
        int32_t failure;
    };
    const direction directions[] = {
        {"pb_buf_compress (1 MB)", true, &plain, &full_compressed, TARVO_ERR_ZIP},
        {"pb_buf_uncompress (1 MB)", false, &payload, &plain, TARVO_ERR_UNZIP},
    };
    for (const direction& d : directions) {
        mem_buf buf;
        int32_t result = 0;
        sweep(
            d.name,
            [&] {
                mem_buff_init(&buf);
                uint64_t total = 0;
                result = d.compress ? pb_buf_compress(&buf, slice(*d.input), 6, &total)
                                    : pb_buf_uncompress(&buf, slice(*d.input), &total);
            },
            [&]() -> std::string {
                const std::string kept(reinterpret_cast<char*>(buf.data), buf.length);
                const bool consistent =
                    buf.capacity >= buf.length &&
                    (buf.capacity == TARVO_MEM_BUF_INLINE) == (buf.data == buf.inline_storage);
                mem_buf_free(&buf);
                if (!consistent) return "buffer record inconsistent";
                if (result == TARVO_OK) return kept == *d.output ? "" : "wrong bytes on success";
                if (result != TARVO_ERR_ZLIB_INIT && result != d.failure) {
                    return "undocumented result " + std::to_string(result);
                }
                if (result == TARVO_ERR_ZLIB_INIT && !kept.empty())
                    return "appended without a stream";
                // A failed call may keep a prefix of its output, nothing else.
                if (d.output->compare(0, kept.size(), kept) != 0)
                    return "kept bytes that are wrong";
                return "";
            });
    }
}

TEST_F(AllocationSweep, ZipAndUnzip) {
    const std::string plain = text_like(200000, 4);
    const std::string payload = compressed(plain);
    std::string zipped;  // cpp_zip's own bytes, as an undisturbed run makes them
    {
        mem_block out{};
        ASSERT_EQ(cpp_zip(plain.data(), static_cast<int32_t>(plain.size()), 6, &out), TARVO_OK);
        zipped.assign(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length));
        cpp_free_memory(out.data);
    }
    block_call call;
    sweep(
        "cpp_zip",
        [&] {
            call.reset();
            call.result = cpp_zip(plain.data(), static_cast<int32_t>(plain.size()), 6, &call.out);
        },
        [&] {
            return check_block_result(call.result, call.out, zipped,
                                      {TARVO_ERR_ZLIB_INIT, TARVO_ERR_ZIP, TARVO_ERR_NO_MEMORY});
        });
    sweep(
        "cpp_unzip",
        [&] {
            call.reset();
            call.result =
                cpp_unzip(payload.data(), static_cast<int32_t>(payload.size()), &call.out);
        },
        [&] {
            return check_block_result(call.result, call.out, plain,
                                      {TARVO_ERR_ZLIB_INIT, TARVO_ERR_UNZIP, TARVO_ERR_NO_MEMORY});
        });
}

// The thousand words of the filter sweeps: ASCII, and every third with a
// three-byte character at its end.
std::vector<std::string> thousand_words() {
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back("w" + std::to_string(i * 7919 % 100000) +
                        (i % 3 == 0 ? "\xE5\x9D\x8F" : "x"));
    }
    return words;
}

std::string list_of(const std::vector<std::string>& words) {
    std::string list = "\xEF\xBB\xBF";
    for (const std::string& word : words) list += word + ";";
    return list;
}

// A chat line and a text of over 16 KiB, past what a scan keeps on the
// stack; between the characters of a word, some of them, gap.
std::vector<std::string> texts_with(const std::vector<std::string>& words, const std::string& gap) {
    auto spread = [&](const std::string& word) {
        std::string out;
        for (size_t k = 0; k < word.size(); ++k) {
            out += word[k];
            // Within the three-byte character no gap.
            if (k + 1 < word.size() && static_cast<unsigned char>(word[k + 1]) < 0x80) out += gap;
        }
        return out;
    };
    std::vector<std::string> texts = {"hello " + spread(words[1]) + " there"};
    std::string long_text;
    for (int i = 0; long_text.size() < 20000; ++i) {
        long_text += "plain words " + spread(words[static_cast<size_t>(i * 37 % 1000)]) + " and " +
                     words[static_cast<size_t>(i * 11 % 1000)] + " more ";
    }
    texts.push_back(long_text);
    return texts;
}

// find and censor of a few texts on one filter under the sweep: what an
// undisturbed filter answers, and what the swept calls left.
class scan_sweep {
public:
    explicit scan_sweep(std::vector<std::string> texts) : texts_(std::move(texts)) {
        buffers_.resize(texts_.size());
        lengths_.resize(texts_.size());
        answers_.resize(texts_.size());
    }

    // The undisturbed answers; some text must be masked.
    void learn(sensitive_handle* handle) {
        for (const std::string& text : texts_) {
            found_.push_back(
                sensitive_find(handle, text.data(), static_cast<int32_t>(text.size())));
            std::string buffer = text + '\0';
            int32_t length = static_cast<int32_t>(text.size());
            sensitive_censor(handle, &buffer[0], &length);
            censored_.push_back(buffer.substr(0, static_cast<size_t>(length)));
        }
        ASSERT_TRUE(std::find(found_.begin(), found_.end(), true) != found_.end());
        ASSERT_NE(censored_.back(), texts_.back());
    }

    // Under counting: storage made beforehand only.
    void run(sensitive_handle* handle) {
        for (size_t i = 0; i < texts_.size(); ++i) {
            std::string& b = buffers_[i];
            b.replace(0, std::string::npos, texts_[i]);
            b.append("\0guard", 6);
            lengths_[i] = static_cast<int32_t>(texts_[i].size());
            answers_[i] = sensitive_find(handle, texts_[i].data(), lengths_[i]);
            sensitive_censor(handle, &b[0], &lengths_[i]);
        }
    }

    // Under exhausted memory find may answer false and censor may leave
    // the text as it was; nothing else.
    std::string judge() const {
        for (size_t i = 0; i < texts_.size(); ++i) {
            if (answers_[i] && !found_[i]) return "find answered true wrongly";
            const std::string& b = buffers_[i];
            if (b.size() != texts_[i].size() + 6) return "test buffer not prepared";
            if (b.compare(b.size() - 5, 5, "guard") != 0) return "censor wrote past the text";
            const size_t length = static_cast<size_t>(lengths_[i]);
            const std::string now = b.substr(0, length);
            if (now == censored_[i] && b[length] == '\0') continue;
            if (now == texts_[i] && length == texts_[i].size()) continue;
            return "censor left a text that is neither masked nor the original";
        }
        return "";
    }

private:
    std::vector<std::string> texts_;
    std::vector<bool> found_;
    std::vector<std::string> censored_;
    std::vector<std::string> buffers_;
    std::vector<int32_t> lengths_;
    std::vector<bool> answers_;
};

TEST_F(AllocationSweep, SensitiveWordsOfAThousandWordList) {
    const std::vector<std::string> words = thousand_words();
    const std::string list = list_of(words);
    scan_sweep scans(texts_with(words, "-"));
    {
        sensitive_handle* handle = sensitive_read_mem(block_of(list), 0);
        ASSERT_NE(handle, nullptr);
        scans.learn(handle);
        sensitive_dispose(handle);
    }
    bool loaded = false;
    sweep(
        "sensitive_read_mem + find + censor",
        [&] {
            sensitive_handle* handle = sensitive_read_mem(block_of(list), 0);
            loaded = handle != nullptr;
            scans.run(handle);
            sensitive_dispose(handle);
        },
        [&]() -> std::string {
            if (!loaded) return "";  // NULL: the loader's documented failure
            return scans.judge();
        });
}

// Modes 0 and 1 scan with their own working memory: mode 1 with excluded
// characters that stand only in gaps, and with one that is also a
// character of the words (which branches at every such character).
TEST_F(AllocationSweep, SensitiveFindAndCensorInModesZeroAndOne) {
    const std::vector<std::string> words = thousand_words();
    const std::string list = list_of(words);
    struct mode_case {
        const char* name;
        int32_t mode;
        const char* excluded;
        const char* gap;
    };
    const mode_case cases[] = {
        {"sensitive_find + censor (mode 0)", 0, "", ""},
        {"sensitive_find + censor (mode 1, gaps only)", 1, " -", "-"},
        {"sensitive_find + censor (mode 1, excluded 'x' on words)", 1, " -x", "x"},
    };
    for (const mode_case& c : cases) {
        sensitive_handle* handle = sensitive_read_mem(block_of(list), 0);
        ASSERT_NE(handle, nullptr);
        sensitive_setmode(handle, c.mode);
        sensitive_exclude(handle, c.excluded, static_cast<int32_t>(std::strlen(c.excluded)));
        scan_sweep scans(texts_with(words, c.gap));
        scans.learn(handle);
        sweep(
            c.name, [&] { scans.run(handle); }, [&] { return scans.judge(); });
        sensitive_dispose(handle);
    }
}

// exclude grows both views of its set (and learns that a character of the
// words is among them) all at once or not at all.
TEST_F(AllocationSweep, SensitiveExcludeGrowingItsSet) {
    const std::string list = list_of(thousand_words());
    const std::string first = " -.";
    // Repeats, characters of three bytes, and one on the words' edges ('w').
    std::string more = " -";
    for (int i = 0; i < 40; ++i) more += std::string("\xE3\x80") + static_cast<char>(0x80 + i);
    more += "!?w,:";
    sensitive_handle* handle = nullptr;
    auto prepare = [&] {
        sensitive_dispose(handle);
        handle = sensitive_read_mem(block_of(list), 0);
        sensitive_exclude(handle, first.data(), static_cast<int32_t>(first.size()));
    };
    std::set<uint64_t> before, after;
    prepare();
    ASSERT_NE(handle, nullptr);
    before.insert(handle->filter.excluded.begin(), handle->filter.excluded.end());
    sensitive_exclude(handle, more.data(), static_cast<int32_t>(more.size()));
    after.insert(handle->filter.excluded.begin(), handle->filter.excluded.end());
    ASSERT_GT(after.size(), before.size() + 40);
    ASSERT_TRUE(handle->filter.gaps.on_edges());
    prepare();
    sweep(
        "sensitive_exclude (growing its set)",
        [&] { sensitive_exclude(handle, more.data(), static_cast<int32_t>(more.size())); },
        [&]() -> std::string {
            const tarvo::sensitive_filter& f = handle->filter;
            const std::set<uint64_t> now(f.excluded.begin(), f.excluded.end());
            std::string problem;
            if (now != before && now != after) {
                problem = "the set is neither the old nor the grown one";
            } else {
                const bool grown = now == after;
                for (const uint64_t hash : after) {
                    if (f.gaps.contains(hash) != (grown || before.count(hash) != 0))
                        problem = "the scans' view differs from the set";
                }
                if (f.gaps.on_edges() != grown) problem = "on_edges differs from the set";
            }
            prepare();
            return problem;
        });
    sensitive_dispose(handle);
}

TEST_F(AllocationSweep, RectpackCreateAndPackFiveHundredItems) {
    constexpr int32_t side = 1024;
    std::vector<pack_item> prototype(500);
    std::mt19937 rng(5);
    for (size_t i = 0; i < prototype.size(); ++i) {
        prototype[i] = pack_item{static_cast<int32_t>(i),
                                 0,
                                 -7,
                                 -7,
                                 static_cast<int32_t>(4 + rng() % 37),
                                 static_cast<int32_t>(4 + rng() % 37)};
    }
    const char* names[] = {"rectpack_create + rectpack_pack (500 items, method 0)",
                           "rectpack_create + rectpack_pack (500 items, method 1)",
                           "rectpack_create + rectpack_pack (500 items, method 2)",
                           "rectpack_create + rectpack_pack (500 items, method 3)"};
    for (int32_t method = TARVO_PACK_TIGHT; method <= TARVO_PACK_GRID; ++method) {
        std::vector<pack_item> items = prototype;
        bool created = false;
        int32_t result = 0;
        int64_t count = 0;
        sweep(
            names[method],
            [&] {
                std::copy(prototype.begin(), prototype.end(), items.begin());
                rect_packer* packer = rectpack_create(side, side, 1);
                created = packer != nullptr;
                if (method != TARVO_PACK_TIGHT) rectpack_setmethod(packer, method);
                int32_t n = static_cast<int32_t>(items.size());
                result = rectpack_pack(packer, items.data(), &n);
                count = rectpack_getcount(packer);
                rectpack_delete(packer);
            },
            [&]() -> std::string {
                if (!created) {
                    // NULL: out of memory before any packer; the null handle
                    // is refused and nothing is touched.
                    if (result != TARVO_RECTPACK_INVALID || count != 0) {
                        return "null handle not refused";
                    }
                    return items[0].x == -7 ? "" : "items written through a null handle";
                }
                if (result != TARVO_RECTPACK_OK && result != TARVO_RECTPACK_PARTIAL) {
                    return "undocumented result " + std::to_string(result);
                }
                int64_t placed = 0;
                for (size_t i = 0; i < items.size(); ++i) {
                    const pack_item& a = items[i];
                    if (a.packed != 1) {
                        if (a.x != -7 || a.y != -7 || a.packed != 0) return "unplaced item written";
                        if (result == TARVO_RECTPACK_OK) return "1 with an unplaced item";
                        continue;
                    }
                    ++placed;
                    if (a.x < 0 || a.y < 0 || a.x + a.w > side || a.y + a.h > side) {
                        return "item outside the area";
                    }
                    for (size_t j = 0; j < i; ++j) {
                        const pack_item& b = items[j];
                        if (b.packed == 1 && a.x < b.x + b.w && b.x < a.x + a.w &&
                            a.y < b.y + b.h && b.y < a.y + a.h) {
                            return "items overlap";
                        }
                    }
                }
                // The grid keeps no state: nothing of it is counted.
                const int64_t counted = method == TARVO_PACK_GRID ? 0 : placed;
                if (count != counted) return "getcount differs from the placed items";
                return "";
            });
    }
}

// One carving whose pieces outgrow their first storage: a staircase of
// 1-wide columns leaves one maximal free rectangle per step, all reaching
// the bottom row, and a row as wide as the area less its first column then
// cuts a piece from every one of them. After any failure the packer must
// go on packing soundly: the retry carves the same large set again.
TEST_F(AllocationSweep, RectpackCarvingThatOutgrowsItsPieces) {
    constexpr int32_t width = 128, height = 256, steps = 70;
    std::vector<pack_item> prototype;
    prototype.push_back(pack_item{0, 0, -7, -7, 1, height});
    for (int32_t k = 1; k <= steps; ++k)
        prototype.push_back(pack_item{k, 0, -7, -7, 1, height - k});
    prototype.push_back(pack_item{steps + 1, 0, -7, -7, width - 1, 1});
    // Packed after the sweep's run, by the packer that lived through it.
    const pack_item later[] = {
        {100, 0, -7, -7, 8, 8}, {101, 0, -7, -7, 20, 3}, {102, 0, -7, -7, 50, 1}};
    for (int per_item = 0; per_item <= 1; ++per_item) {
        std::vector<pack_item> items = prototype;
        rect_packer* packer = nullptr;
        size_t piece_capacity = 0;
        sweep(
            per_item ? "rectpack_pack (staircase, one item per call)"
                     : "rectpack_pack (staircase, one call)",
            [&] {
                std::copy(prototype.begin(), prototype.end(), items.begin());
                packer = rectpack_create(width, height, 0);
                if (per_item) {
                    for (pack_item& item : items) {
                        int32_t one = 1;
                        rectpack_pack(packer, &item, &one);
                    }
                } else {
                    int32_t n = static_cast<int32_t>(items.size());
                    rectpack_pack(packer, items.data(), &n);
                }
                piece_capacity = packer != nullptr ? packer->pieces.capacity() : 0;
            },
            [&]() -> std::string {
                if (packer == nullptr) return "";
                if (!tarvo_alloc::refused_any() &&
                    piece_capacity <= tarvo::rectpack::rect_list::block)
                    return "the carving did not outgrow its first storage";
                std::vector<pack_item> all = items;
                all.insert(all.end(), std::begin(later), std::end(later));
                int32_t n = static_cast<int32_t>(all.size());
                const int32_t result = rectpack_pack(packer, all.data(), &n);
                rectpack_delete(packer);
                packer = nullptr;
                if (result != TARVO_RECTPACK_OK) return "a retry with memory failed to pack";
                for (size_t i = 0; i < all.size(); ++i) {
                    const pack_item& a = all[i];
                    if (a.x < 0 || a.y < 0 || a.x + a.w > width || a.y + a.h > height)
                        return "item outside the area";
                    for (size_t j = 0; j < i; ++j) {
                        const pack_item& b = all[j];
                        if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
                            b.y < a.y + a.h)
                            return "items overlap";
                    }
                }
                return "";
            });
    }
}

// Every regular file below root, relative to it.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> names;
    std::error_code ignored;
    if (!fs::exists(root, ignored)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), root).generic_string());
    }
    return names;
}

TEST_F(AllocationSweep, CopyIntoNewNestedDirectories) {
    const std::string src_root = dir_.file("stream");
    const std::string dst_root = dir_.file("persist");
    fs::create_directories(src_root + "/a/b");
    const std::string bytes = text_like(10000, 6);
    tarvo_test::write_file(src_root + "/a/b/file.bin", bytes);
    int32_t result = 0;
    std::set<int32_t> results;
    sweep(
        "cpp_copy_stream_persistent (new nested directories)",
        [&] {
            result = cpp_copy_stream_persistent(src_root.c_str(), dst_root.c_str(), "a/b/file.bin");
        },
        [&]() -> std::string {
            results.insert(result);
            const std::set<std::string> left = files_below(dst_root);
            std::string problem;
            if (result == TARVO_OK) {
                if (left != std::set<std::string>{"a/b/file.bin"} ||
                    tarvo_test::read_whole_file(dst_root + "/a/b/file.bin") != bytes) {
                    problem = "copy incomplete on success";
                }
            } else if (result != TARVO_ERR_OPEN_READ && result != TARVO_ERR_OPEN_WRITE &&
                       result != TARVO_ERR_COPY_IO && result != TARVO_ERR_MKDIR &&
                       result != TARVO_ERR_NO_MEMORY) {
                problem = "undocumented result " + std::to_string(result);
            } else if (!left.empty()) {
                problem = "failed copy left " + *left.begin();
            }
            if (problem.empty()) {
                const std::string file = "/a/b/file.bin";
                if (result == TARVO_ERR_OPEN_READ)
                    problem =
                        records.expect({{"c++ copy error: open src " + src_root + file + "\n"}});
                else if (result == TARVO_ERR_OPEN_WRITE)
                    problem =
                        records.expect({{"c++ copy error: open dst " + dst_root + file + "\n"}});
            }
            fs::remove_all(dst_root);
            return problem.empty() ? locale_changed() : problem;
        });
    // Building a path string is among the failures, and it has its own code.
    EXPECT_TRUE(results.count(TARVO_ERR_NO_MEMORY)) << "no path ran out of memory";
}

// The records that memory running out must not take away: a missing file
// read, links made and failing, a word list that cannot be loaded.
TEST_F(AllocationSweep, ReadOfAMissingFileIsLogged) {
    const std::string path = dir_.file("a folder of some length/missing.bin");
    block_call call;
    sweep(
        "cpp_read_file (missing file)",
        [&] {
            call.reset();
            call.result = cpp_read_file(path.c_str(), 0, &call.out);
        },
        [&] {
            std::string problem = check_block_result(call.result, call.out, "",
                                                     {TARVO_ERR_OPEN_READ, TARVO_ERR_NO_MEMORY});
            if (problem.empty() && call.result == TARVO_OK) problem = "a missing file was read";
            if (problem.empty()) problem = records.expect({read_records(path, call.result)});
            return problem.empty() ? locale_changed() : problem;
        });
}

TEST_F(AllocationSweep, LinksAndTheirRecords) {
    const std::string target = dir_.file("target.bin");
    const std::string missing = dir_.file("missing.bin");
    tarvo_test::write_file(target, "linked bytes");
    struct link_case {
        const char* name;
        std::string target, link;
        bool hash;  // cpp_symlink_hash with the hash "abc"
    };
    const link_case cases[] = {
        {"cpp_symlink", target, dir_.file("link.bin"), false},
        {"cpp_symlink (missing target)", missing, dir_.file("link.bin"), false},
        {"cpp_symlink_hash", target, target + ".abc", true},
    };
    for (const link_case& c : cases) {
        int32_t result = 0;
        sweep(
            c.name,
            [&] {
                result = c.hash ? cpp_symlink_hash(c.target.c_str(), "abc")
                                : cpp_symlink(c.target.c_str(), c.link.c_str());
            },
            [&]() -> std::string {
                std::vector<std::string> left = tarvo_test::names_in(dir_.path());
                const bool linked = std::find(left.begin(), left.end(),
                                              fs::path(c.link).filename().string()) != left.end();
                std::error_code ignored;
                fs::remove(c.link, ignored);
                if (left.size() != 1u + (linked ? 1u : 0u)) return "a temporary name was left";
                if (result == TARVO_LINK_OK) {
                    if (!linked) return "0 without a link";
                    return records.expect_none();
                }
                if (result != TARVO_LINK_FAILED) return "undocumented result";
                if (linked) return "-1 with a link";
                const std::string unknown =
                    "internal_symlink " + c.target + " lnk:" + c.link + ", err:unknown";
                const std::string system = "err:create_hard_link: No such file or directory: \"" +
                                           c.target + "\", \"" + c.link + "\"";
                return records.expect({{unknown}, {system}});
            });
    }
}

TEST_F(AllocationSweep, WordListsThatCannotBeLoadedAreLogged) {
    const std::string list = list_of(thousand_words());
    const std::string path = dir_.file("words.txt");
    tarvo_test::write_file(path, list);
    const std::string missing = dir_.file("missing words.txt");
    const std::string root = dir_.path().generic_string();
    struct load_case {
        const char* name;
        std::string shown;  // the source as the records show it
        std::function<sensitive_handle*()> load;
        bool asset;
    };
    const load_case cases[] = {
        {"sensitive_read_file", path, [&] { return sensitive_read_file(path.c_str(), 0); }, false},
        {"sensitive_read_file (missing file)", missing,
         [&] { return sensitive_read_file(missing.c_str(), 0); }, false},
        {"sensitive_read_asset", root + " / words.txt",
         [&] { return sensitive_read_asset(root.c_str(), "words.txt", 0); }, true},
    };
    for (const load_case& c : cases) {
        bool loaded = false;
        sweep(
            c.name,
            [&] {
                sensitive_handle* handle = c.load();
                loaded = handle != nullptr;
                sensitive_dispose(handle);
            },
            [&]() -> std::string {
                if (loaded) return records.expect_none();
                // The file tool's record, when the file could not be opened;
                // the loader's with its code; the export's. Memory that ran
                // out for the filter itself leaves the export's alone.
                const std::string opened = c.asset ? root + "/words.txt" : c.shown;
                const std::string read = c.asset ? "read asset " : "read file ";
                const std::string last =
                    c.shown + (c.asset ? " read asset fail" : " read file fail");
                return records.expect(
                    {{"read file " + opened + " fail", read + c.shown + " fail: -511", last},
                     {read + c.shown + " fail: -530", last},
                     {last}});
            });
    }
}

}  // namespace
