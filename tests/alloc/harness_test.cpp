// The sweep is only as good as its view of the allocations: these check that
// the allocations of zlib, of the C library and of the C++ runtime are all
// seen and can all be refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "alloc/failing_alloc.h"
#include "support/temp_dir.h"

namespace {

using tarvo_alloc::counting_scope;
using tarvo_alloc::failure_mode;

// An alignment of 64 is above what plain operator new guarantees on common platforms, so new and
// delete of this type choose the align_val_t overloads.
struct alignas(64) over_aligned {
    char bytes[64];
};

// Each kind runs twice: first with failures off, where it must succeed and be counted, then with
// its first allocation refused, where it must report failure.
TEST(FailingAlloc, EveryKindOfAllocationIsCountedAndRefused) {
    struct kind {
        const char* name;
        // A plain function pointer, so calling a kind adds no allocation of its own to the count.
        bool (*succeeds)();  // allocates and releases; false when refused
    };
    const kind kinds[] = {
        {"malloc",
         [] {
             void* p = std::malloc(10);
             std::free(p);
             return p != nullptr;
         }},
        {"calloc",
         [] {
             void* p = std::calloc(2, 5);
             std::free(p);
             return p != nullptr;
         }},
        {"realloc",
         [] {
             // realloc of null acts as malloc, and the nonzero size makes it count as an
             // allocation.
             void* p = std::realloc(nullptr, 10);
             std::free(p);
             return p != nullptr;
         }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             // On a refusal p keeps its null, so the free below is harmless.
             const bool ok = posix_memalign(&p, 64, 10) == 0;
             std::free(p);
             return ok;
         }},
        {"aligned_alloc",
         [] {
             void* p = aligned_alloc(64, 64);
             std::free(p);
             return p != nullptr;
         }},
        {"new",
         [] {
             try {
                 delete new int(1);
                 return true;
             } catch (const std::bad_alloc&) {
                 return false;
             }
         }},
        {"new[] nothrow",
         [] {
             int* p = new (std::nothrow) int[4];
             delete[] p;
             return p != nullptr;
         }},
        {"aligned new",
         [] {
             try {
                 delete new over_aligned();
                 return true;
             } catch (const std::bad_alloc&) {
                 return false;
             }
         }},
        {"aligned new nothrow",
         [] {
             auto* p = new (std::nothrow) over_aligned();
             delete p;
             return p != nullptr;
         }},
        {"std::string (libstdc++)",
         [] {
             try {
                 // A hundred characters are too many for the string's internal buffer, so the text
                 // has to go on the heap.
                 std::string s(100, 'x');
                 return s.size() == 100;
             } catch (const std::bad_alloc&) {
                 return false;
             }
         }},
        {"zlib",
         [] {
             // Zeroed allocator fields make zlib use its default functions, which call malloc and
             // so come through the counter.
             z_stream s{};
             if (inflateInit(&s) != Z_OK) return false;
             inflateEnd(&s);
             return true;
         }},
    };
    for (const kind& k : kinds) {
        uint64_t count;
        bool ok;
        {
            counting_scope scope(failure_mode::off, 0);
            ok = k.succeeds();
            // Stopped by hand to obtain the count; the scope's destructor stops again without
            // effect.
            count = tarvo_alloc::stop();
        }
        // The expectations stand outside the scopes, since the test framework's own allocations
        // would otherwise be counted or refused.
        EXPECT_TRUE(ok) << k.name;
        // At least one, not exactly one: a library call may allocate several times.
        EXPECT_GE(count, 1u) << k.name;
        {
            // Only the first allocation is refused, so later ones, such as memory for a thrown
            // exception, are still served.
            counting_scope scope(failure_mode::nth, 1);
            ok = k.succeeds();
        }
        EXPECT_FALSE(ok) << k.name << " is not refused";
    }
}

TEST(FailingAlloc, CountsTheCLibrarysOwnAllocations) {
    tarvo_test::temp_dir dir;
    const std::string path = dir.file("f.txt");
    // The path and the file are made before counting starts, so under the scope only fopen
    // allocates.
    tarvo_test::write_file(path, "x");
    std::FILE* file;
    {
        counting_scope scope(failure_mode::from_nth, 1);
        file = std::fopen(path.c_str(), "rb");
    }
    EXPECT_EQ(file, nullptr) << "fopen's buffer allocation is not seen";
    // Reached with an open file only when the expectation above has failed; closing it keeps a
    // leak from hiding that result.
    if (file != nullptr) std::fclose(file);
}

}  // namespace
