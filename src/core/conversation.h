#pragma once

#include "core/history.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace marlinde {
struct Paths;
class Clock;
namespace store {
class Record;
}
} // namespace marlinde

// What was said in a dialog in the forms the rest of the program reads, the event talk
// cache, and the small rules that tie a stored dialog record to keys, names and links.
namespace marlinde::conversation {

inline constexpr qsizetype TRANSCRIPT_ROWS = 20;
inline constexpr qsizetype TRANSCRIPT_LINE = 300;   // code points of text after the prefix
inline constexpr qsizetype TRANSCRIPT_LENGTH = 2500; // code points of the whole transcript
inline constexpr qsizetype ABOUT_LENGTH = 400;
inline constexpr qsizetype EVENT_TALK_TEXT = 600;

// A chunk in square brackets, a chunk in parentheses, or everything from "|" or "/" on.
inline const QString TITLE_NOISE = QStringLiteral("\\[[^\\]]*\\]|\\([^)]*\\)|[|/].*$");
inline const QString CYRILLIC_NAME = QStringLiteral("^[А-ЯЁ][а-яё\\-]{1,19}$");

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

// The record's key in the exclusion list: the username trimmed and lower-cased, else "id"
// followed by the id.
QString item_key(const store::Record &record);
// The name for the greeting, from the record's name or else its title; empty when none.
QString greeting_name(const store::Record &record);
// A tg:// deep link to the chat, or empty.
QString tg_link(const store::Record &record);

} // namespace marlinde::conversation
