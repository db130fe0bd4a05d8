/*
 * Scrambles a text, compresses it, writes it behind a short header and has the library read that
 * one block back. The library unzips first and applies the XOR second, so packing must XOR first
 * and compress second. One xor_word serves both sides, since XOR with the same key at the same
 * positions undoes itself.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "demo.h"

/* The library's sparse XOR, done by the game's build tools when they pack
 * an asset: key byte at start, then at distances step, step + 1, ... */
static void sparse_xor(uint8_t* data, int32_t length, uint32_t word) {
    const uint8_t key = (uint8_t)(word & 0xFF);
    /* With start 3 and step 5 the bytes at 3, 8, 14, 21 and so on change, the gap growing by one
       each time. */
    int64_t position = (word >> 8) & 0xFF;
    int64_t distance = (word >> 16) & 0xFF;
    if (key == 0) return;
    while (position < length) {
        data[position] ^= key;
        position += distance;
        ++distance;
    }
}

void demo_read(const char* workdir) {
    const char text[] = "This asset block was scrambled, compressed, and read back by tarvoDll.";
    const char header[] = "PACKHEAD";      /* bytes before the block, as in a package */
    const uint32_t xor_word = 0x00050397u; /* key 0x97, start 3, step 5 */
    const char* name = "demo_asset.bin";
    char path[4096];
    uint8_t scrambled[sizeof text];
    mem_block packed = {0};
    mem_block out = {0};
    block_desc desc;
    FILE* file;
    int32_t rc;

    memcpy(scrambled, text, sizeof text);
    sparse_xor(scrambled, (int32_t)sizeof text, xor_word);
    rc = DEMO_FN(cpp_zip)(scrambled, (int32_t)sizeof text, 9, &packed);
    if (rc != TARVO_OK) {
        printf("cpp_zip failed: %d\n", (int)rc);
        return;
    }

    snprintf(path, sizeof path, "%s/%s", workdir, name);
    file = fopen(path, "wb");
    if (file == NULL) {
        printf("cannot write %s\n", path);
        DEMO_FN(cpp_free_memory)(packed.data);
        return;
    }
    /* Without its NUL the header is 8 bytes, which is also the block's offset below. */
    fwrite(header, 1, sizeof header - 1, file);
    fwrite(packed.data, 1, (size_t)packed.length, file);
    fclose(file);
    printf("asset %s: %d-byte header, %d-byte block (scrambled, then compressed)\n", path,
           (int)(sizeof header - 1), (int)packed.length);

    desc.offset = (int32_t)(sizeof header - 1);
    /* This is the stored, compressed size; the text's own length comes out of unzipping. */
    desc.length = packed.length;
    desc.flags = TARVO_READ_UNZIP | TARVO_READ_XOR;
    desc.xor_word = xor_word;
    DEMO_FN(cpp_free_memory)(packed.data);

    rc = DEMO_FN(cpp_read_asset_block)(workdir, name, desc, &out);
    printf("cpp_read_asset_block(flags 3): %d, %d bytes: \"%s\"\n", (int)rc, (int)out.length,
           rc == TARVO_OK && out.data ? (const char*)out.data : "");
    /* After a failed read out is still {NULL, 0}, and freeing NULL does nothing. */
    DEMO_FN(cpp_free_memory)(out.data);

    rc = DEMO_FN(cpp_read_file)("no/such/file.bin", 0, &out);
    printf("cpp_read_file of a missing file: %d\n", (int)rc);
}
