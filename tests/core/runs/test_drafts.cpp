/*
 * Tests create_drafts, the run that lays a rendered letter in each contact's chat through a
 * client. It reports each step as an Event, pauses after each created draft that another recipient
 * follows, and sits out short flood waits. It also reconnects a lost client and records finished
 * contacts per source in Progress. The DraftRun fixture wires RunOptions to the fake client, a
 * fake clock and sleeper, a seeded generator and a stop flag. Each event is logged as one line
 * through describe(), so whole runs compare as lists. DraftProtection adds a LaidDrafts record,
 * which makes the run read a chat's draft before laying, write an intent before saving, and settle
 * it afterwards.
 */
#include "core/runs/drafts.h"

#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/drafts/laid_drafts.h"
#include "core/runs/progress.h"
#include "support/fake_client.h"
#include "support/file_size_limit.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace marlinde;
using namespace marlinde::runs;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClient;
using marlinde::testing::FakeClock;
using marlinde::testing::FakeSleeper;
using marlinde::testing::TempPaths;
using account::Peer;
using account::PeerKind;
using account::TelegramError;
using Op = FakeClient::Op;
using Outcome = FakeClient::ConnectOutcome;

namespace {

// The default source; done lists are kept per source, and done() reads this one unless told
// otherwise.
const QString SHEET = u"таблица · Спикеры"_s;

// A contact from the sheet with a fixed third argument; without a name, {NAME} renders empty, as
// in the "Привет, !" lines below.
sources::Contact person(const QString &username, const QString &name = {}, const QString &source = SHEET)
{
    return sources::Contact::make(username, name, 2, source);
}

// One line per event with the values its kind carries.
QString describe(const Event &event)
{
    // Every expected log line in this file relies on exactly these formats, so a format changed
    // here has to be changed in the expectations too.
    const QString label = event.contact.label();
    switch (event.kind) {
    case EventKind::Start:
        return u"start %1/%2 %3: %4"_s.arg(event.index).arg(event.total).arg(label, event.text);
    case EventKind::Prepared: return u"prepared "_s + label + u": " + event.note;
    case EventKind::PrepareFailed: return u"prepare_failed "_s + label + u": " + event.error;
    case EventKind::Created: return u"created "_s + label;
    case EventKind::Skipped: return u"skipped "_s + label + u": " + event.reason;
    case EventKind::Kept: return u"kept "_s + label + u": " + event.reason;
    case EventKind::TooLong: return u"too_long "_s + label + u": " + event.reason;
    case EventKind::Recovered: return u"recovered "_s + label + u": " + event.reason;
    case EventKind::Relaying: return u"relaying "_s + label + u": " + event.reason;
    // "(laid)" marks a halt that came after the draft already reached the chat.
    case EventKind::Halted: return u"halted "_s + label + (event.laid ? u" (laid): "_s : u": "_s) + event.error;
    case EventKind::Failed: return u"failed "_s + label + u": " + event.error;
    case EventKind::Pause:
    case EventKind::Tick:
    // Pause, Tick and Flood print the event name and the seconds: a pause's length, the seconds
    // left after a tick, or the flood wait asked for.
    case EventKind::Flood: return event.name() + u' ' + QString::number(event.seconds);
    case EventKind::Reconnect: return u"reconnect %1/%2"_s.arg(event.attempt).arg(event.attempts);
    case EventKind::Reconnected:
    case EventKind::Stopped: return event.name();
    case EventKind::Aborted: return u"aborted: "_s + event.reason;
    }
    // Reached only for a kind value outside the enum.
    return {};
}

// The expected abort reason for a flood wait that is not sat out. The tests pair it with minute
// counts: a 30 s wait shows 1, 301 s shows 5 and 3600 s shows 60.
QString flood_reason(int minutes)
{
    return u"Telegram просит подождать %1 мин. Аккаунт упёрся в лимит — на сегодня стоит остановиться."_s
        .arg(minutes);
}

class DraftRun : public ::testing::Test
{
protected:
    // A real run through the fake client, greeting by name, a pause of exactly 3 s.
    RunOptions options()
    {
        // A fixed {3, 3} range makes every pause exactly three seconds, slept as three one-second
        // steps.
        RunOptions o;
        o.client = &client;
        o.variants = {u"Привет, {NAME}!"_s};
        o.delay_range = {3, 3};
        // Events are kept whole for of_kind() and as describe() lines for comparing whole runs.
        o.on_event = [this](const Event &event) {
            events.push_back(event);
            log << describe(event);
        };
        o.random = &random;
        // Read through the lambda on each check, so a test can raise the flag mid-run, for example
        // from sleeper.after_wait.
        o.should_stop = [this] { return stop; };
        return o;
    }

    // Every call shares the fixture's sleeper and progress, so waits and done marks add up across
    // runs within one test.
    Summary run(const RunOptions &o) { return create_drafts(o, sleeper, progress); }

    // The reason of the RunAborted the run ends with.
    QString aborted(const RunOptions &o)
    {
        // A run that ends by RunAborted returns its reason. A run that returns normally is
        // reported as a test failure with an empty reason.
        try {
            run(o);
        } catch (const RunAborted &abort) {
            return abort.reason();
        }
        ADD_FAILURE() << "the run was not aborted";
        return {};
    }

    QStringList of_kind(EventKind kind) const
    {
        QStringList found;
        for (const Event &event : events)
            if (event.kind == kind)
                found << describe(event);
        return found;
    }

    QSet<QString> done(const QString &source = SHEET) const { return progress.load_done(source); }
    bool state_written() const
    {
        // Any file in the state folder counts, which lets tests show that nothing at all was
        // recorded.
        return !QDir(temp.paths().state_dir).entryList(QDir::Files).isEmpty();
    }

    TempPaths temp;
    FakeClock clock;
    FakeSleeper sleeper{clock};
    runs::Progress progress{temp.paths(), clock};
    FakeClient client;
    // A fixed seed keeps variant choices and pause lengths the same from run to run.
    QRandomGenerator random{20261216};
    bool stop = false;
    std::vector<Event> events;
    QStringList log;
};

} // namespace

TEST(DraftsConstants, Values)
{
    EXPECT_EQ(MAX_FLOOD_WAIT_SECONDS, 300);
    EXPECT_EQ(RECONNECT_ATTEMPTS, 3);
    EXPECT_EQ(RECONNECT_PAUSE, 5);
    EXPECT_EQ(CONNECTION_LOST,
              u"Связь с Telegram оборвалась и не восстанавливается. Проверьте интернет и запустите "
              u"прогон заново: созданные черновики уже отмечены, программа продолжит с того же места."_s);
    const QStringList names = {u"start"_s,     u"prepared"_s,  u"prepare_failed"_s, u"created"_s,
                               u"skipped"_s,   u"kept"_s,      u"too_long"_s,       u"recovered"_s,
                               u"relaying"_s,  u"halted"_s,    u"failed"_s,         u"pause"_s,
                               u"tick"_s,      u"flood"_s,     u"reconnect"_s,      u"reconnected"_s,
                               u"stopped"_s,   u"aborted"_s};
    // Kinds are indexed by their enum values, so this list must follow the enum's order.
    for (int kind = 0; kind < names.size(); ++kind)
        EXPECT_EQ(event_name(EventKind(kind)), names[kind]);
    EXPECT_EQ(RunAborted(u"причина"_s).message(), u"причина"_s);
}

TEST_F(DraftRun, EmptyBatchDoesNothing)
{
    // An empty batch emits no event, makes no client call and writes no state file.
    const Summary summary = run(options());
    EXPECT_EQ(summary.processed(), 0);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.aborted_reason.isEmpty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(client.calls().isEmpty());
    EXPECT_FALSE(state_written());
}

TEST_F(DraftRun, TwoRecipientsStepByStep)
{
    const Peer alice = client.add_peer(u"alice"_s);
    const Peer bob = client.add_peer(u"bob"_s);
    RunOptions o = options();
    o.contacts = {person(u"alice"_s, u"Алиса"_s), person(u"bob"_s, u"Боб"_s)};

    const Summary summary = run(o);

    // The pause after the first created draft counts down as ticks of 2, 1 and 0 seconds left.
    // There is no pause after the last recipient.
    EXPECT_EQ(log, (QStringList{u"start 1/2 @alice: Привет, Алиса!"_s, u"created @alice"_s, u"pause 3"_s,
                                u"tick 2"_s, u"tick 1"_s, u"tick 0"_s, u"start 2/2 @bob: Привет, Боб!"_s,
                                u"created @bob"_s}));
    // Pauses are slept in one-second steps so that a stop can cut in between them.
    EXPECT_EQ(sleeper.waits(), (std::vector<int>{1, 1, 1}));
    // add_peer hands out ids from 1001 up, so each draft call names the peer resolved just before
    // it.
    EXPECT_EQ(client.calls(), (QStringList{u"resolve alice"_s, u"draft 1001"_s, u"resolve bob"_s,
                                           u"draft 1002"_s}));
    ASSERT_EQ(client.drafts().size(), 2u);
    EXPECT_EQ(client.drafts()[0].peer, alice);
    EXPECT_EQ(client.drafts()[0].text, u"Привет, Алиса!"_s);
    EXPECT_EQ(client.drafts()[1].peer, bob);
    EXPECT_EQ(summary.created, 2);
    EXPECT_EQ(summary.processed(), 2);
    EXPECT_TRUE(summary.problems.isEmpty());
    EXPECT_EQ(done(), (QSet<QString>{u"alice"_s, u"bob"_s}));
    // Both created drafts are marked done for the sheet and counted for today.
    EXPECT_EQ(progress.today_count(), 2);
}

TEST_F(DraftRun, RendersVariantsWithTheRunGenerator)
{
    client.add_peer(u"ann"_s);
    RunOptions o = options();
    // Both bare and braced placeholders are filled: NAME becomes the name and @USERNAME keeps its
    // "@" around the username. The run picks one alternative with its generator, unlike draft_for,
    // which leaves them as written.
    o.variants = {u"{Привет|Здравствуй}, NAME 🎉 @USERNAME"_s};
    o.contacts = {person(u"ann"_s, u"Аня"_s)};
    run(o);
    ASSERT_EQ(client.drafts().size(), 1u);
    const QString text = client.drafts()[0].text;
    EXPECT_TRUE(text == u"Привет, Аня 🎉 @ann"_s || text == u"Здравствуй, Аня 🎉 @ann"_s) << text.toStdString();
}

TEST_F(DraftRun, FreshGeneratorWhenNoneIsGiven)
{
    client.add_peer(u"a"_s);
    client.add_peer(u"b"_s);
    RunOptions o = options();
    // Without a generator the run makes its own, so only the range of the pause can be checked:
    // the one pause between two recipients lies within 5 to 7 seconds.
    o.random = nullptr;
    o.delay_range = {5, 7};
    o.contacts = {person(u"a"_s), person(u"b"_s)};
    run(o);
    ASSERT_EQ(of_kind(EventKind::Pause).size(), 1);
    EXPECT_GE(sleeper.total(), 5);
    EXPECT_LE(sleeper.total(), 7);
}

TEST_F(DraftRun, StopBeforeTheFirstRecipient)
{
    client.add_peer(u"alice"_s);
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};
    // With the flag already set, the run stops before touching the client; the only event is
    // "stopped".
    stop = true;
    const Summary summary = run(o);
    EXPECT_EQ(log, QStringList{u"stopped"_s});
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.processed(), 0);
    EXPECT_TRUE(client.calls().isEmpty());
}

TEST_F(DraftRun, StopDuringAPauseEndsWithinASecond)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    RunOptions o = options();
    o.delay_range = {30, 30};
    o.contacts = {person(u"alice"_s), person(u"bob"_s)};
    // The flag is raised after the first one-second wait, so only tick 29 is reported before the
    // run stops. The second recipient is never started.
    sleeper.after_wait = [this] { stop = true; };

    const Summary summary = run(o);

    EXPECT_EQ(log.mid(1), (QStringList{u"created @alice"_s, u"pause 30"_s, u"tick 29"_s, u"stopped"_s}));
    EXPECT_EQ(sleeper.waits(), std::vector<int>{1});
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(client.calls(), (QStringList{u"resolve alice"_s, u"draft 1001"_s}));
    // The draft laid before the pause is already recorded and counted.
    EXPECT_EQ(done(), QSet<QString>{u"alice"_s});
    EXPECT_EQ(progress.today_count(), 1);
}

TEST_F(DraftRun, StopDuringTheLastSecondOfAPause)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    RunOptions o = options();
    o.contacts = {person(u"alice"_s), person(u"bob"_s)};
    // The stop comes after the third wait, the last second of the pause, and still ends the run
    // before the second recipient.
    sleeper.after_wait = [this] { stop = sleeper.waits().size() == 3; };

    const Summary summary = run(o);

    EXPECT_EQ(log.mid(2), (QStringList{u"pause 3"_s, u"tick 2"_s, u"tick 1"_s, u"tick 0"_s, u"stopped"_s}));
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.created, 1);
}

TEST_F(DraftRun, OnlyACreatedDraftBeforeAnotherRecipientIsFollowedByAPause)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    client.add_peer(u"carol"_s);
    // The first save in the run belongs to bob, because ghost fails at resolve and never reaches a
    // save.
    client.inject(Op::SaveDraft, std::runtime_error("boom")); // for bob
    RunOptions o = options();
    // ghost was never added, so resolving it fails with NotFound and it is skipped.
    o.contacts = {person(u"ghost"_s), person(u"bob"_s), person(u"alice"_s), person(u"carol"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.created, 2);
    EXPECT_EQ(summary.processed(), 4);
    // ghost skipped, bob failed, alice created: one pause; carol is last.
    EXPECT_EQ(of_kind(EventKind::Pause), QStringList{u"pause 3"_s});
    // Only alice's draft is followed by a pause: skipped and failed recipients are not, and carol
    // has no one after her.
    EXPECT_EQ(sleeper.total(), 3);
    EXPECT_EQ(log.indexOf(u"pause 3"_s), log.indexOf(u"created @alice"_s) + 1);
}

TEST_F(DraftRun, ShortFloodWaitIsWaitedOutAndRetried)
{
    client.add_peer(u"alice"_s);
    client.inject(Op::Resolve, TelegramError::flood_wait(30));
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(of_kind(EventKind::Flood), QStringList{u"flood 30"_s});
    // A flood wait is sat out with 5 seconds on top of what was asked: 30 + 5 = 35.
    EXPECT_EQ(sleeper.waits(), std::vector<int>{35});
    EXPECT_EQ(client.calls(), (QStringList{u"resolve alice"_s, u"resolve alice"_s, u"draft 1001"_s}));
    EXPECT_EQ(summary.created, 1);
}

// Each operation gets its own retry, so a flood on resolve and another on save are both sat out:
// 30 + 5 and 10 + 5.
TEST_F(DraftRun, ResolveAndDraftEachHaveTwoAttempts)
{
    client.add_peer(u"alice"_s);
    client.inject(Op::Resolve, TelegramError::flood_wait(30));
    client.inject(Op::SaveDraft, TelegramError::flood_wait(10));
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};

    EXPECT_EQ(run(o).created, 1);
    EXPECT_EQ(of_kind(EventKind::Flood), (QStringList{u"flood 30"_s, u"flood 10"_s}));
    EXPECT_EQ(sleeper.waits(), (std::vector<int>{35, 15}));
}

TEST_F(DraftRun, SecondFloodWaitAbortsTheRun)
{
    client.add_peer(u"alice"_s);
    client.inject(Op::Resolve, TelegramError::flood_wait(30));
    // Two floods on the same resolve: the single retry also hits a flood, and the run aborts after
    // one wait with nothing marked or counted.
    client.inject(Op::Resolve, TelegramError::flood_wait(30));
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};

    EXPECT_EQ(aborted(o), flood_reason(1));
    EXPECT_EQ(log.last(), u"aborted: "_s + flood_reason(1));
    EXPECT_EQ(sleeper.waits(), std::vector<int>{35});
    EXPECT_TRUE(done().isEmpty());
    EXPECT_EQ(progress.today_count(), 0);
}

// MAX_FLOOD_WAIT_SECONDS is inclusive. 300 s is sat out as 305, while 301 s or more is not waited
// at all and aborts, with the minutes in the reason.
TEST_F(DraftRun, FloodWaitLongerThanFiveMinutesIsNotWaited)
{
    struct Case
    {
        int seconds;
        std::vector<int> waits;
        int minutes; // 0: waited out, the draft is laid
    };
    const Case cases[] = {
        {300, {305}, 0},
        {301, {}, 5},
        {3600, {}, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        // A fresh client, clock and sleeper per case keep the waits of one case out of the next.
        FakeClient account;
        account.add_peer(u"alice"_s);
        account.inject(Op::Resolve, TelegramError::flood_wait(c.seconds));
        FakeClock time;
        FakeSleeper waits(time);
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"alice"_s)};
        if (c.minutes == 0) {
            EXPECT_EQ(create_drafts(o, waits, progress).created, 1);
        } else {
            try {
                create_drafts(o, waits, progress);
                ADD_FAILURE() << "not aborted";
            } catch (const RunAborted &abort) {
                EXPECT_EQ(abort.reason(), flood_reason(c.minutes));
            }
        }
        EXPECT_EQ(waits.waits(), c.waits);
    }
}

TEST_F(DraftRun, StopDoesNotCutAFloodWaitShort)
{
    client.add_peer(u"alice"_s);
    client.inject(Op::SaveDraft, TelegramError::flood_wait(20));
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};
    // The flag is raised during the flood wait, yet the whole 25 s (20 + 5) is slept in one step
    // and the draft is laid. alice was the only recipient, so there is nothing left to stop.
    sleeper.after_wait = [this] { stop = true; };

    const Summary summary = run(o);

    EXPECT_EQ(summary.created, 1);
    EXPECT_FALSE(summary.stopped); // nothing was left to stop
    EXPECT_EQ(sleeper.waits(), std::vector<int>{25});
}

TEST_F(DraftRun, UsernameOfAChatThatIsNoPersonIsSkippedAndRecorded)
{
    // A username that resolves to a channel, a group or the account itself is skipped and marked
    // done, so later runs do not retry it. It is not counted for today.
    for (const PeerKind kind : {PeerKind::Channel, PeerKind::Group, PeerKind::Self}) {
        SCOPED_TRACE(int(kind));
        FakeClient account;
        account.add_peer(u"news"_s, kind);
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"news"_s)};
        log.clear();

        const Summary summary = run(o);

        EXPECT_EQ(summary.skipped, 1);
        // The problem line and the event reason use different wording for the same skip.
        EXPECT_EQ(summary.problems, QStringList{u"@news: по этому username не личный аккаунт"_s});
        EXPECT_EQ(log, (QStringList{u"start 1/1 @news: Привет, !"_s, u"skipped @news: не личный аккаунт"_s}));
        EXPECT_EQ(account.calls(), QStringList{u"resolve news"_s});
        EXPECT_EQ(done(), QSet<QString>{u"news"_s});
        EXPECT_EQ(progress.today_count(), 0);
    }
}

TEST_F(DraftRun, RecipientWithItsOwnPeerGetsTheDraftWhateverTheKind)
{
    const QString folder = u"telegram-папка Работа"_s;
    // The contact carries its own peer, so no resolve happens and the draft goes straight to peer
    // 777 even though it is a channel.
    sources::Contact chat = sources::Contact::make({}, u"Команда"_s, 1, folder, u"ch777"_s);
    chat.peer = Peer{777, PeerKind::Channel};
    chat.kind = u"канал"_s;
    RunOptions o = options();
    o.contacts = {chat};

    EXPECT_EQ(run(o).created, 1);
    EXPECT_EQ(client.calls(), QStringList{u"draft 777"_s});
    EXPECT_EQ(client.drafts()[0].text, u"Привет, Команда!"_s);
    // The done mark uses the contact's own key, given as the fifth argument, instead of a
    // username.
    EXPECT_EQ(done(folder), QSet<QString>{u"ch777"_s});
    // The done file name comes from the source: a "done_" prefix, spaces turned into underscores
    // and letters lowercased.
    EXPECT_TRUE(QFileInfo::exists(QDir(temp.paths().state_dir).filePath(u"done_telegram-папка_работа.txt"_s)));
}

TEST_F(DraftRun, EmptySourceFallsBackToTheContactsFile)
{
    client.add_peer(u"alice"_s);
    RunOptions o = options();
    // An empty source falls back to contacts_file, and the file name drops its extension:
    // "гости.csv" gives done_гости.txt.
    o.contacts = {person(u"alice"_s, {}, {})};
    o.contacts_file = u"гости.csv"_s;
    run(o);
    EXPECT_EQ(done(u"гости.csv"_s), QSet<QString>{u"alice"_s});
    EXPECT_TRUE(QFileInfo::exists(QDir(temp.paths().state_dir).filePath(u"done_гости.txt"_s)));
}

TEST_F(DraftRun, ColumnModeUsesTheSheetTextAndSkipsABlankOne)
{
    client.add_peer(u"ann"_s);
    client.add_peer(u"oleg"_s);
    RunOptions o = options();
    o.variants.clear();
    // In column mode each contact's own text, the sixth argument, is used instead of the variants,
    // and its placeholders are filled the same way.
    o.column_mode = true;
    o.contacts = {sources::Contact::make(u"oleg"_s, u"Олег"_s, 3, SHEET, {}, u" \n\t"_s),
                  sources::Contact::make(u"ann"_s, u"Аня"_s, 4, SHEET, {}, u"NAME, ждём тебя 🙂 ({USERNAME})"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(summary.problems, QStringList{u"@oleg: в таблице нет текста"_s});
    // A blank column text (spaces, newline, tab) is skipped before any resolve and is not marked
    // done, so it is taken again once the sheet is filled.
    EXPECT_EQ(of_kind(EventKind::Skipped), QStringList{u"skipped @oleg: в таблице пустая колонка с текстом"_s});
    EXPECT_EQ(client.calls(), (QStringList{u"resolve ann"_s, u"draft 1001"_s}));
    EXPECT_EQ(client.drafts()[0].text, u"Аня, ждём тебя 🙂 (ann)"_s);
    // The blank one comes back once the sheet has its text.
    EXPECT_EQ(done(), QSet<QString>{u"ann"_s});
}

TEST_F(DraftRun, DryRunTouchesNeitherTelegramNorTheRecords)
{
    RunOptions o = options();
    // A dry run without a client makes no calls, no pauses and no state files; letters that would
    // be laid count as created.
    o.client = nullptr;
    o.dry_run = true;
    o.contacts = {person(u"old"_s, u"Старый"_s), person(u"new"_s, u"Новый"_s), person(u"next"_s, u"След"_s)};
    o.should_skip = [](const sources::Contact &contact) {
        return contact.username == u"old" ? u"приглашали 5 дн. назад"_s : QString();
    };

    const Summary summary = run(o);

    // The skipped contact gets no start event, but it still counts in the positions 2/3 and 3/3.
    EXPECT_EQ(log, (QStringList{u"skipped @old: приглашали 5 дн. назад"_s,
                                u"start 2/3 @new: Привет, Новый!"_s, u"start 3/3 @next: Привет, След!"_s}));
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.created, 2);
    EXPECT_EQ(summary.problems, QStringList{u"@old: приглашали 5 дн. назад"_s});
    EXPECT_TRUE(sleeper.waits().empty());
    EXPECT_FALSE(state_written());
}

TEST_F(DraftRun, DryRunWithAClientStillChecksTheConnection)
{
    // Even a dry run reconnects a client that is down before each recipient; it still resolves
    // nothing.
    client.set_connected(false);
    RunOptions o = options();
    o.dry_run = true;
    o.contacts = {person(u"alice"_s)};
    run(o);
    EXPECT_EQ(log, (QStringList{u"reconnect 1/3"_s, u"reconnected"_s, u"start 1/1 @alice: Привет, !"_s}));
    EXPECT_EQ(client.calls(), QStringList{u"connect"_s});
}

TEST_F(DraftRun, SkipHookReasonIsRecordedInARealRun)
{
    client.add_peer(u"old"_s);
    RunOptions o = options();
    o.contacts = {person(u"old"_s)};
    // The skip hook also applies in a real run: no client call, the contact is marked done, and
    // today's count stays 0.
    o.should_skip = [](const sources::Contact &) { return u"приглашали вчера"_s; };
    const Summary summary = run(o);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_TRUE(client.calls().isEmpty());
    EXPECT_EQ(done(), QSet<QString>{u"old"_s});
    EXPECT_EQ(progress.today_count(), 0);
}

TEST_F(DraftRun, AccountLevelAnswersAbortTheRun)
{
    const QString session = u"Сессия недействительна: вход завершён с другого устройства. Нужно войти заново."_s;
    struct Case
    {
        QString name;
        QString reason;
    };
    // Account-level answers, whether on resolve or on save, end the whole run. bob is never
    // resolved and nothing is marked done.
    const Case cases[] = {
        {u"PEER_FLOOD"_s,
         u"Telegram ответил PEER_FLOOD: аккаунт ограничен за массовые обращения к незнакомым людям. "
         u"Прекратите рассылку минимум на несколько дней и напишите в @SpamBot."_s},
        {u"USER_DEACTIVATED_BAN"_s, u"Аккаунт заблокирован Telegram."_s},
        {u"AUTH_KEY_UNREGISTERED"_s, session},
        {u"SESSION_REVOKED"_s, session},
    };
    for (const Case &c : cases) {
        for (const Op op : {Op::Resolve, Op::SaveDraft}) {
            SCOPED_TRACE(c.name.toStdString() + (op == Op::Resolve ? " on resolve" : " on draft"));
            FakeClient account;
            account.add_peer(u"alice"_s);
            account.add_peer(u"bob"_s);
            account.inject(op, TelegramError::rpc(c.name));
            RunOptions o = options();
            o.client = &account;
            o.contacts = {person(u"alice"_s), person(u"bob"_s)};
            log.clear();

            EXPECT_EQ(aborted(o), c.reason);
            EXPECT_EQ(log.last(), u"aborted: "_s + c.reason);
            EXPECT_FALSE(account.calls().contains(u"resolve bob"_s));
            EXPECT_TRUE(done().isEmpty());
        }
    }
}

TEST_F(DraftRun, RecipientLevelAnswersSkipAndRecord)
{
    struct Case
    {
        TelegramError error;
        QString reason;
    };
    using Category = TelegramError::Category;
    // Recipient-level answers skip the recipient, mark it done and go on. Known names map to fixed
    // reasons. Other names in this group are reported as "NAME: message".
    const Case cases[] = {
        {TelegramError::rpc(u"USERNAME_NOT_OCCUPIED"_s), u"такого username больше не существует"_s},
        {TelegramError::rpc(u"USERNAME_INVALID"_s), u"username записан неверно"_s},
        {TelegramError::rpc(u"CHAT_WRITE_FORBIDDEN"_s), u"нельзя писать в этот чат"_s},
        {TelegramError::rpc(u"USER_PRIVACY_RESTRICTED"_s), u"настройки приватности запрещают писать"_s},
        {TelegramError::rpc(u"INPUT_USER_DEACTIVATED"_s), u"аккаунт удалён"_s},
        {TelegramError::rpc(u"YOU_BLOCKED_USER"_s), u"вы заблокировали этого пользователя"_s},
        {TelegramError(Category::NotFound, u"ValueError"_s, u"No user has \"x\" as username"_s),
         u"не удалось найти пользователя"_s},
        {TelegramError::rpc(u"PEER_ID_INVALID"_s, u"Chat not found"_s), u"PEER_ID_INVALID: Chat not found"_s},
        {TelegramError(Category::BadPeer, u"TypeError"_s, u"Не удалось получить собеседника"_s),
         u"TypeError: Не удалось получить собеседника"_s},
    };
    for (const Case &c : cases) {
        for (const Op op : {Op::Resolve, Op::SaveDraft}) {
            SCOPED_TRACE(c.error.name().toStdString() + (op == Op::Resolve ? " on resolve" : " on draft"));
            // A fresh folder and progress per case keep done marks from leaking between cases.
            TempPaths folder;
            const runs::Progress records(folder.paths(), clock);
            FakeClient account;
            account.add_peer(u"alice"_s);
            account.add_peer(u"bob"_s);
            account.inject(op, c.error);
            RunOptions o = options();
            o.client = &account;
            o.contacts = {person(u"alice"_s), person(u"bob"_s)};
            log.clear();

            const Summary summary = create_drafts(o, sleeper, records);

            EXPECT_EQ(summary.skipped, 1);
            EXPECT_EQ(summary.created, 1);
            EXPECT_EQ(summary.problems, QStringList{u"@alice: "_s + c.reason});
            EXPECT_EQ(log.at(1), u"skipped @alice: "_s + c.reason);
            EXPECT_EQ(log.at(2), u"start 2/2 @bob: Привет, !"_s); // straight on, no pause
            EXPECT_EQ(records.load_done(SHEET), (QSet<QString>{u"alice"_s, u"bob"_s}));
            // Only bob's created draft counts for today, although both are marked done.
            EXPECT_EQ(records.today_count(), 1);
        }
    }
}

TEST_F(DraftRun, UnexpectedFailuresFailTheRecipientOnly)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    client.add_peer(u"carol"_s);
    client.inject(Op::SaveDraft, TelegramError::rpc(u"MESSAGE_TOO_LONG"_s, u"The message text is too long"_s)); // carol
    client.inject(Op::Resolve, std::runtime_error("boom"));             // alice
    client.inject(Op::Resolve, TelegramError::rpc(u"CHANNEL_PRIVATE"_s)); // bob
    RunOptions o = options();
    o.contacts = {person(u"alice"_s), person(u"bob"_s), person(u"carol"_s)};

    const Summary summary = run(o);

    // Unexpected failures fail only their recipient and are not marked done. The problem line adds
    // the error name where there is one; the event shows only the message.
    EXPECT_EQ(summary.failed, 3);
    EXPECT_EQ(summary.problems,
              (QStringList{u"@alice: неожиданная ошибка: boom"_s,
                           u"@bob: неожиданная ошибка CHANNEL_PRIVATE: CHANNEL_PRIVATE"_s,
                           u"@carol: неожиданная ошибка MESSAGE_TOO_LONG: The message text is too long"_s}));
    EXPECT_EQ(of_kind(EventKind::Failed),
              (QStringList{u"failed @alice: boom"_s, u"failed @bob: CHANNEL_PRIVATE"_s,
                           u"failed @carol: The message text is too long"_s}));
    // No draft was created, so no pause was taken either.
    EXPECT_TRUE(of_kind(EventKind::Pause).isEmpty());
    EXPECT_FALSE(state_written());
}

TEST_F(DraftRun, LostConnectionComesBackAndTheRecipientFails)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    client.inject(Op::SaveDraft, TelegramError::connection(u"Connection reset by peer"_s));
    // The failed save drops the connection. The script then stays down, then throws, then
    // connects, so three attempts are made.
    client.script_connects({Outcome::StaysDown, Outcome::Throws, Outcome::Connects});
    RunOptions o = options();
    o.contacts = {person(u"alice"_s), person(u"bob"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(log, (QStringList{u"start 1/2 @alice: Привет, !"_s, u"reconnect 1/3"_s, u"reconnect 2/3"_s,
                                u"reconnect 3/3"_s, u"reconnected"_s,
                                u"failed @alice: Connection reset by peer"_s, u"start 2/2 @bob: Привет, !"_s,
                                u"created @bob"_s}));
    // Waits come only after failed attempts and grow by RECONNECT_PAUSE each time: 5 after the
    // first and 10 after the second.
    EXPECT_EQ(sleeper.waits(), (std::vector<int>{5, 10}));
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.problems, QStringList{u"@alice: связь оборвалась, Connection reset by peer"_s});
    // After a reconnect the interrupted recipient counts as failed rather than being retried, and
    // the run goes on to bob.
    EXPECT_EQ(done(), QSet<QString>{u"bob"_s}); // alice comes back next run
}

TEST_F(DraftRun, LostConnectionThatDoesNotComeBackAbortsTheRun)
{
    client.add_peer(u"alice"_s);
    client.inject(Op::Resolve, TelegramError::connection(u"Network is unreachable"_s));
    client.script_connects({Outcome::StaysDown, Outcome::Throws, Outcome::StaysDown});
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};

    EXPECT_EQ(aborted(o), CONNECTION_LOST);
    EXPECT_EQ(of_kind(EventKind::Reconnect),
              (QStringList{u"reconnect 1/3"_s, u"reconnect 2/3"_s, u"reconnect 3/3"_s}));
    EXPECT_EQ(log.last(), u"aborted: "_s + CONNECTION_LOST);
    // Three failed attempts wait 5, 10 and 15 seconds before the run aborts with CONNECTION_LOST.
    EXPECT_EQ(sleeper.waits(), (std::vector<int>{5, 10, 15}));
    EXPECT_EQ(client.calls().count(u"connect"_s), 3);
}

TEST_F(DraftRun, ConnectionIsCheckedBeforeEveryRecipient)
{
    client.add_peer(u"alice"_s);
    client.set_connected(false);
    // The client is down before the first recipient, so the reconnect happens before any resolve.
    client.script_connects({Outcome::StaysDown, Outcome::Connects});
    RunOptions o = options();
    o.contacts = {person(u"alice"_s)};

    EXPECT_EQ(run(o).created, 1);
    EXPECT_EQ(log.mid(0, 3), (QStringList{u"reconnect 1/3"_s, u"reconnect 2/3"_s, u"reconnected"_s}));
    EXPECT_EQ(sleeper.waits(), std::vector<int>{5});

    // Never back: aborted before anything is resolved.
    FakeClient offline;
    offline.set_connected(false);
    offline.script_connects({Outcome::StaysDown, Outcome::StaysDown, Outcome::StaysDown});
    o.client = &offline;
    EXPECT_EQ(aborted(o), CONNECTION_LOST);
    // Only the three connect attempts are recorded: the run aborts before anything is resolved.
    EXPECT_EQ(offline.calls(), (QStringList{u"connect"_s, u"connect"_s, u"connect"_s}));
}

TEST_F(DraftRun, FailingHooksNeverEndTheRun)
{
    client.add_peer(u"alice"_s);
    RunOptions o = options();
    o.contacts = {person(u"alice"_s, u"Алиса"_s)};
    // A throwing skip hook counts as no skip.
    o.should_skip = [](const sources::Contact &) -> QString { throw TelegramError::connection(u"offline"_s); };
    // A throwing prepare hook is reported as prepare_failed before the start event, and the
    // rendered text is laid unchanged.
    o.prepare = [](const sources::Contact &, const QString &) -> Prepared {
        throw Error(u"Не удалось прочитать историю"_s);
    };

    const Summary summary = run(o);

    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(log.mid(0, 2), (QStringList{u"prepare_failed @alice: Не удалось прочитать историю"_s,
                                          u"start 1/1 @alice: Привет, Алиса!"_s}));
    EXPECT_EQ(client.drafts()[0].text, u"Привет, Алиса!"_s);
}

TEST_F(DraftRun, PreparedTextReplacesTheRenderedOne)
{
    struct Case
    {
        Prepared prepared;
        QString text;
        bool event;
    };
    // prepare receives the rendered text. A non-empty returned text replaces it. The prepared
    // event replaces the start line only when both a text and a note come back; an empty text
    // keeps the rendered letter, and its note goes unreported.
    const Case cases[] = {
        {{u"Алиса, привет! Помню, мы про ИИ говорили."_s, u"правлено руками"_s},
         u"Алиса, привет! Помню, мы про ИИ говорили."_s, true},
        {{u"Своё"_s, {}}, u"Своё"_s, false},
        {{{}, u"заметка без текста"_s}, u"Привет, Алиса!"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FakeClient account;
        account.add_peer(u"alice"_s);
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"alice"_s, u"Алиса"_s)};
        QString seen;
        o.prepare = [&](const sources::Contact &contact, const QString &text) {
            EXPECT_EQ(contact.username, u"alice"_s);
            seen = text;
            return c.prepared;
        };
        log.clear();

        run(o);

        EXPECT_EQ(seen, u"Привет, Алиса!"_s);
        EXPECT_EQ(account.drafts()[0].text, c.text);
        EXPECT_EQ(log.first(), c.event ? u"prepared @alice: "_s + c.prepared.note
                                       : u"start 1/1 @alice: "_s + c.text);
    }
}

TEST_F(DraftRun, CancelledWorkerEndsTheRunFromAnyWait)
{
    // Unlike other hook failures, TaskCancelled from any wait or hook ends the run by propagating
    // out of create_drafts.
    const auto cancel = [] { throw TaskCancelled(); };
    {
        SCOPED_TRACE("pause");
        FakeClient account;
        account.add_peer(u"a"_s);
        account.add_peer(u"b"_s);
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"a"_s), person(u"b"_s)};
        // after_wait stays set in the fixture, so it also cancels the flood wait and the reconnect
        // wait in the blocks below.
        sleeper.after_wait = cancel;
        EXPECT_THROW(run(o), TaskCancelled);
    }
    {
        SCOPED_TRACE("flood wait");
        FakeClient account;
        account.add_peer(u"a"_s);
        account.inject(Op::Resolve, TelegramError::flood_wait(5));
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"a"_s)};
        EXPECT_THROW(run(o), TaskCancelled);
    }
    {
        SCOPED_TRACE("reconnect wait");
        FakeClient account;
        account.set_connected(false);
        account.script_connects({Outcome::StaysDown});
        RunOptions o = options();
        o.client = &account;
        o.contacts = {person(u"a"_s)};
        EXPECT_THROW(run(o), TaskCancelled);
    }
    {
        SCOPED_TRACE("hooks");
        RunOptions o = options();
        o.contacts = {person(u"a"_s)};
        o.should_skip = [&](const sources::Contact &) -> QString { cancel(); return {}; };
        EXPECT_THROW(run(o), TaskCancelled);
        // The skip hook is cleared so that the prepare hook's cancel is the one that ends the
        // second run.
        o.should_skip = nullptr;
        o.prepare = [&](const sources::Contact &, const QString &) -> Prepared { cancel(); return {}; };
        EXPECT_THROW(run(o), TaskCancelled);
    }
}

// A done list that cannot be written ends the run before the next draft, with the summary and
// the reason; the draft just laid is counted and said to be laid.
TEST_F(DraftRun, ARecordThatCannotBeWrittenEndsTheRunBeforeTheNextDraft)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    // Writing the done list fails, so alice's event is halted instead of created, and the run ends
    // with neither a pause nor bob's draft.
    QDir().mkpath(progress.done_path(SHEET)); // a folder where the list should be
    RunOptions o = options();
    o.contacts = {person(u"alice"_s), person(u"bob"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(summary.created, 1);
    EXPECT_TRUE(summary.halted.startsWith(u"Не удалось записать "_s)) << summary.halted.toStdString();
    EXPECT_EQ(client.drafts().size(), 1u);
    ASSERT_EQ(of_kind(EventKind::Halted).size(), 1);
    EXPECT_TRUE(of_kind(EventKind::Halted).first().startsWith(u"halted @alice (laid): Не удалось записать"_s));
    EXPECT_TRUE(of_kind(EventKind::Pause).isEmpty());
    EXPECT_TRUE(of_kind(EventKind::Created).isEmpty());
}

// A skipped recipient's done mark that cannot be written ends the run the same way, nothing laid.
TEST_F(DraftRun, ASkipThatCannotBeRecordedEndsTheRunToo)
{
    // alice is skipped on resolve, so the failing done mark is a skip's, and nothing is laid
    // before the halt.
    client.fail_resolve(u"alice"_s, TelegramError::rpc(u"USERNAME_NOT_OCCUPIED"_s));
    client.add_peer(u"bob"_s);
    QDir().mkpath(progress.done_path(SHEET));
    RunOptions o = options();
    o.contacts = {person(u"alice"_s), person(u"bob"_s)};

    const Summary summary = run(o);

    EXPECT_FALSE(summary.halted.isEmpty());
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_TRUE(client.drafts().empty());
    EXPECT_TRUE(of_kind(EventKind::Halted).first().startsWith(u"halted @alice: "_s));
}

namespace {

// The owner's drafts are never overwritten: the chat's draft is looked at before laying.
class DraftProtection : public DraftRun
{
protected:
    RunOptions protected_options()
    {
        // Setting a laid record turns on the draft checks: read before laying, read back after.
        RunOptions o = options();
        o.laid = &laid;
        return o;
    }

    // Kept in the fixture's state folder, where the run also writes its intents.
    drafts::LaidDrafts laid{temp.paths(), clock};
};

} // namespace

// A missing or blank draft is laid over. A draft equal to what an earlier run laid there counts as
// the program's and is replaced. Any other draft is kept: counted as kept and processed, not
// marked done, and no record is added for it.
TEST_F(DraftProtection, ChatsDraftDecidesWhetherToLay)
{
    struct Case
    {
        const char *name;
        std::optional<QString> draft_before; // the chat's draft before the run
        std::optional<QString> laid_before;  // what an earlier run laid there
        bool laid_now;
    };
    const Case cases[] = {
        {"no draft", std::nullopt, std::nullopt, true},
        {"a blank draft", u"  \n"_s, std::nullopt, true},
        {"the owner's draft", u"Саш, напомни про счёт"_s, std::nullopt, false},
        {"our earlier draft", u"Привет, старый текст"_s, u"Привет, старый текст"_s, true},
        {"our draft edited by the owner", u"Привет, старый текст и приписка"_s, u"Привет, старый текст"_s, false},
        {"the owner's draft where we laid once", u"Своё"_s, u"Привет, старый текст"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders, client and records per case, so one case's record or done marks never
        // reach the next.
        TempPaths fresh;
        FakeClient chat_client;
        const Peer alice = chat_client.add_peer(u"alice"_s);
        drafts::LaidDrafts record(fresh.paths(), clock);
        runs::Progress fresh_progress(fresh.paths(), clock);
        sources::Contact contact = person(u"alice"_s, u"Алиса"_s);
        if (c.laid_before)
            record.remember(contact, alice, *c.laid_before);
        if (c.draft_before)
            chat_client.chat_drafts.insert(alice.id, *c.draft_before);

        RunOptions o = options();
        o.client = &chat_client;
        o.laid = &record;
        o.contacts = {contact};
        std::vector<Event> seen;
        o.on_event = [&seen](const Event &event) { seen.push_back(event); };
        const Summary summary = create_drafts(o, sleeper, fresh_progress);

        EXPECT_EQ(summary.created, c.laid_now ? 1 : 0);
        EXPECT_EQ(summary.kept, c.laid_now ? 0 : 1);
        EXPECT_EQ(summary.processed(), 1);
        EXPECT_EQ(chat_client.drafts().size(), c.laid_now ? 1u : 0u);
        EXPECT_EQ(fresh_progress.load_done(SHEET).contains(u"alice"_s), c.laid_now);
        const QString now = chat_client.chat_drafts.value(alice.id);
        if (c.laid_now) {
            EXPECT_EQ(now, u"Привет, Алиса!"_s);
            // After laying, the record matches what the chat now holds.
            EXPECT_TRUE(drafts::is_laid(*record.find(alice.id), now));
        } else {
            EXPECT_EQ(now, *c.draft_before);
            EXPECT_EQ(summary.problems, QStringList{u"@alice: "_s + OWNER_DRAFT});
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().kind, EventKind::Kept);
            EXPECT_EQ(seen.back().reason, u"в чате уже есть ваш черновик — не трогаю"_s);
            // Nothing is recorded for a chat left alone.
            EXPECT_EQ(record.find(alice.id).has_value(), c.laid_before.has_value());
        }
    }
}

TEST_F(DraftProtection, TheDraftIsRecordedAsTheChatKeptIt)
{
    const Peer alice = client.add_peer(u"alice"_s);
    // The chat stores the text with blanks added, and the read-back after saving (the second
    // read_draft in the calls) is what gets recorded.
    client.normalise = [](const QString &text) -> QString { return text + u"  "_s; };
    RunOptions o = protected_options();
    // The three spaces inside the letter are kept as written; only the ends are trimmed.
    o.variants = {u"Привет,   {NAME}!"_s};
    o.contacts = {person(u"alice"_s, u"Алиса"_s)};
    ASSERT_EQ(run(o).created, 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(client.calls(), (QStringList{u"resolve alice"_s, u"read_draft 1001"_s, u"draft 1001"_s,
                                           u"read_draft 1001"_s}));

    // A second run after a change of the text replaces our own draft: what the chat keeps is ours.
    client.chat_drafts[alice.id] = u"Привет,   Алиса!\n"_s;
    // A record read anew from disk still recognises the chat's draft, even with a trailing
    // newline.
    drafts::LaidDrafts reread(temp.paths(), clock);
    EXPECT_TRUE(drafts::is_laid(*reread.find(alice.id), client.chat_drafts[alice.id]));
    // Clearing the done list lets alice be processed again, and the draft is replaced because the
    // record shows it is the program's.
    progress.reset_done(SHEET);
    o.laid = &reread;
    o.variants = {u"Здравствуйте, {NAME}."_s};
    EXPECT_EQ(run(o).created, 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(client.drafts().back().text, u"Здравствуйте, Алиса."_s);
}

TEST_F(DraftProtection, ADraftTheChatDidNotKeepFailsAndStaysPending)
{
    client.add_peer(u"alice"_s);
    // The chat keeps an empty text, so the read-back finds no draft. alice fails, is not marked
    // done and gets no record.
    client.normalise = [](const QString &) { return QString(); };
    client.chat_drafts.clear();
    RunOptions o = protected_options();
    o.contacts = {person(u"alice"_s)};
    // The fake keeps an empty text as the draft; an empty draft is no draft.
    const Summary summary = run(o);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.created, 0);
    EXPECT_TRUE(done().isEmpty());
    EXPECT_FALSE(laid.find(1001).has_value());
}

TEST_F(DraftProtection, AFailedReadOfTheDraftLaysNothing)
{
    client.add_peer(u"alice"_s);
    // If the draft cannot be read before laying, nothing is laid and the recipient fails.
    client.inject(Op::ChatDraft, TelegramError::rpc(u"CHAT_ID_INVALID"_s, u"нет чата"_s));
    RunOptions o = protected_options();
    o.contacts = {person(u"alice"_s)};
    const Summary summary = run(o);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(client.drafts().empty());
    EXPECT_TRUE(done().isEmpty());
}

TEST_F(DraftProtection, ALaidDraftThatCannotBeReadBackIsRecordedAsSent)
{
    const Peer alice = client.add_peer(u"alice"_s);
    // The look before laying passes; the read-back right after laying fails.
    client.normalise = [this](const QString &text) {
        client.inject(Op::ChatDraft, TelegramError::rpc(u"CHAT_ID_INVALID"_s));
        return text;
    };
    RunOptions o = protected_options();
    o.contacts = {person(u"alice"_s, u"Алиса"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(done(), QSet<QString>{u"alice"_s});
    ASSERT_TRUE(laid.find(alice.id).has_value());
    // The record falls back to the text that was laid.
    EXPECT_TRUE(drafts::is_laid(*laid.find(alice.id), u"Привет, Алиса!"_s));
}

TEST_F(DraftProtection, DryRunTellsWhichKnownChatsItWouldLeaveAlone)
{
    sources::Contact mine = sources::Contact::make({}, u"Команда"_s, 1, SHEET, u"c5"_s);
    mine.peer = Peer{5, PeerKind::User};
    sources::Contact free_chat = sources::Contact::make({}, u"Пётр"_s, 2, SHEET, u"c6"_s);
    free_chat.peer = Peer{6, PeerKind::User};
    client.chat_drafts.insert(5, u"моё"_s);
    RunOptions o = protected_options();
    o.dry_run = true;
    // Only contacts with a known peer are looked at; the username-only one is never resolved, so
    // its draft is never read.
    o.contacts = {mine, free_chat, person(u"unknown"_s)};

    const Summary summary = run(o);

    EXPECT_EQ(log, (QStringList{u"start 1/3 Команда: Привет, Команда!"_s,
                                u"kept Команда: в чате уже есть ваш черновик — не трогаю"_s,
                                u"start 2/3 Пётр: Привет, Пётр!"_s, u"start 3/3 @unknown: Привет, !"_s}));
    EXPECT_EQ(summary.kept, 1);
    // The kept chat is not counted as created; the other two are.
    EXPECT_EQ(summary.created, 2);
    // Only chats known without resolving are looked at, and nothing is laid or recorded.
    EXPECT_EQ(client.calls(), (QStringList{u"read_draft 5"_s, u"read_draft 6"_s}));
    EXPECT_TRUE(client.drafts().empty());
    EXPECT_FALSE(state_written());
}

TEST_F(DraftProtection, ABrokenRecordIsSetAsideAndEveryDraftCountsAsTheOwners)
{
    TempPaths fresh;
    QDir().mkpath(fresh.paths().state_dir);
    const QString path = QDir(fresh.paths().state_dir).filePath(u"laid_drafts.json"_s);
    // A truncated JSON file that cannot be parsed.
    files::write_atomically(path, "{\"drafts\": [");
    drafts::LaidDrafts record(fresh.paths(), clock);
    // The broken file is moved aside: set_aside_to names where it went, and the original path is
    // gone.
    EXPECT_FALSE(record.set_aside_to().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(record.set_aside_to()));
    EXPECT_FALSE(QFileInfo::exists(path));

    const Peer alice = client.add_peer(u"alice"_s);
    client.chat_drafts.insert(alice.id, u"Привет, Алиса!"_s);
    RunOptions o = options();
    o.laid = &record;
    o.contacts = {person(u"alice"_s, u"Алиса"_s)};
    // With an empty record nothing proves a draft is the program's, so even a draft equal to the
    // letter the run would lay is kept.
    EXPECT_EQ(create_drafts(o, sleeper, runs::Progress(fresh.paths(), clock)).kept, 1);
}

TEST_F(DraftProtection, TheRecordSurvivesARestartAndIgnoresForeignEntries)
{
    const Peer alice = client.add_peer(u"alice"_s);
    laid.remember(person(u"alice"_s, u"Алиса"_s), alice, u"Привет!"_s);
    const QString path = laid.path();
    std::optional<QByteArray> written = files::read_all(path);
    ASSERT_TRUE(written);
    // An entry someone else wrote, without a proper digest, is not taken for ours.
    written->replace("\"drafts\": [", "\"drafts\": [{\"chat_id\": 7, \"kind\": \"user\", \"digest\": \"x\"}, 1, ");
    // A username that is no username is not put into a link.
    written->replace("\"username\": \"alice\"", "\"username\": \"alice&start=1\"");
    files::write_atomically(path, *written);

    drafts::LaidDrafts reread(temp.paths(), clock);
    EXPECT_TRUE(reread.set_aside_to().isEmpty());
    ASSERT_EQ(reread.all().size(), 1);
    // Only the well-formed entry survives, with the same digest and time as before the restart.
    EXPECT_EQ(reread.all()[0].digest, laid.find(alice.id)->digest);
    EXPECT_EQ(reread.all()[0].at, laid.find(alice.id)->at);
    EXPECT_EQ(reread.all()[0].label, u"@alice"_s);
    // The bad username is dropped while the label stays.
    EXPECT_TRUE(reread.all()[0].username.isEmpty());
    EXPECT_FALSE(reread.find(7).has_value());
}

namespace {

// The process dies here: nothing after it runs, nothing catches it.
struct Killed
{
};

} // namespace

// The intent reaches the disk before the draft reaches the chat, and goes once the draft is
// recorded.
TEST_F(DraftProtection, TheIntentIsWrittenBeforeTheDraftAndSettledAfterIt)
{
    const Peer alice = client.add_peer(u"alice"_s);
    std::optional<drafts::LaidDraft> seen_while_laying;
    client.after_save = [&](const Peer &peer) {
        // after_save runs right after the fake stores the draft. A fresh LaidDrafts reads the
        // file, so it sees only what had already reached the disk.
        seen_while_laying = drafts::LaidDrafts(temp.paths(), clock).intent(peer.id);
    };
    RunOptions o = protected_options();
    o.contacts = {person(u"alice"_s, u"Алиса"_s)};

    ASSERT_EQ(run(o).created, 1) << log.join(u'\n').toStdString();

    ASSERT_TRUE(seen_while_laying);
    EXPECT_TRUE(drafts::is_laid(*seen_while_laying, u"Привет, Алиса!"_s));
    EXPECT_EQ(seen_while_laying->label, u"@alice"_s);
    const drafts::LaidDrafts after(temp.paths(), clock);
    EXPECT_FALSE(after.intent(alice.id));
    EXPECT_TRUE(after.find(alice.id));
    // Once no intents remain, the key is dropped from the file.
    EXPECT_FALSE(files::read_all(laid.path())->contains("\"intents\""));
}

// A run cut short between laying a draft and recording it: the next run settles the chat from
// what it holds, lays nothing over the program's own draft or after a send, and lays again only
// what never landed.
TEST_F(DraftProtection, ARunCutShortIsSettledFromTheChat)
{
    // AfterLanding stores the draft and then dies. BeforeLanding dies before the save stores
    // anything.
    enum class Cut { AfterLanding, BeforeLanding };
    struct Case
    {
        const char *name;
        Cut cut;
        // What the owner does with the chat before the next run; may be empty.
        std::function<void(FakeClient &, const Peer &, const QDateTime &)> meanwhile;
        int saves;        // drafts laid over both runs
        bool done;        // marked done after the second run
        QString said;     // what the second run says of alice
    };
    const QString text = u"Привет, Алиса!"_s;
    const Case cases[] = {
        {"the draft is in place", Cut::AfterLanding, nullptr, 1, true,
         u"recovered @alice: черновик прошлого прогона на месте — отмечаю"_s},
        {"the library kept it its own way", Cut::AfterLanding,
         [](FakeClient &chat, const Peer &peer, const QDateTime &) { chat.chat_drafts[peer.id] += u"\r\n"_s; }, 1,
         true, u"recovered @alice: черновик прошлого прогона на месте — отмечаю"_s},
        {"the owner sent it", Cut::AfterLanding,
         [&](FakeClient &chat, const Peer &peer, const QDateTime &now) {
             chat.chat_drafts.remove(peer.id);
             // The history is given newest first: an answer after the sent copy, both at the
             // moment of the cut.
             chat.histories[peer.id] = {{.outgoing = false, .time = now, .text = u"Спасибо!"_s},
                                        {.outgoing = true, .time = now, .text = text}};
         },
         1, true, u"recovered @alice: черновик прошлого прогона уже отправлен — отмечаю"_s},
        {"the owner cleared it", Cut::AfterLanding,
         [](FakeClient &chat, const Peer &peer, const QDateTime &) {
             chat.chat_drafts.remove(peer.id);
             chat.histories[peer.id] = {};
         },
         2, true, u"relaying @alice: черновик прошлого прогона не нашёлся — кладу снова"_s},
        {"an older message that begins alike is no send", Cut::AfterLanding,
         [&](FakeClient &chat, const Peer &peer, const QDateTime &now) {
             chat.chat_drafts.remove(peer.id);
             // A copy sent 40 days before the laying is not taken as this draft's send, so the
             // draft is laid again.
             chat.histories[peer.id] = {{.outgoing = true, .time = now.addDays(-40), .text = text}};
         },
         2, true, u"relaying @alice: черновик прошлого прогона не нашёлся — кладу снова"_s},
        {"the owner typed over it", Cut::AfterLanding,
         [](FakeClient &chat, const Peer &peer, const QDateTime &) { chat.chat_drafts[peer.id] = u"Своё"_s; }, 1,
         false, u"kept @alice: в чате уже есть ваш черновик — не трогаю"_s},
        {"the draft never landed", Cut::BeforeLanding,
         [](FakeClient &chat, const Peer &peer, const QDateTime &) { chat.histories[peer.id] = {}; }, 1, true,
         u"relaying @alice: черновик прошлого прогона не нашёлся — кладу снова"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempPaths fresh;
        FakeClient chat;
        const Peer alice = chat.add_peer(u"alice"_s);
        chat.add_peer(u"bob"_s);
        RunOptions o = options();
        o.client = &chat;
        o.contacts = {person(u"alice"_s, u"Алиса"_s), person(u"bob"_s, u"Боб"_s)};
        QStringList said;
        o.on_event = [&said](const Event &event) { said << describe(event); };
        // after_save throws once the draft is stored; the injected Killed is thrown before the
        // save does its work, since only TelegramError is caught in the fake.
        if (c.cut == Cut::AfterLanding)
            chat.after_save = [](const Peer &) { throw Killed{}; };
        else
            chat.inject(Op::SaveDraft, Killed{});
        {
            // Scoped so the first record goes away as a dying process would, leaving only what is
            // on disk.
            drafts::LaidDrafts first(fresh.paths(), clock);
            o.laid = &first;
            EXPECT_THROW(create_drafts(o, sleeper, runs::Progress(fresh.paths(), clock)), Killed);
        }
        // Cleared so the second run's saves complete.
        chat.after_save = nullptr;
        if (c.meanwhile)
            c.meanwhile(chat, alice, clock.now());
        // Ten minutes on, so the second run happens later than the cut it settles.
        clock.advance(600);

        drafts::LaidDrafts second(fresh.paths(), clock);
        ASSERT_TRUE(second.intent(alice.id)) << "the intent did not survive the cut";
        o.laid = &second;
        said.clear();
        const runs::Progress records(fresh.paths(), clock);
        const Summary summary = create_drafts(o, sleeper, records);

        const qsizetype to_alice = std::count_if(chat.drafts().begin(), chat.drafts().end(),
                                                 [&](const FakeClient::Draft &d) { return d.peer.id == alice.id; });
        // Saves across both runs: 1 when the first landed and was not laid again, 2 when it was
        // laid again, and 1 when only the second run's save landed.
        EXPECT_EQ(to_alice, c.saves);
        EXPECT_EQ(records.load_done(SHEET).contains(u"alice"_s), c.done);
        EXPECT_TRUE(said.contains(c.said)) << said.join(u'\n').toStdString();
        // The first run died at alice, so bob is laid and marked only in the second run.
        EXPECT_TRUE(records.load_done(SHEET).contains(u"bob"_s));
        EXPECT_EQ(summary.halted, QString());
        const drafts::LaidDrafts after(fresh.paths(), clock);
        // Settled chats lose their intent. The chat kept for its owner keeps it, since nothing was
        // settled there.
        EXPECT_EQ(after.intent(alice.id).has_value(), !c.done) << "an intent outlived its settling";
        if (c.done) {
            ASSERT_TRUE(after.find(alice.id));
        }
    }
}

// Where the intent cannot be written (a full disk), nothing is laid and the run ends there.
TEST_F(DraftProtection, AnIntentThatCannotBeWrittenLaysNothing)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    RunOptions o = protected_options();
    o.contacts = {person(u"alice"_s, u"Алиса"_s), person(u"bob"_s, u"Боб"_s)};
    Summary summary;
    {
        // While the limit is held, the intent file cannot be written; systems without such a limit
        // skip the test.
        const marlinde::testing::FileSizeLimit full_disk(64);
        if (!full_disk.is_held())
            GTEST_SKIP() << "no file size limit on this system";
        // The run happens inside the block, so the limit is lifted again before the checks.
        summary = run(o);
    }
    EXPECT_TRUE(client.drafts().empty());
    EXPECT_EQ(summary.created, 0);
    EXPECT_FALSE(summary.halted.isEmpty());
    EXPECT_EQ(of_kind(EventKind::Halted).size(), 1);
    EXPECT_TRUE(of_kind(EventKind::Halted).first().startsWith(u"halted @alice: Не удалось записать"_s));
    EXPECT_TRUE(done().isEmpty());
}

// A letter longer than Telegram takes: a dry run marks it, a real run skips it unrecorded.
TEST_F(DraftRun, ALetterTelegramWouldRefuseIsMarkedOrSkipped)
{
    client.add_peer(u"alice"_s);
    client.add_peer(u"bob"_s);
    RunOptions o = options();
    // alice's letter fits within 20 characters, while bob's, with his long name, does not.
    o.letter_limit = 20;
    o.contacts = {person(u"alice"_s, u"Алиса"_s), person(u"bob"_s, u"Александра-Мария Петровна"_s)};
    const QString reason = u"письмо длиннее 20 знаков — Telegram его не примет"_s;

    o.dry_run = true;
    // A dry run only marks the long letter: it still counts as created, with too_long set.
    const Summary shown = run(o);
    EXPECT_EQ(shown.created, 2);
    EXPECT_EQ(shown.too_long, 1);
    EXPECT_EQ(of_kind(EventKind::TooLong), QStringList{u"too_long @bob: "_s + reason});

    events.clear();
    o.dry_run = false;
    const Summary laid = run(o);
    // A real run skips the long letter without marking it done, so it comes back once it fits.
    EXPECT_EQ(laid.created, 1);
    EXPECT_EQ(laid.skipped, 1);
    EXPECT_EQ(laid.too_long, 1);
    EXPECT_EQ(of_kind(EventKind::Skipped), QStringList{u"skipped @bob: "_s + reason});
    EXPECT_EQ(done(), QSet<QString>{u"alice"_s});
    EXPECT_EQ(client.drafts().size(), 1u);
}

// A sheet's own text loses what nobody sees but keeps its line breaks.
TEST_F(DraftRun, ColumnTextLosesInvisibleCharacters)
{
    client.add_peer(u"alice"_s);
    // The name carries a direction-override character that must not reach the letter.
    sources::Contact alice = person(u"alice"_s, u"\u202EАлиса"_s);
    alice.message = u"\u200BПривет, {NAME}!\r\nДо встречи\u2066."_s;
    sources::Contact blank = person(u"bob"_s);
    // A text made only of invisible characters counts as blank and is skipped.
    blank.message = u"\u200B\u200D"_s;
    RunOptions o = options();
    o.column_mode = true;
    o.variants = {};
    o.contacts = {alice, blank};

    const Summary summary = run(o);

    ASSERT_EQ(client.drafts().size(), 1u);
    // Zero-width and direction characters are removed from both the text and the name, and CRLF
    // becomes a single line break.
    EXPECT_EQ(client.drafts()[0].text, u"Привет, Алиса!\nДо встречи."_s);
    EXPECT_EQ(summary.skipped, 1);
}
