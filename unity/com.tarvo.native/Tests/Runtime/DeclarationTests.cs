using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    // Mono forgives declarations that CoreCLR and IL2CPP do not (a bool
    // return read as four bytes, a missing Cdecl), so the declarations are
    // checked as declarations.
    [TestFixture]
    public class DeclarationTests
    {
        static readonly string[] Exports =
        {
            "cpp_copy_stream_persistent", "cpp_create_copier", "cpp_decrupt_buffer", "cpp_delete_copier",
            "cpp_free_memory", "cpp_get_cpu_tick", "cpp_get_done", "cpp_get_error_code", "cpp_get_progress",
            "cpp_read_asset", "cpp_read_asset_block", "cpp_read_file", "cpp_read_file_block", "cpp_read_mem",
            "cpp_read_mem_page", "cpp_read_uncompress_asset", "cpp_read_uncompress_file",
            "cpp_send_message_to_native", "cpp_set_logger", "cpp_set_package_name", "cpp_symlink",
            "cpp_symlink_hash", "cpp_test_global_meta", "cpp_unzip", "cpp_zip", "mem_addslice", "mem_buf_clear",
            "mem_buf_expand", "mem_buf_free", "mem_buf_reserve", "mem_buff_init", "mem_detach", "mem_slice_buf",
            "mem_slice_len", "mem_swapbuf", "pb_buf_compress", "pb_buf_uncompress", "rectpack_clear",
            "rectpack_create", "rectpack_delete", "rectpack_getcount", "rectpack_getpacksize", "rectpack_pack",
            "rectpack_removeblock", "rectpack_reset", "rectpack_setmethod", "sensitive_censor", "sensitive_dispose",
            "sensitive_exclude", "sensitive_find", "sensitive_read_asset", "sensitive_read_file",
            "sensitive_read_mem", "sensitive_setmode",
        };

        static readonly Type[] Records =
        {
            typeof(MemBlock), typeof(BlockDesc), typeof(MemSlice), typeof(MemBuf), typeof(PackItem), typeof(PackRect),
        };

        static IEnumerable<MethodInfo> Imports()
        {
            return typeof(NativeMethods)
                .GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public)
                .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0);
        }

        static DllImportAttribute ImportOf(MethodInfo m)
        {
            return (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
        }

        static bool IsBlittable(Type t)
        {
            if (t.IsPointer || t == typeof(IntPtr) || t == typeof(void))
                return true;
            if (t.IsPrimitive)
                return t != typeof(bool) && t != typeof(char);
            return Records.Contains(t);
        }

        static bool HasU1(ParameterInfo p)
        {
            var attrs = p.GetCustomAttributes(typeof(MarshalAsAttribute), false);
            return attrs.Length == 1 && ((MarshalAsAttribute)attrs[0]).Value == UnmanagedType.U1;
        }

        [Test]
        public void ImportsAreTheExportTableOneToOne()
        {
            var imported = Imports().Select(m => ImportOf(m).EntryPoint ?? m.Name).OrderBy(n => n, StringComparer.Ordinal);
            Assert.AreEqual(Exports, imported.ToArray());

            // Under CTest the list is also checked against the build's own export list.
            string file = Environment.GetEnvironmentVariable("TARVO_EXPORTS_FILE");
            if (!string.IsNullOrEmpty(file))
            {
                var listed = File.ReadAllLines(file).Select(l => l.Trim()).Where(l => l.Length > 0)
                                 .OrderBy(n => n, StringComparer.Ordinal).ToArray();
                Assert.AreEqual(listed, Exports);
            }
        }

        // The header's result codes. The package carries no header, so the
        // Test Runner checks the enum against this table, and the library's
        // own suite checks the table against the header.
        static readonly KeyValuePair<string, int>[] HeaderResultCodes =
        {
            new KeyValuePair<string, int>("TARVO_OK", 0),
            new KeyValuePair<string, int>("TARVO_ERR_ZLIB_INIT", 1),
            new KeyValuePair<string, int>("TARVO_ERR_OUT_OF_RANGE", -503),
            new KeyValuePair<string, int>("TARVO_ERR_OPEN_READ", -511),
            new KeyValuePair<string, int>("TARVO_ERR_OPEN_WRITE", -512),
            new KeyValuePair<string, int>("TARVO_ERR_COPY_IO", -513),
            new KeyValuePair<string, int>("TARVO_ERR_MKDIR", -514),
            new KeyValuePair<string, int>("TARVO_ERR_UNZIP", -520),
            new KeyValuePair<string, int>("TARVO_ERR_ZIP", -521),
            new KeyValuePair<string, int>("TARVO_ERR_NO_MEMORY", -530),
            new KeyValuePair<string, int>("TARVO_ERR_TOO_LARGE", -531),
            new KeyValuePair<string, int>("TARVO_ERR_NULL_POINTER", -532),
        };

        // A code the header adds must reach the enum, or a game sees a bare number.
        [Test]
        public void EveryResultCodeOfTheHeaderIsNamed()
        {
            var named = new HashSet<int>(Enum.GetValues(typeof(TarvoResult)).Cast<int>());
            var missing = HeaderResultCodes.Where(c => !named.Contains(c.Value)).Select(c => c.Key).ToArray();
            Assert.AreEqual(new string[0], missing);
        }

#if !UNITY_5_3_OR_NEWER
        [Test]
        public void TheTableOfResultCodesIsTheHeaders()
        {
            string header = Environment.GetEnvironmentVariable("TARVO_HEADER_FILE");
            Assert.That(header, Is.Not.Null.And.Not.Empty, "TARVO_HEADER_FILE names include/tarvo/tarvo.h");
            var pattern = new System.Text.RegularExpressions.Regex(@"^#define (TARVO_(?:OK|ERR_\w+))\s+\(?(-?\d+)\)?");
            var defined = new List<KeyValuePair<string, int>>();
            foreach (string line in File.ReadAllLines(header))
            {
                var m = pattern.Match(line);
                if (m.Success)
                    defined.Add(new KeyValuePair<string, int>(m.Groups[1].Value, int.Parse(m.Groups[2].Value)));
            }
            Assert.AreEqual(HeaderResultCodes, defined.ToArray());
        }
#endif

        [Test]
        public void EveryImportIsCdeclBlittableAndMarksOneByteBools()
        {
            var faults = new List<string>();
            foreach (MethodInfo m in Imports())
            {
                DllImportAttribute import = ImportOf(m);
                if (import.Value != NativeMethods.Library)
                    faults.Add(m.Name + ": library " + import.Value);
                if (import.CallingConvention != CallingConvention.Cdecl)
                    faults.Add(m.Name + ": " + import.CallingConvention);
                if (m.ReturnType == typeof(string) || m.ReturnType.IsArray)
                    faults.Add(m.Name + ": returns " + m.ReturnType);
                if (m.ReturnType == typeof(bool) ? !HasU1(m.ReturnParameter) : !IsBlittable(m.ReturnType))
                    faults.Add(m.Name + ": return " + m.ReturnType);
                foreach (ParameterInfo p in m.GetParameters())
                {
                    if (p.ParameterType == typeof(bool) ? !HasU1(p) : !IsBlittable(p.ParameterType))
                        faults.Add(m.Name + ": parameter " + p.Name + " " + p.ParameterType);
                }
            }
            Assert.AreEqual(new string[0], faults.ToArray());
        }

        [Test]
        public void EveryImportBindsToTheLibrary()
        {
            var missing = new List<string>();
            foreach (MethodInfo m in Imports())
            {
                try
                {
                    Marshal.Prelink(m);
                }
                catch (EntryPointNotFoundException)
                {
                    missing.Add(m.Name);
                }
            }
            Assert.AreEqual(new string[0], missing.ToArray());
        }

        [Test]
        public void TheLogCallbackIsCdeclAndMarkedForAot()
        {
            var convention = (UnmanagedFunctionPointerAttribute)typeof(NativeMethods.LogCallback)
                .GetCustomAttributes(typeof(UnmanagedFunctionPointerAttribute), false).Single();
            Assert.AreEqual(CallingConvention.Cdecl, convention.CallingConvention);
            MethodInfo callback = typeof(TarvoLog).GetMethod("OnRecord", BindingFlags.Static | BindingFlags.NonPublic);
            Assert.That(callback, Is.Not.Null);
            Assert.AreEqual(1, callback.GetCustomAttributes(typeof(AOT.MonoPInvokeCallbackAttribute), false).Length);
        }

        // Sizes and offsets on 64-bit hosts, then on 32-bit ones; 0 where the
        // 32-bit layout is the 64-bit one. A 32-bit mem_buf is 532 bytes where
        // the C ABI aligns 8-byte integers to 4 (x86 Linux) and 536 elsewhere.
        [TestCase(typeof(MemBlock), 16, new[] { "data", "length", "reserved" }, new[] { 0, 8, 12 }, 12, new[] { 0, 4, 8 })]
        [TestCase(typeof(BlockDesc), 16, new[] { "offset", "length", "flags", "xor_word" }, new[] { 0, 4, 8, 12 }, 0, null)]
        [TestCase(typeof(MemSlice), 16, new[] { "begin", "end" }, new[] { 0, 8 }, 8, new[] { 0, 4 })]
        [TestCase(typeof(MemBuf), 536, new[] { "length", "capacity", "data", "inline_storage" }, new[] { 0, 8, 16, 24 }, -1, new[] { 0, 8, 16, 20 })]
        [TestCase(typeof(PackItem), 24, new[] { "tag", "packed", "x", "y", "w", "h" }, new[] { 0, 4, 8, 12, 16, 20 }, 0, null)]
        [TestCase(typeof(PackRect), 16, new[] { "x", "y", "w", "h" }, new[] { 0, 4, 8, 12 }, 0, null)]
        public void RecordsHaveTheHeaderLayout(Type record, int size, string[] fields, int[] offsets,
                                               int size32, int[] offsets32)
        {
            Assert.That(IntPtr.Size == 8 || IntPtr.Size == 4, Is.True);
            if (IntPtr.Size == 4)
            {
                if (size32 == -1)
                    size32 = RuntimeInformation.IsOSPlatform(OSPlatform.Linux) &&
                             RuntimeInformation.ProcessArchitecture == Architecture.X86 ? 532 : 536;
                if (size32 != 0) size = size32;
                if (offsets32 != null) offsets = offsets32;
            }
            Assert.AreEqual(size, Marshal.SizeOf(record));
            string[] declared = record.GetFields(BindingFlags.Instance | BindingFlags.Public)
                                      .Select(f => f.Name).ToArray();
            Assert.AreEqual(fields, declared);
            for (int i = 0; i < fields.Length; i++)
                Assert.AreEqual(offsets[i], Marshal.OffsetOf(record, fields[i]).ToInt32(), fields[i]);
        }

        [Test]
        public void StubsGiveTheirFixedAnswers()
        {
            Assert.AreEqual(0L, NativeMethods.cpp_get_cpu_tick());
            Assert.AreEqual(IntPtr.Zero, NativeMethods.cpp_create_copier());
            Assert.AreEqual(-1, NativeMethods.cpp_get_done());
            Assert.AreEqual(-1, NativeMethods.cpp_get_error_code());
            Assert.AreEqual(-1, NativeMethods.cpp_get_progress());
            unsafe
            {
                Assert.AreEqual(1, NativeMethods.cpp_set_package_name(null));
            }
        }
    }
}
