#pragma once

#include "core/common/clock.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

class QThreadPool;

namespace marlinde::gui {

// A submitted task, to wait for with a time-out.
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_future<void> done) : m_done(std::move(done)) {}
    // True when the task has ended (or was never queued) within the time.
    bool wait(int milliseconds) const;

private:
    std::shared_future<void> m_done;
};

// The background worker. Tasks run on a pool of threads, so a long run never blocks a short
// task; a task may block (HTTP, Telegram requests, login questions) without stalling others.
// Waits inside tasks go through sleeper(), which shutdown() interrupts with TaskCancelled.
class Backend final
{
public:
    Backend();
    ~Backend();
    Q_DISABLE_COPY_MOVE(Backend)

    // Schedules a task from any thread. Tasks report their own failures through window events;
    // TaskCancelled ends a task quietly.
    TaskHandle submit(std::function<void()> task);

    // From any thread: drops queued tasks and wakes every wait with TaskCancelled.
    void shutdown();
    bool is_shut_down() const { return m_shut_down.load(); }

    Sleeper &sleeper() { return m_sleeper; }

    // Waits for the running tasks at most this long; true when none is left.
    bool wait_for_done(int milliseconds);

private:
    class CancellableSleeper final : public Sleeper
    {
    public:
        explicit CancellableSleeper(Backend &backend) : m_backend(backend) {}
        void sleep_seconds(int seconds) override;

    private:
        Backend &m_backend;
    };

    std::unique_ptr<QThreadPool> m_pool;
    std::atomic_bool m_shut_down{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    CancellableSleeper m_sleeper{*this};
};

} // namespace marlinde::gui
