#pragma once

#include <QDateTime>

namespace marlinde {

// Time is passed in, so waits and dates are tested without real waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // Waits the given whole seconds. A sleeper bound to a worker may throw TaskCancelled
    // when the worker shuts down.
    virtual void sleep_seconds(int seconds) = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

// Thrown out of a wait when the task's worker is shutting down.
class TaskCancelled final : public std::exception
{
public:
    const char *what() const noexcept override { return "task cancelled"; }
};

} // namespace marlinde
