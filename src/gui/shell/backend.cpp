#include "gui/shell/backend.h"

#include <QThreadPool>

#include <chrono>

namespace marlinde::gui {

namespace {
// Enough threads that a draft run, a dialog download and a login question can all wait at once.
constexpr int MAX_TASK_THREADS = 8;
// How long close waits for running tasks before the process ends without them.
constexpr int CLOSE_WAIT_MS = 3000;
} // namespace

Backend::Backend()
    : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(MAX_TASK_THREADS);
}

Backend::~Backend()
{
    shutdown();
    // A task stuck in a blocking call must not keep the process alive after the window is gone:
    // past the wait, the pool is left to the operating system, which ends its threads at exit.
    if (!wait_for_done(CLOSE_WAIT_MS))
        static_cast<void>(m_pool.release());
}

bool TaskHandle::wait(int milliseconds) const
{
    return !m_done.valid()
           || m_done.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

TaskHandle Backend::submit(std::function<void()> task)
{
    if (m_shut_down.load())
        return {};
    auto done = std::make_shared<std::promise<void>>();
    TaskHandle handle(done->get_future().share());
    m_pool->start([task = std::move(task), done] {
        try {
            task();
        } catch (const TaskCancelled &) {
        } catch (const std::exception &failure) {
            // Tasks report their own failures; one that slips through is a fault worth a trace.
            qWarning("unhandled failure in a background task: %s", failure.what());
        }
        done->set_value();
    });
    return handle;
}

void Backend::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shut_down = true;
    }
    m_wake.notify_all();
    m_pool->clear();
}

bool Backend::wait_for_done(int milliseconds)
{
    return m_pool->waitForDone(milliseconds);
}

void Backend::CancellableSleeper::sleep_seconds(int seconds)
{
    std::unique_lock lock(m_backend.m_mutex);
    const bool cancelled = m_backend.m_wake.wait_for(lock, std::chrono::seconds(seconds),
                                                     [this] { return m_backend.m_shut_down.load(); });
    if (cancelled)
        throw TaskCancelled();
}

} // namespace marlinde::gui
