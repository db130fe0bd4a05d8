#include <stdio.h>
#include <string.h>

#include "demo.h"

/* A word occurs when its characters appear in order, anything between
 * them: "bad" is found in "b-a-d" and in "a cat is bad". */
static const char word_list[] =
    "\xEF\xBB\xBF" /* byte-order mark, skipped */
    "bad;noob;"
    "\xE4\xB8\xAD\xE6\x96\x87"; /* a two-character CJK word */

static const char* const chat_lines[] = {
    "gg, nice play",
    "you are bad",
    "b-a-d spelled out",
    "a cat is bad",
    "no, ob-viously",
    "\xE4\xB8\xAD\xE5\x9B\xBD\xE6\x96\x87\xE5\x8C\x96", /* a CJK line holding the word spread out */
};

static sensitive_handle* load_word_list(const char* workdir) {
    char path[1024];
    snprintf(path, sizeof path, "%s/words.txt", workdir);
    FILE* file = fopen(path, "wb");
    if (file != NULL) {
        fwrite(word_list, 1, sizeof word_list - 1, file);
        fclose(file);
    }
    sensitive_handle* filter = DEMO_FN(sensitive_read_file)(path, 0);
    printf("sensitive_read_file(%s): %s\n", path, filter ? "loaded" : "null");
    if (filter == NULL) {
        mem_block source = {(uint8_t*)word_list, (int32_t)(sizeof word_list - 1), 0};
        filter = DEMO_FN(sensitive_read_mem)(source, 0);
        printf("sensitive_read_mem of the same list: %s\n", filter ? "loaded" : "null");
    }
    return filter;
}

void demo_sensitive(const char* workdir) {
    sensitive_handle* filter = load_word_list(workdir);
    if (filter == NULL) return;
    for (size_t i = 0; i < sizeof chat_lines / sizeof chat_lines[0]; ++i) {
        char buffer[256];
        const size_t n = strlen(chat_lines[i]);
        memcpy(buffer, chat_lines[i], n + 1); /* censor may write one byte past the text */
        int32_t length = (int32_t)n;
        const bool found = DEMO_FN(sensitive_find)(filter, buffer, length);
        DEMO_FN(sensitive_censor)(filter, buffer, &length);
        printf("  %-5s \"%s\" -> \"%.*s\"\n", found ? "found" : "clean", chat_lines[i], (int)length,
               buffer);
    }
    DEMO_FN(sensitive_dispose)(filter);
}
