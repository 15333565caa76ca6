/*
 * Classifies the dialogs of a list of ids and writes the results into the store. Run takes the ids
 * in batches of RUN_BATCH and works each batch on up to AT_WORK threads. For each record it takes
 * a snapshot under the store's lock, reads the history (retrying once after a single dialog
 * refresh), stores warmth and the profile description, then asks the model and writes the answer
 * under the lock again. The store is saved after each batch and after every SAVE_EVERY classified
 * records. A fatal model message, a stopped flood guard, the stop hook or an exception ends the
 * run. The free functions choose the ids, the examples and the texts shown around a run.
 */
#include "core/classify/classification_run.h"

#include "core/account/conversation.h"
#include "core/account/dialogs.h"
#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/text.h"
#include "core/warmth/measure.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

const QString OTHER = u"другое"_s;

// Absent and empty `type` both count as untyped.
bool untyped(const account::Record &record)
{
    return record.text_view("type").empty();
}

// A failure of the model that no later request can get past: the key refused or missing, no
// money left on the account.
bool is_fatal(const QString &message)
{
    // A message that counts here is recorded as the run's fatal reason by failed_request, and
    // leaving then stops every thread.
    return message.contains(u"401"_s) || message.contains(u"402"_s) || message.contains(u"не задан"_s);
}

// What a record holds that the run reads without the store's lock.
struct Snapshot
{
    // Copied under the lock so that the network and model calls below run without it.
    QString title;
    QString kind;
    QString about;
};

// Lives for one classify_contacts call only; its references to the caller's objects must outlive
// go().
class Run final
{
public:
    Run(account::Client &client, account::Store &store, const QStringList &ids, const Ask &ask,
        const RunSettings &settings, Sleeper &sleeper, const RunHooks &hooks)
        : m_client(client)
        , m_store(store)
        , m_ids(ids)
        , m_ask(ask)
        , m_settings(settings)
        , m_hooks(hooks)
        , m_guard(sleeper, [this](int seconds) {
            // Called by the flood guard from whichever thread it makes wait.
            log(u"Telegram просит подождать %1 с — жду и продолжаю."_s.arg(seconds), LogLevel::Warn);
        })
    { }

    RunCounts go();

private:
    void run_batch(const QStringList &batch);
    void one(const QString &id);
    // True when no record may start any more; takes over a stopped guard's reason.
    bool leaving();
    std::optional<QList<account::HistoryRow>> read_history(qint64 id);
    void refill_once();
    QString question_text(const Snapshot &record, const QString &transcript, const QString &about) const;
    void write(const QString &id, const PersonResult &result);
    void write(const QString &id, const GroupResult &result);
    void classified(const QString &title);
    void failed_request(const QString &title, const QString &message);
    // False when the store could not be written: the run stops with the reason.
    bool save();
    void log(const QString &text, LogLevel level) const
    {
        if (m_hooks.log)
            m_hooks.log(text, level);
    }
    void finish();

    account::Client &m_client;
    account::Store &m_store;
    const QStringList &m_ids;
    const Ask &m_ask;
    const RunSettings &m_settings;
    const RunHooks &m_hooks;
    // Shared by every worker thread and by the dialog refresh, so one wait request pauses the
    // calls made through it.
    account::FloodGuard m_guard;

    std::mutex m_mutex; // guards the counts, the pass flag and the failure
    RunCounts m_counts;
    // Set before the refresh runs, so the refresh happens at most once per run, even when it
    // fails.
    bool m_refill_done = false;
    // Read in go() without the lock only after run_batch has joined every thread.
    std::exception_ptr m_failure; // a cancel, passed on once every record at work has ended
};

// Checked before each batch and before each record. The guard's stop reason is taken over only
// while no fatal reason is set, so the first reason given is kept.
bool Run::leaving()
{
    const std::lock_guard lock(m_mutex);
    if (m_counts.fatal.isEmpty())
        m_counts.fatal = m_guard.stopped();
    return m_failure || !m_counts.fatal.isEmpty() || (m_hooks.should_stop && m_hooks.should_stop());
}

RunCounts Run::go()
{
    // With 250 ids and a batch size of 100, batches start at 0, 100 and 200, and mid clips the
    // last one to 50 ids.
    for (qsizetype start = 0; start < m_ids.size(); start += RUN_BATCH) {
        if (leaving())
            break;
        run_batch(m_ids.mid(start, RUN_BATCH));
        // An exception skips every later save and finish(). It is rethrown only once all threads
        // of the batch have ended.
        if (m_failure)
            break;
        save();
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    // Saves and reports even when a fatal reason or the stop hook ended the loop early.
    save();
    finish();
    return m_counts;
}

void Run::run_batch(const QStringList &batch)
{
    // Each thread takes the index next++ returns, so every index is handed out once. With two
    // threads and three ids, one takes 0, the other 1, the first free one takes 2, and the next
    // fetches of 3 and 4 end both loops.
    std::atomic<qsizetype> next = 0;
    const auto place = [&] {
        for (qsizetype at = next++; at < batch.size(); at = next++) {
            if (leaving())
                return;
            try {
                one(batch[at]);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
                return;
            }
        }
    };
    std::vector<std::jthread> places;
    // The calling thread is one of the workers, so count - 1 threads are started; a one-id batch
    // runs on the caller alone.
    const qsizetype count = std::min<qsizetype>(AT_WORK, batch.size());
    for (qsizetype i = 1; i < count; ++i)
        places.emplace_back(place);
    place();
    // Clearing destroys the jthreads, and jthread's destructor joins.
    places.clear(); // joins
}

std::optional<QList<account::HistoryRow>> Run::read_history(qint64 id)
{
    // Every record gets at most two reads: after the first failed one, the dialog list is
    // refreshed (once per run) and the read is tried again.
    if (auto rows = account::history(m_client, id, RUN_HISTORY_ROWS, &m_guard))
        return rows;
    refill_once();
    return account::history(m_client, id, RUN_HISTORY_ROWS, &m_guard);
}

void Run::refill_once()
{
    {
        const std::lock_guard lock(m_mutex);
        // Other threads return here at once, without waiting for the refresh to finish.
        if (m_refill_done)
            return;
        m_refill_done = true;
    }
    log(u"Telegram не отдал переписку — обновляю список диалогов, это разовая операция..."_s, LogLevel::Warn);
    try {
        const int seen = account::warm_entities(
            m_client, [this](int count) { log(u"  просмотрено диалогов: %1"_s.arg(count), LogLevel::Muted); },
            &m_guard);
        log(u"Готово, диалогов: %1"_s.arg(seen), LogLevel::Ok);
    } catch (const TaskCancelled &) {
        // A cancel goes on to run_batch as the run's failure. Any other refresh error is only
        // logged, and the retry still happens.
        throw;
    } catch (const std::exception &failure) {
        log(u"Не вышло обновить диалоги: %1"_s.arg(failure_text(failure)), LogLevel::Err);
    }
}

// Each Access is held only for the store step itself. The record is looked up again every time and
// skipped when it is gone.
void Run::one(const QString &id)
{
    Snapshot record;
    {
        const account::Store::Access records = m_store.access();
        const account::Record *stored = records.find(id);
        if (!stored)
            return;
        record = {stored->title(), stored->kind(), stored->about()};
    }
    const std::optional<QList<account::HistoryRow>> rows = read_history(id.toLongLong());
    // An unreadable history is counted, and nothing is written to the record.
    if (!rows) {
        const std::lock_guard lock(m_mutex);
        ++m_counts.unreadable;
        return;
    }
    {
        // Warmth is stored even if the model request below fails.
        const account::Store::Access records = m_store.access();
        if (account::Record *stored = records.find(id))
            warmth::set_warm(*stored, warmth::stats(*rows));
    }
    const QString transcript = account::as_transcript(*rows);
    QString about = record.about;
    // A missing description is fetched once and stored as it came, so it does not have to be
    // fetched again when it is found.
    if (about.isEmpty()) {
        about = account::about(m_client, id.toLongLong(), record.kind, &m_guard);
        const account::Store::Access records = m_store.access();
        if (account::Record *stored = records.find(id))
            stored->set_about(about);
    }
    if (nothing_to_read(transcript, about)) {
        {
            const account::Store::Access records = m_store.access();
            if (account::Record *stored = records.find(id))
                stored->set_no_data(true);
        }
        const std::lock_guard lock(m_mutex);
        ++m_counts.empty;
        return;
    }
    try {
        // Persons go to classify_person. Every other kind is asked the group question, with the
        // description put before the transcript.
        if (record.kind == account::PERSON) {
            write(id, classify_person(m_ask, m_settings.api_key, m_settings.model, record.title, transcript,
                                      m_settings.about, m_settings.company, m_settings.examples, about));
        } else {
            const QString described
                = about.isEmpty() ? transcript : u"Описание чата: %1\n\n%2"_s.arg(about, transcript);
            write(id, classify_group(m_ask, m_settings.api_key, m_settings.model, record.title, described,
                                     m_settings.about));
        }
    } catch (const OpenRouterError &failure) {
        failed_request(record.title, failure.message());
        return;
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &) {
        // A failure the client has no words for (a time-out while waiting): counted, not told.
        const std::lock_guard lock(m_mutex);
        ++m_counts.failed;
        return;
    }
    classified(record.title);
}

void Run::write(const QString &id, const PersonResult &result)
{
    // All fields change in one Access, so readers never see half an answer.
    const account::Store::Access records = m_store.access();
    account::Record *record = records.find(id);
    if (!record)
        return;
    record->set_type(result.type);
    record->set_address(result.address);
    record->set_company(result.company);
    record->set_role(result.role);
    // The greeting name is cleared for "другое", so a name kept from an earlier answer does not
    // stay.
    record->set_name(result.type == OTHER ? QString() : result.name);
    record->set_why(result.why);
}

void Run::write(const QString &id, const GroupResult &result)
{
    const account::Store::Access records = m_store.access();
    account::Record *record = records.find(id);
    if (!record)
        return;
    // For a group, the fit is what goes into `type`.
    record->set_type(result.fit);
    record->set_topic(result.topic);
    record->set_tone(result.tone);
    record->set_why(result.why);
}

// A fatal message is counted, and only the first one is kept as the reason. It is not logged here,
// because finish() logs it. Other failures are logged only while their count stays within
// LOGGED_FAILURES.
void Run::failed_request(const QString &title, const QString &message)
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        ++m_counts.failed;
        if (is_fatal(message)) {
            if (m_counts.fatal.isEmpty())
                m_counts.fatal = message;
            return;
        }
        tell = m_counts.failed <= LOGGED_FAILURES;
    }
    if (tell)
        log(u"%1 — %2"_s.arg(title, message), LogLevel::Err);
}

// Runs on the worker threads, so the save, contacts and progress hooks may be called from several
// threads. When the count reaches a multiple of SAVE_EVERY, the store is saved, and the contacts
// hook runs only if the save succeeded.
void Run::classified(const QString &title)
{
    int done = 0;
    {
        const std::lock_guard lock(m_mutex);
        done = ++m_counts.classified;
    }
    if (done % SAVE_EVERY == 0 && save() && m_hooks.contacts)
        m_hooks.contacts();
    if (m_hooks.progress) {
        const auto total = int(m_ids.size());
        m_hooks.progress(total, done, u"%1 из %2 · %3"_s.arg(done).arg(total).arg(text::first_code_points(title, 30)));
    }
}

// Without a save hook this counts as success. A FileError becomes the fatal reason if none is set
// yet, which makes leaving() end the run. Other exceptions pass on.
bool Run::save()
{
    if (!m_hooks.save)
        return true;
    try {
        m_hooks.save();
        return true;
    } catch (const files::FileError &failure) {
        const std::lock_guard lock(m_mutex);
        if (m_counts.fatal.isEmpty())
            m_counts.fatal = failure.message();
        return false;
    }
}

void Run::finish()
{
    if (!m_counts.fatal.isEmpty())
        log(u"Остановлено: "_s + m_counts.fatal, LogLevel::Err);
    else if (m_hooks.should_stop && m_hooks.should_stop())
        log(u"Остановлено вручную."_s, LogLevel::Warn);
    if (m_guard.waits() > 0)
        log(u"Пауз по просьбе Telegram: %1 (всего %2 с)"_s.arg(m_guard.waits()).arg(m_guard.seconds()),
            LogLevel::Muted);

    // Counts the untyped records with data left that share the kind of the first id's record. If
    // that record is gone, the kind is empty.
    int left = 0;
    {
        const account::Store::Access records = m_store.access();
        const account::Record *first = m_ids.isEmpty() ? nullptr : records.find(m_ids.first());
        const QString kind = first ? first->kind() : QString();
        for (const account::Record *record : records.records())
            if (record->kind() == kind && untyped(*record) && !record->no_data())
                ++left;
    }
    QString summary = u"Определено типов: %1"_s.arg(m_counts.classified);
    if (m_counts.failed > 0)
        summary += u", ошибок %1"_s.arg(m_counts.failed);
    if (m_counts.empty > 0)
        summary += u", пропущено пустых %1"_s.arg(m_counts.empty);
    if (m_counts.unreadable > 0)
        summary += u", не удалось прочитать %1"_s.arg(m_counts.unreadable);
    summary += left > 0 ? u". Осталось неразобранных: %1"_s.arg(left) : u". Неразобранных не осталось"_s;
    log(summary, LogLevel::Ok);
    // The total is at least 1, so an empty list reports 0 of 1 rather than 0 of 0.
    if (m_hooks.progress)
        m_hooks.progress(std::max<int>(1, int(m_ids.size())), int(m_ids.size()), QString());
    if (m_hooks.contacts)
        m_hooks.contacts();
}

} // namespace

// Walks the records in title order. Untyped records of the kind go to `ids`, except those marked
// no_data, which are only counted.
Todo todo_of(const std::vector<account::Record *> &by_title, const QString &kind)
{
    Todo todo;
    for (const account::Record *record : by_title) {
        if (record->kind() != kind || !untyped(*record))
            continue;
        if (record->no_data())
            ++todo.nothing_to_read;
        else
            todo.ids << record->id();
    }
    return todo;
}

// Takes typed records of the kind whose `by` equals account::PERSON, in title order, and keeps the
// last EXAMPLES of them. With 12 matches and a limit of 8, mid(4) keeps the last 8; with fewer
// matches than the limit, max gives 0 and all are kept.
QList<Example> manual_examples(const std::vector<account::Record *> &by_title, const QString &kind)
{
    QList<Example> examples;
    for (const account::Record *record : by_title) {
        if (record->kind() == kind && !untyped(*record) && record->by() == account::PERSON)
            examples.append({record->title(), record->type()});
    }
    return examples.mid(std::max<qsizetype>(0, examples.size() - EXAMPLES));
}

QString all_done_text(int nothing_to_read)
{
    if (nothing_to_read == 0)
        return u"Здесь у всех уже проставлен тип."_s;
    return u"Осталось %1 чатов, где читать нечего — ни переписки, ни описания профиля. "
           u"Тип для них можно проставить руками."_s.arg(nothing_to_read);
}

// The cost is count × 0.0001 shown with two decimals, and the time is count / 90 minutes, at least
// 1. For 1500 chats that gives 0.15 $ and 16 minutes; for 60 chats, 1 minute.
QString confirmation_text(int count, const QString &model)
{
    return u"Разобрать %1 чатов?\n\n"
           u"Для каждого читаются последние сообщения и описание профиля, затем они уходят в модель %2.\n"
           u"Ориентировочно: %3 $ и около %4 мин.\n\n"
           u"Прервать можно кнопкой «Стоп», сделанное сохранится."_s.arg(
               QString::number(count), model, QString::number(count * 0.0001, 'f', 2),
               QString::number(std::max(1, count / 90)));
}

RunCounts classify_contacts(account::Client &client, account::Store &store, const QStringList &ids, const Ask &ask,
                           const RunSettings &settings, Sleeper &sleeper, const RunHooks &hooks)
{
    // The Run is a temporary, so nothing of it outlives the call.
    return Run(client, store, ids, ask, settings, sleeper, hooks).go();
}

} // namespace marlinde::classify
