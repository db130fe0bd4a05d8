/* A C host that calls every export once, linked against the single source
 * file as a player's toolchain builds it. Prints what failed; exit status 0
 * when every answer was the expected one. Runs in the current directory,
 * where it writes a few files. */
#include <stdio.h>
#include <string.h>

#include "tarvo.h"

static int failures = 0;
static int records = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            printf("failed: %s (line %d)\n", #cond, __LINE__);                                     \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static void on_record(const char* record, int32_t level) {
    (void)level;
    if (record != NULL) ++records;
}

static int write_text(const char* path, const void* data, size_t n) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    const int ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

int main(void) {
    static const char text[] = "the quick brown fox jumps over the lazy dog";
    const int32_t text_length = (int32_t)(sizeof text - 1);

    /* Logging and the stubs. */
    CHECK(cpp_set_logger(on_record, 0) == 50);
    CHECK(records == 1); /* "tarvo started" */
    CHECK(cpp_get_cpu_tick() == 0);
    CHECK(cpp_create_copier() == NULL);
    cpp_delete_copier(NULL);
    CHECK(cpp_get_done() == -1);
    CHECK(cpp_get_error_code() == -1);
    CHECK(cpp_get_progress() == -1);
    cpp_send_message_to_native("x");
    CHECK(cpp_set_package_name("x") == 1);
    cpp_test_global_meta(NULL);

    /* Buffers and slices. */
    mem_buf a, b;
    mem_buff_init(&a);
    mem_buff_init(&b);
    const mem_slice slice = mem_slice_buf((const uint8_t*)text, (uint64_t)text_length);
    CHECK(mem_slice_len(slice) == (uint64_t)text_length);
    CHECK(mem_addslice(&a, slice) == (uint64_t)text_length);
    CHECK(mem_buf_reserve(&a, 4096) != NULL);
    CHECK(mem_buf_expand(&a, 10) != NULL);
    mem_swapbuf(&a, &b);
    CHECK(b.length == (uint64_t)text_length && a.length == 0);
    mem_buf_clear(&b);
    CHECK(b.length == 0);
    mem_buf_free(&b);

    /* The compressed payload, zip and unzip, the XOR. */
    uint64_t total = 0;
    CHECK(pb_buf_compress(&a, slice, 6, &total) == 0 && total == a.length);
    mem_buf back;
    mem_buff_init(&back);
    CHECK(pb_buf_uncompress(&back, mem_slice_buf(a.data, a.length), NULL) == 0);
    CHECK(back.length == (uint64_t)text_length && memcmp(back.data, text, back.length) == 0);
    mem_block detached = {NULL, 0, 0};
    mem_detach(&back, &detached);
    CHECK(detached.length == text_length && memcmp(detached.data, text, sizeof text - 1) == 0);
    cpp_free_memory(detached.data);
    mem_buf_free(&back);
    mem_buf_free(&a);

    mem_block zipped = {NULL, 0, 0}, unzipped = {NULL, 0, 0};
    CHECK(cpp_zip(text, text_length, 9, &zipped) == 0 && zipped.length > 0);
    CHECK(cpp_unzip(zipped.data, zipped.length, &unzipped) == 0);
    CHECK(unzipped.length == text_length && memcmp(unzipped.data, text, sizeof text - 1) == 0);
    cpp_decrupt_buffer(unzipped.data, 0x5A, unzipped.length);
    CHECK(unzipped.data[0] == ('t' ^ 0x5A));
    cpp_free_memory(unzipped.data);

    /* The eight reads, over a plain and a compressed file. */
    CHECK(write_text("plain.bin", text, sizeof text - 1));
    CHECK(write_text("packed.bin", zipped.data, (size_t)zipped.length));
    const block_desc first_three = {0, 3, 0, 0};
    mem_block got = {NULL, 0, 0};
    CHECK(cpp_read_file("plain.bin", 0, &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);
    CHECK(cpp_read_uncompress_file("packed.bin", &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);
    CHECK(cpp_read_asset(".", "plain.bin", 0, &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);
    CHECK(cpp_read_uncompress_asset(".", "packed.bin", &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);
    CHECK(cpp_read_file_block("plain.bin", first_three, &got) == 0 && got.length == 3);
    CHECK(memcmp(got.data, "the", 3) == 0);
    cpp_free_memory(got.data);
    CHECK(cpp_read_asset_block(".", "plain.bin", first_three, &got) == 0 && got.length == 3);
    cpp_free_memory(got.data);
    const mem_block source = {zipped.data, zipped.length, 0};
    CHECK(cpp_read_mem(source, TARVO_READ_UNZIP, &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);
    CHECK(cpp_read_mem_page(source, first_three, &got) == 0 && got.length == 3);
    cpp_free_memory(got.data);
    cpp_free_memory(zipped.data);
    cpp_free_memory(NULL);

    /* Links and the copy to persistent storage. */
    CHECK(cpp_symlink("plain.bin", "linked.bin") == 0);
    CHECK(cpp_symlink_hash("plain.bin", "abc") == 0);
    CHECK(cpp_copy_stream_persistent(".", "persist", "plain.bin") == 0);
    CHECK(cpp_read_file("persist/plain.bin", 0, &got) == 0 && got.length == text_length);
    cpp_free_memory(got.data);

    /* The packer. */
    rect_packer* packer = rectpack_create(64, 64, 0);
    CHECK(packer != NULL);
    CHECK(rectpack_setmethod(packer, 1) == 1); /* a guillotine method: returns merge */
    pack_item items[2] = {{1, 0, 0, 0, 16, 16}, {2, 0, 0, 0, 32, 8}};
    int32_t count = 2;
    CHECK(rectpack_pack(packer, items, &count) == 1 && items[0].packed == 1 &&
          items[1].packed == 1);
    CHECK(rectpack_getcount(packer) == 2);
    int32_t width = 0, height = 0;
    CHECK(rectpack_getpacksize(packer, &width, &height) == 1 && width > 0 && height > 0);
    rect placed = {items[0].x, items[0].y, items[0].w, items[0].h};
    CHECK(rectpack_removeblock(packer, &placed) == 1);
    CHECK(rectpack_clear(packer) == 1);
    CHECK(rectpack_reset(packer, 128, 128, 1) == 1);
    CHECK(rectpack_delete(packer) == 1);

    /* The word filter, from memory, a file and an asset. */
    static const char words[] = "fox;lazy";
    CHECK(write_text("words.txt", words, sizeof words - 1));
    const mem_block list = {(uint8_t*)words, (int32_t)(sizeof words - 1), 0};
    sensitive_handle* filter = sensitive_read_mem(list, 0);
    CHECK(filter != NULL);
    sensitive_setmode(filter, 0);
    sensitive_exclude(filter, " ", 1);
    CHECK(sensitive_find(filter, text, text_length));
    char masked[sizeof text];
    memcpy(masked, text, sizeof text);
    int32_t masked_length = text_length;
    sensitive_censor(filter, masked, &masked_length);
    CHECK(strstr(masked, "fox") == NULL && strstr(masked, "***") != NULL);
    sensitive_dispose(filter);
    filter = sensitive_read_file("words.txt", 0);
    CHECK(filter != NULL);
    sensitive_dispose(filter);
    filter = sensitive_read_asset(".", "words.txt", 0);
    CHECK(filter != NULL);
    sensitive_dispose(filter);

    CHECK(cpp_set_logger(NULL, 0) == 50);
    printf("%s: every export called once\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
