#pragma once

#include "core/account/conversation.h"
#include "core/account/username_index.h"
#include "core/classify/model_answer.h"
#include "core/common/errors.h"
#include "core/common/log.h"
#include "core/runs/drafts.h"
#include "core/runs/letter_input.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace marlinde {
struct Paths;
class Clock;
class Sleeper;
} // namespace marlinde

// The two hooks a run gives the draft engine for each recipient: skip those already invited to
// this event lately, and write the personal opening from the conversation. Both read a dialog
// at most once per run; the topic of a long-past talk is asked of the model once per person and
// kept in the dialog store.
namespace marlinde::runs {

using Log = std::function<void(const QString &text, LogLevel level)>;

// The recipient's dialog could not be read: the engine lays the rendered text instead.
class HistoryUnreadable final : public Error
{
public:
    HistoryUnreadable();
};

// The talk about the event is searched for again after this many days.
inline constexpr qint64 EVENT_TALK_DAYS = 7;
// Shorter invitation keys (codes) still mark an invitation but are no search words.
inline constexpr qsizetype SEARCH_WORD_LEAST = 5;
// Messages of a dialog the hooks read.
inline constexpr int PREPARE_HISTORY_ROWS = 50;

// The event words and the reference text's invitation keys of at least five characters (never
// "name"), sorted.
QStringList event_search_words(const QString &reference_text);

// What the weekly search needs; `client` may be null (a dry run without a login).
struct SearchContext
{
    account::Client *client = nullptr;
    account::Store &store;
    const Paths &paths;
    const Clock &clock;
    Sleeper &sleeper;
    Log log;
};

// Searches all chats for talk about the event unless it was done within the last seven days,
// keeps the senders the store knows as people and saves it. A failure is logged and the talk
// from before stays in use.
void refresh_event_talk(const QString &reference_text, const SearchContext &context);

// The reason "уже звали на это мероприятие, N дн. назад" when an own message of the history
// (newest first) mentioned one of the keys within the window; empty otherwise. Only the newest
// such message counts.
QString invited_lately(const QList<account::HistoryRow> &rows, const QStringList &keys, int window_days,
                       const QDateTime &now);

// Where the greeting name of a text may stand at the most.
inline constexpr qsizetype GREETING_REACH = 40;

// The text without its greeting when the greeting names the recipient by the whole display name
// the text was rendered with ("Привет, Ангелина Галкина | дизайнер! ..."), which the greeting
// pattern alone would cut in the middle; otherwise the text unchanged.
QString without_greeting_of(const QString &text, const QString &display_name);

// Whether the builder may use a recalled topic for this register, type, talk and silence, so the
// model is asked only then.
bool wants_recall(const compose::OpeningInput &input);

struct PreparerContext
{
    account::Client *client = nullptr; // null: no history can be read
    std::shared_ptr<account::Store> store;
    const Paths &paths;
    const Clock &clock;
    Sender sender;
    int invite_window_days = 180;
    QString api_key; // empty: no topic is asked, nothing stored
    QString model;
    classify::Ask ask;
};

// The hooks of one run (make_preparer): the reference text is the first variant as written, or
// empty in column mode. Lives on the worker for one run.
class Preparer final
{
public:
    // Loads the event talk and indexes the store's usernames.
    Preparer(const QString &reference_text, PreparerContext context);

    // The hand-edited letter stored with the recipient's record, or an empty text.
    QString stored_edit(const sources::Contact &contact);
    // A non-empty reason leaves the recipient out of the run.
    QString should_skip(const sources::Contact &contact);
    // The letter with its personal opening; throws HistoryUnreadable.
    Prepared prepare(const sources::Contact &contact, const QString &base_text);
    // A recalled topic was written into the store since the hooks were made.
    bool store_changed() const { return m_store_changed; }

private:
    struct Known
    {
        QString id; // empty: the store does not know the recipient
        std::optional<QString> recall;
        QString about;
    };

    Known find(const sources::Contact &contact, const QString &base_text, compose::OpeningInput *input);
    // Nothing when the dialog could not be read; an empty list without a dialog.
    std::optional<QList<account::HistoryRow>> history_of(const QString &id);
    QString recall_of(const Known &known, const compose::OpeningInput &input);

    PreparerContext m_context;
    QStringList m_keys;
    account::EventTalk m_talk;
    account::UsernameIndex m_usernames;
    QHash<QString, QList<account::HistoryRow>> m_histories;
    bool m_store_changed = false;
};

} // namespace marlinde::runs
