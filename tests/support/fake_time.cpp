/*
 * Each fake sleep records its length, moves the shared FakeClock forward by it, then runs the
 * optional hook.
 */
#include "support/fake_time.h"

#include <numeric>

namespace marlinde::testing {

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

void FakeSleeper::sleep_seconds(int seconds)
{
    m_waits.push_back(seconds);
    m_clock.advance(seconds);
    if (after_wait)
        after_wait();
}

int FakeSleeper::total() const
{
    return std::accumulate(m_waits.begin(), m_waits.end(), 0);
}

} // namespace marlinde::testing
