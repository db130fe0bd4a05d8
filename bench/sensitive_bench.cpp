// Word filter speed and memory, each beside its reference in the same run:
// - chat: 20,000 words of 2 to 4 characters (one in four ASCII, the rest
//   from 2,000 CJK ideographs), 10,000 messages of 20 to 200 characters;
//   find and censor against the exhaustive recursive walk over the same
//   dictionary, on the whole set and on three length bands of it, and
//   censor against a plain substring filter (bench/substring_filter.h) over
//   the same words; the work per message (dictionary nodes reached, edges
//   looked at) and the time per node or edge;
// - modes: censor in mode 0 (contiguous) and mode 1 (gaps of blanks and
//   ASCII punctuation only) on the chat messages with the 20,000 words and
//   with 200 words of the same mix, beside the substring filter and, where
//   it is installed, Hyperscan; mode 0's masks checked equal to theirs;
//   and per mode the share of characters masked, on the chat messages and
//   on English chat lines, with 500 words of /usr/share/dict/american-english;
// - frontier: modes 0 and 1, find and censor, 200 and 20,000 chat words, on
//   the chat messages and on 1 MiB, against a dense byte-level Aho-Corasick
//   (bench/dense_ac.h) and Hyperscan, masks checked equal; find on 1 MiB
//   with a word in its first KiB against none, per mode; mode 1 when an
//   excluded character is also a word's; mode 2 with a million words, one
//   chat line at a time;
// - adversarial: the word of eight 'a's over n 'a's, n = 10^4, 10^5, 10^6;
//   the time must grow linearly, warm and on the first call in a fresh
//   process;
// - working memory: peak resident growth across one censor call on 10^6
//   characters (half ASCII, half CJK) in a fresh process;
// - lower bound: censor with a 200-word dictionary against cutting and
//   hashing the same messages once (words and messages in the original
//   mix: 30% ASCII, 70% from 3,000 ideographs);
// - loading: 100,000 words of 2 to 8 characters against one pass that cuts
//   and hashes the list's characters, alone and with setmode(0), which
//   builds the byte automaton (memory per listed byte, also for the 20,000
//   chat words); dictionary memory per trie node from
//   mallinfo2() (glibc) or the C runtime's heap walk (Windows); and the
//   peak resident growth per character while one word of 2^21 characters
//   loads in a fresh process.
// The ratios are printed at the end beside their bars, and the program
// exits with status 1 when any figure is over its bar (CPU time; the
// machine is shared, so use --benchmark_repetitions for medians, with
// --benchmark_enable_random_interleaving=true so that a slow spell falls on
// a ratio's two sides alike).
#include <benchmark/benchmark.h>
#include <malloc.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "dense_ac.h"
#include "sensitive/char_span.h"
#include "sensitive/sensitive_filter.h"
#include "sensitive/word_scan.h"
#include "substring_filter.h"
#include "tarvo/tarvo.h"
#if defined(TARVO_HAVE_HYPERSCAN)
#include "hyperscan_filter.h"
#endif

namespace {

// Figures over their bars outside the benchmarks' ratios (fresh processes).
int fresh_bars_over = 0;

// ---------------------------------------------------------------- data

std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The two character mixes. The large word list and its messages: one in
// four an ASCII letter or digit, the rest from 2,000 CJK ideographs (three
// bytes each). The 200-word floor case and the loading case keep the mix
// they were first measured on: 30% ASCII, 70% from 3,000 ideographs.
enum class char_mix { chat, original };

std::string random_char(std::mt19937_64& rng, char_mix mix) {
    static const char ascii[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (mix == char_mix::original) {
        if (rng() % 10 < 3) return std::string(1, ascii[rng() % 36]);
        return utf8(0x4E00 + static_cast<uint32_t>(rng() % 3000));
    }
    if (rng() % 4 == 0) return std::string(1, ascii[rng() % 36]);
    return utf8(0x4E00 + static_cast<uint32_t>(rng() % 2000));
}

std::string random_text(std::mt19937_64& rng, int min_chars, int max_chars, char_mix mix) {
    const int n =
        min_chars + static_cast<int>(rng() % static_cast<uint64_t>(max_chars - min_chars + 1));
    std::string s;
    for (int i = 0; i < n; ++i) s += random_char(rng, mix);
    return s;
}

std::string word_list(uint64_t seed, int words, int min_chars, int max_chars, char_mix mix) {
    std::mt19937_64 rng(seed);
    std::string list;
    for (int i = 0; i < words; ++i) {
        if (i > 0) list += ';';
        list += random_text(rng, min_chars, max_chars, mix);
    }
    return list;
}

struct message_set {
    const char* name;
    std::vector<std::string> messages;
};

std::vector<message_set> message_sets(char_mix mix) {
    std::mt19937_64 rng(7);
    std::vector<message_set> s = {{"all", {}}, {"20-79", {}}, {"80-139", {}}, {"140-200", {}}};
    for (int i = 0; i < 10000; ++i) {
        std::string m = random_text(rng, 20, 200, mix);
        size_t chars = 0;
        for (size_t o = 0; o < m.size(); o += tarvo::char_length_rule(static_cast<uint8_t>(m[o])))
            ++chars;
        s[chars < 80 ? 1 : chars < 140 ? 2 : 3].messages.push_back(m);
        s[0].messages.push_back(std::move(m));
    }
    return s;
}

const std::vector<message_set>& chat_sets() {
    static const std::vector<message_set> sets = message_sets(char_mix::chat);
    return sets;
}

// The messages of the 200-word floor case (the whole set only).
const message_set& floor_messages() {
    static const message_set set = message_sets(char_mix::original)[0];
    return set;
}

sensitive_handle* load(const std::string& list) {
    mem_block source{reinterpret_cast<uint8_t*>(const_cast<char*>(list.data())),
                     static_cast<int32_t>(list.size()), 0};
    return sensitive_read_mem(source, 0);
}

const std::string& chat_list() {
    static const std::string list = word_list(1, 20000, 2, 4, char_mix::chat);
    return list;
}

sensitive_handle* chat_filter() {
    static sensitive_handle* filter = load(chat_list());
    return filter;
}

bench::substring_filter& chat_substring_filter() {
    static bench::substring_filter filter(chat_list());
    return filter;
}

sensitive_handle* small_filter() {
    static sensitive_handle* filter = load(word_list(2, 200, 2, 4, char_mix::original));
    return filter;
}

// ---------------------------------------------------------------- the literal walk

// The exhaustive walk over the same dictionary: every later position at
// every node, no memory between branches, going on after a success.
// Positions go into one shared list, which is the same set: a walk that
// reaches no word end adds none.
struct literal_walk {
    const tarvo::trie& dictionary;
    std::vector<uint64_t> hashes;
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> lengths;

    literal_walk(const sensitive_handle* h, const char* text, size_t length)
        : dictionary(h->filter.root) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        for (uint64_t o = 0; o < length;) {
            const tarvo::char_span c = tarvo::cut_char(bytes, o, length);
            hashes.push_back(c.hash);
            offsets.push_back(c.offset);
            lengths.push_back(c.length);
            o += c.length;
        }
    }

    bool find_walk(uint32_t node, size_t next) const {
        bool found = dictionary.node(node).is_end != 0;
        if (dictionary.node(node).child_count == 0) return found;
        for (size_t j = next; j < hashes.size(); ++j) {
            const uint32_t child = dictionary.find_child(node, hashes[j]);
            if (child != tarvo::trie::none && find_walk(child, j + 1)) found = true;
        }
        return found;
    }

    bool censor_walk(uint32_t node, size_t next, std::vector<size_t>& positions) const {
        bool found = dictionary.node(node).is_end != 0;
        if (dictionary.node(node).child_count == 0) return found;
        for (size_t j = next; j < hashes.size(); ++j) {
            const uint32_t child = dictionary.find_child(node, hashes[j]);
            if (child != tarvo::trie::none && censor_walk(child, j + 1, positions)) {
                found = true;
                positions.push_back(j);
            }
        }
        return found;
    }

    bool find() const {
        for (size_t i = 0; i < hashes.size(); ++i) {
            const uint32_t child = dictionary.find_child(tarvo::trie::root, hashes[i]);
            if (child != tarvo::trie::none && find_walk(child, i + 1)) return true;
        }
        return false;
    }

    void censor(char* text, int32_t* length) const {
        std::vector<size_t> positions;
        for (size_t i = 0; i < hashes.size(); ++i) {
            const uint32_t child = dictionary.find_child(tarvo::trie::root, hashes[i]);
            if (child != tarvo::trie::none && censor_walk(child, i + 1, positions)) {
                positions.push_back(i);
            }
        }
        if (positions.empty()) return;
        std::vector<char> matched(hashes.size(), 0);
        for (size_t p : positions) matched[p] = 1;
        uint64_t removed = 0, current = static_cast<uint64_t>(*length);
        for (size_t p = 0; p < hashes.size(); ++p) {
            if (!matched[p]) continue;
            const uint64_t at = offsets[p] - removed, b = lengths[p];
            text[at] = '*';
            if (b > 1) {
                std::memmove(text + at + 1, text + at + b, current - (at + b));
                current -= b - 1;
                removed += b - 1;
            }
        }
        text[current] = 0;
        *length = static_cast<int32_t>(current);
    }
};

// ---------------------------------------------------------------- chat

void chat_find(benchmark::State& state, const message_set* set, bool literal) {
    sensitive_handle* filter = chat_filter();
    size_t hits = 0;
    for (auto _ : state) {
        for (const std::string& m : set->messages) {
            const bool found =
                literal ? literal_walk(filter, m.data(), m.size()).find()
                        : sensitive_find(filter, m.data(), static_cast<int32_t>(m.size()));
            hits += found ? 1 : 0;
        }
    }
    state.counters["found_share"] =
        static_cast<double>(hits) / static_cast<double>(set->messages.size() * state.iterations());
}

void censor_all(benchmark::State& state, sensitive_handle* filter, const message_set* set,
                bool literal) {
    std::vector<char> buffer;
    size_t masked_bytes = 0;
    for (auto _ : state) {
        for (const std::string& m : set->messages) {
            buffer.assign(m.begin(), m.end());
            buffer.push_back('\0');
            int32_t length = static_cast<int32_t>(m.size());
            if (literal) {
                literal_walk(filter, buffer.data(), m.size()).censor(buffer.data(), &length);
            } else {
                sensitive_censor(filter, buffer.data(), &length);
            }
            masked_bytes += m.size() - static_cast<size_t>(length);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    benchmark::DoNotOptimize(masked_bytes);
}

size_t chars_in(const std::string& text) {
    size_t chars = 0;
    for (size_t o = 0; o < text.size();
         o += tarvo::char_length_rule(static_cast<uint8_t>(text[o]))) {
        ++chars;
    }
    return chars;
}

// The share of the set's characters that a censor masks (the texts hold no
// "*" of their own), counted once outside the timing.
template <class Censor>
double masked_share(const message_set* set, Censor censor) {
    size_t masked = 0, chars = 0;
    std::vector<char> buffer;
    for (const std::string& m : set->messages) {
        buffer.assign(m.begin(), m.end());
        buffer.push_back('\0');
        const int32_t length = censor(buffer.data(), static_cast<int32_t>(m.size()));
        masked += static_cast<size_t>(std::count(buffer.data(), buffer.data() + length, '*'));
        chars += chars_in(m);
    }
    return static_cast<double>(masked) / static_cast<double>(chars);
}

void chat_censor(benchmark::State& state, const message_set* set, bool literal) {
    censor_all(state, chat_filter(), set, literal);
    if (literal) return;
    // The work the scan does per message, counted once outside the timing.
    double nodes = 0, edges = 0;
    std::vector<uint8_t> buffer;
    for (const std::string& m : set->messages) {
        buffer.assign(m.begin(), m.end());
        buffer.push_back(0);
        tarvo::word_scan scan(chat_filter()->filter.root);
        uint32_t length = static_cast<uint32_t>(m.size());
        scan.censor(buffer.data(), &length);
        nodes += static_cast<double>(scan.nodes_reached());
        edges += static_cast<double>(scan.edges_examined());
    }
    const double messages = static_cast<double>(set->messages.size());
    state.counters["nodes_per_msg"] = nodes / messages;
    state.counters["edges_per_msg"] = edges / messages;
    state.counters["masked_share"] = masked_share(set, [](char* text, int32_t length) {
        sensitive_censor(chat_filter(), text, &length);
        return length;
    });
}

void chat_substring_censor(benchmark::State& state, const message_set* set) {
    bench::substring_filter& filter = chat_substring_filter();
    std::vector<char> buffer;
    size_t masked_bytes = 0;
    for (auto _ : state) {
        for (const std::string& m : set->messages) {
            buffer.assign(m.begin(), m.end());
            buffer.push_back('\0');
            const int32_t length = filter.censor(buffer.data(), static_cast<int32_t>(m.size()));
            masked_bytes += m.size() - static_cast<size_t>(length);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    benchmark::DoNotOptimize(masked_bytes);
    state.counters["masked_share"] =
        masked_share(set, [&](char* text, int32_t length) { return filter.censor(text, length); });
}

// ---------------------------------------------------------------- modes

// Mode 1's gaps: blanks and ASCII punctuation.
const std::string& gap_characters() {
    static const std::string gaps = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    return gaps;
}

sensitive_handle* load_in_mode(const std::string& list, int32_t mode) {
    sensitive_handle* filter = load(list);
    if (mode == 1) {
        sensitive_exclude(filter, gap_characters().data(),
                          static_cast<int32_t>(gap_characters().size()));
    }
    sensitive_setmode(filter, mode);
    return filter;
}

const std::string& chat_200_list() {
    static const std::string list = word_list(4, 200, 2, 4, char_mix::chat);
    return list;
}

// The chat words (20,000, or 200 with few) in mode 0, 1 or 2.
sensitive_handle* chat_filter_in_mode(bool few, int32_t mode) {
    static sensitive_handle* filters[2][3] = {};
    sensitive_handle*& filter = filters[few ? 1 : 0][mode];
    if (filter == nullptr) filter = load_in_mode(few ? chat_200_list() : chat_list(), mode);
    return filter;
}

bench::substring_filter& chat_200_substring_filter() {
    static bench::substring_filter filter(chat_200_list());
    return filter;
}

#if defined(TARVO_HAVE_HYPERSCAN)
bench::hyperscan_filter& chat_hyperscan_filter_many() {
    static bench::hyperscan_filter filter(chat_list());
    return filter;
}
bench::hyperscan_filter& chat_hyperscan_filter_few() {
    static bench::hyperscan_filter filter(chat_200_list());
    return filter;
}
bench::hyperscan_filter& chat_hyperscan_filter(bool few) {
    return few ? chat_hyperscan_filter_few() : chat_hyperscan_filter_many();
}
#endif

// Messages whose censored bytes differ between two censors.
template <class A, class B>
double messages_censored_otherwise(const message_set* set, A a, B b) {
    size_t differ = 0;
    std::vector<char> x, y;
    for (const std::string& m : set->messages) {
        x.assign(m.begin(), m.end());
        x.push_back('\0');
        y = x;
        const int32_t lx = a(x.data(), static_cast<int32_t>(m.size()));
        const int32_t ly = b(y.data(), static_cast<int32_t>(m.size()));
        if (lx != ly || std::memcmp(x.data(), y.data(), static_cast<size_t>(lx)) != 0) ++differ;
    }
    return static_cast<double>(differ);
}

auto library_censor(sensitive_handle* filter) {
    return [filter](char* text, int32_t length) {
        sensitive_censor(filter, text, &length);
        return length;
    };
}

void mode_censor(benchmark::State& state, const message_set* set, bool few, int32_t mode) {
    sensitive_handle* filter = chat_filter_in_mode(few, mode);
    censor_all(state, filter, set, false);
    if (mode != 0) return;
    // The chat messages are valid UTF-8: contiguous occurrences of bytes
    // and of characters are the same, and so must the masks be.
    bench::substring_filter& substring =
        few ? chat_200_substring_filter() : chat_substring_filter();
    state.counters["differ_from_substring"] = messages_censored_otherwise(
        set, library_censor(filter),
        [&](char* text, int32_t length) { return substring.censor(text, length); });
#if defined(TARVO_HAVE_HYPERSCAN)
    bench::hyperscan_filter& hyperscan = chat_hyperscan_filter(few);
    state.counters["differ_from_hyperscan"] = messages_censored_otherwise(
        set, library_censor(filter),
        [&](char* text, int32_t length) { return hyperscan.censor(text, length); });
#endif
}

// The yardstick is made on first use, not when the benchmarks are listed:
// the large ones would otherwise sit in the heap of every fresh-process
// child, whatever the filter of the run.
template <class Filter>
void yardstick_censor(benchmark::State& state, const message_set* set, Filter& (*make)()) {
    Filter* filter = &make();
    std::vector<char> buffer;
    size_t masked_bytes = 0;
    for (auto _ : state) {
        for (const std::string& m : set->messages) {
            buffer.assign(m.begin(), m.end());
            buffer.push_back('\0');
            const int32_t length = filter->censor(buffer.data(), static_cast<int32_t>(m.size()));
            masked_bytes += m.size() - static_cast<size_t>(length);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    benchmark::DoNotOptimize(masked_bytes);
}

// 500 words of the English dictionary (lower-case letters, three or more)
// and 2,000 chat lines of its words, blanks and some punctuation; empty
// when the dictionary is not installed.
struct english_workload {
    std::string list;
    message_set lines{"english", {}};
};

const english_workload& english() {
    static const english_workload workload = [] {
        english_workload w;
        std::ifstream file("/usr/share/dict/american-english");
        std::vector<std::string> plain, all;
        std::string word;
        while (std::getline(file, word)) {
            if (word.empty() ||
                word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                continue;
            all.push_back(word);
            if (word.size() >= 3) plain.push_back(word);
        }
        if (plain.empty()) return w;
        std::mt19937_64 rng(5);
        for (int i = 0; i < 500; ++i) {
            if (i > 0) w.list += ';';
            w.list += plain[rng() % plain.size()];
        }
        static const char* const ends[] = {"", "", "", "!", "?", ".", "...", " :)"};
        for (int l = 0; l < 2000; ++l) {
            std::string line;
            const int words = 3 + static_cast<int>(rng() % 10);
            for (int k = 0; k < words; ++k) {
                if (k > 0) line += rng() % 10 == 0 ? ", " : " ";
                line += all[rng() % all.size()];
            }
            line += ends[rng() % 8];
            w.lines.messages.push_back(line);
        }
        return w;
    }();
    return workload;
}

void report_masked_shares() {
    std::printf("\nshare of characters masked (mode 1: blanks and ASCII punctuation excluded)\n");
    std::printf("  %-44s %8s %8s %8s %10s\n", "workload", "mode 0", "mode 1", "mode 2",
                "substring");
    auto row = [](const char* name, const std::string& list, const message_set* set) {
        double share[3];
        for (int32_t mode = 0; mode < 3; ++mode) {
            sensitive_handle* filter = load_in_mode(list, mode);
            share[mode] = masked_share(set, library_censor(filter));
            sensitive_dispose(filter);
        }
        bench::substring_filter substring(list);
        const double plain = masked_share(
            set, [&](char* text, int32_t length) { return substring.censor(text, length); });
        std::printf("  %-44s %7.2f%% %7.2f%% %7.2f%% %9.2f%%\n", name, 100 * share[0],
                    100 * share[1], 100 * share[2], 100 * plain);
    };
    const message_set* chat = &chat_sets()[0];
    row("chat messages, 200 chat words", chat_200_list(), chat);
    row("chat messages, 20,000 chat words", chat_list(), chat);
    if (english().list.empty()) {
        std::printf("  (no /usr/share/dict/american-english: install wamerican)\n");
        return;
    }
    row("chat messages, 500 English words", english().list, chat);
    row("English chat lines, 500 English words", english().list, &english().lines);
}

// ---------------------------------------------------------------- frontier

// Modes 0 and 1 against the dense byte-level Aho-Corasick (bench/dense_ac.h)
// and Hyperscan, find and censor, 200 and 20,000 chat words, on the chat
// messages and on a text of 1 MiB. Mode 1 reads texts with blanks and
// punctuation between the characters (one after about one character in
// four); the yardsticks read the same texts with those removed, which is
// what mode 1 must match. Find on 1 MiB reads a text in which no word
// occurs (each character of an occurrence replaced by one no word holds);
// censor reads it as generated.

struct frontier_texts {
    std::vector<std::string> plain;   // modes 0 and the yardsticks
    std::vector<std::string> spaced;  // mode 1
};

std::string spaced_copy(const std::string& plain, std::mt19937_64& rng) {
    static const char gaps[] = " ,.!?-";
    std::string out;
    for (size_t o = 0; o < plain.size();) {
        const size_t b = tarvo::char_length_rule(static_cast<uint8_t>(plain[o]));
        out.append(plain, o, b);
        o += b;
        if (rng() % 4 == 0) out += gaps[rng() % 6];
    }
    return out;
}

// Every character of every occurrence replaced by 'X', which no word
// holds: no occurrence is left, and none is made.
std::string without_words(const std::string& text, bench::dense_ac& words) {
    std::string masked = text + '\0';
    words.censor(&masked[0], static_cast<int32_t>(text.size()));
    masked.resize(std::strlen(masked.c_str()));
    for (char& c : masked)
        if (c == '*') c = 'X';
    return masked;
}

const std::string& mib_text() {
    static const std::string text = [] {
        std::mt19937_64 rng(21);
        std::string t;
        while (t.size() < (size_t{1} << 20)) t += random_char(rng, char_mix::chat);
        return t;
    }();
    return text;
}

bench::dense_ac& dense_ac_for(bool few) {
    static bench::dense_ac many(chat_list());
    static bench::dense_ac some(chat_200_list());
    return few ? some : many;
}

#if defined(TARVO_HAVE_HYPERSCAN)
bench::hyperscan_filter& hyperscan_find_for(bool few) {
    static bench::hyperscan_filter many(chat_list(), false);
    static bench::hyperscan_filter some(chat_200_list(), false);
    return few ? some : many;
}
#endif

// kind: 0 chat messages, 1 the 1 MiB text for censor, 2 for find.
const frontier_texts& frontier_set(int kind, bool few) {
    static frontier_texts sets[3][2];
    static bool made[3][2] = {};
    frontier_texts& s = sets[kind][few ? 1 : 0];
    if (made[kind][few ? 1 : 0]) return s;
    made[kind][few ? 1 : 0] = true;
    std::mt19937_64 rng(31);
    if (kind == 0) {
        s.plain = chat_sets()[0].messages;
    } else if (kind == 1) {
        s.plain = {mib_text()};
    } else {
        s.plain = {without_words(mib_text(), dense_ac_for(few))};
    }
    for (const std::string& t : s.plain) s.spaced.push_back(spaced_copy(t, rng));
    return s;
}

enum class frontier_engine { ours, dense_ac, hyperscan };

double frontier_differences(int kind, bool few, int32_t mode);

void frontier(benchmark::State& state, bool find, int kind, bool few, int32_t mode,
              frontier_engine engine) {
    const frontier_texts& texts = frontier_set(kind, few);
    const std::vector<std::string>& input =
        engine == frontier_engine::ours && mode == 1 ? texts.spaced : texts.plain;
    sensitive_handle* filter = chat_filter_in_mode(few, mode);
    bench::dense_ac& ac = dense_ac_for(few);
#if defined(TARVO_HAVE_HYPERSCAN)
    bench::hyperscan_filter& hs = find ? hyperscan_find_for(few) : chat_hyperscan_filter(few);
#endif
    std::vector<char> buffer;
    size_t hits = 0;
    for (auto _ : state) {
        for (const std::string& t : input) {
            const int32_t n = static_cast<int32_t>(t.size());
            if (find) {
                bool found = false;
                if (engine == frontier_engine::ours) found = sensitive_find(filter, t.data(), n);
                if (engine == frontier_engine::dense_ac) found = ac.find(t.data(), n);
#if defined(TARVO_HAVE_HYPERSCAN)
                if (engine == frontier_engine::hyperscan) found = hs.find(t.data(), n);
#endif
                hits += found ? 1 : 0;
                continue;
            }
            buffer.assign(t.begin(), t.end());
            buffer.push_back('\0');
            int32_t length = n;
            if (engine == frontier_engine::ours) sensitive_censor(filter, buffer.data(), &length);
            if (engine == frontier_engine::dense_ac) length = ac.censor(buffer.data(), n);
#if defined(TARVO_HAVE_HYPERSCAN)
            if (engine == frontier_engine::hyperscan) length = hs.censor(buffer.data(), n);
#endif
            hits += static_cast<size_t>(n - length);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    benchmark::DoNotOptimize(hits);
    if (!find && engine == frontier_engine::ours) {
        state.counters["differ_from_dense_ac"] = frontier_differences(kind, few, mode);
    }
    if (find) {
        state.counters["found_share"] =
            static_cast<double>(hits) / static_cast<double>(input.size() * state.iterations());
    }
}

double frontier_differences(int kind, bool few, int32_t mode);

// The masks of mode 0 and of the yardsticks, and mode 1's against mode
// 0's on the texts without their gaps (masked characters equal in order;
// the gaps keep their bytes), counted once outside the timing.
double frontier_differences(int kind, bool few, int32_t mode) {
    const frontier_texts& texts = frontier_set(kind, few);
    sensitive_handle* filter = chat_filter_in_mode(few, mode);
    size_t differ = 0;
    for (size_t i = 0; i < texts.plain.size(); ++i) {
        const std::string& input = mode == 1 ? texts.spaced[i] : texts.plain[i];
        std::string ours = input + '\0';
        int32_t length = static_cast<int32_t>(input.size());
        sensitive_censor(filter, &ours[0], &length);
        ours.resize(static_cast<size_t>(length));
        if (mode == 1) {
            std::string kept;
            for (char c : ours)
                if (gap_characters().find(c) == std::string::npos || c == '*') kept += c;
            ours = kept;
        }
        std::string theirs = texts.plain[i] + '\0';
        theirs.resize(static_cast<size_t>(
            dense_ac_for(few).censor(&theirs[0], static_cast<int32_t>(texts.plain[i].size()))));
        if (ours != theirs) ++differ;
    }
    return static_cast<double>(differ);
}

// Find that stops at its first occurrence: 1 MiB in which no word occurs,
// and the same with a word placed in its first KiB. Mode 2 reads a text
// of characters no word holds (in any other such text some word occurs as
// a subsequence), with a word's characters spread over its first KiB.
const std::string& early_text(int32_t mode, bool with_word) {
    static std::string texts[3][2];
    std::string& t = texts[mode][with_word ? 1 : 0];
    if (!t.empty()) return t;
    const std::string& list = chat_list();
    const std::string first_word = list.substr(0, list.find(';'));
    if (mode == 2) {
        t.assign(size_t{1} << 20, 'X');
        if (with_word) {
            size_t at = 300;
            for (size_t o = 0; o < first_word.size();) {
                const size_t b = tarvo::char_length_rule(static_cast<uint8_t>(first_word[o]));
                t.replace(at, b, first_word, o, b);
                o += b;
                at += 100;
            }
        }
    } else {
        t = frontier_set(2, false).plain[0];
        if (mode == 1) t = frontier_set(2, false).spaced[0];
        if (with_word) {
            size_t at = 500;
            while (tarvo::char_length_rule(static_cast<uint8_t>(t[at])) == 0 ||
                   (static_cast<uint8_t>(t[at]) & 0xC0) == 0x80)
                ++at;
            t.replace(at, first_word.size(), first_word);
            // Whatever the replacement cut is rebuilt as 'X's.
            size_t end = at + first_word.size();
            while (end < t.size() && (static_cast<uint8_t>(t[end]) & 0xC0) == 0x80) t[end++] = 'X';
        }
    }
    return t;
}

void early_find(benchmark::State& state, int32_t mode, bool with_word) {
    sensitive_handle* filter = chat_filter_in_mode(false, mode);
    const std::string& t = early_text(mode, with_word);
    bool found = false;
    for (auto _ : state) {
        found = sensitive_find(filter, t.data(), static_cast<int32_t>(t.size()));
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
}

// Mode 1 when an excluded character is also a word's ("a" of " -a"),
// against mode 1 with only " -" excluded, on the same text: the list "ab"
// over 16 MB of "ab -", and the 20,000 chat words over the 1 MiB text
// with gaps.
void cliff_censor(benchmark::State& state, bool chat, bool on_edge) {
    static const std::string ab_text = [] {
        std::string t;
        while (t.size() < (size_t{16} << 20)) t += "ab -";
        return t;
    }();
    const std::string& text = chat ? frontier_set(1, false).spaced[0] : ab_text;
    sensitive_handle* filter = load(chat ? chat_list() : std::string("ab"));
    const std::string excluded = on_edge ? " -a" : " -";
    sensitive_exclude(filter, excluded.data(), static_cast<int32_t>(excluded.size()));
    sensitive_setmode(filter, 1);
    std::vector<char> buffer;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.assign(text.begin(), text.end());
        buffer.push_back('\0');
        state.ResumeTiming();
        int32_t length = static_cast<int32_t>(text.size());
        sensitive_censor(filter, buffer.data(), &length);
        benchmark::DoNotOptimize(buffer.data());
    }
    sensitive_dispose(filter);
}

// Mode 2 with a million listed words, censoring chat lines of about 120
// bytes one at a time: the work per line against the dictionary's size.
void million_words_censor(benchmark::State& state) {
    static sensitive_handle* filter = load(word_list(9, 1000000, 2, 8, char_mix::original));
    static const std::vector<std::string> lines = [] {
        std::mt19937_64 rng(17);
        std::vector<std::string> v;
        for (int i = 0; i < 100; ++i) {
            std::string line;
            while (line.size() < 120) line += random_char(rng, char_mix::chat);
            v.push_back(line);
        }
        return v;
    }();
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            buffer.assign(line.begin(), line.end());
            buffer.push_back('\0');
            int32_t length = static_cast<int32_t>(line.size());
            sensitive_censor(filter, buffer.data(), &length);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["us_per_line"] = benchmark::Counter(
        static_cast<double>(lines.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_frontier() {
    benchmark::RegisterBenchmark("mode2_million_words/censor_120_byte_lines", million_words_censor)
        ->Unit(benchmark::kMillisecond);
    for (int chat = 0; chat < 2; ++chat) {
        for (int on_edge = 0; on_edge < 2; ++on_edge) {
            benchmark::RegisterBenchmark((std::string("cliff/") + (chat ? "chat_mib" : "ab_16mb") +
                                          (on_edge ? "/on_edge" : "/off_edge"))
                                             .c_str(),
                                         cliff_censor, chat != 0, on_edge != 0)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(chat ? 5 : 1);
        }
    }
    static const char* const engines[] = {"ours", "dense_ac", "hyperscan"};
    static const char* const kinds[] = {"chat", "mib"};
    for (int find = 0; find < 2; ++find) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int few = 1; few >= 0; --few) {
                for (int32_t mode = 0; mode < 2; ++mode) {
                    for (int e = 0; e < 3; ++e) {
#if !defined(TARVO_HAVE_HYPERSCAN)
                        if (e == 2) continue;
#endif
                        const std::string name = std::string("frontier/") +
                                                 (find ? "find/" : "censor/") + kinds[kind] +
                                                 (few ? "/200/" : "/20000/") + "mode" +
                                                 std::to_string(mode) + "/" + engines[e];
                        const int text_kind = kind == 0 ? 0 : find ? 2 : 1;
                        benchmark::RegisterBenchmark(name.c_str(), frontier, find != 0, text_kind,
                                                     few != 0, mode,
                                                     static_cast<frontier_engine>(e))
                            ->Unit(benchmark::kMicrosecond);
                    }
                }
            }
        }
    }
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int with_word = 0; with_word < 2; ++with_word) {
            benchmark::RegisterBenchmark(
                ("early_find/mode" + std::to_string(mode) + (with_word ? "/first_kib" : "/none"))
                    .c_str(),
                early_find, mode, with_word != 0)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// ---------------------------------------------------------------- lower bound

void cut_and_hash(benchmark::State& state, const message_set* set) {
    uint64_t mix = 0;
    for (auto _ : state) {
        for (const std::string& m : set->messages) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(m.data());
            for (uint64_t o = 0; o < m.size();) {
                const tarvo::char_span c = tarvo::cut_char(bytes, o, m.size());
                mix ^= c.hash;
                o += c.length;
            }
        }
    }
    benchmark::DoNotOptimize(mix);
}

void small_censor(benchmark::State& state, const message_set* set) {
    censor_all(state, small_filter(), set, false);
}

// ---------------------------------------------------------------- adversarial

void adversarial_censor(benchmark::State& state) {
    static sensitive_handle* filter = load("aaaaaaaa");
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string text(n, 'a');
    std::vector<char> buffer(n + 1);
    for (auto _ : state) {
        std::memcpy(buffer.data(), text.data(), n);
        int32_t length = static_cast<int32_t>(n);
        sensitive_censor(filter, buffer.data(), &length);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// ---------------------------------------------------------------- fresh processes

// fork, /proc and malloc_trim: Linux only.
#if defined(__linux__)

// Runs measure in a child process (a first call there is a first call
// indeed) and returns the numbers it reports; empty if the child failed.
std::vector<double> in_fresh_process(const std::function<std::vector<double>()>& measure) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return {};
    }
    if (child == 0) {
        close(pipe_ends[0]);
        const std::vector<double> values = measure();
        const size_t bytes = values.size() * sizeof(double);
        const ssize_t written = write(pipe_ends[1], values.data(), bytes);
        _exit(written == static_cast<ssize_t>(bytes) ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::vector<double> values;
    double value;
    while (read(pipe_ends[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
        values.push_back(value);
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return values;
}

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// CPU time of the first censor call in a fresh process, 'aaaaaaaa' over n
// 'a's (the faults on fresh working memory count).
double first_call_ns(size_t n) {
    const std::vector<double> v = in_fresh_process([n] {
        sensitive_handle* filter = load("aaaaaaaa");
        std::vector<char> buffer(n + 1, 'a');
        malloc_trim(0);
        int32_t length = static_cast<int32_t>(n);
        const double start = thread_cpu_ns();
        sensitive_censor(filter, buffer.data(), &length);
        const double stop = thread_cpu_ns();
        return std::vector<double>{
            length == static_cast<int32_t>(n) && buffer[0] == '*' ? stop - start : -1.0};
    });
    return v.empty() ? -1.0 : v[0];
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

// Peak resident growth in bytes across one censor call in a fresh process:
// the resident size before the call against the high-water mark after it,
// the mark reset to the resident size just before the call.
double peak_growth_bytes(bool chat_words, size_t chars, const std::string& text, int32_t mode = 2) {
    const std::vector<double> v = in_fresh_process([&] {
        sensitive_handle* filter = chat_words ? load(chat_list()) : load("aaaaaaaa");
        if (mode == 1) {
            sensitive_exclude(filter, gap_characters().data(),
                              static_cast<int32_t>(gap_characters().size()));
        }
        sensitive_setmode(filter, mode);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long before = status_kib("VmRSS:");
        const long mark = status_kib("VmHWM:");
        int32_t length = static_cast<int32_t>(text.size());
        sensitive_censor(filter, buffer.data(), &length);
        const long after = status_kib("VmHWM:");
        // A mark that could not be reset would hide the growth (reading the
        // status itself moves the mark by some pages).
        if (before < 0 || after < 0 || mark > before + 1024) return std::vector<double>{-1.0};
        return std::vector<double>{static_cast<double>(after - before) * 1024.0};
    });
    (void)chars;
    return v.empty() ? -1.0 : v[0];
}

// Peak resident growth across one mode 1 censor of text with the word
// "ab" and " -a" excluded, in a fresh process.
double cliff_peak_growth_bytes(const std::string& text) {
    const std::vector<double> v = in_fresh_process([&] {
        sensitive_handle* filter = load("ab");
        sensitive_exclude(filter, " -a", 3);
        sensitive_setmode(filter, 1);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long before = status_kib("VmRSS:");
        const long mark = status_kib("VmHWM:");
        int32_t length = static_cast<int32_t>(text.size());
        sensitive_censor(filter, buffer.data(), &length);
        const long after = status_kib("VmHWM:");
        if (before < 0 || after < 0 || mark > before + 1024) return std::vector<double>{-1.0};
        return std::vector<double>{static_cast<double>(after - before) * 1024.0};
    });
    return v.empty() ? -1.0 : v[0];
}

// Peak resident growth in bytes while one word of chars characters loads,
// in a fresh process: a long word costs its nodes and the table of their
// edges at once.
double load_peak_growth_bytes(size_t chars) {
    const std::vector<double> v = in_fresh_process([chars] {
        std::string word(chars, ' ');
        for (size_t i = 0; i < chars; ++i) word[i] = static_cast<char>('<' + i % 60);
        malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long before = status_kib("VmRSS:");
        const long mark = status_kib("VmHWM:");
        sensitive_handle* filter = load(word);
        const long after = status_kib("VmHWM:");
        sensitive_dispose(filter);
        if (before < 0 || after < 0 || mark > before + 1024) return std::vector<double>{-1.0};
        return std::vector<double>{static_cast<double>(after - before) * 1024.0};
    });
    return v.empty() ? -1.0 : v[0];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

// Prints a fresh-process figure beside its bar (at most limit), marked and
// counted when over it.
void print_fresh(const char* label, double value, double limit, const std::string& note) {
    const bool over = value > limit || value < 0;
    fresh_bars_over += over ? 1 : 0;
    std::printf("  %-58s %8.2f   (bar <= %g; %s)%s\n", label, value, limit, note.c_str(),
                over ? "  OVER" : "");
}

void report_fresh_processes() {
    std::printf("\nfresh processes (median of 5 children each)\n");
    std::vector<double> small, large;
    for (int i = 0; i < 5; ++i) {
        small.push_back(first_call_ns(100000));
        large.push_back(first_call_ns(1000000));
    }
    char note[96];
    std::snprintf(note, sizeof note, "%.0f us / %.0f us", median(large) / 1e3, median(small) / 1e3);
    print_fresh("adversarial first call, time(10^6) / time(10^5)", median(large) / median(small),
                15, note);

    std::mt19937_64 rng(11);
    std::string mixed;
    const size_t chars = 1000000;
    for (size_t i = 0; i < chars; ++i) {
        if (rng() % 2 == 0) {
            mixed += static_cast<char>('a' + rng() % 26);
        } else {
            mixed += utf8(0x4E00 + static_cast<uint32_t>(rng() % 2000));
        }
    }
    const std::string many_a(chars, 'a');
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int words = 0; words < 2; ++words) {
            std::vector<double> growth;
            for (int i = 0; i < 5; ++i) {
                growth.push_back(words == 0 ? peak_growth_bytes(true, chars, mixed, mode)
                                            : peak_growth_bytes(false, chars, many_a, mode));
            }
            const double g = median(growth);
            const std::string label =
                std::string("peak growth, bytes per char, ") +
                (words == 0 ? "10^6 mixed, chat words, mode " : "10^6 'a', 'aaaaaaaa', mode ") +
                std::to_string(mode);
            std::snprintf(note, sizeof note, "%.1f MiB", g / 1048576.0);
            print_fresh(label.c_str(), g / static_cast<double>(chars), 10, note);
        }
    }
    // Mode 1 with " -a" excluded, "a" also a character of the word "ab".
    {
        std::string ab;
        while (ab.size() < (size_t{16} << 20)) ab += "ab -";
        std::vector<double> growth;
        for (int i = 0; i < 3; ++i) growth.push_back(cliff_peak_growth_bytes(ab));
        const double g = median(growth);
        std::snprintf(note, sizeof note, "%.1f MiB", g / 1048576.0);
        print_fresh("peak growth, bytes per char, 16 MB 'ab -', 'ab', ' -a' excluded",
                    g / static_cast<double>(ab.size()), 10, note);
    }
    const size_t word_chars = size_t{1} << 21;
    std::vector<double> load_growth;
    for (int i = 0; i < 5; ++i) load_growth.push_back(load_peak_growth_bytes(word_chars));
    const double g = median(load_growth);
    std::snprintf(note, sizeof note, "%.1f MiB", g / 1048576.0);
    print_fresh("load peak growth, bytes per char, one word of 2^21 chars",
                g / static_cast<double>(word_chars), 34, note);
}
#endif

// ---------------------------------------------------------------- loading

const std::string& load_list() {
    static const std::string list = word_list(3, 100000, 2, 8, char_mix::original);
    return list;
}

void load_cut_and_hash(benchmark::State& state) {
    const std::string& list = load_list();
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    uint64_t mix = 0;
    for (auto _ : state) {
        for (uint64_t start = 0; start < list.size();) {
            const void* sep = std::memchr(bytes + start, ';', list.size() - start);
            const uint64_t end =
                sep ? static_cast<uint64_t>(static_cast<const uint8_t*>(sep) - bytes) : list.size();
            for (uint64_t o = start; o < end;) {
                const tarvo::char_span c = tarvo::cut_char(bytes, o, end);
                mix ^= c.hash;
                o += c.length;
            }
            start = end + 1;
        }
    }
    benchmark::DoNotOptimize(mix);
}

size_t heap_in_use() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    // The C runtime's heap, block by block (Windows).
    _HEAPINFO entry{};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
#endif
}

// with_bytes: the load and then setmode(0), which builds the byte
// automaton of modes 0 and 1; memory per byte of the list, the first MiB
// aside.
void load_dictionary(benchmark::State& state, bool with_bytes) {
    const std::string& list = with_bytes && state.range(0) == 1 ? chat_list() : load_list();
    double bytes_per_node = 0, nodes = 0, bytes_per_list_byte = 0;
    for (auto _ : state) {
        // Untimed: the heap walk of Windows costs as much as a fifth of a load.
        state.PauseTiming();
        const size_t before = heap_in_use();
        state.ResumeTiming();
        sensitive_handle* filter = load(list);
        if (with_bytes) sensitive_setmode(filter, 0);
        state.PauseTiming();
        const size_t after = heap_in_use();
        nodes = static_cast<double>(filter->filter.root.node_count());
        bytes_per_node = (static_cast<double>(after) - static_cast<double>(before)) / nodes;
        bytes_per_list_byte =
            (static_cast<double>(after) - static_cast<double>(before) - 1048576.0) /
            static_cast<double>(list.size());
        sensitive_dispose(filter);
        state.ResumeTiming();
    }
    state.counters["trie_nodes"] = nodes;
    state.counters["bytes_per_node"] = bytes_per_node;
    state.counters["bytes_per_list_byte"] = bytes_per_list_byte;
}

// ---------------------------------------------------------------- ratios

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (median || times_.count(name) == 0) times_[name] = run.GetAdjustedCPUTime();
            for (const auto& counter : run.counters)
                counters_[name + ":" + counter.first] = counter.second;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (CPU time)\n");
        for (const message_set& set : chat_sets()) {
            ratio("chat find speed-up, literal / ours, " + std::string(set.name),
                  "chat_find/literal/" + std::string(set.name),
                  "chat_find/ours/" + std::string(set.name), ">= 1");
            ratio("chat censor speed-up, literal / ours, " + std::string(set.name),
                  "chat_censor/literal/" + std::string(set.name),
                  "chat_censor/ours/" + std::string(set.name), ">= 1");
        }
        const auto work_nodes = counters_.find("chat_censor/ours/all:nodes_per_msg");
        const auto ours = times_.find("chat_censor/ours/all");
        if (work_nodes != counters_.end() && ours != times_.end()) {
            const double nodes = work_nodes->second.value;
            const double edges = counters_["chat_censor/ours/all:edges_per_msg"].value;
            const double messages = static_cast<double>(chat_sets()[0].messages.size());
            // Adjusted CPU time is in the benchmark's unit, milliseconds.
            const double ns_per_message = ours->second * 1e6 / messages;
            std::printf("  %-58s %8.0f\n", "chat censor: dictionary nodes reached per message",
                        nodes);
            std::printf("  %-58s %8.0f\n", "chat censor: edges examined per message", edges);
            std::printf("  %-58s %8.2f\n", "chat censor: ns per node or edge examined",
                        ns_per_message / (nodes + edges));
            std::printf("  %-58s %8.1f\n", "chat censor: us per message", ns_per_message / 1e3);
        }
        ratio("chat censor / substring filter, all", "chat_censor/ours/all",
              "chat_censor/substring/all", "<= 3");
        report_frontier();
        for (const char* name : {"chat_censor/mode0/all", "chat200_censor/mode0/all"}) {
            for (const char* other : {"substring", "hyperscan"}) {
                const auto differ = counters_.find(std::string(name) + ":differ_from_" + other);
                if (differ == counters_.end()) continue;
                std::printf("  %-58s %8.0f   (bar 0)\n",
                            (std::string(name) + ": messages masked unlike " + other).c_str(),
                            differ->second.value);
            }
        }
        ratio("adversarial censor growth, time(10^6) / time(10^5)", "adversarial_censor/1000000",
              "adversarial_censor/100000", "<= 15");
        ratio("adversarial censor growth, time(10^5) / time(10^4)", "adversarial_censor/100000",
              "adversarial_censor/10000", "<= 15");
        ratio("censor (200 words) / cut and hash", "lower_bound/censor_200_words",
              "lower_bound/cut_and_hash", "<= 6");
        ratio("load / cut and hash of the list", "loading/load", "loading/cut_and_hash", "<= 10");
        if (times_.count("chat_censor/mode0/all") != 0) report_masked_shares();
        const auto memory = counters_.find("loading/load:bytes_per_node");
        if (memory != counters_.end()) {
            std::printf("  %-58s %8.1f   (bar <= 64; %.0f nodes)\n",
                        "dictionary bytes per trie node", memory->second.value,
                        counters_["loading/load:trie_nodes"].value);
        }
    }

    int bars_over() const { return bars_over_; }

private:
    // A bar "<= x" or ">= x" is checked, and one missed is marked and
    // counted; any other is only a note.
    void ratio(const std::string& label, const std::string& top, const std::string& bottom,
               const char* bar) {
        const auto t = times_.find(top);
        const auto b = times_.find(bottom);
        if (t == times_.end() || b == times_.end()) return;
        const double value = t->second / b->second;
        std::printf("  %-58s %8.3f   (bar %s)%s\n", label.c_str(), value, bar,
                    missed(value, bar) ? "  OVER" : "");
    }

    bool missed(double value, const char* bar) {
        const bool at_most = std::strncmp(bar, "<=", 2) == 0;
        const bool at_least = std::strncmp(bar, ">=", 2) == 0;
        if (!at_most && !at_least) return false;
        const double limit = std::atof(bar + 2);
        const bool over = at_most ? value > limit : value < limit;
        bars_over_ += over ? 1 : 0;
        return over;
    }

    // Modes 0 and 1 against the dense automaton and Hyperscan, and the
    // early find; the masks of both modes checked against the automaton's.
    void report_frontier() {
        std::printf(
            "\nmodes 0 and 1 at the frontier (mode 1: the yardsticks read the texts "
            "without their gaps)\n");
        for (const char* op : {"find", "censor"}) {
            for (const char* kind : {"chat", "mib"}) {
                for (const char* words : {"200", "20000"}) {
                    for (const char* mode : {"mode0", "mode1"}) {
                        const std::string base = std::string("frontier/") + op + "/" + kind + "/" +
                                                 words + "/" + mode + "/";
                        const std::string label =
                            std::string(op) + " " + kind + " " + words + " words " + mode;
                        ratio(label + " / dense AC", base + "ours", base + "dense_ac", "<= 1.0");
                        ratio(label + " / Hyperscan", base + "ours", base + "hyperscan", "<= 1.5");
                        const auto differ = counters_.find(base + "ours:differ_from_dense_ac");
                        if (differ != counters_.end()) {
                            std::printf("  %-58s %8.0f   (bar 0)%s\n",
                                        (label + ": texts masked unlike dense AC").c_str(),
                                        differ->second.value,
                                        differ->second.value != 0 ? "  OVER" : "");
                            bars_over_ += differ->second.value != 0 ? 1 : 0;
                        }
                    }
                }
            }
        }
        for (const char* mode : {"mode0", "mode1", "mode2"}) {
            const std::string base = std::string("early_find/") + mode;
            ratio(std::string("early find, first KiB / none, 1 MiB, ") + mode, base + "/first_kib",
                  base + "/none", "<= 0.02");
        }
        ratio("mode 1 cliff, 'ab' over 16 MB of 'ab -', ' -a' / ' -'",
              "cliff/ab_16mb/on_edge/iterations:1", "cliff/ab_16mb/off_edge/iterations:1", "<= 3");
        ratio("mode 1 cliff, chat words over 1 MiB, ' -a' / ' -'",
              "cliff/chat_mib/on_edge/iterations:5", "cliff/chat_mib/off_edge/iterations:5",
              "<= 3");
        ratio("load and setmode(0) / cut and hash of the list", "loading/load_and_mode0/0",
              "loading/cut_and_hash", "<= 10");
        for (const char* list : {"0", "1"}) {
            const auto memory = counters_.find(std::string("loading/load_and_mode0/") + list +
                                               ":bytes_per_list_byte");
            if (memory == counters_.end()) continue;
            const bool over = memory->second.value > 64;
            bars_over_ += over ? 1 : 0;
            std::printf("  %-58s %8.1f   (bar <= 64)%s\n",
                        (std::string("bytes per listed byte beyond 1 MiB, modes 0/1, ") +
                         (list[0] == '0' ? "100,000 words" : "20,000 chat words"))
                            .c_str(),
                        memory->second.value, over ? "  OVER" : "");
        }
    }

    std::map<std::string, double> times_;
    std::map<std::string, benchmark::Counter> counters_;
    int bars_over_ = 0;
};

void register_all() {
    register_frontier();
    for (const message_set& set : chat_sets()) {
        const std::string band = set.name;
        benchmark::RegisterBenchmark(("chat_find/ours/" + band).c_str(), chat_find, &set, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chat_find/literal/" + band).c_str(), chat_find, &set, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chat_censor/ours/" + band).c_str(), chat_censor, &set, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chat_censor/literal/" + band).c_str(), chat_censor, &set,
                                     true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chat_censor/substring/" + band).c_str(),
                                     chat_substring_censor, &set)
            ->Unit(benchmark::kMillisecond);
    }
    const message_set* chat = &chat_sets()[0];
    for (int few = 0; few < 2; ++few) {
        const std::string prefix = few ? "chat200_censor/" : "chat_censor/";
        for (int32_t mode = 0; mode < 2; ++mode) {
            benchmark::RegisterBenchmark((prefix + "mode" + std::to_string(mode) + "/all").c_str(),
                                         mode_censor, chat, few != 0, mode)
                ->Unit(benchmark::kMillisecond);
        }
        if (few) {
            benchmark::RegisterBenchmark((prefix + "substring/all").c_str(),
                                         yardstick_censor<bench::substring_filter>, chat,
                                         &chat_200_substring_filter)
                ->Unit(benchmark::kMillisecond);
        }
#if defined(TARVO_HAVE_HYPERSCAN)
        benchmark::RegisterBenchmark((prefix + "hyperscan/all").c_str(),
                                     yardstick_censor<bench::hyperscan_filter>, chat,
                                     few ? &chat_hyperscan_filter_few : &chat_hyperscan_filter_many)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::RegisterBenchmark("adversarial_censor", adversarial_censor)
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMicrosecond);
    const message_set* all = &floor_messages();
    benchmark::RegisterBenchmark("lower_bound/cut_and_hash", cut_and_hash, all)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lower_bound/censor_200_words", small_censor, all)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("loading/cut_and_hash", load_cut_and_hash)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("loading/load", load_dictionary, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("loading/load_and_mode0", load_dictionary, true)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if defined(__linux__)
    // Before any benchmark: a forked child shares its parent's heap, and
    // the yardsticks the benchmarks build (Hyperscan's databases above all)
    // raised the children's peak growth by a byte per character.
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all" || filter == "." ||
        (filter[0] != '-' && std::regex_search("adversarial_censor/1000000", std::regex(filter)))) {
        report_fresh_processes();
    }
#endif
    register_all();
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const int over = reporter.bars_over() + fresh_bars_over;
    if (over != 0) std::printf("\n%d figures over their bars\n", over);
    return over != 0 ? 1 : 0;
}
