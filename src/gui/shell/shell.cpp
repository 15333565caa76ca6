/*
 * Carries work from other threads to the window thread: post appends to a deque under a mutex, and
 * a single-shot timer drains it on the window thread and rearms after each drain, so handlers run
 * in posting order and never overlap. Poster holds a shared Link that the destructor clears under
 * its mutex after shutting down and waiting for the worker. From then on, posts are dropped, stop
 * reads as requested, and waits throw TaskCancelled. start_task runs tasks on the Backend, and
 * ask_dialog turns a worker's question into a dialog through a promise.
 */
#include "gui/shell/shell.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/runs/driver.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"

#include <QDir>
#include <QThread>

#include <chrono>
#include <future>
#include <optional>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
constexpr int DRAIN_INTERVAL_MS = 50;
// How long closing waits for the worker's tasks to end.
constexpr int CLOSE_WAIT_MS = 3000;
} // namespace

namespace {

// What a task waits with once the window is gone: every wait ends the task.
class GoneSleeper final : public Sleeper
{
public:
    // Any wait throws, so a task pausing between steps ends at its next sleep.
    void sleep_seconds(int) override { throw TaskCancelled(); }
};

} // namespace

void Poster::log(const QString &text, LogLevel level) const
{
    later([link = m_link, text, level] { link->shell->log(text, level); });
}

void Poster::progress(int total, int done, const QString &text) const
{
    later([link = m_link, total, done, text] {
        link->shell->root().set_progress(total, done);
        link->shell->root().set_progress_text(text);
    });
}

void Poster::error(const QString &text) const
{
    later([link = m_link, text] { link->shell->boxes().error(&link->shell->root(), text); });
}

// The lock is held across post, and the destructor takes it to clear the link, so the shell cannot
// be torn down mid-post.
void Poster::later(std::function<void()> handler) const
{
    std::lock_guard lock(m_link->mutex);
    if (m_link->shell)
        m_link->shell->post(std::move(handler));
}

bool Poster::stop_requested() const
{
    std::lock_guard lock(m_link->mutex);
    return !m_link->shell || m_link->shell->stop_requested();
}

// Tasks that ask after the window is gone get one shared GoneSleeper.
Sleeper &Poster::sleeper() const
{
    static GoneSleeper gone;
    std::lock_guard lock(m_link->mutex);
    return m_link->shell ? m_link->shell->sleeper() : gone;
}

// The pointer is copied and the lock released before the blocking question, so other calls on the
// link are not held for the dialog's duration.
QString Poster::ask(const QString &label, bool secret) const
{
    Shell *shell = nullptr;
    {
        std::lock_guard lock(m_link->mutex);
        shell = m_link->shell;
    }
    if (!shell)
        throw TaskCancelled();
    return shell->ask_dialog(label, secret);
}

Shell::Shell(Dependencies dependencies)
    : m_root(dependencies.root)
    , m_paths(std::move(dependencies.paths))
    , m_clock(dependencies.clock)
    , m_boxes(dependencies.boxes)
    , m_desktop(dependencies.desktop)
    , m_sleeper(dependencies.sleeper)
    , m_link(std::make_shared<Poster::Link>(this))
{
    // Rearmed only at the end of drain, so the 50 ms runs between drains; once stop_draining stops
    // the timer, nothing restarts it.
    m_drain_timer.setSingleShot(true);
    m_drain_timer.setInterval(DRAIN_INTERVAL_MS);
    connect(&m_drain_timer, &QTimer::timeout, this, &Shell::drain);
    m_drain_timer.start();
}

Shell::~Shell()
{
    // Tasks post into this queue and read this flag: let them see the shutdown and end first, and
    // cut the link of those that outlive the wait.
    m_backend.shutdown();
    m_backend.wait_for_done(CLOSE_WAIT_MS);
    std::lock_guard lock(m_link->mutex);
    m_link->shell = nullptr;
}

void Shell::post(std::function<void()> handler)
{
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(handler));
}

// Each handler is popped under the lock and run outside it, so a handler may post more; those run
// in the same pass, since the loop goes on until the queue is empty. Only std::exception is caught
// and logged.
void Shell::drain()
{
    for (;;) {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_queue_mutex);
            if (m_queue.empty())
                break;
            handler = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // One failing handler must not stop the others.
        try {
            handler();
        } catch (const std::exception &failure) {
            log(describe_failure(failure), LogLevel::Err);
        }
    }
    m_drain_timer.start();
}

bool Shell::save_or_log(const std::function<void()> &save)
{
    try {
        save();
        return true;
    } catch (const files::FileError &failure) {
        log(failure.message(), LogLevel::Err);
        return false;
    }
}

// On a write failure only the error box appears and nothing is logged. On success the native path
// is logged, with a warning if the folder cannot be revealed.
void Shell::export_file(const QString &file_name, const QByteArray &content)
{
    const QString path = QDir(m_paths.data_dir).filePath(file_name);
    try {
        files::write_atomically(path, content);
    } catch (const files::FileError &failure) {
        m_boxes.error(&m_root, failure.message());
        return;
    }
    const QString shown = QDir::toNativeSeparators(path);
    log(u"Выгружено в "_s + shown, LogLevel::Ok);
    if (!m_desktop.reveal_file(path))
        log(u"Не получилось открыть папку с файлом — откройте его сами: "_s + shown, LogLevel::Warn);
}

void Shell::stop_draining()
{
    m_drain_timer.stop();
    m_stop_flag = true;
}

// Never on the window thread, which would wait on its own queue. The promise is shared so the
// posted copy keeps it alive. Polling every 100 ms lets a shutdown end the wait with
// TaskCancelled, and a cancelled dialog yields an empty string.
QString Shell::ask_dialog(const QString &label, bool secret)
{
    Q_ASSERT(QThread::currentThread() != thread());
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> reply = answer->get_future();
    post([this, label, secret, answer] {
        std::optional<QString> typed;
        // The asking thread waits for the answer on every path, also when the dialog fails.
        try {
            typed = m_boxes.ask_text(&m_root, u"Вход в Telegram"_s, label, secret);
        } catch (...) {
            typed.reset();
        }
        answer->set_value(typed);
    });
    // Wake now and then, so a shutdown does not leave this thread waiting forever.
    while (reply.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (m_backend.is_shut_down())
            throw TaskCancelled();
    }
    return reply.get().value_or(QString());
}

// The panel gets the line before the file. An empty record writes nothing, and a file error is
// swallowed.
void Shell::log(const QString &text, LogLevel level)
{
    m_root.append_log(text, level);
    const QByteArray record = log_record(m_clock.now(), text, level);
    if (record.isEmpty())
        return;
    try {
        append_log(m_paths.log_path(), record);
    } catch (const files::FileError &) {
        // The panel still shows the line.
    }
}

// A counter, not a flag, because tasks overlap: stoppable task A and plain task B give count 2,
// and after A ends the count is 1 with m_stoppable still true. Extra busy-off calls floor at 0.
void Shell::set_busy(bool value, bool stoppable)
{
    if (value) {
        ++m_busy_count;
        if (stoppable)
            m_stoppable = true;
    } else {
        m_busy_count = std::max(0, m_busy_count - 1);
        if (m_busy_count == 0)
            m_stoppable = false;
    }
    m_root.set_progress_bar_visible(busy());
    if (!busy())
        m_root.set_progress_text({});
    refresh_ui();
}

// The stop flag is reset only for stoppable tasks. BusyOff posts busy-off on every exit, including
// the TaskCancelled rethrow, rather than calling set_busy directly, since set_busy belongs to the
// window thread. Other std::exception failures reach an error box through the poster.
void Shell::start_task(bool stoppable, std::function<void(const Poster &)> task)
{
    set_busy(true, stoppable);
    if (stoppable)
        m_stop_flag = false;
    m_backend.submit([this, task = std::move(task)] {
        struct BusyOff
        {
            Shell &shell;
            ~BusyOff() { shell.post([&shell = shell] { shell.set_busy(false); }); }
        } busy_off{*this};
        const Poster post = poster();
        try {
            task(post);
        } catch (const TaskCancelled &) {
            throw;
        } catch (const std::exception &failure) {
            post.error(describe_failure(failure));
        }
    });
}

void Shell::on_stop()
{
    request_stop();
    const LogLine line = runs::stop_line();
    log(line.text, line.level);
}

// Does nothing until set_refresh has been called.
void Shell::refresh_ui()
{
    if (m_refresh)
        m_refresh();
}

} // namespace marlinde::gui
