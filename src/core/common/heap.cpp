/*
 * With glibc, keeps freed heap inside the process; elsewhere nothing happens.
 */
#include "core/common/heap.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace marlinde::heap {

void keep_freed_memory()
{
#if defined(M_TOP_PAD) // glibc
    constexpr int KEPT = 16 * 1024 * 1024;
    mallopt(M_TOP_PAD, KEPT);
#endif
}

} // namespace marlinde::heap
