using System;
using System.Runtime.InteropServices;

namespace Tarvo.Native
{
    /// <summary>
    /// Reads of files, assets, blocks and memory pages, optionally
    /// decompressed and unscrambled, plus hard links and the copy into
    /// persistent storage. Every read comes in three forms: a byte[] copy
    /// (the library's block is released at once), an owning
    /// <see cref="NativeBytes"/> (no copy), and a Try form that reports the
    /// result code instead of throwing. Paths are encoded by the binding
    /// (see PathEncoding): any path a user can have opens on Windows,
    /// whatever the ANSI code page; a path that is null, holds a NUL
    /// character or a lone surrogate throws ArgumentException in every form. An asset is the file root + "/" + name. On a platform the
    /// package has no library for, every call throws
    /// PlatformNotSupportedException.
    /// </summary>
    public static unsafe partial class TarvoFiles
    {
        // ---------------------------------------------------------------- whole files

        public static byte[] ReadFile(string path, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadFile(path, flags, out block), "ReadFile", path);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadFileNative(string path, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadFile(path, flags, out block), "ReadFileNative", path);
            return new NativeBytes(block);
        }

        public static bool TryReadFile(string path, ReadFlags flags, out byte[] data, out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadFile(path, flags, out block), block, out data, out result);
        }

        public static byte[] ReadAsset(string root, string name, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadAsset(root, name, flags, out block), "ReadAsset", root, name);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadAssetNative(string root, string name, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadAsset(root, name, flags, out block), "ReadAssetNative", root, name);
            return new NativeBytes(block);
        }

        public static bool TryReadAsset(string root, string name, ReadFlags flags, out byte[] data,
                                        out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadAsset(root, name, flags, out block), block, out data, out result);
        }

        // ---------------------------------------------------------------- blocks

        public static byte[] ReadFileBlock(string path, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadFileBlock(path, desc, out block), "ReadFileBlock", path);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadFileBlockNative(string path, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadFileBlock(path, desc, out block), "ReadFileBlockNative", path);
            return new NativeBytes(block);
        }

        public static bool TryReadFileBlock(string path, BlockDesc desc, out byte[] data, out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadFileBlock(path, desc, out block), block, out data, out result);
        }

        public static byte[] ReadAssetBlock(string root, string name, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadAssetBlock(root, name, desc, out block), "ReadAssetBlock", root, name);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadAssetBlockNative(string root, string name, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadAssetBlock(root, name, desc, out block), "ReadAssetBlockNative", root, name);
            return new NativeBytes(block);
        }

        public static bool TryReadAssetBlock(string root, string name, BlockDesc desc, out byte[] data,
                                             out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadAssetBlock(root, name, desc, out block), block, out data, out result);
        }

        // ---------------------------------------------------------------- memory

        /// <summary>A copy of source, decompressed when flags has Unzip.</summary>
        public static byte[] ReadMem(ReadOnlySpan<byte> source, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadMem(source, flags, out block), "ReadMem", null);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadMemNative(ReadOnlySpan<byte> source, ReadFlags flags = ReadFlags.None)
        {
            MemBlock block;
            Check(RawReadMem(source, flags, out block), "ReadMemNative", null);
            return new NativeBytes(block);
        }

        public static bool TryReadMem(ReadOnlySpan<byte> source, ReadFlags flags, out byte[] data,
                                      out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadMem(source, flags, out block), block, out data, out result);
        }

        /// <summary>The page desc of source, decompressed and unscrambled as desc.flags say.</summary>
        public static byte[] ReadMemPage(ReadOnlySpan<byte> source, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadMemPage(source, desc, out block), "ReadMemPage", null);
            return NativeBytes.TakeArray(block);
        }

        public static NativeBytes ReadMemPageNative(ReadOnlySpan<byte> source, BlockDesc desc)
        {
            MemBlock block;
            Check(RawReadMemPage(source, desc, out block), "ReadMemPageNative", null);
            return new NativeBytes(block);
        }

        public static bool TryReadMemPage(ReadOnlySpan<byte> source, BlockDesc desc, out byte[] data,
                                          out TarvoResult result)
        {
            MemBlock block;
            using (TarvoLog.Quiet())
                return Finish(RawReadMemPage(source, desc, out block), block, out data, out result);
        }

        // ---------------------------------------------------------------- links and copies

        /// <summary>Makes link a hard link to the existing file target (cpp_symlink).</summary>
        public static void HardLink(string target, string link)
        {
            if (!RawHardLink(target, link))
                throw new TarvoException(TarvoResult.LinkFailed, "HardLink(\"" + target + "\", \"" + link + "\")");
        }

        /// <summary>As <see cref="HardLink"/>, false on failure; its records do not reach the console.</summary>
        public static bool TryHardLink(string target, string link)
        {
            using (TarvoLog.Quiet())
                return RawHardLink(target, link);
        }

        static bool RawHardLink(string target, string link)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] t = PathEncoding.Encode(target, "target");
            byte[] l = PathEncoding.Encode(link, "link");
            fixed (byte* pt = t)
            fixed (byte* pl = l)
                return NativeMethods.cpp_symlink(pt, pl) == 0;
        }

        /// <summary>
        /// Makes target + "." + hash a hard link to target (cpp_symlink_hash).
        /// The hash is joined as it is given: pass a plain name. One holding a
        /// separator puts the link elsewhere, on Windows even outside target's
        /// folder: "dir\a.bin" + "." + "\..\..\x" is "x" beside "dir".
        /// </summary>
        public static void HardLinkWithHash(string target, string hash)
        {
            if (!RawHardLinkWithHash(target, hash))
                throw new TarvoException(TarvoResult.LinkFailed,
                                         "HardLinkWithHash(\"" + target + "\", \"" + hash + "\")");
        }

        /// <summary>As <see cref="HardLinkWithHash"/>, false on failure; its records do not reach the console.</summary>
        public static bool TryHardLinkWithHash(string target, string hash)
        {
            using (TarvoLog.Quiet())
                return RawHardLinkWithHash(target, hash);
        }

        static bool RawHardLinkWithHash(string target, string hash)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] t, h;
            PathEncoding.Encode(target, "target", out t, hash, "hash", out h);
            fixed (byte* pt = t)
            fixed (byte* ph = h)
                return NativeMethods.cpp_symlink_hash(pt, ph) == 0;
        }

        /// <summary>Copies srcRoot/relPath to dstRoot/relPath, creating missing directories.</summary>
        public static void CopyToPersistent(string srcRoot, string dstRoot, string relPath)
        {
            Check((int)RawCopyToPersistent(srcRoot, dstRoot, relPath), "CopyToPersistent", srcRoot, relPath);
        }

        /// <summary>As <see cref="CopyToPersistent"/>, answering the code; its records do not reach the console.</summary>
        public static TarvoResult TryCopyToPersistent(string srcRoot, string dstRoot, string relPath)
        {
            using (TarvoLog.Quiet())
                return RawCopyToPersistent(srcRoot, dstRoot, relPath);
        }

        static TarvoResult RawCopyToPersistent(string srcRoot, string dstRoot, string relPath)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] s, d, r;
            PathEncoding.Encode(srcRoot, dstRoot, relPath, out s, out d, out r);
            fixed (byte* ps = s)
            fixed (byte* pd = d)
            fixed (byte* pr = r)
                return (TarvoResult)NativeMethods.cpp_copy_stream_persistent(ps, pd, pr);
        }

        // ---------------------------------------------------------------- the calls

        static int RawReadFile(string path, ReadFlags flags, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] p = PathEncoding.Encode(path, "path");
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* pp = p)
                code = NativeMethods.cpp_read_file(pp, (int)flags, &result);
            block = result;
            return code;
        }

        static int RawReadAsset(string root, string name, ReadFlags flags, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] r, n;
            PathEncoding.Encode(root, "root", out r, name, "name", out n);
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* pr = r)
            fixed (byte* pn = n)
                code = NativeMethods.cpp_read_asset(pr, pn, (int)flags, &result);
            block = result;
            return code;
        }

        static int RawReadFileBlock(string path, BlockDesc desc, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] p = PathEncoding.Encode(path, "path");
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* pp = p)
                code = NativeMethods.cpp_read_file_block(pp, desc, &result);
            block = result;
            return code;
        }

        static int RawReadAssetBlock(string root, string name, BlockDesc desc, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            byte[] r, n;
            PathEncoding.Encode(root, "root", out r, name, "name", out n);
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* pr = r)
            fixed (byte* pn = n)
                code = NativeMethods.cpp_read_asset_block(pr, pn, desc, &result);
            block = result;
            return code;
        }

        static int RawReadMem(ReadOnlySpan<byte> source, ReadFlags flags, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* p = &MemoryMarshal.GetReference(source))
                code = NativeMethods.cpp_read_mem(new MemBlock((IntPtr)p, source.Length), (int)flags, &result);
            block = result;
            return code;
        }

        static int RawReadMemPage(ReadOnlySpan<byte> source, BlockDesc desc, out MemBlock block)
        {
            TarvoPlatform.ThrowIfUnsupported();
            MemBlock result = default(MemBlock);
            int code;
            fixed (byte* p = &MemoryMarshal.GetReference(source))
                code = NativeMethods.cpp_read_mem_page(new MemBlock((IntPtr)p, source.Length), desc, &result);
            block = result;
            return code;
        }

        internal static bool Finish(int code, MemBlock block, out byte[] data, out TarvoResult result)
        {
            result = (TarvoResult)code;
            if (code != NativeMethods.Ok)
            {
                data = null;
                return false;
            }
            data = NativeBytes.TakeArray(block);
            return true;
        }

        static void Check(int code, string operation, string path, string name = null)
        {
            if (code == NativeMethods.Ok)
                return;
            string call = operation;
            if (path != null)
                call += name != null ? "(\"" + path + "\", \"" + name + "\")" : "(\"" + path + "\")";
            throw new TarvoException((TarvoResult)code, call);
        }
    }
}
