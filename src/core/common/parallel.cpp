/*
 * Runs an indexed loop on this thread plus up to helper_threads() asynchronous helpers. Each
 * thread pulls chunks of `step` indexes from a shared atomic counter until the counter passes
 * count or a shared failure flag is set. Every helper is joined before anything is rethrown. This
 * thread's exception is preferred; otherwise the first failing helper's exception is rethrown, in
 * start order.
 */
#include "core/common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace marlinde::parallel {

std::size_t helper_threads()
{
    constexpr std::size_t MOST = 3;
    // hardware_concurrency may report 0, so it is clamped to 1..4 before one is taken off for this
    // thread: 8 cores give 3 helpers, 2 cores give 1, and 0 gives none.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MOST + 1) - 1;
}

void for_each_index(std::size_t count, std::size_t step, const std::function<void(std::size_t)> &work)
{
    step = std::max<std::size_t>(step, 1);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto take_steps = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            // fetch_add hands each chunk to exactly one thread. Once the counter passes count,
            // every thread that reads it returns.
            const std::size_t from = next.fetch_add(step, std::memory_order_relaxed);
            if (from >= count)
                return;
            const std::size_t to = std::min(count, from + step);
            try {
                for (std::size_t i = from; i < to; ++i)
                    work(i);
            } catch (...) {
                // Setting the flag stops other threads from taking new chunks, but chunks already
                // under way run to their end.
                failed = true;
                throw;
            }
        }
    };

    // Rounds up: count 10 with step 4 gives 3 chunks. This thread takes one of them, so at most 2
    // helpers start, capped further by helper_threads().
    const std::size_t steps = count / step + (count % step != 0);
    std::vector<std::future<void>> helpers;
    try {
        for (std::size_t i = 1; i < steps && helpers.size() < helper_threads(); ++i)
            helpers.push_back(std::async(std::launch::async, take_steps));
    } catch (const std::system_error &) {
        // No more threads to be had: those started and this one share the work.
    }
    std::exception_ptr failure;
    try {
        take_steps();
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void> &helper : helpers) {
        try {
            helper.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace marlinde::parallel
