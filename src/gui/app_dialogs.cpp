// The account's dialogs: the store read at start, the download from Telegram and the warmth run.
#include "gui/app.h"

#include "core/account/dialogs.h"
#include "core/account/flood_guard.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/warmth/measure.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Delay in milliseconds before the contacts are loaded from the store that was just read. Because
// the single-shot timer is bound to this, the load runs later from the event loop rather than
// inside the start-up call, and Qt drops it if App is destroyed first.
constexpr int SHOW_STORE_DELAY_MS = 100;

// "человек 3, группа 2": names in code-point order, each with its count.
QString counted(const QMap<QString, int> &counts)
{
    // Walks the QMap in its own key order and writes one "name count" pair per entry. An empty map
    // gives an empty string.
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + u' ' + QString::number(it.value());
    return parts.join(u", ");
}

// Both flood guards, in the download and in the warmth run, report a wait through this one line,
// so the log reads the same for each.
QString flood_wait_line(int seconds)
{
    return u"Telegram просит подождать %1 с — жду."_s.arg(seconds);
}

} // namespace

// load_store fills set_aside only when the contacts file could not be read and was moved aside. In
// that case a warning is logged and the fresh store that load_store returned is kept.
void App::read_store_at_start()
{
    QString set_aside;
    m_store = account::load_store(m_paths, m_clock, &set_aside);
    if (!set_aside.isEmpty())
        log(u"Файл контактов не читается — отложил его как %1, список начат заново."_s.arg(set_aside), LogLevel::Warn);
    // The first fill of the tables waits for the timer, so this method returns right after the
    // file is read.
    QTimer::singleShot(SHOW_STORE_DELAY_MS, this, &App::load_contacts_from_store);
}

void App::refresh_contacts_list()
{
    // Takes every record of the store in by_title order, without the shown-id filter that
    // install_store applies.
    m_contacts_list = m_store->access().by_title();
}

void App::load_contacts_from_store()
{
    refresh_contacts_list();
    // An empty store fills no tables and loads no segment.
    if (m_contacts_list.empty())
        return;
    fill_all_tables();
    // Only in segment mode: the segment box is filled and refresh_ui runs before the segment the
    // box shows is loaded.
    if (source_mode() == u"segment") {
        _fill_segments();
        refresh_ui();
        _autoload_segment();
    }
}

bool App::require_login()
{
    // Every action that talks to Telegram starts here. When no one is logged in, it shows a notice
    // and the caller gives up.
    if (logged_in())
        return true;
    m_boxes.information(&m_root, u"Нужен вход"_s, u"Сначала войдите в Telegram."_s);
    return false;
}

void App::on_download_contacts()
{
    if (!require_login())
        return;
    log(u"Читаю список диалогов..."_s, LogLevel::Muted);
    // The client and the store are captured as shared_ptr copies, so the worker keeps both alive
    // even if install_store replaces m_store while the download runs.
    start_task(true, [this, client = m_client, stored = m_store] { _download_contacts(client, stored); });
}

// Runs on the worker. It reaches the window only through post, and it posts the store event before
// the final Contacts event.
void App::_download_contacts(std::shared_ptr<account::Client> client, std::shared_ptr<account::Store> stored)
{
    account::FloodGuard guard(sleeper(), [this](int seconds) { post(events::Log{flood_wait_line(seconds), LogLevel::Warn}); });
    account::Downloaded fresh;
    try {
        fresh = account::download(
            *client, [this](int count) { post(events::Log{u"  прочитано диалогов: %1"_s.arg(count), LogLevel::Muted}); },
            [this] { return stop_requested(); }, &guard);
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &failure) {
        post(events::Error{describe_failure(failure)});
        return;
    }
    // The third argument tells merge whether the read was cut short, either by the downloader or
    // by a stop requested after it returned.
    account::Merged merged = account::merge(*stored, *fresh.records, fresh.stopped || stop_requested());
    if (merged.left_out > 0)
        post(events::Log{u"Убрано из списка (боты, переехавшие группы, удалённые чаты): %1"_s.arg(merged.left_out),
                         LogLevel::Muted});

    // Counts the fresh records by kind and collects their ids. For records of kinds человек,
    // человек and группа, kinds becomes {группа: 1, человек: 2} and read holds 3 ids.
    QMap<QString, int> kinds;
    QSet<QString> read;
    for (const account::Record *record : fresh.records->access().records()) {
        ++kinds[record->kind()];
        read.insert(record->id());
    }
    post(events::StoreDownloaded{std::move(merged.store), read});
    post(events::Log{u"Живых чатов %1: %2"_s.arg(read.size()).arg(counted(kinds)), LogLevel::Ok});
    if (!fresh.dropped.isEmpty())
        post(events::Log{u"Не показываю: %1"_s.arg(counted(fresh.dropped)), LogLevel::Muted});
    post(events::Contacts{});
}

// Replaces the store and drops the username index and the view cache, which refer to records of
// the old store. The list keeps only the records whose id is in shown, in by_title order.
void App::install_store(std::shared_ptr<account::Store> store, const QSet<QString> &shown)
{
    m_store = std::move(store);
    m_by_username.reset();
    m_views.clear();
    std::vector<account::Record *> list = m_store->access().by_title();
    std::erase_if(list, [&](const account::Record *record) { return !shown.contains(record->id()); });
    m_contacts_list = std::move(list);
    invalidate_counts();
    // A store that can't be written stays installed; the next save writes it.
    try {
        account::save_store(m_paths, *m_store);
    } catch (const files::FileError &failure) {
        m_boxes.error(&m_root, describe_failure(failure));
    }
}

void App::on_measure_warmth()
{
    if (!require_login())
        return;
    // Only the ids that warmth::pending returns are measured. An empty result ends the action with
    // a notice, before any question or task.
    const QStringList ids = warmth::pending(m_store->access().records());
    if (ids.isEmpty()) {
        m_boxes.information(&m_root, u"Уже измерено"_s,
                            u"По всем контактам из сегментов «ит и digital» и «клиент»\nтеплота уже посчитана."_s);
        return;
    }
    if (!m_boxes.question(&m_root, u"Измерить теплоту"_s,
                          u"Прочитаю переписку у %1 человек и посчитаю, насколько плотно\n"
                          u"и неформально вы общались. Модель не участвует — это только\n"
                          u"чтение диалогов.\n\n"
                          u"Займёт несколько минут. Начинаем?"_s.arg(ids.size())))
        return;
    log(u"Измеряю теплоту: %1 чат(ов)..."_s.arg(ids.size()), LogLevel::Muted);
    // ids is copied into the task, so the worker never touches the window's data.
    start_task(true, [this, client = m_client, stored = m_store, ids] { _measure_warmth(client, stored, ids); });
}

void App::_measure_warmth(std::shared_ptr<account::Client> client, std::shared_ptr<account::Store> stored,
                         const QStringList &ids)
{
    account::FloodGuard guard(sleeper(), [this](int seconds) { post(events::Log{flood_wait_line(seconds), LogLevel::Warn}); });
    // Writes the worker's own store pointer, which may no longer be the one installed in m_store.
    const auto save = [&] { account::save_store(m_paths, *stored); };
    warmth::Outcome outcome;
    try {
        outcome = warmth::measure(*client, *stored, ids, guard,
                                  {[this] { return stop_requested(); },
                                   [&](int done) {
                                       post(events::Log{u"  измерено: %1 из %2"_s.arg(done).arg(ids.size()),
                                                        LogLevel::Muted});
                                       save();
                                   }});
        save();
    } catch (const files::FileError &failure) {
        post(events::Error{describe_failure(failure)});
        post(events::Contacts{});
        return;
    }
    // The count of failures is added only when it is above zero. For 12 done and 2 failed, the
    // line reads "Теплота измерена у 12 человек, не прочиталось 2."
    const QString failed = outcome.failed > 0 ? u", не прочиталось %1"_s.arg(outcome.failed) : QString();
    post(events::Log{u"Теплота измерена у %1 человек%2."_s.arg(outcome.done).arg(failed), LogLevel::Ok});
    // A non-empty stopped() text from the flood guard is logged as a warning after the result.
    if (const QString stopped = guard.stopped(); !stopped.isEmpty())
        post(events::Log{stopped, LogLevel::Warn});
    post(events::Contacts{});
}

} // namespace marlinde::gui
