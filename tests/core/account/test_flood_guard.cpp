/*
 * Tests call_slowly and FloodGuard, which together retry a read after Telegram's FLOOD_WAIT. A
 * guard shared between readers sleeps for the asked wait plus two seconds. It counts waits and
 * seconds, reports each pause to a callback, and once a wait exceeds its limit it stops all
 * further reads on that guard. GateSleeper replaces real sleeping so no test waits, and it lets a
 * test freeze a pause while other threads call in. Script plays back one result or error per read.
 * The threaded tests start a pausing reader, wait until its sleep is recorded, then start another
 * reader and release the pause.
 */
#include "core/account/flood_guard.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde {
namespace {

using account::TelegramError;

// Records every sleep; while held, a sleep blocks until released, so a test can act
// "during" a pause. When cancelling, a sleep throws TaskCancelled as a shutting-down worker does.
class GateSleeper final : public Sleeper
{
public:
    void sleep_seconds(int seconds) override
    {
        std::unique_lock lock(m_mutex);
        // The sleep is recorded and announced before blocking, so wait_for_sleeps can see a pause
        // that is still held.
        m_sleeps.push_back(seconds);
        m_changed.notify_all();
        // Returns at once unless hold() was called first. The cancel flag is checked only after
        // the gate opens, so a cancelled sleep throws only when the test lets it go.
        m_changed.wait(lock, [this] { return !m_held; });
        if (m_cancel)
            throw TaskCancelled();
    }

    // Affects only sleeps that start after it, so a test calls it before starting the reader that
    // pauses.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            // The flag is cleared under the lock but the notification is sent after the lock is
            // dropped, so woken sleepers do not block again on the mutex.
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // Sleeps return normally until this is set; once set, each sleep that passes the gate throws.
    void cancel_sleeps()
    {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
    }
    bool wait_for_sleeps(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Gives up after five seconds and returns false, so a reader that never pauses fails the
        // assertion instead of hanging the test.
        return m_changed.wait_for(lock, 5s, [&] { return m_sleeps.size() >= count; });
    }
    std::vector<int> sleeps() const
    {
        // Returns a copy taken under the lock, so a comparison never reads the vector while
        // another thread appends to it.
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_cancel = false;
    std::vector<int> m_sleeps;
};

using Outcome = std::variant<QString, TelegramError>;

// A read that gives its outcomes in turn, one per call.
class Script
{
public:
    explicit Script(std::vector<Outcome> outcomes) : m_outcomes(std::move(outcomes)) {}

    QString operator()()
    {
        // A read beyond the script fails the test but returns an empty string rather than
        // throwing, so call_slowly still finishes.
        if (m_calls >= int(m_outcomes.size())) {
            ADD_FAILURE() << "read called more often than scripted";
            return {};
        }
        // The count rises before an error is thrown, so a read that fails still counts as a call.
        const Outcome &outcome = m_outcomes.at(std::size_t(m_calls++));
        if (const auto *error = std::get_if<TelegramError>(&outcome))
            throw *error;
        return std::get<QString>(outcome);
    }
    int calls() const { return m_calls; }

private:
    std::vector<Outcome> m_outcomes;
    int m_calls = 0;
};

const QString STOP_5_MIN =
    u"Telegram просит подождать 5 мин — аккаунт упёрся в лимит. Продолжать сейчас нельзя."_s;

// One row of the table. limit is the longest wait the guard sits out, and result is nullopt when
// call_slowly gives up. sleeps are the seconds actually slept, and stopped is the guard's stop
// message, empty while it still runs.
struct GuardedCase
{
    const char *name;
    std::vector<Outcome> outcomes;
    int limit;
    std::optional<QString> result;
    int calls;
    std::vector<int> sleeps;
    QString stopped;
};

TEST(CallSlowly, GuardedReadsTable)
{
    const auto flood = TelegramError::flood_wait;
    // Each slept time is the asked wait plus two: 45 sleeps 47 and 300 sleeps 302, while 301
    // against a limit of 300 stops without sleeping. The stop message is in whole minutes: 301 s
    // reads 5 min and 59 s reads 1 min. With the default attempt count, three pausing reads sleep
    // three times and then give nothing, with no fourth read. Other Telegram errors and dropped
    // connections end after one read.
    const GuardedCase cases[] = {
        { "success at once", { u"ок"_s }, 300, u"ок"_s, 1, {}, {} },
        { "an empty result is a result", { QString() }, 300, QString(), 1, {}, {} },
        { "45 s pauses 47 s and retries", { flood(45), u"ок"_s }, 300, u"ок"_s, 2, { 47 }, {} },
        { "a wait of exactly the limit is waited out", { flood(300), u"ок"_s }, 300, u"ок"_s, 2,
          { 302 }, {} },
        { "every attempt pausing gives nothing", { flood(45), flood(45), flood(45) }, 300,
          std::nullopt, 3, { 47, 47, 47 }, {} },
        { "301 s stops the run", { flood(301) }, 300, std::nullopt, 1, {}, STOP_5_MIN },
        { "a stop after a pause", { flood(10), flood(301) }, 300, std::nullopt, 2, { 12 },
          STOP_5_MIN },
        { "under a minute above the limit says 1 min", { flood(59) }, 30, std::nullopt, 1, {},
          u"Telegram просит подождать 1 мин — аккаунт упёрся в лимит. Продолжать сейчас нельзя."_s },
        { "another failure is not retried", { TelegramError::rpc(u"CHANNEL_PRIVATE"_s), u"ок"_s },
          300, std::nullopt, 1, {}, {} },
        { "a dropped connection is not retried", { TelegramError::connection(u"нет сети"_s) }, 300,
          std::nullopt, 1, {}, {} },
    };
    for (const GuardedCase &c : cases) {
        SCOPED_TRACE(c.name);
        GateSleeper sleeper;
        std::vector<int> told;
        account::FloodGuard guard(sleeper, [&](int seconds) { told.push_back(seconds); }, c.limit);
        Script read(c.outcomes);

        EXPECT_EQ(account::call_slowly(read, &guard), c.result);
        EXPECT_EQ(read.calls(), c.calls);
        EXPECT_EQ(sleeper.sleeps(), c.sleeps);
        EXPECT_EQ(guard.stopped(), c.stopped);
        EXPECT_EQ(guard.waits(), int(c.sleeps.size()));
        // The guard's seconds add up the asked waits, not the slept ones: for { 47, 47, 47 } that
        // is 45 * 3 = 135.
        int asked = 0;
        for (int slept : c.sleeps)
            asked += slept - 2;
        EXPECT_EQ(guard.seconds(), asked);
        // The callback hears of each pause exactly once.
        EXPECT_EQ(told.size(), c.sleeps.size());
    }
}

TEST(CallSlowly, StoppedGuardEndsLaterReadsAtOnce)
{
    GateSleeper sleeper;
    // With the default limit a 301 s wait already stops the guard, with the same message as a
    // limit of 300.
    account::FloodGuard guard(sleeper);
    Script first({ TelegramError::flood_wait(301) });
    EXPECT_EQ(account::call_slowly(first, &guard), std::nullopt);
    ASSERT_EQ(guard.stopped(), STOP_5_MIN);

    // A stopped guard makes call_slowly return nullopt without reading or sleeping, so one
    // overlong wait ends every later read on that guard.
    Script later({ u"ок"_s });
    EXPECT_EQ(account::call_slowly(later, &guard), std::nullopt);
    EXPECT_EQ(later.calls(), 0);
    EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST(CallSlowly, WithoutGuard)
{
    Script fine({ u"ок"_s });
    EXPECT_EQ(account::call_slowly(fine, nullptr), u"ок"_s);

    // Nobody to share a pause with: the read gives up rather than sleep on its own.
    Script flooded({ TelegramError::flood_wait(5), u"ок"_s });
    EXPECT_EQ(account::call_slowly(flooded, nullptr), std::nullopt);
    EXPECT_EQ(flooded.calls(), 1);
}

TEST(CallSlowly, AttemptsBoundThePauses)
{
    GateSleeper sleeper;
    account::FloodGuard guard(sleeper);
    Script read({ TelegramError::flood_wait(1), u"ок"_s });
    // With one attempt the flood wait is still slept (1 + 2 = 3 s), but no second read follows.
    EXPECT_EQ(account::call_slowly(read, &guard, 1), std::nullopt);
    EXPECT_EQ(read.calls(), 1);
    EXPECT_EQ(sleeper.sleeps(), std::vector<int>{ 3 });
}

TEST(CallSlowly, CancelledReadPassesThrough)
{
    GateSleeper sleeper;
    account::FloodGuard guard(sleeper);
    int calls = 0;
    // The read declares int as its result, so call_slowly is used here with a result other than
    // QString. TaskCancelled is neither caught nor retried, with or without a guard.
    auto read = [&]() -> int {
        ++calls;
        throw TaskCancelled();
    };
    EXPECT_THROW(account::call_slowly(read, &guard), TaskCancelled);
    EXPECT_THROW(account::call_slowly(read, nullptr), TaskCancelled);
    EXPECT_EQ(calls, 2);
}

TEST(CallSlowly, CancelledSleepFreesTheGuardForWaitingReaders)
{
    GateSleeper sleeper;
    // Held and cancelling before the guard exists: the first sleep blocks, then throws once
    // released.
    sleeper.hold();
    sleeper.cancel_sleeps();
    account::FloodGuard guard(sleeper);

    Script flooded({ TelegramError::flood_wait(45), u"не дошло"_s });
    auto pausing = std::async(std::launch::async, [&] { return account::call_slowly(flooded, &guard); });
    // Ensures the pause has begun before the second reader starts.
    ASSERT_TRUE(sleeper.wait_for_sleeps(1));

    Script waiting({ u"ок"_s });
    // This reader may reach the guard during the held pause or after the cancel. Either way it
    // must get its read through without a pause of its own, which waits() == 1 checks.
    auto other = std::async(std::launch::async, [&] { return account::call_slowly(waiting, &guard); });
    sleeper.release();

    // The cancelled pause ends its reader without a retry, so flooded is read only once.
    EXPECT_THROW(pausing.get(), TaskCancelled);
    EXPECT_EQ(flooded.calls(), 1);
    // Bounded so a guard that never frees its waiters fails the test instead of hanging it.
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.get(), u"ок"_s);
    EXPECT_EQ(guard.waits(), 1);
}

// Waits until `flag` is set or five seconds pass.
bool wait_for(std::mutex &mutex, std::condition_variable &changed, const bool &flag)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return flag; });
}

TEST(CallSlowly, ReaderDuringPauseWaitsInsteadOfAsking)
{
    GateSleeper sleeper;
    sleeper.hold();
    account::FloodGuard guard(sleeper);

    Script flooded({ TelegramError::flood_wait(45), u"первый"_s });
    auto pausing = std::async(std::launch::async, [&] { return account::call_slowly(flooded, &guard); });
    ASSERT_TRUE(sleeper.wait_for_sleeps(1));

    std::atomic<int> second_calls = 0;
    auto second = std::async(std::launch::async, [&] {
        return account::call_slowly(
                [&] {
                    ++second_calls;
                    return u"второй"_s;
                },
                &guard);
    });
    // A fixed 100 ms gives the second reader time to reach the guard; had it read during the
    // pause, second_calls would already be 1.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(second_calls, 0) << "a read went out during the pause";
    sleeper.release();

    EXPECT_EQ(pausing.get(), u"первый"_s);
    EXPECT_EQ(second.get(), u"второй"_s);
    EXPECT_EQ(second_calls, 1);
    // Only the first reader slept; the second waited on the same pause.
    EXPECT_EQ(sleeper.sleeps(), std::vector<int>{ 47 });
}

TEST(CallSlowly, FloodWaitDuringPauseJoinsIt)
{
    GateSleeper sleeper;
    sleeper.hold();
    std::vector<int> told;
    account::FloodGuard guard(sleeper, [&](int seconds) { told.push_back(seconds); });

    // The second read is already on its way when the first pause starts; its FLOOD_WAIT
    // comes back during that pause.
    std::mutex mutex;
    std::condition_variable changed;
    bool second_in_flight = false;
    bool answer_second = false;
    int second_calls = 0;
    // This reader starts first, and its first read blocks under the mutex until answer_second. Its
    // 30 s FLOOD_WAIT is therefore thrown only while the 45 s pause is held, and its retry returns
    // a result.
    auto second = std::async(std::launch::async, [&] {
        return account::call_slowly(
                [&]() -> QString {
                    std::unique_lock lock(mutex);
                    // Counted under the same mutex, so the retry's check never races the first
                    // call.
                    if (++second_calls > 1)
                        return u"второй"_s;
                    second_in_flight = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return answer_second; });
                    throw TelegramError::flood_wait(30);
                },
                &guard);
    });
    // The second read must be in flight before the first reader's pause begins.
    ASSERT_TRUE(wait_for(mutex, changed, second_in_flight));

    Script first({ TelegramError::flood_wait(45), u"первый"_s });
    auto pausing = std::async(std::launch::async, [&] { return account::call_slowly(first, &guard); });
    ASSERT_TRUE(sleeper.wait_for_sleeps(1));
    {
        std::lock_guard lock(mutex);
        answer_second = true;
    }
    changed.notify_all();
    // The joining reader gives no sign of waiting; a generous second lets it get there before
    // the pause ends, also on a busy machine.
    std::this_thread::sleep_for(1000ms);
    sleeper.release();

    EXPECT_EQ(pausing.get(), u"первый"_s);
    EXPECT_EQ(second.get(), u"второй"_s);
    // The 30 s wait joined the running 45 s pause: one wait, 45 seconds counted, one report and
    // one sleep of 47.
    EXPECT_EQ(guard.waits(), 1);
    EXPECT_EQ(guard.seconds(), 45);
    EXPECT_EQ(told, std::vector<int>{ 45 });
    EXPECT_EQ(sleeper.sleeps(), std::vector<int>{ 47 });
}

} // namespace
} // namespace marlinde
