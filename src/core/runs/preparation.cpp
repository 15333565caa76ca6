/*
 * Implements the weekly search for event talk and the two per-recipient hooks of a run. A Preparer
 * is built once per run from the invitation keys, the saved event talk and a username index.
 * should_skip and prepare each find the recipient's record under the store's lock and read the
 * dialog through history_of, which caches it by id. prepare then hands transcript, talk and
 * recalled topic to compose::build. recall_of asks the model only when needed and writes the topic
 * into the record.
 */
#include "core/runs/preparation.h"

#include "core/account/flood_guard.h"
#include "core/classify/recall.h"
#include "core/classify/segments.h"
#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/compose/reactions.h"

#include <exception>
#include <thread>

using namespace Qt::StringLiterals;

namespace marlinde::runs {

HistoryUnreadable::HistoryUnreadable()
    : Error(u"переписка не прочиталась"_s)
{
}

QStringList event_search_words(const QString &reference_text)
{
    // A key is added only if it is at least SEARCH_WORD_LEAST long, is not "name" and is not
    // already listed. A five-letter key is added; a four-letter code is not.
    QStringList words = compose::reactions::EVENT_WORDS;
    for (const QString &key : classify::invite_keys(reference_text))
        if (key.size() >= SEARCH_WORD_LEAST && key != u"name" && !words.contains(key))
            words << key;
    words.sort();
    return words;
}

void refresh_event_talk(const QString &reference_text, const SearchContext &context)
{
    const std::optional<qint64> age = account::event_talk_age(context.paths, context.clock.now());
    // A missing age (no search yet) or one of seven days or more starts a new search.
    if (age && *age < EVENT_TALK_DAYS)
        return;
    context.log(u"Смотрю, кто что писал про конференцию..."_s, LogLevel::Muted);
    if (!context.client) {
        context.log(u"  не вышло (нет входа в Telegram) — пишу без этой памяти"_s, LogLevel::Warn);
        return;
    }
    account::FloodGuard guard(context.sleeper, [&](int seconds) {
        context.log(u"Telegram просит подождать %1 с — жду."_s.arg(seconds), LogLevel::Warn);
    });
    const account::EventTalk found =
        account::search_event_talk(*context.client, event_search_words(reference_text), &guard);
    if (!guard.stopped().isEmpty()) {
        // Cut short by Telegram: a partial result would hide the rest for a week.
        context.log(u"  не вышло (Telegram просит ждать слишком долго) — пишу без этой памяти"_s, LogLevel::Warn);
        return;
    }
    // Only senders the store knows as people keep their texts. The lock is held just for this loop
    // and is released before the file is written.
    account::EventTalk people;
    {
        const account::Store::Access records = context.store.access();
        for (const QString &sender : found.senders()) {
            const account::Record *record = records.find(sender);
            if (record && record->kind() == account::PERSON)
                for (const QString &text : found.texts(sender))
                    people.add(sender, text);
        }
    }
    try {
        account::save_event_talk(context.paths, context.clock, people);
    } catch (const files::FileError &failure) {
        context.log(u"  не вышло (%1) — пишу без этой памяти"_s.arg(failure.message()), LogLevel::Warn);
        return;
    }
    context.log(u"  нашёл высказавшихся: %1"_s.arg(people.senders().size()), LogLevel::Muted);
}

QString invited_lately(const QList<account::HistoryRow> &rows, const QStringList &keys, int window_days,
                       const QDateTime &now)
{
    // Without invitation keys nothing can mark an invitation, so no reason is given.
    if (keys.isEmpty())
        return {};
    // Rows come newest first, so the first own message mentioning a key decides and older ones are
    // never looked at.
    for (const account::HistoryRow &row : rows) {
        if (!row.outgoing || !classify::mentions_invite(row.text, keys))
            continue;
        // An invitation without a valid time counts as recent, with no day count.
        if (!row.time || !row.time->isValid())
            return u"уже звали на это мероприятие"_s;
        // Whole days, floored and never below zero, so a future time gives 0. With a 180-day
        // window, 200 days returns empty and 30 days returns the reason with "30 дн. назад".
        const qint64 days = std::max<qint64>(0, row.time->secsTo(now) / 86400);
        if (days > window_days)
            return {};
        return u"уже звали на это мероприятие, %1 дн. назад"_s.arg(days);
    }
    return {};
}

bool wants_recall(const compose::OpeningInput &input)
{
    if (!classify::WORK_SEGMENTS.contains(input.kind) || !compose::had_real_talk(input.transcript))
        return false;
    const std::optional<int> months = compose::silent_months(input.last_seen, input.today);
    if (!months)
        return false;
    const bool formal = compose::register_of(input.address, input.kind) == compose::FORMAL_REGISTER;
    // A silence of SILENT_MONTHS is enough only in the formal register; LONG_SILENCE_MONTHS is
    // enough in any register.
    return *months >= compose::LONG_SILENCE_MONTHS || (formal && *months >= compose::SILENT_MONTHS);
}

QString without_greeting_of(const QString &text, const QString &display_name)
{
    const QString name = display_name.trimmed();
    // The first occurrence of the trimmed display name must start within the first GREETING_REACH
    // characters.
    const qsizetype at = name.isEmpty() ? -1 : text.indexOf(name);
    if (at < 0 || at > GREETING_REACH)
        return text;
    // The greeting pattern knows one name word: a stand-in tells whether the name sits there.
    static const QString stand_in = u"Имя"_s;
    // "Привет, Ангелина Галкина | дизайнер! ..." becomes "Привет, Имя! ...", a single name word
    // the pattern can strip.
    const QString candidate = text.left(at) + stand_in + text.mid(at + name.size());
    const QString stripped = classify::strip_greeting(candidate);
    return candidate.size() - stripped.size() >= at + stand_in.size() ? stripped : text;
}

Preparer::Preparer(const QString &reference_text, PreparerContext context)
    : m_context(std::move(context))
    , m_keys(classify::invite_keys(reference_text))
    , m_talk(account::load_event_talk(m_context.paths))
{
    // The index is built once here and is not rebuilt during the run.
    const account::Store::Access records = m_context.store->access();
    m_usernames = account::UsernameIndex::of(records);
}

Preparer::Known Preparer::find(const sources::Contact &contact, const QString &base_text,
                               compose::OpeningInput *input)
{
    // The lock covers only the read. Known copies id, recall and about, so no record pointer is
    // kept past it.
    const account::Store::Access records = m_context.store->access();
    const account::Record *record = runs::find(contact, m_usernames, records);
    if (input)
        *input = opening_input(record, contact, base_text, m_context.sender, m_context.clock.now().date());
    if (!record)
        return {};
    return Known{record->id(), record->recall(), record->about()};
}

std::optional<QList<account::HistoryRow>> Preparer::history_of(const QString &id)
{
    // A recipient the store does not know has no dialog: an empty history, so prepare still builds
    // an opening and should_skip finds no reason.
    if (id.isEmpty())
        return QList<account::HistoryRow>();
    if (const auto cached = m_histories.constFind(id); cached != m_histories.constEnd())
        return *cached;
    bool number = false;
    const qint64 dialog = id.toLongLong(&number);
    // No client or a non-numeric id means the dialog cannot be read. should_skip then gives no
    // reason, and prepare throws.
    if (!m_context.client || !number)
        return std::nullopt;
    std::optional<QList<account::HistoryRow>> rows = account::history(*m_context.client, dialog, PREPARE_HISTORY_ROWS);
    // Only readable histories are cached, so a failed read is tried again on the next call.
    if (rows)
        m_histories.insert(id, *rows);
    return rows;
}

QString Preparer::stored_edit(const sources::Contact &contact)
{
    const account::Store::Access records = m_context.store->access();
    const account::Record *record = runs::find(contact, m_usernames, records);
    return record ? record->draft() : QString();
}

QString Preparer::should_skip(const sources::Contact &contact)
{
    if (m_keys.isEmpty())
        return {};
    const Known known = find(contact, {}, nullptr);
    const std::optional<QList<account::HistoryRow>> rows = history_of(known.id);
    if (!rows)
        return {};
    return invited_lately(*rows, m_keys, m_context.invite_window_days, m_context.clock.now());
}

Prepared Preparer::prepare(const sources::Contact &contact, const QString &base_text)
{
    compose::OpeningInput input;
    const Known known = find(contact, base_text, &input);
    const std::optional<QList<account::HistoryRow>> rows = history_of(known.id);
    if (!rows)
        throw HistoryUnreadable();
    // The greeting rendered with the full display name is cut before the builder gets the text.
    input.base_text = without_greeting_of(base_text, contact.name);
    input.transcript = account::as_transcript(*rows);
    input.talk = m_talk.texts(known.id);
    input.recall = recall_of(known, input);
    const compose::Opening opening = compose::build(input);
    return Prepared{opening.text, opening.note};
}

QString Preparer::recall_of(const Known &known, const compose::OpeningInput &input)
{
    // A topic already stored for the person is used as it is, without asking the model.
    if (known.recall)
        return *known.recall;
    if (!wants_recall(input) || m_context.api_key.isEmpty())
        return {};
    // The question blocks for up to a minute on its own thread; the worker waits for it.
    QString topic;
    std::exception_ptr failure;
    // The thread is joined at once, so the captured references stay valid. Any exception is
    // carried back and rethrown on the calling thread.
    std::jthread([&] {
        try {
            topic = classify::recall_topic(m_context.ask, m_context.api_key, m_context.model, input.transcript,
                                           known.about);
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    // The lock is taken only after the answer, so it is not held during the wait. If the record is
    // gone by then, the topic is returned but not stored.
    const account::Store::Access records = m_context.store->access();
    if (account::Record *record = records.find(known.id)) {
        record->set_recall(topic);
        m_store_changed = true;
    }
    return topic;
}

} // namespace marlinde::runs
