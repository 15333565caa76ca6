/*
 * Tests the helpers that turn stored data into text for a conversation: the transcript built from
 * history rows, the cleaned profile text, the key, link and greeting name read from a store
 * record, and the event talk list with its file. Each transcript and cut test pins a limit in code
 * points, so emoji count as one character and are never split. The record tests build records
 * through one fixture store. The file tests write into a temporary directory and use a fixed
 * clock, so the saved bytes and the ages in days can be compared exactly.
 */
#include "core/account/conversation.h"

#include "core/account/store.h"
#include "core/common/paths.h"
#include "core/common/text.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"


#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::account;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClock;
using marlinde::testing::TempPaths;

namespace {

// Builds a history row with no time. Rows are incoming unless the flag says otherwise, so the
// cases only mark the outgoing ones.
account::HistoryRow row(const QString &text, bool outgoing = false)
{
    return account::HistoryRow{outgoing, std::nullopt, text};
}

QString times(const QString &piece, int count)
{
    return piece.repeated(count);
}

// A single code point outside the basic plane, stored as two UTF-16 units, so any cut that counted
// units instead of code points would give a different length or split a pair.
const QString EMOJI = u"🎉"_s;

} // namespace

// The cases pin the transcript rules: outgoing rows get the "я: " prefix and incoming ones "он: ",
// the newest-first input is printed oldest first, a line break inside a text turns into one space,
// and rows with empty text leave no line at all.
TEST(Transcript, BuildsPrefixedLinesOldestFirst)
{
    struct Case
    {
        const char *what;
        QList<account::HistoryRow> rows; // newest first
        QString expected;
    };
    const Case cases[] = {
        { "no rows", {}, u""_s },
        { "newest first becomes oldest first",
          { row(u"до встречи"_s, true), row(u"привет 👋"_s), row(u"здравствуйте"_s, true) },
          u"я: здравствуйте\nон: привет 👋\nя: до встречи"_s },
        { "a line break inside a message becomes a blank",
          { row(u"первая строка\nвторая строка"_s) }, u"он: первая строка вторая строка"_s },
        { "rows without text are skipped",
          { row(u""_s), row(u"текст"_s, true), row(u""_s, true) }, u"я: текст"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(as_transcript(c.rows), c.expected) << c.what;
}

TEST(Transcript, ReadsOnlyTheTwentyNewestRows)
{
    // Twenty photos without caption hide every older message with text.
    QList<account::HistoryRow> rows(20, row(u""_s));
    rows << row(u"старое сообщение"_s) << row(u"ещё старее"_s, true);
    EXPECT_EQ(as_transcript(rows), u""_s);

    // Row i is outgoing when i is even. Row 20 is the oldest and falls outside the twenty read, so
    // the first line is row 19, which is odd and incoming ("он: 19"), and the last is row 0, which
    // is outgoing ("я: 0").
    QList<account::HistoryRow> numbered;
    for (int i = 0; i < 21; ++i)
        numbered << row(QString::number(i), i % 2 == 0);
    const QString transcript = as_transcript(numbered);
    const QStringList lines = transcript.split(u'\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), u"он: 19"_s);
    EXPECT_EQ(lines.last(), u"я: 0"_s);
}

// The 300 limit applies to each message text before the prefix is added, so every expected line is
// the prefix plus at most 300 code points.
TEST(Transcript, CutsEachTextToThreeHundredCodePoints)
{
    struct Case
    {
        const char *what;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        { "Cyrillic", times(u"ж"_s, 500), u"он: "_s + times(u"ж"_s, 300) },
        { "emoji are one character each", times(EMOJI, 500), u"он: "_s + times(EMOJI, 300) },
        { "a pair is never split at the edge", u"ж"_s + times(EMOJI, 400), u"он: ж"_s + times(EMOJI, 299) },
        { "exactly 300 stays whole", times(u"я"_s, 300), u"он: "_s + times(u"я"_s, 300) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(as_transcript({ row(c.text) }), c.expected) << c.what;
}

TEST(Transcript, KeepsTheLastTwentyFiveHundredCodePoints)
{
    // Twenty lines of 303 and 304 code points: 6089 in all, so the front is cut inside the ninth
    // line from the end, prefix included.
    QList<account::HistoryRow> rows;
    for (int i = 0; i < 20; ++i)
        rows << row(times(EMOJI, 300), i % 2 == 0);
    const QString transcript = as_transcript(rows);
    EXPECT_EQ(text::code_points(transcript), 2500);
    EXPECT_TRUE(transcript.front().isHighSurrogate());

    // Even rows are outgoing, with a 3-point prefix, and odd rows incoming, with 4. The eight
    // newest lines, rows 7 down to 0, make 4*304 + 4*303 = 2428. With 7 newlines between them and
    // 1 before them that is 2436, which leaves 64 code points: the last 64 emoji of row 8.
    QStringList newest;
    for (int i = 7; i >= 0; --i)
        newest << (i % 2 == 0 ? u"я: "_s : u"он: "_s) + times(EMOJI, 300);
    EXPECT_EQ(transcript, QString(times(EMOJI, 64) + u"\n"_s + newest.join(u'\n')));

    // Eight lines of 304 and an oldest one of 60 make 2500 exactly, which is not cut; one more
    // character takes the first letter of the prefix.
    const QString whole = times(u"ы"_s, 300);
    // Eight lines of "он: " plus 300 letters make 8*304 = 2432. Eight newlines bring it to 2440,
    // and the oldest row, appended last, adds 4 + 56 = 60, giving exactly 2500. With 57 letters
    // the total is 2501, so the single code point "о" is cut.
    QList<account::HistoryRow> fitting(8, row(whole));
    fitting << row(times(u"ы"_s, 56));
    EXPECT_EQ(text::code_points(as_transcript(fitting)), 2500);
    EXPECT_TRUE(as_transcript(fitting).startsWith(u"он: ыы"_s));
    fitting.last() = row(times(u"ы"_s, 57));
    EXPECT_EQ(text::code_points(as_transcript(fitting)), 2500);
    EXPECT_TRUE(as_transcript(fitting).startsWith(u"н: ыы"_s));
}

// The cases show that any run of white space becomes one space, both ends are trimmed, and the
// result is then cut to 400 code points, counting an emoji as one.
TEST(CleanAbout, CollapsesWhiteSpaceAndCutsToFourHundred)
{
    struct Case
    {
        const char *what;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        { "empty", u""_s, u""_s },
        { "only white space", u" \n\t "_s, u""_s },
        { "runs of white space", u"  Организатор\n\n\tконференций  🎤 "_s, u"Организатор конференций 🎤"_s },
        { "Cyrillic cut", times(u"ё"_s, 450), times(u"ё"_s, 400) },
        { "emoji cut", times(EMOJI, 450), times(EMOJI, 400) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(clean_about(c.text), c.expected) << c.what;
}

namespace {

// Only the id is positional in every case. An empty field means the record never gets that value.
struct RecordFields
{
    QString id;
    QString username {};
    QString kind {};
    QString name {};
    QString title {};
};

class RecordTest : public ::testing::Test
{
protected:
    // Adds a record with the given id to the fixture store and sets only the non-empty fields, so
    // the functions under test see genuinely unset fields rather than empty strings.
    account::Record &make(const RecordFields &fields)
    {
        account::Store::Access access = store.access();
        account::Record &record = access.add(fields.id);
        if (!fields.username.isEmpty())
            record.set_username(fields.username);
        if (!fields.kind.isEmpty())
            record.set_kind(fields.kind);
        if (!fields.name.isEmpty())
            record.set_name(fields.name);
        if (!fields.title.isEmpty())
            record.set_title(fields.title);
        return record;
    }

    account::Store store;
};

} // namespace

// The cases show that the key is the trimmed, lower-cased username. A username that is empty or
// only white space falls back to "id" followed by the id, and an empty id gives just "id".
TEST_F(RecordTest, ItemKeyIsTheUsernameOrTheId)
{
    struct Case
    {
        RecordFields fields;
        QString expected;
    };
    const Case cases[] = {
        { { u"1"_s, u"IvanPetrov"_s }, u"ivanpetrov"_s },
        { { u"2"_s, u"  Mixed_Case  "_s }, u"mixed_case"_s },
        { { u"777"_s }, u"id777"_s },
        { { u"-1001234567890"_s, {}, account::GROUP }, u"id-1001234567890"_s },
        { { u"3"_s, u"   "_s }, u"id3"_s },
        // U+FEFF is no white space and, inside a stored text, no byte-order mark either.
        { { u"4"_s, u"\uFEFF"_s }, u"\uFEFF"_s },
        // U+180E is no longer white space in Unicode.
        { { u"5"_s, u"\u180E"_s }, u"\u180E"_s },
        { {}, u"id"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(item_key(make(c.fields)), c.expected) << c.fields.id.toStdString();
}

// The cases show that a username, after trimming, always gives a resolve link, whatever the kind.
// Otherwise a person, or a record with no kind, gets a user_id link, while groups and channels get
// a chat_id link built from the id.
TEST_F(RecordTest, TgLinkFollowsTheKindOfChat)
{
    struct Case
    {
        const char *what;
        RecordFields fields;
        QString expected;
    };
    const Case cases[] = {
        { "username wins", { u"11111"_s, u" ivan "_s, account::PERSON }, u"tg://resolve?domain=ivan"_s },
        { "person", { u"12345"_s, {}, account::PERSON }, u"tg://openmessage?user_id=12345"_s },
        { "no kind is a person", { u"54321"_s }, u"tg://openmessage?user_id=54321"_s },
        { "supergroup", { u"-1001234567890"_s, {}, account::GROUP }, u"tg://openmessage?chat_id=1234567890"_s },
        { "channel", { u"-1009876543210"_s, {}, account::CHANNEL }, u"tg://openmessage?chat_id=9876543210"_s },
        { "basic group", { u"-42"_s, {}, account::GROUP }, u"tg://openmessage?chat_id=42"_s },
        { "basic group whose chat id begins with 100",
          { u"-1001234"_s, {}, account::GROUP }, u"tg://openmessage?chat_id=1001234"_s },
        { "no username and no id", { {}, {}, account::PERSON }, u""_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(tg_link(make(c.fields)), c.expected) << c.what;
}

// A non-blank stored name is trimmed and used as is. Otherwise the title is read: Latin first
// names come back in Cyrillic, and an organisation word, lower case, all capitals or mixed scripts
// give an empty result.
TEST_F(RecordTest, GreetingNameReadsTheNameOrTheTitle)
{
    struct Case
    {
        const char *what;
        QString name;
        QString title;
        QString expected;
    };
    const Case cases[] = {
        { "a stored name whatever the title", u" Маша "_s, u"Acme Support"_s, u"Маша"_s },
        { "a blank name falls back to the title", u"  "_s, u"Pavel Ivanov"_s, u"Павел"_s },
        { "Latin first and last name", {}, u"Anna Smith"_s, u"Анна"_s },
        { "company in brackets, role in parentheses", {}, u"[Acme] Sergey (CEO)"_s, u"Сергей"_s },
        { "an organisation word among the first four", {}, u"Ivan Design Studio"_s, u""_s },
        { "an organisation word as the fourth word", {}, u"Ivan Petrov Design Team"_s, u""_s },
        { "a leading honorific is dropped", {}, u"Dr. Mikhail Petrov"_s, u"Михаил"_s },
        { "only an honorific", {}, u"Dr."_s, u""_s },
        { "read only up to a bar", {}, u"Иван Петров | Acme Support"_s, u"Иван"_s },
        { "read only up to a slash", {}, u"Мария / Support"_s, u"Мария"_s },
        { "a comma splits words", {}, u"Petrov,Pavel"_s, u"Павел"_s },
        { "quotes are trimmed", {}, u"«Анна»"_s, u"Анна"_s },
        { "a known Cyrillic name after the surname", {}, u"Петров Иван"_s, u"Иван"_s },
        { "a Latin name after a Cyrillic surname", {}, u"Петров Pavel"_s, u"Павел"_s },
        { "an unknown capitalised Cyrillic first word", {}, u"Зорро"_s, u"Зорро"_s },
        { "an unknown capitalised word with Ё", {}, u"Ёжик Туманов"_s, u"Ёжик"_s },
        { "lower-case Cyrillic is no name", {}, u"иван петров"_s, u""_s },
        { "all capitals is no name", {}, u"ИВАН"_s, u""_s },
        { "a Latin letter is not Cyrillic", {}, u"Ивaн"_s, u""_s },
        { "empty title", {}, u""_s, u""_s },
    };
    // Each case gets its own id, so the records added to the fixture store stay distinct.
    int id = 0;
    for (const Case &c : cases)
        EXPECT_EQ(greeting_name(make({ QString::number(++id), {}, {}, c.name, c.title })), c.expected) << c.what;
}

// The expected lists show the rules of add. Each text is cut to 600 code points: 590 letters plus
// 10 of the 20 emoji. A text equal to one already kept for that sender after the cut is dropped.
// An empty text adds nothing, not even the sender. Senders keep the order in which they first
// appear.
TEST(EventTalkList, CutsTextsAndDropsRepeats)
{
    EventTalk talk;
    const QString long_text = times(u"ж"_s, 590) + times(EMOJI, 20);
    talk.add(u"10"_s, long_text);
    talk.add(u"10"_s, long_text);                                  // found again for another word
    talk.add(u"10"_s, times(u"ж"_s, 590) + times(EMOJI, 10) + u"x"_s); // the same once cut
    talk.add(u"20"_s, u""_s);                                      // no text: no sender
    talk.add(u"5"_s, u"Буду на конференции 🎉"_s);
    talk.add(u"10"_s, u"ещё"_s);

    EXPECT_EQ(talk.senders(), QStringList({ u"10"_s, u"5"_s }));
    EXPECT_EQ(talk.texts(u"10"_s), QStringList({ times(u"ж"_s, 590) + times(EMOJI, 10), u"ещё"_s }));
    EXPECT_EQ(talk.texts(u"20"_s), QStringList());
}

namespace {

class EventTalkFile : public ::testing::Test
{
protected:
    // The directories are created first so that saving the talk file has somewhere to write.
    void SetUp() override { ensure_dirs(temp.paths()); }
    QString file() const { return temp.paths().event_talk_path(); }
    void write(const QByteArray &content) { TempPaths::write(file(), content); }

    TempPaths temp;
    // The clock's time has a non-zero millisecond part, so the saved time must show a fraction.
    FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5, 123))};
};

} // namespace

// The expected bytes show the layout: one space of indent per level, a local time without zone and
// with the milliseconds written as six fractional digits, senders in insertion order, quotes
// escaped, and Cyrillic and emoji written as raw UTF-8.
TEST_F(EventTalkFile, IsWrittenAsPythonWritesIt)
{
    EventTalk talk;
    talk.add(u"777"_s, u"Буду на конференции 🎉"_s);
    talk.add(u"777"_s, u"Кто едет?"_s);
    talk.add(u"-1001234567890"_s, u"\"Доклад\" в 10:00"_s);
    save_event_talk(temp.paths(), clock, talk);
    EXPECT_EQ(TempPaths::read(file()),
              u"{\n"
              " \"when\": \"2026-12-16T09:30:05.123000\",\n"
              " \"talk\": {\n"
              "  \"777\": [\n"
              "   \"Буду на конференции 🎉\",\n"
              "   \"Кто едет?\"\n"
              "  ],\n"
              "  \"-1001234567890\": [\n"
              "   \"\\\"Доклад\\\" в 10:00\"\n"
              "  ]\n"
              " }\n"
              "}"_s.toUtf8());
    EXPECT_EQ(load_event_talk(temp.paths()), talk);

    // No fraction when it is zero; an empty talk is an empty object.
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5)));
    save_event_talk(temp.paths(), clock, EventTalk());
    EXPECT_EQ(TempPaths::read(file()), QByteArray("{\n \"when\": \"2026-12-16T09:30:05\",\n \"talk\": {}\n}"));
    EXPECT_TRUE(load_event_talk(temp.paths()).isEmpty());
    // The file was saved at the clock's current time, so no whole day has passed yet.
    EXPECT_EQ(event_talk_age(temp.paths(), clock.now()), 0);
}

// The reader accepts compact JSON without indents and a six-digit fraction of a second, and keeps
// the senders in file order.
TEST_F(EventTalkFile, ReadsAPythonFileWithMicroseconds)
{
    write(u"{\"when\": \"2026-12-10T10:00:00.654321\", \"talk\": {\"9\": [\"а\", \"б\"], \"1\": [\"в\"]}}"_s.toUtf8());
    const EventTalk talk = load_event_talk(temp.paths());
    EXPECT_EQ(talk.senders(), QStringList({ u"9"_s, u"1"_s }));
    EXPECT_EQ(talk.texts(u"9"_s), QStringList({ u"а"_s, u"б"_s }));
    // Seven days later, at 0.500 seconds past the hour, is still just under seven days after the
    // stored .654321, so the age is 6. At .655 the seventh day is complete and the age is 7.
    EXPECT_EQ(event_talk_age(temp.paths(), QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0, 500))), 6);
    EXPECT_EQ(event_talk_age(temp.paths(), QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0, 655))), 7);
}

// The age is the number of whole days elapsed, rounded down. One second short of six days counts
// as 5, and a time before the stored one counts as 0 rather than a negative number.
TEST_F(EventTalkFile, AgeCountsWholeDays)
{
    write("{\"when\": \"2026-12-10T10:00:00\", \"talk\": {}}");
    struct Case
    {
        QDateTime now;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        { QDateTime(QDate(2026, 12, 10), QTime(10, 0)), 0 },
        { QDateTime(QDate(2026, 12, 16), QTime(9, 59, 59)), 5 },
        { QDateTime(QDate(2026, 12, 16), QTime(10, 0)), 6 },
        { QDateTime(QDate(2027, 1, 10), QTime(10, 0)), 31 },
        { QDateTime(QDate(2026, 12, 1), QTime(10, 0)), 0 }, // gathered "in the future"
    };
    for (const Case &c : cases)
        EXPECT_EQ(event_talk_age(temp.paths(), c.now), c.expected) << c.now.toString(Qt::ISODate).toStdString();
}

TEST_F(EventTalkFile, AnythingElseIsEmptyAndNeverGathered)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    // A file that does not exist gives an empty talk and no age at all, which is not the same as
    // an age of 0.
    EXPECT_TRUE(load_event_talk(temp.paths()).isEmpty());
    EXPECT_EQ(event_talk_age(temp.paths(), now), std::nullopt);

    const QByteArray good = "{\n \"when\": \"2026-12-10T10:00:00\",\n \"talk\": {\n  \"1\": [\n   \"a\"\n  ]\n }\n}";
    // Each entry breaks one rule of the file: it is not an object, it lacks "when" or "talk", its
    // time is not a plain ISO string without zone or is not a valid date, "talk" is not an object
    // of string arrays, or an array holds something other than a string.
    const QByteArray broken[] = {
        good.left(good.size() / 2), // half written
        "",
        "[]",
        "{\"talk\": {\"1\": [\"a\"]}}",
        "{\"when\": 5, \"talk\": {\"1\": [\"a\"]}}",
        "{\"when\": \"10.12.2026\", \"talk\": {\"1\": [\"a\"]}}",
        "{\"when\": \"2026-12-10T10:00:00+03:00\", \"talk\": {\"1\": [\"a\"]}}",
        "{\"when\": \"2026-13-10T10:00:00\", \"talk\": {\"1\": [\"a\"]}}",
        "{\"when\": \"2026-12-10T10:00:00\"}",
        "{\"when\": \"2026-12-10T10:00:00\", \"talk\": [\"a\"]}",
        "{\"when\": \"2026-12-10T10:00:00\", \"talk\": {\"1\": \"a\"}}",
        "{\"when\": \"2026-12-10T10:00:00\", \"talk\": {\"1\": [\"a\", 2]}}",
    };
    for (const QByteArray &content : broken) {
        write(content);
        EXPECT_TRUE(load_event_talk(temp.paths()).isEmpty()) << content.toStdString();
        EXPECT_EQ(event_talk_age(temp.paths(), now), std::nullopt) << content.toStdString();
    }
    // Writing a valid file again loads normally, so a broken file leaves no state behind that
    // would spoil the next read.
    write(good);
    EXPECT_EQ(load_event_talk(temp.paths()).texts(u"1"_s), QStringList({ u"a"_s }));
}
