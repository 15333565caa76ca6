/*
 * Makes flood waits one at a time across threads. The first caller of pause sleeps out the wait;
 * others that call pause meanwhile block until that pause ends instead of sleeping again, and
 * ready blocks while any pause runs. The free flag, the count of ended pauses, and the totals of
 * waits and seconds are shared under m_mutex, and m_changed wakes every waiter when a pause ends.
 * wait_out turns down a wait above the limit and leaves a message for stopped() instead of
 * pausing.
 */
#include "core/account/flood_guard.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::account {

QString flood_wait_line(qint64 seconds)
{
    return u"Telegram просит подождать %1 с — жду."_s.arg(seconds);
}

namespace {

// Telegram's wait is counted from its answer; a little more keeps the retry clear of it.
constexpr int PAUSE_MARGIN_SECONDS = 2;

} // namespace

FloodGuard::FloodGuard(Sleeper &sleeper, OnWait on_wait, int limit)
    : m_sleeper(sleeper), m_on_wait(std::move(on_wait)), m_limit(limit)
{
}

void FloodGuard::ready()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_free; });
}

void FloodGuard::pause(int seconds)
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_free) {
            // The count of ended pauses is watched, not m_free, so a caller wakes when the pause
            // it saw ends, even if another pause has begun by then.
            const quint64 running = m_pauses_ended;
            m_changed.wait(lock, [this, running] { return m_pauses_ended != running; });
            return;
        }
        m_free = false;
        ++m_waits;
        // Only pauses actually slept add to the totals; callers that joined a running pause add
        // nothing.
        m_seconds += seconds;
    }

    // Free the guard however the pause ends, or its readers would wait forever.
    struct Release
    {
        FloodGuard &guard;
        ~Release()
        {
            {
                std::lock_guard lock(guard.m_mutex);
                guard.m_free = true;
                ++guard.m_pauses_ended;
            }
            guard.m_changed.notify_all();
        }
    } release{ *this };

    // The callback and the sleep run without the lock, so waits(), seconds() and stopped() still
    // answer during the pause.
    if (m_on_wait)
        m_on_wait(seconds);
    m_sleeper.sleep_seconds(seconds + PAUSE_MARGIN_SECONDS);
}

bool FloodGuard::wait_out(int seconds)
{
    if (seconds > m_limit) {
        // Example: 3600 s reads as 60 min, and 45 s above a smaller limit still reads as 1 min.
        const int minutes = std::max(1, seconds / 60);
        std::lock_guard lock(m_mutex);
        m_stopped = u"Telegram просит подождать %1 мин — аккаунт упёрся в лимит. Продолжать сейчас нельзя."_s
                        .arg(minutes);
        return false;
    }
    pause(seconds);
    return true;
}

int FloodGuard::waits() const
{
    std::lock_guard lock(m_mutex);
    return m_waits;
}

int FloodGuard::seconds() const
{
    std::lock_guard lock(m_mutex);
    return m_seconds;
}

QString FloodGuard::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

} // namespace marlinde::account
