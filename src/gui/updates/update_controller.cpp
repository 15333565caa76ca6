/*
 * Runs the update check and the installation on detached threads that are counted in a shared
 * Threads block, and brings their results back through the shell's poster. A check that finds a
 * release posts offer_update. The offer asks the user, marks the shell busy, makes a WorkFolder in
 * m_work and starts install_update. When that thread ends, it posts back a step that clears m_work
 * and then either quits or lifts the busy state. The destructor cancels the work folder, waits up
 * to CLOSE_WAIT for the counted threads, then cancels again.
 */
#include "gui/updates/update_controller.h"

#include "core/common/errors.h"
#include "core/common/version.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "services/updates/bundle.h"
#include "services/updates/install.h"
#include "services/updates/release_download.h"
#include "services/updates/work_folder.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace steps = services::updates;

namespace {
// How long closing waits for a check or an installation under way.
constexpr auto CLOSE_WAIT = std::chrono::seconds(3);
} // namespace

// The plain threads under way, counted so that the controller can wait for them a little.
struct UpdateController::Threads
{
    // Guards running, which counts threads started and not yet finished; ended is notified each
    // time one finishes.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// A null trust source falls back to the built-in trust.
UpdateController::UpdateController(Shell &shell, TrustSource trust, std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_trust(trust ? std::move(trust) : TrustSource(&steps::Trust::built_in))
    , m_quit(std::move(quit))
    , m_threads(std::make_shared<Threads>())
{ }

UpdateController::~UpdateController()
{
    // Cancelling first lets an installation under way stop at its next check, so the wait below
    // can end sooner.
    call_off();
    {
        std::unique_lock lock(m_threads->mutex);
        // The wait gives up after three seconds; threads still running keep the shared Threads
        // block alive through their own copy.
        m_threads->ended.wait_for(lock, CLOSE_WAIT, [this] { return m_threads->running == 0; });
    }
    // What a step still under way has made since goes too.
    call_off();
}

void UpdateController::call_off()
{
    // With no installation under way there is nothing to cancel.
    if (m_work)
        m_work->cancel();
}

void UpdateController::start_thread(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_threads->mutex);
        // The count rises before the thread exists, so the destructor's wait cannot miss a thread
        // that has not started yet.
        ++m_threads->running;
    }
    std::thread([threads = m_threads, work = std::move(work)] {
        work();
        const std::lock_guard lock(threads->mutex);
        // The count drops only after work returns, and the notify happens under the same lock the
        // destructor waits with.
        --threads->running;
        threads->ended.notify_all();
    }).detach();
}

void UpdateController::look_for_update_silently()
{
    look_for_update(false);
}

void UpdateController::check_updates()
{
    m_shell.log(u"Смотрю, нет ли новой версии..."_s, LogLevel::Muted);
    look_for_update(true);
}

void UpdateController::look_for_update(bool loud)
{
    // trust() is called on the new thread, and post and the trust source are copies, so neither is
    // read from the controller there.
    start_thread([this, post = m_shell.poster(), trust = m_trust, loud] {
        std::optional<updates::Release> release;
        try {
            // Any exception from the check is swallowed, so a failed check reports the same as
            // finding no release.
            release = steps::check(trust());
        } catch (const std::exception &) {
            // An unusable release address offers nothing, as an unreachable feed does.
        }
        if (release)
            post.later([this, release = *release] { offer_update(release); });
        else if (loud)
            post.log(u"Обновлений нет: у вас версия %1."_s.arg(app_version()), LogLevel::Ok);
    });
}

void UpdateController::offer_update(const updates::Release &release)
{
    // A release without a version shows "?"; the notes are trimmed and added only when something
    // is left.
    QStringList lines = {u"Вышла версия %1, у вас %2."_s.arg(release.version.isEmpty() ? u"?"_s : release.version,
                                                            app_version()),
                         QString()};
    if (!release.notes.trimmed().isEmpty())
        lines.append(release.notes.trimmed());
    lines += {QString(), u"Обновлю сам: скачаю, заменю программу и открою заново."_s,
              u"Ничего подтверждать в системе не придётся."_s, QString(), u"Обновиться сейчас?"_s};
    MessageBoxes &boxes = m_shell.boxes();
    if (!boxes.question(&m_shell.root(), u"Есть новая версия"_s, lines.join(u'\n')))
        return;
    // During a run, a second confirmation is needed; declining either question leaves busy and
    // m_work untouched.
    if (m_shell.busy()
        && !boxes.question(&m_shell.root(), u"Идёт работа"_s,
                           u"Сейчас выполняется прогон, и программа закроется.\nВсё равно обновиться?"_s))
        return;
    // Busy is set before the thread starts, and m_work makes installing() true until the posted
    // ending clears it.
    m_shell.set_busy(true);
    m_work = std::make_shared<steps::WorkFolder>();
    // The thread holds its own shared_ptr to the folder, so the folder outlives a reset of m_work.
    start_thread([this, post = m_shell.poster(), trust = m_trust, work = m_work, release] {
        bool installed = false;
        try {
            installed = install_update(post, release, trust(), *work);
        } catch (const std::exception &failure) {
            // Failures that come after the installation was called off are not reported.
            if (!work->called_off())
                post.error(u"Обновление не вышло (%1)"_s.arg(describe_failure(failure)));
        }
        // Runs on the window thread, and only while the window is there.
        post.later([this, installed, work] {
            // m_work is cleared only if it is still this installation's folder.
            if (m_work == work)
                m_work.reset();
            if (installed)
                m_quit();
            else
                m_shell.set_busy(false);
        });
    });
}

bool install_update(const Poster &post, const updates::Release &release, const steps::Trust &trust,
                    steps::WorkFolder &work)
{
    // UpdateCancelled returns false silently, UpdateError is reported unless called off, and any
    // other std::exception leaves this function for the thread's catch above.
    try {
        post.log(u"Качаю версию %1..."_s.arg(release.version), LogLevel::Muted);
        updates::ProgressLines lines;
        const QString archive = steps::download(
            release, trust,
            [&post, &lines](qint64 done, qint64 total) {
                // A log line is written only when lines.next yields a percent for this progress.
                if (const std::optional<int> percent = lines.next(done, total))
                    post.log(u"  скачано %1%"_s.arg(*percent), LogLevel::Muted);
            },
            &work);
        post.log(u"Проверяю и распаковываю..."_s, LogLevel::Muted);
        const QString bundle = steps::unpack(archive, trust.platform);
        // Cancellation is checked between steps, so a call off during unpacking stops before
        // verify.
        work.throw_if_called_off();
        // The version logged is the one verify reads from the unpacked bundle, not
        // release.version.
        const QString version = steps::verify(bundle, trust.platform);
        work.throw_if_called_off();
        post.log(u"Ставлю версию %1 и перезапускаюсь."_s.arg(version), LogLevel::Ok);
        steps::install(bundle, {}, trust.platform);
        // The folder is handed over only after install returned; any throw before this point
        // leaves the work folder with the controller.
        work.hand_over();
        return true;
    } catch (const steps::UpdateCancelled &) {
        return false;
    } catch (const steps::UpdateError &failure) {
        // A step that failed because the closing window took its folder is no news.
        if (!work.called_off())
            post.error(failure.message());
        return false;
    }
}

} // namespace marlinde::gui
