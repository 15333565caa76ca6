#pragma once

// How the process's allocator treats freed memory; set once at start, before any window.
namespace marlinde::heap {

// The window thread builds and frees megabytes at a time (a ranking's views, a table's rows).
// glibc hands freed heap above 128 KB back to the system and faults it in again on the next
// burst, which costs a first ranking more than the ranking itself; the heap keeps 16 MB instead.
// Other allocators keep freed memory on their own: nothing to do there.
void keep_freed_memory();

} // namespace marlinde::heap
