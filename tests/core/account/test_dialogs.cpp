/*
 * Tests reading an account through a scripted fake client: the dialog download that filters
 * dialogs into store records, the paged list of blocked ids, the entity warm-up, the merge of a
 * fresh download into a stored set, single reads of history, profile text and event talk, and the
 * warmth run with its reading of stored statistics. The fake client lists dialogs, histories and
 * search results set up in each test and throws errors injected for a given operation. It records
 * its calls so tests can count requests. A flood guard built on a fake sleeper records each wait
 * instead of sleeping, which lets the tests check pauses and when the guard gives up.
 */
#include "core/account/dialogs.h"

#include "core/account/conversation.h"
#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/warmth/measure.h"

#include "support/fake_client.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using account::Dialog;
using account::Entity;
using account::Message;
using account::TelegramError;
using testing::FakeClient;
using testing::FakeClock;
using testing::FakeSleeper;
using Kind = Entity::Kind;

// Builds a user dialog that has a last message at a fixed UTC time and two unread messages, so by
// default it passes every drop rule and gets a date.
Dialog person(qint64 id, const QString &first, const QString &last = {}, const QString &username = {})
{
    Dialog dialog;
    dialog.entity.kind = Kind::User;
    dialog.entity.id = id;
    dialog.entity.first_name = first;
    dialog.entity.last_name = last;
    dialog.entity.username = username;
    dialog.has_last_message = true;
    dialog.last_date = QDateTime(QDate(2026, 11, 30), QTime(23, 30), Qt::UTC);
    dialog.unread = 2;
    return dialog;
}

// Starts from a person with no names, so the chat keeps the last message, date and unread count,
// then sets the kind and the title.
Dialog chat(qint64 id, Kind kind, const QString &title)
{
    Dialog dialog = person(id, {});
    dialog.entity.kind = kind;
    dialog.entity.title = title;
    return dialog;
}

// Returns "<absent>" when there is no record, so a missing record can be told apart from a present
// one with an empty field.
QString field(account::Store &store, const QString &id, std::string_view name)
{
    account::Store::Access records = store.access();
    const account::Record *record = records.find(id);
    return record ? record->text(name) : u"<absent>"_s;
}

// Lists the record ids in store order, which the tests use to check both membership and order.
QStringList ids(account::Store &store)
{
    QStringList out;
    for (const account::Record *record : store.access().records())
        out << record->id();
    return out;
}

// The first reason that applies is the one counted.
TEST(DialogDownload, DropsEachDialogUnderItsFirstReason)
{
    struct Case
    {
        const char *what;
        Dialog dialog;
        QString reason;
    };
    // This dialog matches two service conditions at once. The expected map holds a single count
    // for it, so one dialog is counted only once.
    Dialog bot_and_deleted = person(11, u"Бот"_s);
    bot_and_deleted.entity.bot = true;
    bot_and_deleted.entity.deleted = true;
    Dialog service = person(777000, u"Telegram"_s);
    Dialog scam = person(12, u"Скам"_s);
    scam.entity.scam = true;
    Dialog support = person(13, u"Поддержка"_s);
    support.entity.support = true;
    Dialog migrated = chat(-14, Kind::BasicGroup, u"Старая группа"_s);
    migrated.entity.migrated = true;
    Dialog deactivated = chat(-15, Kind::BasicGroup, u"Закрытая"_s);
    deactivated.entity.deactivated = true;
    Dialog nameless = person(16, {});
    Dialog blocked = person(17, u"Спамер"_s);
    Dialog empty = person(18, u"Молчун"_s);
    empty.has_last_message = false;
    empty.last_date = {};
    const Case cases[] = {
        {"bot and deleted", bot_and_deleted, account::DROP_SERVICE},
        {"service id", service, account::DROP_SERVICE},
        {"scam", scam, account::DROP_SERVICE},
        {"support", support, account::DROP_SERVICE},
        {"migrated group", migrated, account::DROP_OBSOLETE},
        {"deactivated group", deactivated, account::DROP_OBSOLETE},
        {"no names and no username", nameless, account::DROP_DEAD},
        {"blocked", blocked, account::DROP_BLOCKED},
        {"no message", empty, account::DROP_EMPTY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeClient client;
        // Only id 17 is blocked, so just the "blocked" case trips that rule.
        client.blocked_users = {17};
        client.dialogs = {c.dialog};
        // The arguments, in order, are the client, a progress callback, a stop check and an
        // optional flood guard. Empty callbacks and a null guard mean no reports, no stopping and
        // no waiting.
        const account::Downloaded result = account::download(client, {}, {}, nullptr);
        EXPECT_EQ(result.records->access().size(), 0);
        EXPECT_EQ(result.dropped, (QMap<QString, int>{{c.reason, 1}}));
    }
}

TEST(DialogDownload, MakesRecordsInListingOrderWithKindsTitlesAndDates)
{
    FakeClient client;
    Dialog only_username = person(5, {}, {}, u"ghost"_s);
    Dialog supergroup = chat(-1001000000777, Kind::Supergroup, u"Разработчики"_s);
    supergroup.entity.username = u"devs"_s;
    Dialog channel = chat(-1001000000888, Kind::Channel, u"Новости"_s);
    Dialog group = chat(-42, Kind::BasicGroup, u"Семья"_s);
    group.last_date = {};
    client.dialogs = {person(1, u"Анна"_s, u"Соколова"_s, u"anna"_s), person(2, {}, u"Петров"_s), only_username,
                      supergroup, channel, group};
    const account::Downloaded result = account::download(client, {}, {}, nullptr);
    account::Store &store = *result.records;
    EXPECT_EQ(ids(store), (QStringList{u"1"_s, u"2"_s, u"5"_s, u"-1001000000777"_s, u"-1001000000888"_s, u"-42"_s}));
    EXPECT_EQ(field(store, u"1"_s, "title"), u"Анна Соколова"_s);
    EXPECT_EQ(field(store, u"2"_s, "title"), u"Петров"_s);
    // A person with only a username is kept and gets this placeholder title, while one with no
    // names and no username is dropped as dead.
    EXPECT_EQ(field(store, u"5"_s, "title"), u"без имени"_s);
    // Supergroups and basic groups share the group kind. Channels keep a kind of their own.
    EXPECT_EQ(field(store, u"-1001000000777"_s, "kind"), u"группа"_s);
    EXPECT_EQ(field(store, u"-1001000000888"_s, "kind"), u"канал"_s);
    EXPECT_EQ(field(store, u"-42"_s, "kind"), u"группа"_s);
    EXPECT_EQ(field(store, u"1"_s, "date"), u"2026-11-30"_s);
    // A dialog without a last date gets an empty date field instead of being dropped, since it
    // still has a last message.
    EXPECT_EQ(field(store, u"-42"_s, "date"), QString());
    EXPECT_TRUE(result.dropped.isEmpty());
    // The dump shows the field order: id, title, username, kind, unread, date.
    const QByteArray first = store.access().find(u"1"_s)->dumped();
    EXPECT_EQ(first, "\"1\": {\n  \"id\": \"1\",\n  \"title\": \"Анна Соколова\",\n  \"username\": \"anna\",\n"
                     "  \"kind\": \"человек\",\n  \"unread\": 2,\n  \"date\": \"2026-11-30\"\n }");
}

// With 120 dialogs, reports come at every fiftieth, 50 and 100, and once more with the final count
// of 120.
TEST(DialogDownload, ReportsProgressEveryFiftyAndAtTheEnd)
{
    FakeClient client;
    for (int i = 1; i <= 120; ++i)
        client.dialogs.push_back(person(i, u"Человек %1"_s.arg(i)));
    QList<int> heard;
    account::download(client, [&](int count) { heard << count; }, {}, nullptr);
    EXPECT_EQ(heard, (QList<int>{50, 100, 120}));
}

TEST(DialogDownload, StopsBeforeTheNextDialogWhenAsked)
{
    FakeClient client;
    for (int i = 1; i <= 5; ++i)
        client.dialogs.push_back(person(i, u"Человек %1"_s.arg(i)));
    int asked = 0;
    // The check is asked before each dialog and returns true on its fourth call, so three records
    // are kept and the result is marked stopped.
    const account::Downloaded result = account::download(client, {}, [&] { return ++asked > 3; }, nullptr);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(ids(*result.records), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

// The listing fails once at its second dialog. The guard waits, and the download asks for the
// listing again without recording the first dialog twice.
TEST(DialogDownload, FloodWaitDuringTheListingPausesAndGivesEveryDialogOnce)
{
    FakeClock clock;
    FakeSleeper sleeper(clock);
    account::FloodGuard guard(sleeper);
    FakeClient client;
    for (int i = 1; i <= 4; ++i)
        client.dialogs.push_back(person(i, u"Человек %1"_s.arg(i)));
    client.fail_listing_at = 2;
    client.inject(FakeClient::Op::ListDialogs, TelegramError::flood_wait(45));
    const account::Downloaded result = account::download(client, {}, {}, &guard);
    EXPECT_EQ(ids(*result.records), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    // A request to wait 45 seconds is turned into a sleep of 47.
    EXPECT_EQ(sleeper.waits(), std::vector<int>{47});
    EXPECT_EQ(client.calls().count(u"list"_s), 2);
}

// With the guard, a 301-second wait is more than it will sleep, so the error passes straight
// through. Without a guard, even a 5-second wait is thrown. No sleep happens in either case.
TEST(DialogDownload, ListingFailureBeyondTheLimitOrWithoutGuardReachesTheCaller)
{
    FakeClock clock;
    FakeSleeper sleeper(clock);
    account::FloodGuard guard(sleeper);
    for (account::FloodGuard *used : {&guard, static_cast<account::FloodGuard *>(nullptr)}) {
        FakeClient client;
        client.dialogs = {person(1, u"Анна"_s)};
        client.inject(FakeClient::Op::ListDialogs, TelegramError::flood_wait(used ? 301 : 5));
        EXPECT_THROW(account::download(client, {}, {}, used), TelegramError);
    }
    EXPECT_TRUE(sleeper.waits().empty());
}

// 150 blocked users plus 1 blocked chat give 151 ids, fetched in pages that start at offsets 0 and
// 100.
TEST(DialogDownload, BlockedListPagesByHundredAndKeepsWhatItFoundOnFailure)
{
    FakeClient client;
    for (int i = 0; i < 150; ++i)
        client.blocked_users << 1000 + i;
    client.blocked_chats << -5;
    EXPECT_EQ(account::blocked_ids(client).size(), 151);
    EXPECT_EQ(client.calls(), (QStringList{u"blocked 0"_s, u"blocked 100"_s}));

    FakeClient failing;
    failing.blocked_users = client.blocked_users;
    failing.inject(FakeClient::Op::Blocked, TelegramError::rpc(u"INTERNAL"_s));
    // With an error injected for the blocked listing here, the result is an empty set rather than
    // an exception.
    EXPECT_TRUE(account::blocked_ids(failing).isEmpty());
}

// The return value counts every dialog. Reports come only at multiples of 500, so 1100 gives 500
// and 1000, with no final report, unlike the download.
TEST(DialogDownload, WarmEntitiesCountsEveryDialogAndReportsEveryFiveHundred)
{
    FakeClient client;
    for (int i = 1; i <= 1100; ++i)
        client.dialogs.push_back(person(i, u"Ч"_s));
    QList<int> heard;
    EXPECT_EQ(account::warm_entities(client, [&](int count) { heard << count; }, nullptr), 1100);
    EXPECT_EQ(heard, (QList<int>{500, 1000}));
}

// A store with one learned record and one that the next listing no longer has.
std::unique_ptr<account::Store> learned_store()
{
    auto stored = std::make_unique<account::Store>();
    account::Store::Access records = stored->access();
    account::Record &anna = records.add(u"1"_s);
    anna.set_title(u"Анна"_s);
    anna.set_type(u"клиент"_s);
    anna.set_company(u"Ромашка"_s);
    anna.set_role(u"CTO"_s);
    anna.set_about(u"о себе"_s);
    anna.set_recall(u"про релиз"_s);
    anna.set_draft(u"письмо"_s);
    // The no-data flag and an empty tone are set so the merges can show what happens to them.
    anna.set_no_data(true);
    anna.set_tone(QString());
    warmth::set_warm(anna, warmth::WarmStats{4, 2, 2, 10, 0.5, 0.0, 0.0, 0.25});
    records.add(u"2"_s).set_title(u"Борис"_s);
    return stored;
}

// When the download ran to the end, the fresh order replaces the stored set: record 2 is missing
// from the listing and counts as left out. Listing data such as the title is refreshed, while
// learned fields and the warmth statistics carry over and the no-data flag is cleared.
TEST(DialogMerge, KeepsLearnedFieldsDropsNoDataAndReplacesTheSet)
{
    auto stored = learned_store();
    FakeClient client;
    client.dialogs = {person(3, u"Вера"_s), person(1, u"Анна"_s, u"Новая"_s)};
    account::Downloaded fresh = account::download(client, {}, {}, nullptr);
    const account::Merged merged = account::merge(*stored, *fresh.records, false);
    EXPECT_EQ(ids(*merged.store), (QStringList{u"3"_s, u"1"_s}));
    EXPECT_EQ(merged.left_out, 1);
    account::Store::Access records = merged.store->access();
    const account::Record &anna = *records.find(u"1"_s);
    EXPECT_EQ(anna.title(), u"Анна Новая"_s);
    for (const auto &[name, value] : {std::pair{"type", u"клиент"_s}, {"company", u"Ромашка"_s}, {"role", u"CTO"_s},
                                      {"about", u"о себе"_s}, {"recall", u"про релиз"_s}, {"draft", u"письмо"_s}})
        EXPECT_EQ(anna.text(name), value) << name;
    EXPECT_TRUE(anna.warm());
    EXPECT_FALSE(anna.has("no_data"));
    EXPECT_FALSE(anna.has("tone"));
}

// When the download stopped early, every stored record stays in stored order and new ids are
// appended after them, so nothing is left out. Only the records that were read are refreshed, and
// record 1 keeps its no-data flag.
TEST(DialogMerge, StoppedDownloadRefreshesWhatItReadAndKeepsTheRest)
{
    auto stored = learned_store();
    FakeClient client;
    client.dialogs = {person(2, u"Борис"_s, u"Иванов"_s), person(9, u"Гена"_s)};
    account::Downloaded fresh = account::download(client, {}, {}, nullptr);
    const account::Merged merged = account::merge(*stored, *fresh.records, true);
    EXPECT_EQ(ids(*merged.store), (QStringList{u"1"_s, u"2"_s, u"9"_s}));
    EXPECT_EQ(merged.left_out, 0);
    EXPECT_EQ(field(*merged.store, u"2"_s, "title"), u"Борис Иванов"_s);
    EXPECT_EQ(field(*merged.store, u"1"_s, "company"), u"Ромашка"_s);
    EXPECT_TRUE(merged.store->access().find(u"1"_s)->no_data());
}

// Reading histories, profiles, the event talk and segment peers.
TEST(ConversationReads, HistoryTellsAFailureFromAnEmptyDialog)
{
    FakeClient client;
    client.histories.insert(1, QList<Message>{Message{true, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC), u"  привет \n"_s, 0},
                                Message{false, {}, {}, 1}});
    client.histories.insert(2, {});
    const auto rows = account::history(client, 1);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2);
    EXPECT_TRUE(rows->at(0).outgoing);
    // The text is trimmed of surrounding spaces and line breaks.
    EXPECT_EQ(rows->at(0).text, u"привет"_s);
    EXPECT_EQ(rows->at(0).time, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    // A message without a valid time yields a row whose time is unset.
    EXPECT_FALSE(rows->at(1).time);
    const auto empty = account::history(client, 2);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(account::history(client, 3));
}

// A person's profile text and a channel's pass through the same cleaning and the 400 code point
// cut as clean_about. A basic group gets an empty text without any request, and an unknown id or a
// failing call also give an empty text.
TEST(ConversationReads, ProfileTextByKindAndNoRequestForABasicGroup)
{
    FakeClient client;
    for (const Dialog &dialog : {person(7, u"Анна"_s), chat(-1001000000005, Kind::Channel, u"Канал"_s),
                                 chat(-6, Kind::BasicGroup, u"Группа"_s)})
        client.known_entities.insert(dialog.entity.id, dialog.entity);
    client.abouts = {{7, u"  Делаю   сайты\n\nи боты  "_s}, {-1001000000005, QString(450, u'я')}};
    EXPECT_EQ(account::about(client, 7, u"человек"_s, nullptr), u"Делаю сайты и боты"_s);
    EXPECT_EQ(account::about(client, -1001000000005, u"канал"_s, nullptr), QString(400, u'я'));
    EXPECT_EQ(account::about(client, -6, u"группа"_s, nullptr), QString());
    EXPECT_EQ(account::about(client, 404, u"человек"_s, nullptr), QString());
    EXPECT_FALSE(client.calls().contains(u"channel_about -6"_s));
    client.inject(FakeClient::Op::About, TelegramError::rpc(u"INTERNAL"_s));
    EXPECT_EQ(account::about(client, 7, u"человек"_s, nullptr), QString());
}

// The injected error fails the first search, for "доклад", and that word is skipped while the
// others run. Outgoing messages, blank texts and messages with sender 0 are not kept. The
// 700-letter text is cut to 600 and, found under two words, is kept once. Senders are listed in
// the order first found.
TEST(ConversationReads, EventTalkKeepsOthersTextsOnceCutAndSkipsFailedWords)
{
    FakeClient client;
    const QString long_text = QString(700, u'ж');
    client.found.insert(u"конференция"_s, {Message{false, {}, long_text, 5}, Message{true, {}, u"моё"_s, 1},
                                           Message{false, {}, u"  "_s, 6}, Message{false, {}, u"без автора"_s, 0}});
    client.found.insert(u"митап"_s, {Message{false, {}, long_text, 5}, Message{false, {}, u"иду"_s, 8}});
    client.inject(FakeClient::Op::Search, TelegramError::rpc(u"INTERNAL"_s));
    const account::EventTalk talk =
        account::search_event_talk(client, {u"доклад"_s, u"конференция"_s, u"митап"_s}, nullptr);
    EXPECT_EQ(talk.senders(), (QStringList{u"5"_s, u"8"_s}));
    EXPECT_EQ(talk.texts(u"5"_s), QStringList{QString(600, u'ж')});
    EXPECT_EQ(client.calls(), (QStringList{u"search доклад"_s, u"search конференция"_s, u"search митап"_s}));
}

// The warmth run.
TEST(WarmthRun, TakesPeopleOfTheWorkSegmentsWithoutStatisticsLatestFirst)
{
    account::Store store;
    {
        account::Store::Access records = store.access();
        const auto add = [&](const QString &id, const QString &kind, const QString &type, const QString &date) {
            account::Record &record = records.add(id);
            record.set_kind(kind);
            record.set_type(type);
            record.set_date(date);
            return &record;
        };
        add(u"1"_s, u"человек"_s, u"клиент"_s, u"2025-01-01"_s);
        add(u"2"_s, u"человек"_s, u"ит и digital"_s, {});
        add(u"3"_s, u"человек"_s, u"ит и digital"_s, u"2026-05-01"_s);
        add(u"4"_s, u"человек"_s, u"близкие"_s, u"2026-06-01"_s);
        add(u"5"_s, u"группа"_s, u"клиент"_s, u"2026-06-01"_s);
        add(u"6"_s, u"человек"_s, QString(), u"2026-06-01"_s);
        warmth::set_warm(*add(u"7"_s, u"человек"_s, u"клиент"_s, u"2026-06-01"_s), {});
    }
    EXPECT_EQ(warmth::pending(store.access().records()), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
}

TEST(WarmthRun, MeasuresWhatItReadsCountsFailuresAndSavesEveryFifty)
{
    account::Store store;
    FakeClient client;
    QStringList ids;
    {
        account::Store::Access records = store.access();
        for (int i = 1; i <= 105; ++i) {
            records.add(QString::number(i));
            ids << QString::number(i);
            if (i != 7)
                client.histories.insert(i, {Message{true, {}, u"привет"_s, 0}, Message{false, {}, u"ага"_s, 0}});
        }
    }
    FakeClock clock;
    FakeSleeper sleeper(clock);
    account::FloodGuard guard(sleeper);
    QList<int> saves;
    const warmth::Outcome outcome =
        warmth::measure(client, store, ids, guard, {{}, [&](int done) { saves << done; }});
    EXPECT_EQ(outcome.done, 104);
    // Record 7 has no history set up, so it counts as one failure and gets no statistics, while
    // the other 104 are measured.
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(saves, (QList<int>{50, 100}));
    account::Store::Access records = store.access();
    EXPECT_FALSE(records.find(u"7"_s)->has_warm());
    const auto stats = warmth::warm_of(*records.find(u"1"_s));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->msgs, 2);
    EXPECT_EQ(stats->loose, 1.0);
    // The dump fixes the stored key order and shows that the fractions are written as floats
    // ("1.0", "0.0") even when whole.
    EXPECT_EQ(json::dump(*records.find(u"1"_s)->warm(), 1),
              "{\n \"msgs\": 2,\n \"mine\": 1,\n \"theirs\": 1,\n \"span\": 0,\n \"short\": 1.0,\n"
              " \"emoji\": 0.0,\n \"formal\": 0.0,\n \"loose\": 1.0\n}");
}

// The stored statistics as any version may have written them: odd values read as zero or
// the nearest end, never as a failure of the whole record.
TEST(WarmOf, ReadsTheStoredObjectAsWritten)
{
    // The edge values show that any number too large for an int is clamped to the nearest end
    // instead of wrapping.
    constexpr int MAX = std::numeric_limits<int>::max();
    constexpr int MIN = std::numeric_limits<int>::min();
    const struct
    {
        const char *warm;
        std::optional<warmth::WarmStats> expected;
    } cases[] = {
        {R"({"msgs": 3, "mine": 1, "theirs": 2, "span": 10, "short": 0.5, "emoji": 0.25, "formal": 0.0, "loose": 1e-05})",
         warmth::WarmStats{3, 1, 2, 10, 0.5, 0.25, 0.0, 1e-05}},
        {R"({"msgs": "3", "mine": true, "theirs": null, "short": [1]})", warmth::WarmStats{}},
        {R"({"msgs": 1e300, "span": -1e300, "mine": 2.9, "theirs": NaN})", warmth::WarmStats{MAX, 2, 0, MIN}},
        {R"({"msgs": 1, "msgs": 2})", warmth::WarmStats{1}},
        {R"({"extra": {"msgs": 9}, "msgs": 4})", warmth::WarmStats{4}},
        {R"({})", warmth::WarmStats{}},
        {R"([1, 2])", std::nullopt},
        {R"("warm")", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warm);
        account::Store store;
        account::Store::Access records = store.access();
        account::Record &record = records.add(u"1"_s);
        json::Document warm;
        ASSERT_TRUE(json::parse(QByteArray(c.warm), warm, nullptr));
        record.set_value("warm", warm);
        EXPECT_EQ(warmth::warm_of(record), c.expected);
    }
    account::Store store;
    // A record that has no warmth value at all gives no statistics, not zeroed ones.
    EXPECT_EQ(warmth::warm_of(store.access().add(u"2"_s)), std::nullopt);
}

// A loaded store keeps each warmth object as the file writes it; every form reads the same as
// the object it stands for, whether the quick reader takes it or leaves it to the full one.
TEST(WarmOf, ReadsTheObjectAsTheFileWritesIt)
{
    const struct
    {
        const char *warm;
        warmth::WarmStats expected;
    } cases[] = {
        {"{\n   \"msgs\": 12,\n   \"short\": 0.5876288659793815\n  }", warmth::WarmStats{12, 0, 0, 0, 0.5876288659793815}},
        {R"({"msgs":3,"mine":-0,"theirs":2E1,"span":1.5e+1,"loose":-2.5E-1})", warmth::WarmStats{3, 0, 20, 15, 0, 0, 0, -0.25}},
        {R"({"m\u0073gs": 5, "msgs": 6})", warmth::WarmStats{5}},
        {R"({"ключ": 1, "mine": 7})", warmth::WarmStats{0, 7}},
        {R"({"mine": "7", "mine": 8, "msgs": 2})", warmth::WarmStats{2}},
        {R"({"msgs": Infinity, "mine": -Infinity, "theirs": NaN, "span": 1e400})",
         warmth::WarmStats{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 0,
                           std::numeric_limits<int>::max()}},
        {R"({"msgs": 1e400, "span": -1e400, "short": 1e-400})",
         warmth::WarmStats{std::numeric_limits<int>::max(), 0, 0, std::numeric_limits<int>::min(), 0.0}},
        {R"( { } )", warmth::WarmStats{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warm);
        testing::TempPaths temp;
        testing::TempPaths::write(temp.paths().store_path(),
                                  QByteArray(R"({"1": {"title": "Анна", "warm": )") + c.warm + "}}");
        FakeClock clock;
        QString set_aside;
        const auto store = account::load_store(temp.paths(), clock, &set_aside);
        // An empty set-aside message means the loader accepted the file as it is.
        ASSERT_TRUE(set_aside.isEmpty());
        const account::Store::Access records = store->access();
        const auto stats = warmth::warm_of(*records.find(u"1"_s));
        EXPECT_EQ(stats, c.expected);
    }
}

// A stop check that always returns true ends the run before the first record. In the other pass,
// every history read asks for a 400-second wait, more than the guard accepts, so the run ends
// after a few failures with nothing measured.
TEST(WarmthRun, LeavesTheRestWhenStoppedOrTheGuardGivesUp)
{
    FakeClock clock;
    FakeSleeper sleeper(clock);
    for (const bool by_guard : {false, true}) {
        SCOPED_TRACE(by_guard ? "guard" : "stop");
        account::Store store;
        FakeClient client;
        QStringList ids;
        for (int i = 1; i <= 10; ++i) {
            store.access().add(QString::number(i));
            ids << QString::number(i);
            client.histories.insert(i, {});
        }
        account::FloodGuard guard(sleeper);
        for (int i = 0; by_guard && i < 10; ++i)
            client.inject(FakeClient::Op::History, TelegramError::flood_wait(400));
        const warmth::Outcome outcome = warmth::measure(client, store, ids, guard, {[&] { return !by_guard; }, {}});
        EXPECT_EQ(outcome.done, 0);
        // The failure count may be below three, since the guard can give up before every attempt
        // has failed.
        EXPECT_LE(outcome.failed, by_guard ? 3 : 0);
        if (by_guard) {
            // 400 seconds is 6 whole minutes when rounded down, which is the figure the message
            // shows.
            EXPECT_EQ(guard.stopped(),
                      u"Telegram просит подождать 6 мин — аккаунт упёрся в лимит. Продолжать сейчас нельзя."_s);
        }
    }
}

} // namespace
} // namespace marlinde
