#pragma once

#include "core/common/clock.h"
#include "core/common/log.h"
#include "core/common/paths.h"
#include "gui/shell/backend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace marlinde::gui {

class Desktop;
class MainWindow;
class MessageBoxes;
class Shell;

// What a task on the worker may do towards the window: post to its queue, read the stop request
// and wait. It holds no widget; everything a task shows goes through the window thread. Copies
// are cheap and may be used from any thread, also after the window is gone: what is posted then
// is dropped, the stop is requested and waits end with TaskCancelled.
class Poster final
{
public:
    void log(const QString &text, LogLevel level = LogLevel::Plain) const;
    void progress(int total, int done, const QString &text) const;
    // An error box titled "Ошибка".
    void error(const QString &text) const;
    // Runs the handler on the window thread at the queue's next drain, after what came before.
    void later(std::function<void()> handler) const;
    bool stop_requested() const;
    Sleeper &sleeper() const;
    // Asks the person on the window thread and waits for the answer (Shell::ask_dialog).
    QString ask(const QString &label, bool secret) const;

private:
    friend class Shell;
    // The shell while it lives; its destructor cuts the link under the lock.
    struct Link
    {
        explicit Link(Shell *shell) : shell(shell) {}
        std::mutex mutex;
        Shell *shell;
    };
    explicit Poster(std::shared_ptr<Link> link) : m_link(std::move(link)) {}

    std::shared_ptr<Link> m_link;
};

// The window's machinery that every flow shares: the queue that brings work from other threads to
// the window thread (drained every 50 ms), the worker, the busy state with its stop request, the
// log, and the message boxes and desktop the flows talk through. Which controls are enabled is
// decided in one place, the composition root's refresh_ui, which every flow asks for here.
class Shell final : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        MainWindow &root;
        Paths paths;
        const Clock &clock;
        MessageBoxes &boxes;
        Desktop &desktop;
        // Waits of runs; the worker's own when none is given.
        Sleeper *sleeper = nullptr;
    };

    explicit Shell(Dependencies dependencies);
    ~Shell() override;
    Q_DISABLE_COPY_MOVE(Shell)

    // Any thread: queues a handler for the window thread.
    void post(std::function<void()> handler);
    Poster poster() { return Poster(m_link); }
    // Any thread but the window's: asks the person on the window thread and waits for the
    // answer; empty when cancelled or left empty. Throws TaskCancelled when the worker stops.
    QString ask_dialog(const QString &label, bool secret);

    // Window thread only.
    void log(const QString &text, LogLevel level = LogLevel::Plain);
    void set_busy(bool value, bool stoppable = false);
    bool busy() const { return m_busy_count > 0; }
    // How many tasks hold the window busy.
    int busy_count() const { return m_busy_count; }
    bool stoppable() const { return m_stoppable; }
    // Marks the window busy, then runs the task on the worker. Whatever happens, the task ends by
    // posting "busy" off; an unexpected failure is shown in an error box.
    void start_task(bool stoppable, std::function<void(const Poster &)> task);
    // Runs a change that writes a file; a file that cannot be written is told in the log, where a
    // handler of a click would otherwise end the program. False when it failed.
    bool save_or_log(const std::function<void()> &save);
    // Writes an export into the data folder and shows it in the file manager; a failure is
    // told in an error box.
    void export_file(const QString &file_name, const QByteArray &content);
    // The draining stops for good (the window closes).
    void stop_draining();

    // The composition root's refresh_ui; set once.
    void set_refresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }
    void refresh_ui();

    // The stop buttons: the running stoppable task is asked to end at its next check.
    void on_stop();

    // Any thread.
    bool stop_requested() const { return m_stop_flag.load(); }
    void request_stop() { m_stop_flag = true; }
    Sleeper &sleeper() { return m_sleeper ? *m_sleeper : m_backend.sleeper(); }

    Backend &backend() { return m_backend; }
    MainWindow &root() { return m_root; }
    MessageBoxes &boxes() { return m_boxes; }
    Desktop &desktop() { return m_desktop; }
    const Clock &clock() const { return m_clock; }
    const Paths &paths() const { return m_paths; }

private:
    void drain();

    MainWindow &m_root;
    Paths m_paths;
    const Clock &m_clock;
    MessageBoxes &m_boxes;
    Desktop &m_desktop;
    Sleeper *m_sleeper;
    std::shared_ptr<Poster::Link> m_link;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    QTimer m_drain_timer;
    Backend m_backend;
    std::atomic_bool m_stop_flag{false};
    int m_busy_count = 0;
    bool m_stoppable = false;
    std::function<void()> m_refresh;
};

} // namespace marlinde::gui
