#pragma once

#include "core/account/client.h"
#include "core/account/history.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace marlinde {
struct Paths;
class Clock;
} // namespace marlinde

// What was said in a dialog in the forms the rest of the program reads, the event talk
// cache, and the small rules that tie a stored dialog record to keys, names and links.
namespace marlinde::account {

class FloodGuard;
class Record;

inline constexpr qsizetype TRANSCRIPT_ROWS = 20;
inline constexpr qsizetype TRANSCRIPT_LINE = 300;   // code points of text after the prefix
inline constexpr qsizetype TRANSCRIPT_LENGTH = 2500; // code points of the whole transcript
inline constexpr qsizetype ABOUT_LENGTH = 400;
inline constexpr qsizetype EVENT_TALK_TEXT = 600;

// A chunk in square brackets, a chunk in parentheses, or everything from "|" or "/" on.
inline const QString TITLE_NOISE = QStringLiteral("\\[[^\\]]*\\]|\\([^)]*\\)|[|/].*$");
inline const QString CYRILLIC_NAME = QStringLiteral("^[А-ЯЁ][а-яё\\-]{1,19}\\z");

inline constexpr int HISTORY_ROWS = 50;
inline constexpr int EVENT_TALK_LIMIT = 300; // messages per searched word

// The last `limit` messages as rows, newest first, read through call_slowly with the guard
// (may be null); nothing when the read failed, which is not the same as an empty dialog.
std::optional<QList<HistoryRow>> history(Client &client, qint64 dialog_id,
                                         int limit = HISTORY_ROWS, FloodGuard *guard = nullptr);

// A person's profile text or a channel's or supergroup's description, cleaned; empty when
// there is none or it could not be read. A basic group costs no request.
QString about(Client &client, qint64 dialog_id, const QString &kind, FloodGuard *guard);

// Lines "я: ..." and "он: ..." of the 20 newest rows with text, oldest first, joined by line
// feeds and cut at the front to 2500 code points. Rows come newest first.
QString as_transcript(const QList<HistoryRow> &rows);

// A profile text: white space collapsed to single blanks, trimmed, 400 code points.
QString clean_about(const QString &text);

// What senders wrote about the event: sender id to texts, both in the order found.
class EventTalk final
{
public:
    // Cuts the text to 600 code points; an empty text or one the sender already has is left out.
    void add(const QString &sender, const QString &text);

    const QStringList &senders() const { return m_senders; }
    QStringList texts(const QString &sender) const { return m_texts.value(sender); }
    bool isEmpty() const { return m_senders.isEmpty(); }

    bool operator==(const EventTalk &other) const = default;

private:
    QStringList m_senders;
    QHash<QString, QStringList> m_texts;
};

// The cached talk; empty when the file is missing, unreadable, half-written or of another form.
EventTalk load_event_talk(const Paths &paths);
// Whole days since the talk was gathered, at least 0; nothing when it never was or the file
// cannot be read. `now` is local time.
std::optional<qint64> event_talk_age(const Paths &paths, const QDateTime &now);
// Replaces the file, stamped with the clock's local time. Throws files::FileError.
void save_event_talk(const Paths &paths, const Clock &clock, const EventTalk &talk);

// What other people wrote about the event: a global search per word (in the order given),
// owner's messages and texts without a sender left out; a failed word adds nothing.
EventTalk search_event_talk(Client &client, const QStringList &words, FloodGuard *guard,
                            int limit = EVENT_TALK_LIMIT);

// The record's key in the exclusion list: the username trimmed and lower-cased, else "id"
// followed by the id.
QString item_key(const Record &record);
QString item_key(const QString &username, const QString &id);
// The name for the greeting, from the record's name or else its title; empty when none.
QString greeting_name(const Record &record);
// The same from a stored name and title.
QString greeting_name(const QString &stored_name, const QString &stored_title);
// A tg:// deep link to the chat, or empty.
QString tg_link(const Record &record);
// The same for a chat known by its peer and username (may be empty).
QString chat_link(const QString &username, const Peer &peer);

} // namespace marlinde::account
