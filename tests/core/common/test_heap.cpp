#include "core/common/heap.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Freed memory stays with the heap, ready for the next burst, instead of going back to the system
// and being faulted in again.
TEST(Heap, FreedMemoryStaysForTheNextBurst)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#elif defined(M_TOP_PAD)
    marlinde::heap::keep_freed_memory();
    {
        std::vector<std::unique_ptr<char[]>> burst;
        for (int i = 0; i < 4096; ++i) // 4 MB in blocks small enough for the heap, not mmap
            burst.push_back(std::make_unique<char[]>(1024));
    }
    // What the heap could still hand back: at least the burst, kept rather than trimmed.
    EXPECT_GE(mallinfo2().keepcost, std::size_t(4) * 1024 * 1024);
#else
    GTEST_SKIP() << "this allocator keeps freed memory on its own";
#endif
}
