/*
 * Tests the draft inventory. fate_of decides what became of a draft laid earlier, using the chat's
 * current draft and its recent messages. fate_name and fate_counts turn fates into labels and
 * tallies. read_inventory walks the laid drafts through a client, paced by a flood guard and a
 * sleeper. inventory_csv writes the rows out for a spreadsheet. The helpers build records and
 * messages from one fixed letter, timed relative to the moment it was laid, so the time rules in
 * fate_of can be exercised.
 */
#include "core/drafts/inventory.h"

#include "core/account/flood_guard.h"
#include "core/sources/contact.h"
#include "support/fake_client.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::drafts;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClient;
using marlinde::testing::FakeClock;
using marlinde::testing::FakeSleeper;
using marlinde::testing::TempPaths;

namespace {

// The single letter every case starts from; its full digest and its opening digest are what drafts
// and messages are compared against.
const QString LAID = u"Иван, здравствуйте! Приглашаю вас на конференцию «Север» 12 марта."_s;
// The moment the draft counts as laid; the message helpers and the cases place their times
// relative to it, never as absolute values.
const QDateTime LAID_AT = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

// The label is "@" plus the username, so a call without a username gets a label of just "@"; both
// digests always come from LAID, whatever the chat.
LaidDraft laid_into(qint64 chat_id, const QString &username = {})
{
    return LaidDraft{.peer = {chat_id, account::PeerKind::User}, .label = u"@"_s + username, .username = username,
                     .digest = text_digest(LAID), .opening = opening_digest(LAID), .at = LAID_AT};
}

// By default the message is one hour after laying, so a copy of LAID made with the default time
// counts as a send of the laid draft.
account::Message outgoing(const QString &text, const QDateTime &time = LAID_AT.addSecs(3600))
{
    return {.outgoing = true, .time = time, .text = text, .sender_id = 1};
}

// Two hours after laying, later than the outgoing default, so in a recent list it is the newer
// message.
account::Message incoming(const QString &text)
{
    return {.outgoing = false, .time = LAID_AT.addSecs(7200), .text = text, .sender_id = 7};
}

} // namespace

// Outcomes shown by the table: blanks at the ends of the draft are ignored, and any other change
// to it is Edited. With no draft, only the newest outgoing message decides. It is Sent when it
// matches the laid letter's opening and is not older than the laying; an unknown time also counts.
// Otherwise the fate is Deleted. Incoming messages never hide a send, and the recent lists are
// given newest first.
TEST(DraftFate, FromTheChatsDraftAndItsNewestOutgoingMessage)
{
    // Keeps only the first OPENING characters and replaces the rest, so just the opening digest
    // matches; the case shows that a send with a rewritten ending still counts as Sent.
    const QString changed_tail = LAID.left(OPENING) + u" — и ещё кое-что, дописал сам"_s;
    const struct
    {
        const char *what;
        std::optional<QString> draft;
        QList<account::Message> recent;
        Fate fate;
    } cases[] = {
        {"as laid", LAID, {}, Fate::Untouched},
        {"as laid, blanks around", u"\n "_s + LAID + u"  "_s, {}, Fate::Untouched},
        {"edited", LAID + u" Жду!"_s, {}, Fate::Edited},
        {"replaced by another text", u"другое"_s, {}, Fate::Edited},
        {"sent as laid", std::nullopt, {outgoing(LAID)}, Fate::Sent},
        {"sent with its ending changed", std::nullopt, {outgoing(changed_tail)}, Fate::Sent},
        {"sent, an answer came after", std::nullopt, {incoming(u"Спасибо!"_s), outgoing(LAID)}, Fate::Sent},
        {"sent at an unknown time", std::nullopt, {outgoing(LAID, {})}, Fate::Sent},
        {"gone, another message written", std::nullopt, {outgoing(u"Привет! Как дела?"_s)}, Fate::Deleted},
        {"gone, the same text sent before it was laid", std::nullopt, {outgoing(LAID, LAID_AT.addDays(-30))},
         Fate::Deleted},
        {"gone, a later message over the sent one", std::nullopt, {outgoing(u"И ещё"_s), outgoing(LAID)},
         Fate::Deleted},
        {"gone, nothing written", std::nullopt, {incoming(u"Привет"_s)}, Fate::Deleted},
        {"a blank draft is none", u"  "_s, {}, Fate::Deleted},
    };
    // SCOPED_TRACE puts the case's description on any failure inside the loop, because every case
    // runs through the same EXPECT.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fate_of(laid_into(5), c.draft, c.recent), c.fate);
    }
}

TEST(DraftFate, NamesAndCounts)
{
    // One label per entry of FATES, in the same order; the loop pairs them by index.
    const QStringList names{u"лежит нетронутым"_s, u"правлен вами"_s, u"отправлен"_s, u"удалён"_s, u"не прочитан"_s};
    for (std::size_t i = 0; i < FATES.size(); ++i)
        EXPECT_EQ(fate_name(FATES[i]), names[qsizetype(i)]);
    const QList<InventoryRow> rows{{laid_into(1), Fate::Sent}, {laid_into(2), Fate::Sent}, {laid_into(3), Fate::Unread}};
    // fate_counts gives one count per fate at its FATES index: the two Sent rows land at index 2
    // and the Unread row at index 4.
    EXPECT_EQ(fate_counts(rows), (std::array<int, 5>{0, 0, 2, 0, 1}));
}

// The flood guard and the sleeper share the fake clock, so flood waits and pauses are recorded and
// counted instead of taking real time.
class Inventory : public ::testing::Test
{
protected:
    FakeClock clock;
    FakeSleeper sleeper{clock};
    account::FloodGuard guard{sleeper};
    FakeClient client;
};

// Each laid draft yields one row, in input order, and each row is also handed to on_row as it is
// made. A failed draft read turns into an Unread row rather than ending the pass.
TEST_F(Inventory, ReadsEachChatPacedAndChangesNothing)
{
    client.chat_drafts.insert(1, LAID);
    client.chat_drafts.insert(2, u"моё"_s);
    client.histories.insert(3, {outgoing(LAID)});
    client.histories.insert(4, {});
    // The queued failure hits the first draft read, which is chat 9, so that row is Unread and the
    // remaining chats are read normally.
    client.inject(FakeClient::Op::ChatDraft, account::TelegramError::rpc(u"CHAT_ID_INVALID"_s));
    QList<InventoryRow> seen;
    // Chat 9 takes the injected failure. Chat 1 holds the laid text (Untouched) and chat 2 holds
    // another text (Edited). Chat 3 has no draft but a sent copy (Sent), and chat 4 has neither a
    // draft nor history (Deleted).
    const QList<LaidDraft> laid{laid_into(9), laid_into(1), laid_into(2), laid_into(3), laid_into(4)};

    const QList<InventoryRow> rows
        = read_inventory(client, laid, guard, sleeper, {.should_stop = {}, .on_row = [&](const InventoryRow &row) {
                                                            seen << row;
                                                        }});

    QList<Fate> fates;
    for (const InventoryRow &row : rows)
        fates << row.fate;
    EXPECT_EQ(fates, (QList<Fate>{Fate::Unread, Fate::Untouched, Fate::Edited, Fate::Sent, Fate::Deleted}));
    EXPECT_EQ(seen, rows);
    // Five chats give four pauses: one between each pair of reads, and none after the last.
    EXPECT_EQ(sleeper.waits(), (std::vector<int>(4, INVENTORY_PAUSE)));
    // The history is read only where the draft is gone; nothing is laid.
    EXPECT_EQ(client.calls(), (QStringList{u"read_draft 9"_s, u"read_draft 1"_s, u"read_draft 2"_s, u"read_draft 3"_s,
                                           u"history 3"_s, u"read_draft 4"_s, u"history 4"_s}));
    // The pass only reads, so no draft may have been saved.
    EXPECT_TRUE(client.drafts().empty());
}

TEST_F(Inventory, FloodWaitsAreWaitedOutAndAStopEndsTheReading)
{
    client.chat_drafts.insert(1, LAID);
    client.chat_drafts.insert(2, LAID);
    // A flood wait on the first draft read is sat out through the guard and the read is retried,
    // which is why chat 1 still comes out Untouched.
    client.inject(FakeClient::Op::ChatDraft, account::TelegramError::flood_wait(7));
    int read = 0;
    const QList<InventoryRow> rows = read_inventory(
        client, {laid_into(1), laid_into(2), laid_into(3)}, guard, sleeper,
        {.should_stop = [&] { return read == 2; }, .on_row = [&](const InventoryRow &) { ++read; }});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].fate, Fate::Untouched);
    // The guard counts the flood waits it sat out; here that is exactly the one injected.
    EXPECT_EQ(guard.waits(), 1);
}

TEST(InventoryExport, OneLinePerDraftWithItsLink)
{
    // A negative group id; the expected link below carries chat_id=500 for it.
    LaidDraft group = laid_into(-1000000000500);
    group.peer.kind = account::PeerKind::Group;
    // The comma and quotes check CSV quoting: the field is wrapped in quotes and the inner quotes
    // are doubled.
    group.label = u"Команда, \"Север\""_s;
    const QByteArray csv = inventory_csv({{laid_into(5, u"ivan"_s), Fate::Sent}, {group, Fate::Untouched}});
    // The export begins with the UTF-8 byte order mark; its three bytes are cut off before the
    // lines are split.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // Lines end in CRLF. The empty last element in the expected list shows that the final row is
    // also terminated.
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(u"\r\n"_s);
    // The laid time is written in local time to the minute, so the expected text is built the same
    // way and holds in any time zone.
    const QString at = LAID_AT.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    EXPECT_EQ(lines, (QStringList{u"кому,username,состояние,положен,ссылка"_s,
                                  u"@ivan,ivan,отправлен,"_s + at + u",tg://resolve?domain=ivan"_s,
                                  u"\"Команда, \"\"Север\"\"\",,лежит нетронутым,"_s + at
                                      + u",tg://openmessage?chat_id=500"_s,
                                  QString()}));
}
