using System;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public unsafe class MemoryTests
    {
        TestFiles files;

        [SetUp]
        public void SetUp()
        {
            files = new TestFiles();
            QuietLog.Begin();
        }

        [TearDown]
        public void TearDown()
        {
            files.Dispose();
            QuietLog.End();
        }

        // The block reads' unscrambling, written out as a reference: the k-th
        // position is start + k*step + k(k-1)/2.
        static byte[] SparseXor(byte[] bytes, uint word)
        {
            var r = (byte[])bytes.Clone();
            byte key = (byte)word;
            if (key == 0)
                return r;
            long position = (word >> 8) & 0xFF, distance = (word >> 16) & 0xFF;
            for (; position < r.Length; position += distance++)
                r[position] ^= key;
            return r;
        }

        static byte[] Part(byte[] bytes, int offset, int count)
        {
            var r = new byte[count];
            Buffer.BlockCopy(bytes, offset, r, 0, count);
            return r;
        }

        [Test]
        public void SlicesGoInAndComeOutByValue()
        {
            byte[] bytes = TestFiles.Pattern(700);
            fixed (byte* p = bytes)
            {
                MemSlice slice = NativeMethods.mem_slice_buf(p + 3, 600);
                Assert.AreEqual((IntPtr)(p + 3), slice.begin);
                Assert.AreEqual((IntPtr)(p + 603), slice.end);
                Assert.AreEqual(600UL, NativeMethods.mem_slice_len(slice));

                using (var buf = new NativeMemBuf())
                {
                    Assert.AreEqual(600UL, NativeMethods.mem_addslice(buf.Record, slice));
                    Assert.AreEqual(Part(bytes, 3, 600), buf.ToArray());
                    Assert.AreEqual(0UL, NativeMethods.mem_addslice(buf.Record, NativeMethods.mem_slice_buf(p, 0)));
                }
            }
        }

        [Test]
        public void MemoryPageWithFlagsThreeIsUnzippedThenUnscrambled()
        {
            byte[] plain = TestFiles.Pattern(1500, 2);
            uint word = BlockDesc.XorWordOf(start: 3, step: 1, key: 0x5A);
            byte[] payload = TarvoZip.Zip(SparseXor(plain, word));
            var source = new byte[payload.Length + 40];
            Buffer.BlockCopy(payload, 0, source, 17, payload.Length);

            var desc = new BlockDesc(17, payload.Length, ReadFlags.Unzip | ReadFlags.Xor, word);
            MemBlock result = new MemBlock((IntPtr)1, 77) { reserved = 0xDEADBEEF };
            int code;
            fixed (byte* p = source)
                code = NativeMethods.cpp_read_mem_page(new MemBlock((IntPtr)p, source.Length), desc, &result);
            Assert.AreEqual(0, code);
            Assert.AreEqual(plain.Length, result.length);
            Assert.AreEqual(0u, result.reserved);
            var copy = new byte[result.length];
            Marshal.Copy(result.data, copy, 0, copy.Length);
            NativeMethods.cpp_free_memory(result.data);
            Assert.AreEqual(plain, copy);

            Assert.AreEqual(plain, TarvoFiles.ReadMemPage(source, desc));
        }

        [Test]
        public void MemBufGrowsPastItsInlineStorageAndDetaches()
        {
            byte[] bytes = TestFiles.Pattern(5000, 3);
            using (var buf = new NativeMemBuf())
            {
                buf.Append(new ReadOnlySpan<byte>(bytes, 0, 512));
                Assert.That(buf.IsInline, Is.True);
                Assert.AreEqual(512UL, buf.Capacity);
                buf.Append(new ReadOnlySpan<byte>(bytes, 512, 1));
                Assert.That(buf.IsInline, Is.False);
                Assert.AreEqual(1024UL, buf.Capacity);

                Span<byte> room = buf.GetAppendSpan(bytes.Length - 513);
                new ReadOnlySpan<byte>(bytes, 513, bytes.Length - 513).CopyTo(room);
                buf.Advance(room.Length);
                Assert.AreEqual(8192UL, buf.Capacity);

                IntPtr heap = (IntPtr)buf.Record->data;
                using (NativeBytes detached = buf.Detach())
                {
                    // The heap block changes hands without a copy.
                    Assert.AreEqual(heap, detached.DangerousPointer);
                    Assert.AreEqual(bytes, detached.ToArray());
                }
                Assert.AreEqual(0UL, buf.Length);
                Assert.That(buf.IsInline, Is.True);

                // Inline content is copied and stays.
                buf.Append(new ReadOnlySpan<byte>(bytes, 0, 100));
                using (NativeBytes copy = buf.Detach())
                    Assert.AreEqual(Part(bytes, 0, 100), copy.ToArray());
                Assert.AreEqual(100UL, buf.Length);
            }
        }

        [Test]
        public void MemBufCompressesAndUncompressesByAppending()
        {
            byte[] plain = TestFiles.Pattern(3000, 4);
            using (var zipped = new NativeMemBuf())
            using (var unzipped = new NativeMemBuf())
            {
                ulong size = zipped.Compress(plain, 9);
                Assert.AreEqual(zipped.Length, size);
                unzipped.Append(new byte[] { 1, 2 });
                Assert.AreEqual((ulong)plain.Length, unzipped.Uncompress(zipped.Span));
                Assert.AreEqual(plain.Length + 2, unzipped.ToArray().Length);
                Assert.AreEqual(plain, unzipped.Span.Slice(2).ToArray());

                var e = Assert.Throws<TarvoException>(() => zipped.Compress(plain, 10));
                Assert.AreEqual(TarvoResult.ZlibInit, e.Result);
                e = Assert.Throws<TarvoException>(() => unzipped.Uncompress(plain));
                Assert.AreEqual(TarvoResult.Unzip, e.Result);
            }
        }

        [Test]
        public void SwappedBuffersExchangeInlineAndHeapContent()
        {
            using (var small = new NativeMemBuf())
            using (var large = new NativeMemBuf())
            {
                small.Append(TestFiles.Pattern(10, 5));
                large.Append(TestFiles.Pattern(3000, 6));
                small.Swap(large);
                Assert.AreEqual(TestFiles.Pattern(3000, 6), small.ToArray());
                Assert.AreEqual(TestFiles.Pattern(10, 5), large.ToArray());
                Assert.That(large.IsInline, Is.True);
            }
        }

        [TestCase(513)]
        [TestCase(10)]
        public void ResultsAreReleasedThroughTheLibrary(int size)
        {
            byte[] bytes = TestFiles.Pattern(size, 7);
            string path = files.Write("block.bin", bytes);
            Assert.AreEqual(bytes, TarvoFiles.ReadFile(path));
            using (NativeBytes owned = TarvoFiles.ReadFileNative(path))
                Assert.AreEqual(bytes, owned.Span.ToArray());

            // Thousands of reads through both forms leave the C heap where it was.
            if (!Malloc.Available)
                return;
            const int rounds = 2000;
            long before = 0;
            for (int pass = 0; pass < 2; pass++)
            {
                // The first pass warms the runtime's own allocations up.
                before = pass == 1 ? Malloc.InUse() : 0;
                for (int i = 0; i < rounds; i++)
                {
                    TarvoFiles.ReadMem(bytes);
                    TarvoFiles.ReadMemNative(bytes).Dispose();
                }
            }
            long grown = Malloc.InUse() - before;
            Assert.That(grown, Is.LessThan(rounds * (long)size / 2), "bytes still allocated after the loop");
        }

        [Test]
        public void AFailingReadLeavesTheRecordAndThrowsItsCode()
        {
            string missing = files.PathOf("missing.bin");
            var record = new MemBlock((IntPtr)0x1234, 77) { reserved = 0xCAFEF00D };
            MemBlock before = record;
            byte[] path = PathEncoding.Encode(missing, "path");
            fixed (byte* p = path)
                Assert.AreEqual(-511, NativeMethods.cpp_read_file(p, 0, &record));
            Assert.AreEqual(before, record);

            var e = Assert.Throws<TarvoException>(() => TarvoFiles.ReadFile(missing));
            Assert.AreEqual(TarvoResult.OpenRead, e.Result);
            Assert.That(e.Message.Contains(missing), Is.True, e.Message);

            byte[] data;
            TarvoResult result;
            Assert.That(TarvoFiles.TryReadFile(missing, ReadFlags.None, out data, out result), Is.False);
            Assert.AreEqual(TarvoResult.OpenRead, result);
            Assert.That(data, Is.Null);

            string small = files.Write("small.bin", new byte[10]);
            e = Assert.Throws<TarvoException>(() => TarvoFiles.ReadFileBlock(small, new BlockDesc(5, 6)));
            Assert.AreEqual(TarvoResult.OutOfRange, e.Result);
            e = Assert.Throws<TarvoException>(() => TarvoFiles.ReadFile(small, ReadFlags.Unzip));
            Assert.AreEqual(TarvoResult.Unzip, e.Result);
            e = Assert.Throws<TarvoException>(() => TarvoZip.Unzip(new byte[] { 1, 2, 3 }));
            Assert.AreEqual(TarvoResult.Unzip, e.Result);
            Assert.That(TarvoZip.TryZip(new byte[3], 10, out data, out result), Is.False);
            Assert.AreEqual(TarvoResult.ZlibInit, result);
        }

        [Test]
        public void ACompressedScrambledBlockReadsBackThroughTheSafeLayer()
        {
            byte[] plain = TestFiles.Pattern(2000, 8);
            uint word = BlockDesc.XorWordOf(start: 0, step: 0, key: 0xA7);
            byte[] payload = TarvoZip.Zip(SparseXor(plain, word));
            byte[] file = new byte[300 + payload.Length + 50];
            Buffer.BlockCopy(payload, 0, file, 300, payload.Length);
            files.Write("pack.bin", file);
            var desc = new BlockDesc(300, payload.Length, ReadFlags.Unzip | ReadFlags.Xor, word);

            Assert.AreEqual(plain, TarvoFiles.ReadFileBlock(files.PathOf("pack.bin"), desc));
            using (NativeBytes block = TarvoFiles.ReadAssetBlockNative(files.Root, "pack.bin", desc))
                Assert.That(block.Span.SequenceEqual(new ReadOnlySpan<byte>(plain)), Is.True);
            byte[] data;
            TarvoResult result;
            Assert.That(TarvoFiles.TryReadAssetBlock(files.Root, "pack.bin", desc, out data, out result), Is.True);
            Assert.AreEqual(TarvoResult.Ok, result);
            Assert.AreEqual(plain, data);
        }

        [Test]
        public void EmptyResultsNeedNoRelease()
        {
            string empty = files.Write("empty.bin", new byte[0]);
            Assert.AreEqual(0, TarvoFiles.ReadFile(empty).Length);
            using (NativeBytes none = TarvoFiles.ReadMemNative(ReadOnlySpan<byte>.Empty))
                Assert.AreEqual(0, none.Length);
        }

        [Test]
        public void XorAndZipRoundTrip()
        {
            byte[] bytes = TestFiles.Pattern(100, 9);
            byte[] copy = (byte[])bytes.Clone();
            TarvoZip.Xor(copy, 0x33);
            Assert.AreEqual((byte)(bytes[5] ^ 0x33), copy[5]);
            TarvoZip.Xor(copy, 0x33);
            Assert.AreEqual(bytes, copy);
            using (NativeBytes zipped = TarvoZip.ZipNative(bytes))
                Assert.AreEqual(bytes, TarvoZip.Unzip(zipped.Span));
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static ReadOnlySpan<byte> SpanOfATemporary(byte[] bytes)
        {
            return TarvoFiles.ReadMemNative(bytes).Span;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static IntPtr DropUnviewed(byte[] bytes)
        {
            return TarvoFiles.ReadMemNative(bytes).DangerousPointer;
        }

        static void CollectTwice()
        {
            for (int i = 0; i < 2; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        // A span of a NativeBytes nobody disposes: the finaliser must not free
        // the bytes under it. Blocks of the same size made afterwards would
        // take the freed memory and change what the span shows.
        [Test]
        public void ASpanOfAnUndisposedResultNeverShowsFreedMemory()
        {
            byte[] bytes = TestFiles.Pattern(4096, 10);
            ReadOnlySpan<byte> span = SpanOfATemporary(bytes);
            CollectTwice();
            var others = new NativeBytes[16];
            for (int i = 0; i < others.Length; i++)
                others[i] = TarvoFiles.ReadMemNative(new byte[4096]);
            try
            {
                Assert.That(span.SequenceEqual(new ReadOnlySpan<byte>(bytes)), Is.True);
            }
            finally
            {
                foreach (NativeBytes o in others)
                    o.Dispose();
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static ReadOnlySpan<byte> SpanOfAForgottenBuffer(byte[] bytes)
        {
            var buf = new NativeMemBuf();
            buf.Append(bytes);
            return buf.Span;
        }

        // The same rule for the buffer's views: the span of a NativeMemBuf
        // nobody disposes once showed freed memory after a collection, as
        // the finaliser released the record and its heap block under it.
        [Test]
        public void ASpanOfAnUndisposedBufferNeverShowsFreedMemory()
        {
            var reports = new System.Collections.Generic.List<string>();
            ViewedHandle.Undisposed.Listener = text => { lock (reports) reports.Add(text); };
            try
            {
                byte[] bytes = TestFiles.Pattern(5000, 13);
                ReadOnlySpan<byte> span = SpanOfAForgottenBuffer(bytes);
                CollectTwice();
                var others = new NativeMemBuf[16];
                for (int i = 0; i < others.Length; i++)
                {
                    others[i] = new NativeMemBuf();
                    others[i].Append(new byte[5000]);
                }
                try
                {
                    Assert.That(span.SequenceEqual(new ReadOnlySpan<byte>(bytes)), Is.True);
                }
                finally
                {
                    foreach (NativeMemBuf o in others)
                        o.Dispose();
                }
                lock (reports)
                    Assert.That(reports.Exists(r => r.StartsWith("A NativeMemBuf of 5000 bytes (capacity 8192) was not " +
                                                                 "disposed; a view of it was taken")), Is.True,
                                string.Join(" | ", reports.ToArray()));
            }
            finally
            {
                ViewedHandle.Undisposed.Listener = null;
            }
        }

        // Without a view, a forgotten result is still released: the finaliser
        // hands its block back to the library. (Whether the allocator gives
        // that memory to the next block of its size depends on what else it
        // served meanwhile: about one run in four it did not.)
        [Test]
        public void AnUnviewedForgottenResultIsReleasedByTheFinaliser()
        {
            byte[] bytes = TestFiles.Pattern(3000, 11);
            var reports = new System.Collections.Generic.List<string>();
            var freed = new System.Collections.Generic.List<IntPtr>();
            ViewedHandle.Undisposed.Listener = text => { lock (reports) reports.Add(text); };
            NativeBytes.Freed = p => { lock (freed) freed.Add(p); };
            IntPtr dropped;
            try
            {
                dropped = DropUnviewed(bytes);
                CollectTwice();
            }
            finally
            {
                ViewedHandle.Undisposed.Listener = null;
                NativeBytes.Freed = null;
            }
            lock (freed)
                Assert.That(freed.Contains(dropped), Is.True, "the dropped block was not handed back to the library");
            lock (reports)
                Assert.That(reports.Contains("A NativeBytes of 3000 bytes was not disposed; the finaliser " +
                                             "released it. Dispose it (a using scope) once its views are no " +
                                             "longer used."), Is.True, string.Join(" | ", reports.ToArray()));
        }

        [Test]
        public void ResultsCopyIntoTheCallersSpan()
        {
            byte[] bytes = TestFiles.Pattern(600, 12);
            using (NativeBytes owned = TarvoFiles.ReadMemNative(bytes))
            {
                var into = new byte[700];
                Assert.AreEqual(600, owned.CopyTo(into));
                Assert.AreEqual(bytes, Part(into, 0, 600));
                Assert.Throws<ArgumentException>(() => owned.CopyTo(new byte[599]));
            }
        }

        [Test]
        public void UseAfterDisposeThrows()
        {
            var buf = new NativeMemBuf();
            buf.Dispose();
            buf.Dispose();
            Assert.Throws<ObjectDisposedException>(() => { var n = buf.Length; });
            Assert.Throws<ObjectDisposedException>(() => buf.Append(new byte[1]));

            NativeBytes bytes = TarvoZip.ZipNative(new byte[4]);
            bytes.Dispose();
            Assert.That(bytes.IsDisposed, Is.True);
            Assert.Throws<ObjectDisposedException>(() => { var s = bytes.Span; });
        }

        // glibc's count of allocated heap bytes, to see that results are freed.
        static class Malloc
        {
            [StructLayout(LayoutKind.Sequential)]
            struct Info
            {
                public int arena, ordblks, smblks, hblks, hblkhd, usmblks, fsmblks, uordblks, fordblks, keepcost;
            }

            [DllImport("libc.so.6")]
            static extern Info mallinfo();

            // Not in the Unity editor, whose own threads allocate all the time.
#if UNITY_5_3_OR_NEWER
            public static readonly bool Available = false;
#else
            public static readonly bool Available = Environment.OSVersion.Platform == PlatformID.Unix && Probe();
#endif

            static bool Probe()
            {
                try
                {
                    mallinfo();
                    return true;
                }
                catch (Exception)
                {
                    return false;
                }
            }

            public static long InUse()
            {
                Info i = mallinfo();
                return (uint)i.uordblks + (long)(uint)i.hblkhd;
            }
        }
    }
}
