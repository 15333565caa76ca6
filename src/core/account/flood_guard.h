#pragma once

#include "core/account/client.h"
#include "core/common/clock.h"

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace marlinde::account {

// What the log says while a FLOOD_WAIT of these seconds is waited out.
QString flood_wait_line(qint64 seconds);

// The brake shared by all Telegram reads of one run. While one reader waits out a
// FLOOD_WAIT the others wait on the same pause instead of asking again, which would only
// prolong the penalty. Thread-safe.
class FloodGuard final
{
public:
    using OnWait = std::function<void(int seconds)>;
    static constexpr int DEFAULT_LIMIT = 300;

    // on_wait (may be empty) is told the seconds when a pause starts; it runs on the reader's
    // thread, outside the guard's lock. limit: the longest wait in seconds that is waited out.
    explicit FloodGuard(Sleeper &sleeper, OnWait on_wait = {}, int limit = DEFAULT_LIMIT);
    Q_DISABLE_COPY_MOVE(FloodGuard)

    // Blocks until no pause runs.
    void ready();
    // Makes a pause of seconds + 2, or, when one already runs, waits for it to end (no count,
    // no callback, no sleep of its own). The guard is free again also when the sleep throws.
    void pause(int seconds);
    // A FLOOD_WAIT seen by a reader: within the limit it pauses and returns true (try again);
    // beyond it sets stopped() and returns false.
    bool wait_out(int seconds);

    int limit() const { return m_limit; }
    int waits() const;
    int seconds() const;
    // Non-empty once a wait beyond the limit arrived: no further reads in this run.
    QString stopped() const;

private:
    Sleeper &m_sleeper;
    const OnWait m_on_wait;
    const int m_limit;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_free = true;
    // Counts finished pauses, so a reader joining one wakes when that pause ends even if
    // another starts before it gets the lock.
    quint64 m_pauses_ended = 0;
    int m_waits = 0;
    int m_seconds = 0;
    QString m_stopped;
};

// Runs one Telegram read, waiting out FLOOD_WAITs through the guard (may be null) for at most
// `attempts` tries. Gives the read's result, or nothing when it did not succeed: the guard is
// stopped, a FLOOD_WAIT came without a guard or beyond the limit, another failure happened
// (not retried), or every attempt ended in a pause. TaskCancelled passes through.
template<typename Read>
auto call_slowly(Read &&read, FloodGuard *guard, int attempts = 3)
    -> std::optional<std::invoke_result_t<Read &>>
{
    static_assert(!std::is_void_v<std::invoke_result_t<Read &>>, "a read gives a value");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (guard) {
            if (!guard->stopped().isEmpty())
                return std::nullopt;
            guard->ready();
        }
        int flood_seconds = 0;
        try {
            return read();
        } catch (const TaskCancelled &) {
            throw;
        } catch (const TelegramError &error) {
            if (!error.is_flood_wait())
                return std::nullopt;
            flood_seconds = error.seconds();
        } catch (const std::exception &) {
            return std::nullopt;
        }
        // Outside the handler: the pause may be long and may itself throw TaskCancelled.
        if (!guard || !guard->wait_out(flood_seconds))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace marlinde::account
