using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// The 54 exports of tarvo.h, one to one. Blittable signatures only:
    /// strings arrive as NUL-terminated bytes that the safe layer encodes,
    /// one-byte bools are marked U1 (the default bool is four bytes), and no
    /// import returns a string or an array, which the marshaller would free
    /// with the wrong allocator.
    /// </summary>
    internal static unsafe class NativeMethods
    {
        // IL2CPP's Android, iOS and WebGL players compile the package's
        // source plug-in into the player, whose symbols are "__Internal";
        // everywhere else a prebuilt library is loaded by name (see
        // TarvoPlatform). A project's own static library for iOS binds the
        // same way.
#if !UNITY_EDITOR && ((UNITY_ANDROID && ENABLE_IL2CPP) || UNITY_IOS || UNITY_WEBGL) && !UNITY_TVOS && !UNITY_VISIONOS
        internal const string Library = "__Internal";
#else
        internal const string Library = "tarvoDll";
#endif

        internal const int Ok = 0;
        internal const int LoggerSet = 50;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void LogCallback(IntPtr record, int level);

        // Logging

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_set_logger(IntPtr callback, int min_level);

        // Memory handed to the host, and stubs

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void cpp_free_memory(IntPtr data);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern long cpp_get_cpu_tick();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr cpp_create_copier();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void cpp_delete_copier(IntPtr copier);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_get_done();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_get_error_code();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_get_progress();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void cpp_send_message_to_native(byte* message);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_set_package_name(byte* name);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void cpp_test_global_meta(IntPtr meta);

        // Buffers

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void mem_buff_init(MemBuf* buf);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void mem_buf_free(MemBuf* buf);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void mem_buf_clear(MemBuf* buf);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern byte* mem_buf_expand(MemBuf* buf, ulong n);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern byte* mem_buf_reserve(MemBuf* buf, ulong total);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ulong mem_addslice(MemBuf* buf, MemSlice slice);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void mem_detach(MemBuf* buf, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern MemSlice mem_slice_buf(byte* p, ulong n);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ulong mem_slice_len(MemSlice slice);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void mem_swapbuf(MemBuf* a, MemBuf* b);

        // Compressed payload

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pb_buf_compress(MemBuf* out_buf, MemSlice input, int level, ulong* total);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pb_buf_uncompress(MemBuf* out_buf, MemSlice input, ulong* total);

        // Whole-buffer transforms

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_zip(byte* data, int length, int level, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_unzip(byte* data, int length, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void cpp_decrupt_buffer(byte* data, byte key, int length);

        // Reads

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_file(byte* path, int flags, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_uncompress_file(byte* path, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_asset(byte* root, byte* name, int flags, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_uncompress_asset(byte* root, byte* name, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_file_block(byte* path, BlockDesc desc, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_asset_block(byte* root, byte* name, BlockDesc desc, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_mem(MemBlock source, int flags, MemBlock* out_block);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_read_mem_page(MemBlock source, BlockDesc desc, MemBlock* out_block);

        // Links and copies

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_symlink(byte* target, byte* link);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_symlink_hash(byte* target, byte* hash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int cpp_copy_stream_persistent(byte* src_root, byte* dst_root, byte* rel_path);

        // Rectangle packing

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr rectpack_create(int width, int height, int spacing);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_delete(IntPtr packer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_reset(IntPtr packer, int width, int height, int spacing);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_clear(IntPtr packer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_setmethod(IntPtr packer, int method);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern long rectpack_getcount(IntPtr packer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_getpacksize(IntPtr packer, int* width_out, int* height_out);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_pack(IntPtr packer, PackItem* items, int* count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int rectpack_removeblock(IntPtr packer, PackRect* block);

        // Sensitive words

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr sensitive_read_file(byte* path, [MarshalAs(UnmanagedType.U1)] bool unzip);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr sensitive_read_asset(byte* asset_root, byte* asset_name,
                                                           [MarshalAs(UnmanagedType.U1)] bool unzip);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr sensitive_read_mem(MemBlock source, [MarshalAs(UnmanagedType.U1)] bool unzip);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void sensitive_dispose(IntPtr handle);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.U1)]
        internal static extern bool sensitive_find(IntPtr handle, byte* text, int length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void sensitive_censor(IntPtr handle, byte* text, int* length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void sensitive_exclude(IntPtr handle, byte* text, int length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void sensitive_setmode(IntPtr handle, int mode);
    }
}
