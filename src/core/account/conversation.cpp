#include "core/account/conversation.h"

#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/paths.h"
#include "core/common/text.h"
#include "core/compose/names.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::account {

namespace {

// event_talk_age divides by this and the result truncates toward zero: 36 hours is 1 day, 47 hours
// is still 1 day.
constexpr qint64 MS_PER_DAY = 24 * 60 * 60 * 1000;
// A channel's or supergroup's marked id is -(CHANNEL_SHIFT + channel id).
constexpr qint64 CHANNEL_SHIFT = 1'000'000'000'000;

// The stored `id`, else the store's key.
QString record_id(const Record &record)
{
    // A stored id made only of blanks counts as missing.
    const QString stored = record.text("id").trimmed();
    return stored.isEmpty() ? record.id() : stored;
}

// Local time as Python's datetime.isoformat() writes it: microseconds only when not zero.
QString iso_local(const QDateTime &when)
{
    QString out = when.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    // Example: 12:30:05.250 gives "12:30:05.250000" (250 × 1000, padded to six digits);
    // 12:30:05.000 gives just "12:30:05".
    if (const int ms = when.time().msec(); ms != 0)
        out += u".%1"_s.arg(ms * 1000, 6, 10, QChar(u'0'));
    return out;
}

std::optional<QDateTime> parse_iso_local(const QString &text)
{
    // Takes the form iso_local writes and also three-digit fractions; an offset, a trailing
    // newline or any other trailing text fails, because \z anchors at the very end.
    static const QRegularExpression form(
        u"^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}|\\d{6}))?\\z"_s);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // Only milliseconds are kept: "123456" gives 123, and the last three digits are dropped.
    const int ms = fraction.isEmpty() ? 0 : fraction.left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // Out-of-range fields such as month 13 or hour 25 match the pattern but make an invalid date
    // or time, so the stamp is refused.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

// Wall-clock fields without a zone, so the difference of two local times ignores daylight
// saving changes the way naive date-times do.
QDateTime naive(const QDateTime &local)
{
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

// The parsed cache file: its stamp and the talk it holds.
struct TalkFile
{
    QDateTime when;
    EventTalk talk;
};

// Any departure from the form discards the whole file rather than keeping part: no file, bad JSON,
// a non-text stamp, or a sender whose value is not an array of strings.
std::optional<TalkFile> read_talk_file(const Paths &paths)
{
    const std::optional<QByteArray> content = files::read_all(paths.event_talk_path());
    if (!content)
        return std::nullopt;
    json::Document document;
    if (!json::parse(*content, document, nullptr) || !document.IsObject())
        return std::nullopt;
    const json::Value *when = json::member(document, "when");
    const json::Value *talk = json::member(document, "talk");
    if (!when || !json::is_text(*when) || !talk || !talk->IsObject())
        return std::nullopt;
    TalkFile out;
    const std::optional<QDateTime> parsed = parse_iso_local(json::to_string(*when));
    if (!parsed)
        return std::nullopt;
    out.when = *parsed;
    // Senders are added in the object's member order, which rapidjson keeps from the text, so a
    // save followed by a load keeps the sender order.
    for (auto it = talk->MemberBegin(); it != talk->MemberEnd(); ++it) {
        if (!it->value.IsArray())
            return std::nullopt;
        const QString sender = json::to_string(it->name);
        for (const json::Value &item : it->value.GetArray()) {
            if (!json::is_text(item))
                return std::nullopt;
            // Goes through add, so each text is cut again to 600 code points, and empty or
            // repeated texts in the file are dropped.
            out.talk.add(sender, json::to_string(item));
        }
    }
    return out;
}

} // namespace

// Rows keep the client's order. Times become UTC, and a message without a valid time gets no time
// rather than an invalid one.
std::optional<QList<HistoryRow>> history(Client &client, qint64 dialog_id, int limit, FloodGuard *guard)
{
    const auto messages = call_slowly([&] { return client.history(dialog_id, limit); }, guard);
    if (!messages)
        return std::nullopt;
    QList<HistoryRow> rows;
    rows.reserve(messages->size());
    for (const Message &message : *messages) {
        // A row whose text trims to nothing is still kept here; as_transcript passes over it.
        HistoryRow row{message.outgoing, std::nullopt, message.text.trimmed()};
        if (message.time.isValid())
            row.time = message.time.toUTC();
        rows << row;
    }
    return rows;
}

// For PERSON the entity must also be a user. Any other kind reads a description only from a
// channel or supergroup, so a basic group costs the entity read and no second request. A failure
// at either step gives an empty string.
QString about(Client &client, qint64 dialog_id, const QString &kind, FloodGuard *guard)
{
    using Kind = Entity::Kind;
    const auto entity = call_slowly([&] { return client.entity(dialog_id); }, guard);
    if (!entity)
        return {};
    std::optional<QString> text;
    if (kind == PERSON) {
        if (entity->kind == Kind::User)
            text = call_slowly([&] { return client.user_about(dialog_id); }, guard);
    } else if (entity->kind == Kind::Channel || entity->kind == Kind::Supergroup) {
        text = call_slowly([&] { return client.channel_about(dialog_id); }, guard);
    }
    return text ? clean_about(*text) : QString();
}

EventTalk search_event_talk(Client &client, const QStringList &words, FloodGuard *guard, int limit)
{
    EventTalk talk;
    for (const QString &word : words) {
        // A word whose search fails is skipped and the later words are still searched.
        const auto found = call_slowly([&] { return client.search_global(word, limit); }, guard);
        if (!found)
            continue;
        for (const Message &message : *found) {
            const QString text = message.text.trimmed();
            if (text.isEmpty() || message.sender_id == 0 || message.outgoing)
                continue;
            // Sender ids become decimal strings so they can be the cache's JSON object keys; a
            // sender_id of 0 was already treated as no sender.
            talk.add(QString::number(message.sender_id), text);
        }
    }
    return talk;
}

QString as_transcript(const QList<HistoryRow> &rows)
{
    QStringList lines;
    // Rows come newest first, so the first `count` rows are the newest, and walking from count−1
    // down to 0 writes them oldest first. An empty row among them still uses one of the 20 places.
    const qsizetype count = std::min(rows.size(), TRANSCRIPT_ROWS);
    for (qsizetype i = count - 1; i >= 0; --i) {
        const HistoryRow &row = rows[i];
        if (row.text.isEmpty())
            continue;
        QString body = row.text;
        // Line feeds become blanks so each row stays one transcript line.
        body.replace(u'\n', u' ');
        lines << (row.outgoing ? u"я"_s : u"он"_s) + u": "_s + text::first_code_points(body, TRANSCRIPT_LINE);
    }
    // Cutting from the front keeps the newest lines, and the first kept line may start in the
    // middle of its text.
    return text::last_code_points(lines.join(u'\n'), TRANSCRIPT_LENGTH);
}

QString clean_about(const QString &text)
{
    // simplified() also turns line feeds and tabs into single blanks before the cut.
    return text::first_code_points(text.simplified(), ABOUT_LENGTH);
}

void EventTalk::add(const QString &sender, const QString &text)
{
    // The cut comes before the repeat check, so two texts that share their first 600 code points
    // count as one.
    const QString cut = text::first_code_points(text, EVENT_TALK_TEXT);
    if (cut.isEmpty())
        return;
    QStringList &texts = m_texts[sender];
    if (texts.contains(cut))
        return;
    // A sender is listed only when its first text is taken, so senders() never lists a sender with
    // no texts.
    if (texts.isEmpty())
        m_senders << sender;
    texts << cut;
}

EventTalk load_event_talk(const Paths &paths)
{
    std::optional<TalkFile> file = read_talk_file(paths);
    return file ? std::move(file->talk) : EventTalk();
}

std::optional<qint64> event_talk_age(const Paths &paths, const QDateTime &now)
{
    const std::optional<TalkFile> file = read_talk_file(paths);
    if (!file)
        return std::nullopt;
    // Both sides are read as wall-clock fields, so a daylight saving shift changes nothing.
    // Stamped 10:00 on the 1st with now at 09:00 on the 3rd gives 47 hours, so 1 day; a stamp in
    // the future gives a negative span, held at 0.
    const qint64 ms = naive(file->when).msecsTo(naive(now.toLocalTime()));
    return std::max<qint64>(0, ms / MS_PER_DAY);
}

void save_event_talk(const Paths &paths, const Clock &clock, const EventTalk &talk)
{
    json::Document document(rapidjson::kObjectType);
    json::Allocator &allocator = document.GetAllocator();
    json::Value senders(rapidjson::kObjectType);
    for (const QString &sender : talk.senders())
        senders.AddMember(json::string_value(sender, allocator),
                          json::string_list(talk.texts(sender), allocator), allocator);
    document.AddMember("when", json::string_value(iso_local(clock.now().toLocalTime()), allocator),
                       allocator);
    document.AddMember("talk", senders, allocator);
    // The file is written in one call, after the whole document has been built.
    files::write_atomically(paths.event_talk_path(), json::dump(document, 1));
}

QString item_key(const Record &record)
{
    return item_key(record.username(), record_id(record));
}

// A username wins over the id, and lower-casing makes "Bob" and "bob" one key. Example: " Bob "
// gives "bob"; no username and id 123 give "id123".
QString item_key(const QString &username, const QString &id)
{
    const QString trimmed = username.trimmed();
    if (!trimmed.isEmpty())
        return trimmed.toLower();
    return u"id"_s + id;
}

QString greeting_name(const Record &record)
{
    return greeting_name(record.name(), record.title());
}

QString greeting_name(const QString &stored_name, const QString &stored_title)
{
    // A stored name is returned as it is, only trimmed; the title rules below apply only without
    // one.
    const QString name = stored_name.trimmed();
    if (!name.isEmpty())
        return name;

    static const QRegularExpression noise(TITLE_NOISE);
    static const QRegularExpression cyrillic_name(CYRILLIC_NAME);
    QString title = stored_title;
    // Bracketed and parenthesised chunks, and everything from the first | or / on, become blanks:
    // "Anna [SMM] | agency" leaves "Anna".
    title.replace(noise, u" "_s);
    title.replace(u',', u' ');
    QStringList words;
    for (const QString &word : title.simplified().split(u' ', Qt::SkipEmptyParts)) {
        const QString trimmed = compose::strip_trim(word);
        if (!trimmed.isEmpty())
            words << trimmed;
    }

    // When any of the first four words is in NOT_PEOPLE, the title is not taken for a person and
    // no name is given; this check runs before honorifics are removed, so they count among the
    // four.
    for (const QString &word : words.first(std::min<qsizetype>(words.size(), 4)))
        if (compose::NOT_PEOPLE.contains(word.toLower()))
            return {};
    words.removeIf([](const QString &word) { return compose::HONORIFICS.contains(word.toLower()); });
    if (words.isEmpty())
        return {};

    // Only the first three remaining words are tried. First choice is a Cyrillic-looking word that
    // is_first_name accepts, capitalised. Next is a word whose to_cyrillic form is a first name.
    // Then comes the first word if it is itself Cyrillic-looking. Last is to_cyrillic of the first
    // word, which may be empty.
    const QStringList first = words.first(std::min<qsizetype>(words.size(), 3));
    QStringList cyrillic;
    for (const QString &word : first)
        if (cyrillic_name.match(word).hasMatch())
            cyrillic << word;
    for (const QString &word : cyrillic)
        if (compose::is_first_name(word))
            return text::capitalised(word);
    for (const QString &word : first) {
        const QString converted = compose::to_cyrillic(word);
        if (!converted.isEmpty() && compose::is_first_name(converted))
            return converted;
    }
    if (!cyrillic.isEmpty() && cyrillic.first() == words.first())
        return words.first();
    return compose::to_cyrillic(words.first());
}

QString tg_link(const Record &record)
{
    const QString username = record.username().trimmed();
    // A username link wins even when an id is stored.
    if (!username.isEmpty())
        return chat_link(username, {});
    const QString id = record_id(record);
    if (id.isEmpty())
        return {};
    const QString kind = record.kind();
    // A record with no kind is taken for a person.
    if (kind.isEmpty() || kind == PERSON)
        return u"tg://openmessage?user_id=%1"_s.arg(id);
    bool number = false;
    // A negative numeric id is a marked chat id and goes to chat_link, which removes the channel
    // shift only when it is there.
    const qint64 marked = id.toLongLong(&number);
    if (number && marked < 0)
        return chat_link({}, Peer{marked, PeerKind::Group});
    // Otherwise a leading minus and then a leading "100" are cut: "1001234" gives chat_id=1234.
    QString chat = id.startsWith(u'-') ? id.mid(1) : id;
    if (chat.startsWith(u"100"_s))
        chat = chat.mid(3);
    return u"tg://openmessage?chat_id=%1"_s.arg(chat);
}

QString chat_link(const QString &username, const Peer &peer)
{
    if (!username.trimmed().isEmpty())
        return u"tg://resolve?domain=%1"_s.arg(username.trimmed());
    // Only users have positive peer ids.
    if (peer.id > 0)
        return u"tg://openmessage?user_id=%1"_s.arg(peer.id);
    // Only a channel's marked id carries the shift; a basic group's chat id may itself begin
    // with the digits 100.
    const qint64 chat = peer.id <= -CHANNEL_SHIFT ? -peer.id - CHANNEL_SHIFT : -peer.id;
    return u"tg://openmessage?chat_id=%1"_s.arg(chat);
}

} // namespace marlinde::account
