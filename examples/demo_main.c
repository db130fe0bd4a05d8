/*
 * Loads tarvoDll into the process and runs its demos in turn, printing what the calls answer.
 * load_library fills a shared handle, demo_symbol finds exports through it and DEMO_FN gives the
 * address its type, so loading must come before the first export is used. main returns 1 when the
 * handle stays null; otherwise it sets the log callback first, so that records of the later parts
 * are printed.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "demo.h"

#if defined(_WIN32)
#include <windows.h>
static HMODULE library;
static void load_library(void) { library = LoadLibraryA("tarvoDll"); }
/* The name is looked up anew on each call. A null library and a missing export both end in
   exit(1), so callers use the result unchecked. */
void* demo_symbol(const char* name) {
    void* p = library ? (void*)GetProcAddress(library, name) : NULL;
    if (p == NULL) {
        fprintf(stderr, "tarvoDll: no export %s\n", name);
        exit(1);
    }
    return p;
}
#else
#include <dlfcn.h>
static void* library;
static void load_library(void) {
    library = dlopen("libtarvoDll.so", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) fprintf(stderr, "%s\n", dlerror());
}
void* demo_symbol(const char* name) {
    void* p = library ? dlsym(library, name) : NULL;
    if (p == NULL) {
        fprintf(stderr, "tarvoDll: no export %s\n", name);
        exit(1);
    }
    return p;
}
#endif

static void on_log(const char* record, int32_t level) {
    printf("  log(level %d): %s\n", (int)level, record);
}

static void demo_stubs(void) {
    printf(
        "stubs: cpu_tick %lld, done %d, error_code %d, progress %d, package_name %d, "
        "copier %p\n",
        (long long)DEMO_FN(cpp_get_cpu_tick)(), (int)DEMO_FN(cpp_get_done)(),
        (int)DEMO_FN(cpp_get_error_code)(), (int)DEMO_FN(cpp_get_progress)(),
        (int)DEMO_FN(cpp_set_package_name)("com.example.game"), DEMO_FN(cpp_create_copier)());
}

static void demo_zip(void) {
    /* sizeof counts the closing NUL, so it is compressed too and the unzipped bytes print as a
       string. */
    const char text[] = "tarvo compresses this text, tarvo decompresses this text.";
    mem_block zipped = {0};
    mem_block unzipped = {0};
    int32_t rc = DEMO_FN(cpp_zip)(text, (int32_t)sizeof text, 9, &zipped);
    printf("cpp_zip: %d, %d bytes -> %d bytes\n", (int)rc, (int)sizeof text, (int)zipped.length);
    rc = DEMO_FN(cpp_unzip)(zipped.data, zipped.length, &unzipped);
    printf("cpp_unzip: %d, %d bytes: \"%s\"\n", (int)rc, (int)unzipped.length,
           unzipped.data ? (const char*)unzipped.data : "");
    DEMO_FN(cpp_free_memory)(zipped.data);
    DEMO_FN(cpp_free_memory)(unzipped.data);
    /* Ten bytes of plain text are no zlib stream: the answer is -520 and unzipped is not written,
       so no new block needs freeing. */
    rc = DEMO_FN(cpp_unzip)(text, 10, &unzipped);
    printf("cpp_unzip of plain text: %d\n", (int)rc);
}

static void demo_mem_buf(void) {
    mem_buf* buf = malloc(sizeof *buf);
    DEMO_FN(mem_buff_init)(buf);
    const char hello[] = "hello, ";
    const char world[] = "mem_buf";
    DEMO_FN(mem_addslice)(buf, DEMO_FN(mem_slice_buf)((const uint8_t*)hello, strlen(hello)));
    uint8_t* room = DEMO_FN(mem_buf_expand)(buf, sizeof world);
    memcpy(room, world, sizeof world);
    /* mem_buf_expand leaves length alone, so the caller adds what it wrote: 7 bytes of hello
       without its NUL and 8 of world with it make 15. */
    buf->length += sizeof world;
    printf("mem_buf: length %llu, capacity %llu, \"%s\"\n", (unsigned long long)buf->length,
           (unsigned long long)buf->capacity, (const char*)buf->data);
    /* Capacity doubles from 512, so 4000 gives 4096 and the bytes move to the heap; mem_detach
       then hands over that very block and leaves the buffer empty. */
    DEMO_FN(mem_buf_reserve)(buf, 4000);
    printf("after mem_buf_reserve(4000): capacity %llu\n", (unsigned long long)buf->capacity);
    mem_block block = {0};
    DEMO_FN(mem_detach)(buf, &block);
    printf("mem_detach: %d bytes handed over, buffer length now %llu\n", (int)block.length,
           (unsigned long long)buf->length);
    DEMO_FN(cpp_free_memory)(block.data);
    DEMO_FN(mem_buf_free)(buf);
    free(buf);
}

int main(int argc, char** argv) {
    const char* workdir = argc > 1 ? argv[1] : ".";
    load_library();
    if (library == NULL) {
        fprintf(stderr, "could not load tarvoDll\n");
        return 1;
    }
    /* The "tarvo started" record reaches on_log inside this call, so it prints before the line
       with 50. */
    printf("cpp_set_logger: %d\n", (int)DEMO_FN(cpp_set_logger)(on_log, 0));
    demo_stubs();
    demo_zip();
    demo_mem_buf();
    demo_read(workdir);
    demo_rectpack(workdir);
    demo_sensitive(workdir);
    return 0;
}
