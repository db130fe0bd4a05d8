/*
 * tarvo.h - the C interface of the tarvoDll native plug-in.
 *
 * A Unity game loads tarvoDll (tarvoDll.dll on Windows, libtarvoDll.so on
 * Linux) into its own process and calls the 54 plain C functions below.
 * Nothing but integers, narrow NUL-terminated strings, pointers and the
 * fixed-layout records of this file crosses the boundary; no exception ever
 * leaves an export.
 *
 * General rules
 * - Every record that an export fills for the host (a mem_block result, a
 *   rect, the pack size) is written only on success; a failed call leaves the
 *   host's storage exactly as it was.
 * - NULL pointers: each export below says which of its pointer arguments
 *   may be NULL and what a NULL one gets. A NULL record or buffer pointer is
 *   never followed: the call answers its family's failure result (below)
 *   and reads, writes and logs nothing.
 * - Exhausted memory is a failure like any other: each export then answers
 *   one of the results listed for it, releases everything it took and
 *   writes no record it was to fill (rectpack_pack keeps the placements it
 *   had made, as it says).
 * - Memory handed to the host in a mem_block comes from the C runtime's
 *   malloc/realloc and is released with cpp_free_memory. An empty result is
 *   {NULL, 0} and needs no release.
 * - The library starts no thread and calls the host only through the log
 *   callback of cpp_set_logger, on whatever thread made the call.
 * - Objects behind handles (packers, filters) are used by one thread at a
 *   time, except that sensitive_find and sensitive_censor may run
 *   concurrently on one filter.
 * - Paths (the reads, sensitive_read_file and _asset, the links and the
 *   copy) are narrow strings: bytes on POSIX; on Windows, text in the code
 *   page of a UTF-8 C locale, else in that of the file functions (ANSI or
 *   OEM). A path that starts with the UTF-8 byte-order mark (EF BB BF) is
 *   UTF-8 after the mark, on every system: on Windows it goes to the wide
 *   file functions (_wfopen, CreateHardLinkW, _wmkdir, ...), so it reaches
 *   names that the code page cannot hold (C:\Users\<a Polish, Cyrillic or
 *   Japanese name>); on POSIX the mark is dropped. Where the library builds
 *   a path from parts (root + "/" + name, target + "." + hash, each root +
 *   "/" + rel_path), the mark goes on the first part (on both roots of
 *   cpp_copy_stream_persistent) and the parts joined to it are UTF-8
 *   without one. A marked path that is not UTF-8 names no file. Records
 *   show a marked path as its UTF-8 text without the mark, any other path
 *   as it was given. A name that itself starts with those three bytes is
 *   passed behind a second mark.
 */
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

/* The library's version. The build reads its version from these lines. */
#define TARVO_VERSION_MAJOR 0
#define TARVO_VERSION_MINOR 3
#define TARVO_VERSION_PATCH 1
#define TARVO_VERSION_STRING "0.3.1"

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(TARVO_BUILD)
#if defined(_WIN32)
#define TARVO_API __declspec(dllexport)
#else
#define TARVO_API __attribute__((visibility("default")))
#endif
#else
#define TARVO_API
#endif

#ifdef __cplusplus
#define TARVO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define TARVO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ------------------------------------------------------------------------
 * Results
 *
 * Every export that answers a code returns a tarvo_result, a signed 32-bit
 * integer (int in C#). Each family keeps the values games have always
 * seen, so the codes come in four sets: the
 * TARVO_OK and TARVO_ERR_ codes of the reads, compression, transforms and
 * copy; the link exports' 0 and -1; the packer's 1, 0 and -1; and
 * cpp_set_logger's 50. Each export below lists the codes it answers.
 * ---------------------------------------------------------------------- */
typedef int32_t tarvo_result;

/* Reads, compression, transforms and the copy. */
#define TARVO_OK 0
/* zlib could not set up a stream (for example a level outside -1..9). */
#define TARVO_ERR_ZLIB_INIT 1
/* The block or page does not lie inside the file or source block, or its
 * offset or length is negative. */
#define TARVO_ERR_OUT_OF_RANGE (-503)
/* A file could not be opened for reading (missing, no access, a directory). */
#define TARVO_ERR_OPEN_READ (-511)
/* A file could not be opened for writing. */
#define TARVO_ERR_OPEN_WRITE (-512)
/* A read or write failed while copying; the destination is left as it was. */
#define TARVO_ERR_COPY_IO (-513)
/* A directory could not be created. */
#define TARVO_ERR_MKDIR (-514)
/* Decompression failed: the input is not one complete zlib stream, or the
 * output buffer could not grow. Also the refusal of a negative length. */
#define TARVO_ERR_UNZIP (-520)
/* Compression failed, or the output buffer could not grow. Also the refusal
 * of a negative length. */
#define TARVO_ERR_ZIP (-521)
/* Memory for the result could not be obtained; nothing was handed over. */
#define TARVO_ERR_NO_MEMORY (-530)
/* The result would hold 2^31 bytes or more, more than a mem_block can
 * describe; nothing was handed over. */
#define TARVO_ERR_TOO_LARGE (-531)
/* A pointer that the call needs was NULL (a result record, a buffer, a
 * path of the copy, the bytes of a non-empty slice); nothing was done. */
#define TARVO_ERR_NULL_POINTER (-532)

/* cpp_symlink and cpp_symlink_hash. */
#define TARVO_LINK_OK 0
#define TARVO_LINK_FAILED (-1)

/* The rectpack_ exports that take a handle (rectpack_getcount answers a
 * count instead). */
#define TARVO_RECTPACK_OK 1         /* done */
#define TARVO_RECTPACK_PARTIAL 0    /* a partial or empty outcome, as each call says */
#define TARVO_RECTPACK_INVALID (-1) /* a NULL handle or a NULL argument */

/* cpp_set_logger, always. */
#define TARVO_LOGGER_SET 50

/* Log levels. Any other value is a valid level without a tag. */
#define TARVO_LOG_INFO 0
#define TARVO_LOG_WARN 1
#define TARVO_LOG_ERROR 2

/* Option flags of the read exports (flags argument, block_desc.flags). */
#define TARVO_READ_UNZIP 1u /* the stored bytes are a compressed payload */
#define TARVO_READ_XOR 2u   /* then apply the sparse XOR (block/page reads) */

/* Packing methods (rectpack_setmethod). */
#define TARVO_PACK_TIGHT 0
#define TARVO_PACK_VERTICAL 1
#define TARVO_PACK_HORIZONTAL 2
#define TARVO_PACK_GRID 3

/* ------------------------------------------------------------------------
 * Records
 * ---------------------------------------------------------------------- */

#define TARVO_MEM_BUF_INLINE 512

/* Growable byte buffer. The host allocates the record (536 bytes; on 32-bit
 * targets inline_storage starts at 20 and the record is 532 bytes on x86
 * Linux, 536 where 8-byte fields align to 8, as on ARM and Windows), calls
 * mem_buff_init, and manages the storage through the mem_ exports. While
 * capacity is 512 the bytes live in inline_storage and data points there, so
 * the record must not be moved or copied bytewise; use mem_swapbuf. After
 * mem_buf_expand the host may write bytes at the returned pointer and add
 * their count to length itself. */
typedef struct mem_buf {
    uint64_t length;   /* bytes in use */
    uint64_t capacity; /* 512 * 2^k bytes available at data */
    uint8_t* data;     /* inline_storage, or a heap block of capacity bytes */
    uint8_t inline_storage[TARVO_MEM_BUF_INLINE];
} mem_buf;

/* Read-only view [begin, end): 16 bytes, 8 on 32-bit targets. */
typedef struct mem_slice {
    const uint8_t* begin;
    const uint8_t* end;
} mem_slice;

/* A block of bytes. As a result: a heap block owned by the host from the
 * moment the export returns (release with cpp_free_memory), or {NULL, 0}.
 * As an input: host memory that the library only reads. 16 bytes, 12 on
 * 32-bit targets (length at 4). */
typedef struct mem_block {
    uint8_t* data;
    int32_t length;
    uint32_t reserved; /* written as zero in results, never read */
} mem_block;

/* Block or page descriptor of the block and page reads. */
typedef struct block_desc {
    int32_t offset;    /* first byte of the block */
    int32_t length;    /* bytes in the block */
    uint32_t flags;    /* TARVO_READ_UNZIP | TARVO_READ_XOR */
    uint32_t xor_word; /* bits 0-7 key, 8-15 start, 16-23 step */
} block_desc;

/* One block to place. */
typedef struct pack_item {
    int32_t tag;    /* the host's own value, never touched */
    int32_t packed; /* 1 = placed; written 1 when the packer places it */
    int32_t x;      /* out */
    int32_t y;      /* out */
    int32_t w;      /* in */
    int32_t h;      /* in */
} pack_item;

typedef struct rect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
} rect;

/* Opaque handles. */
typedef struct rect_packer rect_packer;
typedef struct sensitive_handle sensitive_handle;

/* Host log callback: receives each record (NUL-terminated, valid only during
 * the call) and its level. May be called from any thread that calls in. */
typedef void (*tarvo_log_callback)(const char* record, int32_t level);

TARVO_STATIC_ASSERT(sizeof(block_desc) == 16, "block_desc is 16 bytes");
TARVO_STATIC_ASSERT(offsetof(block_desc, offset) == 0, "block_desc.offset");
TARVO_STATIC_ASSERT(offsetof(block_desc, length) == 4, "block_desc.length");
TARVO_STATIC_ASSERT(offsetof(block_desc, flags) == 8, "block_desc.flags");
TARVO_STATIC_ASSERT(offsetof(block_desc, xor_word) == 12, "block_desc.xor_word");
TARVO_STATIC_ASSERT(sizeof(pack_item) == 24, "pack_item is 24 bytes");
TARVO_STATIC_ASSERT(offsetof(pack_item, tag) == 0, "pack_item.tag");
TARVO_STATIC_ASSERT(offsetof(pack_item, packed) == 4, "pack_item.packed");
TARVO_STATIC_ASSERT(offsetof(pack_item, x) == 8, "pack_item.x");
TARVO_STATIC_ASSERT(offsetof(pack_item, y) == 12, "pack_item.y");
TARVO_STATIC_ASSERT(offsetof(pack_item, w) == 16, "pack_item.w");
TARVO_STATIC_ASSERT(offsetof(pack_item, h) == 20, "pack_item.h");
TARVO_STATIC_ASSERT(sizeof(rect) == 16, "rect is 16 bytes");
TARVO_STATIC_ASSERT(offsetof(rect, x) == 0, "rect.x");
TARVO_STATIC_ASSERT(offsetof(rect, y) == 4, "rect.y");
TARVO_STATIC_ASSERT(offsetof(rect, w) == 8, "rect.w");
TARVO_STATIC_ASSERT(offsetof(rect, h) == 12, "rect.h");
/* The pointer-carrying records follow the pointer size; 8-byte fields sit
 * at 4-byte boundaries in records on 32-bit x86 Linux. */
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
TARVO_STATIC_ASSERT(sizeof(mem_buf) == 536, "mem_buf is 536 bytes");
TARVO_STATIC_ASSERT(offsetof(mem_buf, length) == 0, "mem_buf.length");
TARVO_STATIC_ASSERT(offsetof(mem_buf, capacity) == 8, "mem_buf.capacity");
TARVO_STATIC_ASSERT(offsetof(mem_buf, data) == 16, "mem_buf.data");
TARVO_STATIC_ASSERT(offsetof(mem_buf, inline_storage) == 24, "mem_buf.inline_storage");
TARVO_STATIC_ASSERT(sizeof(mem_slice) == 16, "mem_slice is 16 bytes");
TARVO_STATIC_ASSERT(offsetof(mem_slice, begin) == 0, "mem_slice.begin");
TARVO_STATIC_ASSERT(offsetof(mem_slice, end) == 8, "mem_slice.end");
TARVO_STATIC_ASSERT(sizeof(mem_block) == 16, "mem_block is 16 bytes");
TARVO_STATIC_ASSERT(offsetof(mem_block, data) == 0, "mem_block.data");
TARVO_STATIC_ASSERT(offsetof(mem_block, length) == 8, "mem_block.length");
TARVO_STATIC_ASSERT(offsetof(mem_block, reserved) == 12, "mem_block.reserved");
#elif UINTPTR_MAX == 0xFFFFFFFFu
#if defined(__i386__) && !defined(_WIN32)
TARVO_STATIC_ASSERT(sizeof(mem_buf) == 532, "mem_buf is 532 bytes");
#else
TARVO_STATIC_ASSERT(sizeof(mem_buf) == 536, "mem_buf is 536 bytes");
#endif
TARVO_STATIC_ASSERT(offsetof(mem_buf, length) == 0, "mem_buf.length");
TARVO_STATIC_ASSERT(offsetof(mem_buf, capacity) == 8, "mem_buf.capacity");
TARVO_STATIC_ASSERT(offsetof(mem_buf, data) == 16, "mem_buf.data");
TARVO_STATIC_ASSERT(offsetof(mem_buf, inline_storage) == 20, "mem_buf.inline_storage");
TARVO_STATIC_ASSERT(sizeof(mem_slice) == 8, "mem_slice is 8 bytes");
TARVO_STATIC_ASSERT(offsetof(mem_slice, begin) == 0, "mem_slice.begin");
TARVO_STATIC_ASSERT(offsetof(mem_slice, end) == 4, "mem_slice.end");
TARVO_STATIC_ASSERT(sizeof(mem_block) == 12, "mem_block is 12 bytes");
TARVO_STATIC_ASSERT(offsetof(mem_block, data) == 0, "mem_block.data");
TARVO_STATIC_ASSERT(offsetof(mem_block, length) == 4, "mem_block.length");
TARVO_STATIC_ASSERT(offsetof(mem_block, reserved) == 8, "mem_block.reserved");
#endif

/* ------------------------------------------------------------------------
 * Logging
 * ---------------------------------------------------------------------- */

/* Routes every later log record to callback (NULL: records are dropped) and
 * drops records below min_level (signed comparison). The console output used
 * before the first call cannot be brought back. Then logs the INFO record
 * "tarvo started", which already goes through the new settings.
 * A record is: tag ("[INFO]", "[WARN]", "[ERROR]" or nothing), the message
 * (at most 1023 bytes), "\n", then "<function> at <source file> line : <n>".
 * Safe to call while other threads log: a record logged meanwhile reaches
 * either the old callback under the old minimum level or the new callback
 * under the new one. Once it has returned, the replaced callback is not
 * called again and no call of it is still running (it waits for those on
 * other threads), so the state that callback uses may be freed. A callback
 * may log and may call cpp_set_logger; such a call does not wait for the
 * callback it is made from, nor for other callbacks doing the same. It must
 * not be called while holding a lock that the callback takes. The wait
 * spins only briefly and then sleeps, so a long callback on another thread
 * costs the caller time but no processor. Not async-signal-safe: called
 * from a signal handler, it can wait forever for the record or the switch
 * that the handler interrupted. At process exit on Windows, ExitProcess
 * ends the other threads wherever they are, and one ended inside a
 * callback stays counted as running it: a later switch (from an atexit
 * handler, a static destructor, DLL_PROCESS_DETACH) would wait for it
 * forever, so do not switch the logger once exit has begun; records logged
 * then still reach the callback in force. Records are built without
 * allocating, a thread's first included, so those of failures under
 * exhausted memory still arrive. A record made while 256 other threads are
 * inside the callback at once is dropped.
 * The callback runs with the thread's cancellation (pthread_cancel) held
 * off; it acts at the next cancellation point after the record. Returns 50. */
TARVO_API tarvo_result cpp_set_logger(tarvo_log_callback callback, int32_t min_level);

/* ------------------------------------------------------------------------
 * Memory handed to the host, and stubs
 * ---------------------------------------------------------------------- */

/* Releases the data of a mem_block result (C runtime free). NULL is a no-op. */
TARVO_API void cpp_free_memory(void* data);

/* Stubs with fixed answers and no effect; their arguments are never read
 * (NULL is as good as any other pointer), and none logs. */
/* Returns 0 (64-bit). */
TARVO_API int64_t cpp_get_cpu_tick(void);
/* Returns NULL; there is no copier. */
TARVO_API void* cpp_create_copier(void);
/* Does nothing. */
TARVO_API void cpp_delete_copier(void* copier);
/* Returns -1. */
TARVO_API int32_t cpp_get_done(void);
/* Like cpp_get_done: -1. */
TARVO_API int32_t cpp_get_error_code(void);
/* Like cpp_get_done: -1. */
TARVO_API int32_t cpp_get_progress(void);
/* Does nothing. */
TARVO_API void cpp_send_message_to_native(const char* message);
/* Returns 1; the name is not kept. */
TARVO_API int32_t cpp_set_package_name(const char* name);
/* Does nothing. */
TARVO_API void cpp_test_global_meta(void* meta);

/* ------------------------------------------------------------------------
 * Buffers (mem_buf). None of them logs; none locks. A NULL buf (or NULL
 * out, b) makes each of them do nothing at all: mem_buf_expand and
 * mem_buf_reserve then return NULL, mem_addslice 0.
 * ---------------------------------------------------------------------- */

/* length 0, capacity 512, data = inline storage. Releases nothing. */
TARVO_API void mem_buff_init(mem_buf* buf);
/* Releases a heap block, then back to the state of mem_buff_init. */
TARVO_API void mem_buf_free(mem_buf* buf);
/* length = 0; capacity and storage are kept. */
TARVO_API void mem_buf_clear(mem_buf* buf);
/* Makes room for n more bytes; returns data + length, or NULL when the
 * buffer cannot grow (it is then unchanged). length is not changed. */
TARVO_API uint8_t* mem_buf_expand(mem_buf* buf, uint64_t n);
/* Like mem_buf_expand, but makes capacity at least total. */
TARVO_API uint8_t* mem_buf_reserve(mem_buf* buf, uint64_t total);
/* Appends the slice's bytes; returns their count, 0 if the buffer cannot
 * grow (unchanged then), the slice is empty, or it begins at NULL. */
TARVO_API uint64_t mem_addslice(mem_buf* buf, mem_slice slice);
/* Hands the content to the host. out becomes {NULL, 0} first (its last 4
 * bytes are not written). Empty content: nothing more. Inline content (up
 * to 512 bytes): a malloc'd copy, the buffer keeps its bytes. Heap content:
 * the buffer's own block, and the buffer returns to its empty inline state.
 * Content that does not fit a mem_block (2^31 bytes or more), or inline
 * content whose copy cannot be allocated: out stays {NULL, 0} and the buffer
 * is unchanged. */
TARVO_API void mem_detach(mem_buf* buf, mem_block* out);
/* {p, p + n}; p may be NULL (then only with n == 0 is it a usable slice). */
TARVO_API mem_slice mem_slice_buf(const uint8_t* p, uint64_t n);
/* end - begin, in bytes; the pointers are not followed. */
TARVO_API uint64_t mem_slice_len(mem_slice slice);
/* Exchanges the contents of two buffers; a buffer with itself is a no-op. */
TARVO_API void mem_swapbuf(mem_buf* a, mem_buf* b);

/* ------------------------------------------------------------------------
 * Compressed payload: exactly one zlib stream (RFC 1950), window 15.
 * Output is appended after what the buffer holds. A NULL out, or a slice
 * that begins at NULL but is not empty: -532, nothing appended, total not
 * written. total may be NULL. Neither logs.
 * ---------------------------------------------------------------------- */

/* Compresses at zlib level -1..9, in 512-byte input pieces. total receives
 * the number of compressed bytes. 0; 1 (bad level, or no memory for the
 * stream: nothing appended, total not written); -521 (the buffer cannot
 * grow: it keeps the output appended before, total counts what deflate
 * produced); -532. */
TARVO_API tarvo_result pb_buf_compress(mem_buf* out, mem_slice in, int32_t level, uint64_t* total);
/* Decompresses one zlib stream; bytes after its end are ignored. total
 * receives the number of decompressed bytes. 0; 1 (no memory for the
 * stream: nothing appended, total not written); -520: the input is empty,
 * truncated or corrupt, or the buffer cannot grow. On -520 the buffer keeps
 * exactly the output that inflating into fresh 512-byte areas appends
 * before the failing call (whole areas; the failing call's output is
 * dropped), and total counts what inflate produced up to the failure;
 * -532. */
TARVO_API tarvo_result pb_buf_uncompress(mem_buf* out, mem_slice in, uint64_t* total);

/* ------------------------------------------------------------------------
 * Whole-buffer transforms. None logs.
 * ---------------------------------------------------------------------- */

/* Compresses length bytes at data into a new block, the host's (release with
 * cpp_free_memory). 0, 1, -521 (also for a negative length, or a NULL data
 * with a positive length), -530, -531, -532 (NULL out). *out is written only
 * on success. */
TARVO_API tarvo_result cpp_zip(const void* data, int32_t length, int32_t level, mem_block* out);
/* Like cpp_zip, but decompresses a payload: 0, 1, -520 (also for a negative
 * length, or a NULL data with a positive length), -530, -531, -532. */
TARVO_API tarvo_result cpp_unzip(const void* data, int32_t length, mem_block* out);
/* XORs length bytes at data with key, in place; length <= 0 or a NULL data
 * does nothing. */
TARVO_API void cpp_decrupt_buffer(uint8_t* data, uint8_t key, int32_t length);

/* ------------------------------------------------------------------------
 * Reads. Each reads its source into a new block and fills *out only on
 * success; the block is the host's (release with cpp_free_memory). Then,
 * as the flags or desc.flags ask: TARVO_READ_UNZIP, the bytes are a
 * compressed payload; TARVO_READ_XOR (block and page reads only), then
 * apply the sparse XOR of desc.xor_word. Other bits are ignored.
 * Results (each read answers those its source can cause): 0; -511 cannot
 * open (missing, no access, a directory, no memory for the C runtime's file
 * stream) or a read error; -503 the block or page is outside its source, or
 * has a negative offset or length (nothing is read); 1 no decompression
 * stream (bad setup or no memory for it); -520 not one complete payload, or
 * no memory for the decompressed bytes; -530 no memory for the content or a
 * path (no record: the file was not tried, or was and its bytes could not
 * be held); -531 2^31 bytes or more; -532 NULL out (nothing is read, nothing
 * logged). A NULL path, root or name counts as the empty string (so a NULL
 * path cannot be opened: -511). An asset is the file root + "/" + name.
 * Paths have every backslash made "/". A file that is shorter when read
 * than when measured delivers the bytes it held.
 * ---------------------------------------------------------------------- */

/* The whole file at path. Logs "read file" when the file cannot be opened
 * or read, and "unzip ... errno" when it does not decompress. */
TARVO_API tarvo_result cpp_read_file(const char* path, int32_t flags, mem_block* out);
/* Like cpp_read_file with flags TARVO_READ_UNZIP. */
TARVO_API tarvo_result cpp_read_uncompress_file(const char* path, mem_block* out);
/* Like cpp_read_file, but for an asset, and a payload that does not
 * decompress is not logged. */
TARVO_API tarvo_result cpp_read_asset(const char* root, const char* name, int32_t flags,
                                      mem_block* out);
/* Like cpp_read_asset with flags TARVO_READ_UNZIP. */
TARVO_API tarvo_result cpp_read_uncompress_asset(const char* root, const char* name,
                                                 mem_block* out);
/* The desc.length bytes from desc.offset of the file at path, -503 when they
 * are not all inside it. Logs nothing. */
TARVO_API tarvo_result cpp_read_file_block(const char* path, block_desc desc, mem_block* out);
/* Like cpp_read_file_block, but for an asset. */
TARVO_API tarvo_result cpp_read_asset_block(const char* root, const char* name, block_desc desc,
                                            mem_block* out);
/* The source's bytes, which stay the host's. Its data may be NULL only with
 * length 0; a negative length: -503. Logs nothing. */
TARVO_API tarvo_result cpp_read_mem(mem_block source, int32_t flags, mem_block* out);
/* Like cpp_read_mem, but the page of the source that desc describes (-503
 * when it is not inside the source), with desc.flags. */
TARVO_API tarvo_result cpp_read_mem_page(mem_block source, block_desc desc, mem_block* out);

/* ------------------------------------------------------------------------
 * Links and copies into persistent storage
 * ---------------------------------------------------------------------- */

/* Makes link a hard link (never a symbolic link) to the existing file
 * target. 0 or -1 (TARVO_LINK_OK / TARVO_LINK_FAILED); a NULL target or
 * link: -1, nothing done, no record. The link is made under a temporary
 * name beside link and renamed over it, so a failed call leaves whatever
 * stood at link in place; calling twice with the same paths succeeds both
 * times. A directory at link gives -1 without a log record; every other
 * failure logs one "create_hard_link" record (or, without a system text or
 * when memory runs out, "internal_symlink ... err:unknown").
 * Paths as under General rules (a marked path in the wide form). */
TARVO_API tarvo_result cpp_symlink(const char* target, const char* link);
/* Like cpp_symlink, but the link is named target + "." + hash, beside
 * target; the hash text is the host's, unchecked (a NULL target or hash:
 * -1, no record). When memory runs out for the name itself: -1 and the
 * "internal_symlink ... err:unknown" record for that name. */
TARVO_API tarvo_result cpp_symlink_hash(const char* target, const char* hash);
/* Copies src_root/rel_path to dst_root/rel_path (every backslash made "/"),
 * creating every missing directory of the destination. The bytes go to a
 * temporary file beside the destination, which replaces the destination only
 * once complete. 0; -514 a directory cannot be created; -511 the source
 * cannot be opened ("open src" record); -512 the destination cannot be
 * written, a directory for one ("open dst" record); -513 a read or write
 * failed during the copy: the destination is as it was and no temporary
 * file remains; -530 memory ran out while the paths were built (nothing was
 * touched; no record); -532 a NULL src_root, dst_root or rel_path (nothing
 * done, no record). */
TARVO_API tarvo_result cpp_copy_stream_persistent(const char* src_root, const char* dst_root,
                                                  const char* rel_path);

/* ------------------------------------------------------------------------
 * Rectangle packing
 *
 * A packer places blocks inside a width x height area, incrementally over
 * several calls, in the order the items are given (never sorted, never
 * rotated). Methods: TARVO_PACK_TIGHT (0, the default: maximal free
 * rectangles, overlapping; returned blocks are not merged), _VERTICAL (1) and
 * _HORIZONTAL (2) (guillotine cuts; returned blocks merge with free
 * neighbours that share a whole edge), _GRID (3: each pack call lays its own
 * items afresh on a unit grid, first fit row by row, keeping no state).
 * A block always goes to the top-left corner of the free rectangle with the
 * smallest x that holds it; spacing units are kept free to its right and
 * below it. Sizes are used as given, nothing is validated, but a placed
 * block always lies inside the area and never overlaps another placed
 * block: where the chosen free rectangle would put it outside or over
 * another (after a change of method, with negative spacing, or with sizes
 * whose sums pass 32 bits), that rectangle is passed over and the next one
 * that holds the block is taken; an item that no rectangle can take so is
 * not placed. Negative spacing carves less than the block out of free
 * space, so the free rectangles beside a placed block go on overlapping it
 * and are passed over: of 32 blocks of 8 x 8 in a 64 x 64 area only the
 * first is placed (methods 0..2), the others stay unplaced and the call
 * answers 0. Use a spacing of 0 or more.
 *
 * Results: 1 success (TARVO_RECTPACK_OK); 0 a partial or empty outcome, as
 * each call says (TARVO_RECTPACK_PARTIAL); -1 a NULL handle or a NULL
 * argument (TARVO_RECTPACK_INVALID): nothing is read or written then.
 * A packer is used by one thread at a time; different packers may be used,
 * created and deleted on different threads at once. Packer storage belongs
 * to the library until rectpack_delete.
 * ---------------------------------------------------------------------- */

/* A new packer, method 0, one free rectangle (0, 0, width, height), owned by
 * the library until rectpack_delete. The handle of a packer just deleted is
 * the next one handed out. Never NULL unless memory runs out. Logs nothing. */
TARVO_API rect_packer* rectpack_create(int32_t width, int32_t height, int32_t spacing);
/* Releases the packer; the handle is dead afterwards. 1, or -1 for NULL. */
TARVO_API tarvo_result rectpack_delete(rect_packer* packer);
/* Forgets every placed block and takes new sizes; the method is kept. 1;
 * 0 when memory runs out (the packer is then as it was); -1 for NULL. */
TARVO_API tarvo_result rectpack_reset(rect_packer* packer, int32_t width, int32_t height,
                                      int32_t spacing);
/* Like rectpack_reset, with the packer's own sizes. */
TARVO_API tarvo_result rectpack_clear(rect_packer* packer);
/* Stores the method, any value. With a value outside 0..3 an item that
 * takes space cannot be placed: the attempt logs the "mode" record and
 * leaves the item unplaced. 1; -1 for NULL. */
TARVO_API tarvo_result rectpack_setmethod(rect_packer* packer, int32_t method);
/* Blocks placed by methods 0..2 since the last reset, less those returned;
 * 0 for NULL. A count, not a tarvo_result: 64-bit, so that a host that
 * declares a 32-bit result still reads it right. */
TARVO_API int64_t rectpack_getcount(rect_packer* packer);
/* The largest right and bottom edges of the blocks placed by methods 0..2
 * since the last reset (spacing not included; returning blocks never lowers
 * them). 1; -1 for a NULL packer, width_out or height_out (nothing written). */
TARVO_API tarvo_result rectpack_getpacksize(rect_packer* packer, int32_t* width_out,
                                            int32_t* height_out);
/* Places *count items (count is read, never written). Methods 0..2 skip an
 * item whose packed is 1 and go on after an item that fits nowhere; the grid
 * method places every item anew and stops at the first that fits nowhere.
 * A placed item gets x, y and packed = 1; an unplaced one is left as it was.
 * 1 when no item failed (also for a count of 0 or less), else 0; also 0
 * when memory runs out midway (the item being placed and those after it
 * stay unplaced, the placements made so far stay). -1 for a NULL packer or
 * count, or NULL items with a positive count: nothing is read or written.
 * items may be NULL when *count is 0 or less. */
TARVO_API tarvo_result rectpack_pack(rect_packer* packer, pack_item* items, int32_t* count);
/* Gives a block placed by this packer (methods 0..2) back to free space and
 * merges it with its free neighbours; *block becomes the resulting free
 * rectangle. 1 when at least one merge took place, 0 when none did (always
 * under method 0, which logs the "reuse" record). A block that is not placed
 * in this packer is refused: 0, nothing changes, *block is left as it was.
 * -1 for a NULL packer or block. */
TARVO_API tarvo_result rectpack_removeblock(rect_packer* packer, rect* block);

/* ------------------------------------------------------------------------
 * Sensitive words. unzip is one byte, non-zero meaning true.
 *
 * A word list is UTF-8 bytes: an optional byte-order mark EF BB BF, then
 * words separated by ";" (empty pieces skipped; blanks, tabs and line breaks
 * belong to the word they stand in; no case or width folding). A character's
 * length comes from its first byte alone (below 0x80: 1; otherwise 2 plus
 * the one-bits from bit 5 down), characters are compared by a 64-bit FNV-1a
 * hash of their bytes, and a malformed byte is never resynchronised. A word
 * whose last character is cut short by its end never matches.
 *
 * As loaded (mode 2, see sensitive_setmode), a word occurs in a text when
 * its characters appear there in the same order, with anything (or nothing)
 * between them; modes 0 and 1 allow less between them. Cost: linear in the text
 * and in the part of the dictionary it reaches; no recursion, whatever the
 * length of a word or a text. Working memory of find and censor: about 4
 * bytes per character of the text (written only for the characters that the
 * dictionary may hold), plus a few words per distinct character and per
 * dictionary node reached, and 2 bytes per character of the dictionary when
 * it has fewer than about 8 per byte of the text, taken from a 16 KiB area
 * on the caller's stack and beyond that from the heap; when the heap cannot
 * give it, find answers false and censor leaves the text, *length and the
 * byte after the text unchanged.
 *
 * A filter handle belongs to the host until sensitive_dispose. find and
 * censor only read it and may run at the same time on one handle from
 * several threads (each with its own text); exclude, setmode and dispose
 * must not overlap any other call on the same handle. A null handle is
 * accepted everywhere: find answers false, the others do nothing.
 *
 * Under exhausted memory a loader answers NULL, and find and censor act as
 * said above (false; the text left unmasked): these exports have no error
 * channel. Texts of chat length under lists of a few hundred words fit the
 * stack area and never reach that case; larger lists take the heap for the
 * many nodes such a text reaches.
 * ---------------------------------------------------------------------- */

/* Loads a word list from a file (decompressed first when unzip) into a new
 * filter, the host's until sensitive_dispose. NULL on failure, after the
 * "read file ... fail: <code>" or "unzip file" record and then the
 * "read file fail" record of this export; a file that cannot be opened is
 * first logged by the file tool itself ("read file <path> fail"). Memory
 * that runs out while the list is read or built gives "read file <path>
 * fail: -530" and then this export's record; for the filter itself, this
 * export's record alone. A NULL path: NULL, nothing logged. A list without
 * words is no failure. */
TARVO_API sensitive_handle* sensitive_read_file(const char* path, uint8_t unzip);
/* Like sensitive_read_file, but for the file asset_root + "/" + asset_name,
 * with the "read asset" or "unzip asset" record and then this export's "read
 * asset fail" (memory running out: as there, with "read asset ... fail:
 * -530"). A NULL root or name: NULL, nothing logged. */
TARVO_API sensitive_handle* sensitive_read_asset(const char* asset_root, const char* asset_name,
                                                 uint8_t unzip);
/* Like sensitive_read_file, but from host memory; the bytes are copied and
 * stay the host's. NULL after the "unzip mem" record when they do not
 * decompress; NULL, nothing read or logged, for a negative length or a NULL
 * data pointer with a positive length. {NULL, 0} is an empty list. */
TARVO_API sensitive_handle* sensitive_read_mem(mem_block source, uint8_t unzip);
/* Destroys the filter and releases its storage; the handle is dead
 * afterwards. NULL is ignored. Logs nothing, like every export below. */
TARVO_API void sensitive_dispose(sensitive_handle* handle);
/* Whether some listed word occurs in the length bytes at text, which are only
 * read. A length of 0 or less, or a NULL text, is the empty text: false. */
TARVO_API bool sensitive_find(sensitive_handle* handle, const char* text, int32_t length);
/* Like sensitive_find, but masks in place every character that takes part in
 * some occurrence of some word: each becomes one "*" (a multi-byte character
 * shrinks to one byte, the rest of the text moves toward the start), a zero
 * byte is written right after the new end and *length receives the new byte
 * count; the buffer must hold *length + 1 bytes. When nothing is masked the
 * text, *length and the byte after the text are left untouched. *length of 0
 * or less, a NULL text or a NULL length: nothing happens. A last character
 * cut short by the end of the text takes part like any other and is never
 * read past. */
TARVO_API void sensitive_censor(sensitive_handle* handle, char* text, int32_t* length);
/* Adds the characters of the text to the filter's set of excluded
 * characters (a length of 0 or less, or a NULL text: nothing); the set only
 * grows. Only mode 1 reads it (see sensitive_setmode): there an excluded
 * character may stand between two characters of an occurrence, and keeps
 * its bytes when the occurrence is masked. When memory runs out it answers
 * nothing (there is no error channel) and leaves the set as it was, none of
 * the text's characters added. */
TARVO_API void sensitive_exclude(sensitive_handle* handle, const char* text, int32_t length);
/* Sets how a word occurs in a text; any value is stored, 2 after loading.
 * In every mode a word occurs when its characters appear in the text in
 * order, and between two consecutive characters of the occurrence stand:
 *
 *   mode 2, and every value other than 0 and 1: any characters, or none
 *     (the rule above: "b-a-d" and "bxaxd" hold "bad", and with the word
 *     "heck", "what the heck" masks the "h" of "what" too);
 *   mode 1: only excluded characters (sensitive_exclude), or none: with
 *     "-" and " " excluded, "b-a-d" and "b a d" hold "bad", "bxaxd" does
 *     not, and "what the heck" masks only "heck";
 *   mode 0: nothing; the characters are adjacent, as a substring filter
 *     finds them ("badge" holds "bad", "b-a-d" does not).
 *
 * In every mode only the characters of an occurrence are masked (an
 * excluded character between them keeps its bytes), every occurrence counts,
 * overlapping or not, sensitive_find is true exactly when one exists, and
 * the rest holds as said for sensitive_censor. Modes 0 and 1 on a text of
 * well-formed UTF-8 match the words' bytes, with the same result: a few
 * table reads per byte, find stops at the first occurrence, and censor's
 * working memory is 12 bytes per run of masked characters (at most one run
 * per two characters). The first sensitive_setmode to 0 or 1 builds the
 * byte tables for that (up to about 56 bytes per byte of the list, plus a
 * MiB; if memory runs out, matching goes by characters instead). Other
 * texts cost, per character, at most the longest word's length in
 * characters, and about 8 bytes of working memory per character; when an
 * excluded character is also a character of some listed word, mode 1 tries
 * both ways at each such character, with more work and per-call heap memory
 * (each dictionary node is still settled at most once per position).
 *
 * The mode and the exclusions belong to the filter: like sensitive_exclude
 * and sensitive_dispose, a call to sensitive_setmode while another thread
 * runs sensitive_find or sensitive_censor on the same filter is the
 * caller's error (a data race, with no defined outcome). Set both once
 * after loading, before sharing the filter; a host that needs two modes
 * loads the list into two filters. */
TARVO_API void sensitive_setmode(sensitive_handle* handle, int32_t mode);

/* ------------------------------------------------------------------------
 * Log records
 *
 * Every text a record's message can hold, as the host's callback receives
 * it between the tag and the "\n"; the second line of the record names the
 * function shown here. <...> stands for the value named (<result>: the
 * result code, in decimal). All are ERROR records except "tarvo started"
 * (INFO).
 *
 *   Export(s)                    Function               Message
 *   cpp_set_logger               cpp_set_logger         tarvo started
 *   cpp_read_file, cpp_read_asset (and their uncompress forms):
 *     cannot open or read        read_file              read file <path> fail
 *   cpp_read_file, cpp_read_uncompress_file:
 *     no payload                 cpp_read_file          unzip <path> fail, errno:<result>
 *   cpp_symlink, cpp_symlink_hash:
 *     system failure             internal_symlink       err:create_hard_link: <system text>:
 *                                                       "<target>", "<link>"
 *     other failure              internal_symlink       internal_symlink <target> lnk:<link>,
 *                                                       err:unknown
 *     (cpp_symlink_hash's name)  internal_symlink       internal_symlink <target>
 *                                                       lnk:<target>.<hash>, err:unknown
 *   cpp_copy_stream_persistent (<path>: root + "/" + rel_path):
 *     source                     copy_stream_to_persist c++ copy error: open src <path>\n
 *     destination                copy_stream_to_persist c++ copy error: open dst <path>\n
 *   rectpack_pack, method outside 0..3 ("mode"):
 *                                split_space            rect pack mode note support
 *   rectpack_removeblock, method 0 ("reuse"):
 *                                merge_recrusive        tight packing mode does't support
 *                                                       reuse the block
 *   sensitive_read_file:
 *                                read_file              read file <path> fail: <result>
 *                                read_file              unzip file <path> fail: <result>
 *                                sensitive_read_file    <path> read file fail
 *   sensitive_read_asset:
 *                                read_asset             read asset <root> / <name> fail: <result>
 *                                read_asset             unzip asset <root> / <name> fail: <result>
 *                                sensitive_read_asset   <root> / <name> read asset fail
 *   sensitive_read_mem:
 *                                read_mem               unzip mem fail: <result>
 *
 * A message continued on a second line above is one line in the record
 * (one space where the line breaks). The paths of the read records have
 * every backslash made "/", except in "unzip <path> fail", which shows the
 * path as given; "<path>\n" of the copy records ends in a line break of its
 * own. The records of links and copies name, as their source file, the file
 * that held each system's version of that code
 * (src/platform/posix/file_tools_posix.cpp,
 * src/platform/windows/file_tools_win.cpp).
 * ---------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TARVO_TARVO_H */
