#pragma once

#include <cstddef>
#include <functional>

namespace marlinde::parallel {

// How many threads may help this one with a large piece of work: one per further core, at most
// three, so the window's thread and the system keep room.
std::size_t helper_threads();

// Calls work(i) for every i below count, `step` indexes at a time, on this thread and, when there
// is more than one step, on helper threads too. Returns when every call has returned; a failure
// of any call is thrown here once the others have stopped. Without a thread to be had, this
// thread does it all. work must be safe to call from several threads at once.
void for_each_index(std::size_t count, std::size_t step, const std::function<void(std::size_t)> &work);

} // namespace marlinde::parallel
