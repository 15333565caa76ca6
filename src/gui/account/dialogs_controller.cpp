/*
 * Reads the account's stored dialogs at start and downloads them anew when a table page's download
 * button is clicked, each time on the worker, and hands the result back through the poster. For
 * both, the loading or downloading and the username index are built on the worker, and the
 * installing into WindowState runs in the lambda passed to post.later. A download first merges the
 * fresh listing into the store the window already holds, then logs what it read and what it
 * dropped. It returns a Download, and install_store saves that Download's store and then installs
 * it.
 */
#include "gui/account/dialogs_controller.h"

#include "core/account/dialogs.h"
#include "core/account/flood_guard.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "gui/account/login_controller.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/tables/dialog_page.h"
#include "gui/tables/tables_controller.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

constexpr int SHOW_STORE_DELAY_MS = 100;

// "человек 3, группа 2": names in code-point order, each with its count.
QString counted(const QMap<QString, int> &counts)
{
    // Keys come out of the QMap in its sorted order, so {"человек": 3, "группа": 2} gives "группа
    // 2, человек 3"; an empty map gives an empty string.
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + u' ' + QString::number(it.value());
    return parts.join(u", ");
}

} // namespace

// A null loader falls back to account::load_store, so only callers that pass their own loader
// replace the file reading.
DialogsController::DialogsController(Shell &shell, WindowState &state, TablesController &tables,
                                     StoreLoader loader, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_state(state)
    , m_loader(loader ? std::move(loader) : StoreLoader(&account::load_store))
{
    // Every table kind's page gets the same handler, so a download started from any page refreshes
    // the one shared store.
    for (const tables::TableKind kind : tables::TABLE_KINDS)
        connect(tables.page(kind).download_button(), &QPushButton::clicked, this,
                &DialogsController::on_download_contacts);
}

void DialogsController::read_store_at_start()
{
    // The timer starts before the worker is given the load, so the 100 ms minimum counts from here
    // and includes the time spent loading.
    QElapsedTimer since_start;
    since_start.start();
    m_shell.backend().submit([this, post = m_shell.poster(), since_start, paths = m_shell.paths(),
                              loader = m_loader, &clock = m_shell.clock()] {
        QString set_aside;
        // A file that cannot be read is reported through set_aside as the name it was moved to; an
        // empty name means nothing was set aside.
        std::shared_ptr<account::Store> store = loader(paths, clock, &set_aside);
        // The username index is built here on the worker, next to the load, rather than when the
        // store is installed.
        account::UsernameIndex usernames = account::UsernameIndex::of(store->access());
        post.later([this, store = std::move(store), usernames = std::move(usernames), set_aside, since_start] {
            if (!set_aside.isEmpty())
                m_shell.log(u"Файл контактов не читается — отложил его как %1, список начат заново."_s.arg(set_aside),
                            LogLevel::Warn);
            // If the load took 30 ms, the store is shown 70 ms later; if it took 250 ms, the wait
            // is clamped to 0 and it is shown at once.
            const int wait = int(std::max<qint64>(0, SHOW_STORE_DELAY_MS - since_start.elapsed()));
            // The timer is tied to this controller, so it does not fire once the controller is
            // gone.
            QTimer::singleShot(wait, this, [this, store, usernames] {
                m_state.install_loaded_store(store, usernames);
                m_shell.refresh_ui();
            });
        });
    });
}

void DialogsController::on_download_contacts()
{
    // Before the store has loaded, the click does nothing at all; without a login, require_login
    // shows its box and the click ends there.
    if (!m_state.store_loaded() || !require_login(m_shell, m_state))
        return;
    m_shell.log(u"Читаю список диалогов..."_s, LogLevel::Muted);
    // The client and the store are captured as shared pointers when the click happens, so the task
    // keeps working on these even if the window's own ones are replaced meanwhile.
    m_shell.start_task(true, [this, client = m_state.client(), stored = m_state.shared_store()](const Poster &post) {
        if (std::optional<Download> fresh = download_contacts(post, client, stored))
            post.later([this, fresh = std::move(*fresh)] { install_store(fresh); });
    });
}

std::optional<Download> download_contacts(const Poster &post, const std::shared_ptr<account::Client> &client,
                                          const std::shared_ptr<account::Store> &stored)
{
    // The guard reports each flood wait as a log warning, with its number of seconds.
    account::FloodGuard guard(post.sleeper(),
                              [&post](int seconds) { post.log(account::flood_wait_line(seconds), LogLevel::Warn); });
    account::Downloaded fresh;
    try {
        fresh = account::download(
            *client, [&post](int count) { post.log(u"  прочитано диалогов: %1"_s.arg(count), LogLevel::Muted); },
            [&post] { return post.stop_requested(); }, &guard);
    } catch (const TaskCancelled &) {
        // A cancellation is passed on to the task runner instead of being reported as a failed
        // listing.
        throw;
    } catch (const std::exception &failure) {
        // Any other failure is shown to the person, and nothing is installed, so the stored
        // dialogs stay as they were.
        post.error(account::describe_failure(failure));
        return std::nullopt;
    }
    // A listing that was stopped, either inside the download or by a stop requested afterwards, is
    // merged as partial.
    account::Merged merged = account::merge(*stored, *fresh.records, fresh.stopped || post.stop_requested());
    if (merged.left_out > 0)
        post.log(u"Убрано из списка (боты, переехавшие группы, удалённые чаты): %1"_s.arg(merged.left_out),
                 LogLevel::Muted);

    QMap<QString, int> kinds;
    // The count shown is of distinct ids, so a record that appears twice is counted once here,
    // while kinds counts it for each appearance.
    QSet<QString> read;
    for (const account::Record *record : fresh.records->access().records()) {
        ++kinds[record->kind()];
        read.insert(record->id());
    }
    post.log(u"Живых чатов %1: %2"_s.arg(read.size()).arg(counted(kinds)), LogLevel::Ok);
    if (!fresh.dropped.isEmpty())
        post.log(u"Не показываю: %1"_s.arg(counted(fresh.dropped)), LogLevel::Muted);
    // The index is built over the merged store, not only over what was fresh, because the merged
    // store is the one installed.
    account::UsernameIndex usernames = account::UsernameIndex::of(merged.store->access());
    return Download{std::move(merged.store), std::move(read), std::move(usernames)};
}

void DialogsController::install_store(const Download &fresh)
{
    // A store that can't be written stays installed; the next save writes it.
    try {
        // The save is tried before the install; when it fails, an error box is shown and the
        // install below still goes ahead.
        account::save_store(m_shell.paths(), *fresh.store);
    } catch (const files::FileError &failure) {
        m_shell.boxes().error(&m_shell.root(), describe_failure(failure));
    }
    m_state.install_store(fresh.store, fresh.shown, fresh.usernames);
}

} // namespace marlinde::gui
