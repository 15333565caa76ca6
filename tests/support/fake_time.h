#pragma once

#include "core/common/clock.h"
#include "support/qt_printers.h"

#include <functional>
#include <vector>

namespace marlinde::testing {

// A clock that stands still until a FakeSleeper moves it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    QDateTime now() const override { return m_now; }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }
    void set(const QDateTime &when) { m_now = when; }

private:
    QDateTime m_now;
};

// Sleeps by moving the fake clock; records every wait. A hook runs after each wait, so a
// test can request a stop "during" a pause.
class FakeSleeper final : public Sleeper
{
public:
    explicit FakeSleeper(FakeClock &clock) : m_clock(clock) {}
    void sleep_seconds(int seconds) override;

    const std::vector<int> &waits() const { return m_waits; }
    int total() const;
    std::function<void()> after_wait;

private:
    FakeClock &m_clock;
    std::vector<int> m_waits;
};

} // namespace marlinde::testing
