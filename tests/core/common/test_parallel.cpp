#include "core/common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

using namespace marlinde;

// Every index is worked on exactly once, however the count falls against the step.
TEST(ForEachIndex, CallsEveryIndexOnce)
{
    const struct
    {
        std::size_t count;
        std::size_t step;
    } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 64}, {65, 64}, {10000, 7}, {5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " by " + std::to_string(c.step));
        const auto calls = std::make_unique<std::atomic<int>[]>(c.count);
        parallel::for_each_index(c.count, c.step, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(calls[i].load(), 1) << "index " << i;
    }
}

// A failure on any thread reaches the caller, after the other threads have stopped.
TEST(ForEachIndex, AFailureReachesTheCaller)
{
    std::atomic<int> after_failure{0};
    std::atomic<bool> failed{false};
    const auto work = [&](std::size_t i) {
        if (failed)
            ++after_failure;
        if (i == 700) {
            failed = true;
            throw std::runtime_error("index 700");
        }
    };
    try {
        parallel::for_each_index(100000, 16, work);
        FAIL() << "no failure came back";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "index 700");
    }
    // The others stop at their next step rather than working through the rest.
    EXPECT_LT(after_failure.load(), 100000 - 701);
}
