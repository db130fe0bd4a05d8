/* A program of another project, built against the installed library: it
 * compresses a text and gets it back, and checks that the header it
 * compiled with is the installed one. */
#include <stdio.h>
#include <string.h>

#include <tarvo/tarvo.h>

int main(void) {
    static const char text[] = "tarvo installed tarvo installed tarvo installed";
    mem_block packed = {0};
    mem_block unpacked = {0};
    if (cpp_zip(text, (int32_t)sizeof text, 6, &packed) != TARVO_OK) {
        fprintf(stderr, "cpp_zip failed\n");
        return 1;
    }
    const int32_t result = cpp_unzip(packed.data, packed.length, &unpacked);
    cpp_free_memory(packed.data);
    if (result != TARVO_OK || unpacked.length != (int32_t)sizeof text ||
        memcmp(unpacked.data, text, sizeof text) != 0) {
        fprintf(stderr, "cpp_unzip did not give the text back (%d)\n", (int)result);
        cpp_free_memory(unpacked.data);
        return 1;
    }
    cpp_free_memory(unpacked.data);
    printf("tarvo %s: compressed and restored %d bytes\n", TARVO_VERSION_STRING, (int)sizeof text);
    return 0;
}
