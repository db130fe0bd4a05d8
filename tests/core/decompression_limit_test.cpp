// Decompression bombs: every decompression whose content is handed over (or
// loaded as a word list) stops as soon as its output passes the limit, so a
// small stream cannot make the library hold gigabytes. The limit is lowered
// for the tests; the streams are made here, by deflating zeros.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/transforms.h"
#include "support/host_block.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

constexpr uint64_t limit = uint64_t{1} << 20;

// A payload of n zero bytes; cut to its first cut_to bytes when that is
// given, which leaves a stream that fails once its end is reached.
std::string zeros_payload(uint64_t n, size_t cut_to = std::string::npos) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
    static const std::vector<unsigned char> chunk(1 << 16, 0);
    std::string out;
    unsigned char area[1 << 14];
    int ret = Z_OK;
    do {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(n, chunk.size()));
        n -= piece;
        stream.next_in = const_cast<unsigned char*>(chunk.data());
        stream.avail_in = piece;
        do {
            stream.next_out = area;
            stream.avail_out = sizeof area;
            ret = deflate(&stream, n == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(area), sizeof area - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (ret != Z_STREAM_END);
    deflateEnd(&stream);
    if (cut_to < out.size()) out.resize(cut_to);
    return out;
}

using tarvo_test::block_of;

class DecompressionLimit : public ::testing::Test {
protected:
    void SetUp() override { tarvo::set_content_limit(limit); }
    void TearDown() override { tarvo::set_content_limit(INT32_MAX); }
};

// What each decompression that hands content over answers for a payload:
// the result code, and the content on success.
struct handed_over {
    int32_t result;
    std::string content;
};

// The host's record is set to a pattern that no result has.
handed_over finish(int32_t result, mem_block& out) {
    handed_over h{result, ""};
    if (result == TARVO_OK) {
        h.content.assign(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length));
        cpp_free_memory(out.data);
    } else {
        EXPECT_EQ(out.length, -7) << "record written on failure";
    }
    return h;
}

TEST_F(DecompressionLimit, ContentPastTheLimitIsRefusedByEveryRead) {
    tarvo_test::temp_dir dir;
    const std::string path = dir.file("bomb.z");
    using call = handed_over (*)(const std::string& payload, const std::string& path);
    const struct {
        const char* name;
        call run;
    } calls[] = {
        {"cpp_unzip",
         [](const std::string& payload, const std::string&) {
             mem_block out{nullptr, -7, 0};
             return finish(cpp_unzip(payload.data(), static_cast<int32_t>(payload.size()), &out),
                           out);
         }},
        {"cpp_read_uncompress_file",
         [](const std::string&, const std::string& path) {
             mem_block out{nullptr, -7, 0};
             return finish(cpp_read_uncompress_file(path.c_str(), &out), out);
         }},
        {"cpp_read_file_block (flags 1)",
         [](const std::string& payload, const std::string& path) {
             mem_block out{nullptr, -7, 0};
             const block_desc desc{0, static_cast<int32_t>(payload.size()), TARVO_READ_UNZIP, 0};
             return finish(cpp_read_file_block(path.c_str(), desc, &out), out);
         }},
        {"cpp_read_mem (flags 1)",
         [](const std::string& payload, const std::string&) {
             mem_block out{nullptr, -7, 0};
             return finish(cpp_read_mem(block_of(payload), TARVO_READ_UNZIP, &out), out);
         }},
    };
    const struct {
        uint64_t zeros;
        size_t cut_to;
        int32_t expected;
    } cases[] = {
        {limit, std::string::npos, TARVO_OK},
        {limit + 1, std::string::npos, TARVO_ERR_TOO_LARGE},
        {limit * 16, std::string::npos, TARVO_ERR_TOO_LARGE},
        // Cut well after the limit's worth of stream: a decompression that
        // stopped at the limit never sees the end.
        {limit * 16, 40 * 1024, TARVO_ERR_TOO_LARGE},
        // Cut before: the stream fails as before.
        {limit * 16, 200, TARVO_ERR_UNZIP},
    };
    tarvo_test::log_capture capture;
    for (const auto& c : cases) {
        const std::string payload = zeros_payload(c.zeros, c.cut_to);
        tarvo_test::write_file(path, payload);
        for (const auto& k : calls) {
            const handed_over h = k.run(payload, path);
            EXPECT_EQ(h.result, c.expected) << k.name << ", " << c.zeros << " zeros";
            if (h.result == TARVO_OK) {
                EXPECT_EQ(h.content, std::string(c.zeros, '\0')) << k.name;
            }
        }
    }
    // Only cpp_read_uncompress_file logs, with the refusal's code.
    const std::string logged = "unzip " + path + " fail, errno:-531";
    int refusals = 0;
    for (const std::string& m : capture.messages()) refusals += m.find(logged) == 0 ? 1 : 0;
    EXPECT_EQ(refusals, 3);
}

// The host's own buffer takes any length: pb_buf_uncompress is not held to
// the limit.
TEST_F(DecompressionLimit, PbBufUncompressIsNotLimited) {
    const std::string payload = zeros_payload(limit * 3);
    mem_buf buf;
    mem_buff_init(&buf);
    uint64_t total = 0;
    EXPECT_EQ(
        pb_buf_uncompress(
            &buf, mem_slice_buf(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
            &total),
        TARVO_OK);
    EXPECT_EQ(buf.length, limit * 3);
    EXPECT_EQ(total, limit * 3);
    mem_buf_free(&buf);
}

TEST_F(DecompressionLimit, WordListsPastTheLimitAreRefusedWithARecord) {
    tarvo_test::temp_dir dir;
    const std::string root = dir.file("assets");
    std::filesystem::create_directory(root);
    const std::string path = root + "/words.z";
    // A list of exactly the limit loads.
    const std::string fits = zeros_payload(limit);
    sensitive_handle* handle = sensitive_read_mem(block_of(fits), 1);
    EXPECT_NE(handle, nullptr);
    sensitive_dispose(handle);
    for (const size_t cut_to : {std::string::npos, size_t{40 * 1024}}) {
        const std::string bomb = zeros_payload(limit * 16, cut_to);
        tarvo_test::write_file(path, bomb);
        tarvo_test::log_capture capture;
        EXPECT_EQ(sensitive_read_mem(block_of(bomb), 1), nullptr);
        EXPECT_EQ(sensitive_read_file(path.c_str(), 1), nullptr);
        EXPECT_EQ(sensitive_read_asset(root.c_str(), "words.z", 1), nullptr);
        const std::vector<std::string> expected = {
            "unzip mem fail: -531",
            "unzip file " + path + " fail: -531",
            "" + path + " read file fail",
            "unzip asset " + root + " / words.z fail: -531",
            "" + root + " / words.z read asset fail",
        };
        EXPECT_EQ(capture.messages(), expected);
    }
}

}  // namespace
