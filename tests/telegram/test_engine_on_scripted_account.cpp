// A real run of the draft engine against the scripted account: resolution, kinds, injected
// Telegram errors and the drafts it records.
#include "core/runs/drafts.h"
#include "core/runs/progress.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"
#include "telegram/scripted_client.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClock;
using marlinde::testing::FakeSleeper;
using marlinde::testing::TempPaths;

TEST(EngineOnScriptedAccount, LaysDraftsSkipsWhatItMustAndRecordsProgress)
{
    // Scenario file, session and draft log all live under this temporary root, so each run starts
    // with no stored session, no recorded progress and no earlier drafts.
    const TempPaths temp;
    // The error rule fires on the third resolve call only, so exactly one contact meets the flood
    // wait and the other resolutions go straight through.
    const QString scenario = TempPaths::write(temp.root() + u"/account.json"_s, R"({
        "account": {"id": 1, "first_name": "Анна", "username": "anna"},
        "login": {"code": "1"},
        "peers": {
            "ivan": {"id": 101, "kind": "user"},
            "news": {"id": -1001000000200, "kind": "channel"},
            "maria": {"id": 102, "kind": "user"}
        },
        "errors": [{"operation": "resolve", "call": 3, "error": "FLOOD_WAIT", "seconds": 30}]
    })");
    account::Parameters parameters;
    parameters.session_path = temp.paths().session_file();
    auto client = telegram::scripted_client_factory(scenario).build(parameters);
    // Login goes in order: connect, ask for a code, then sign in with the returned hash and the
    // code the scenario's login block expects.
    client->connect();
    const QString hash = client->send_code(u"+79990000000"_s);
    client->sign_in(u"+79990000000"_s, u"1"_s, hash);

    const QString source = u"таблица · Спикеры"_s;
    // This contact has no username and a row of 0, and keeps its key "ch200" as the fifth
    // argument. Its peer is set directly, so it reaches the engine already bound to the channel.
    sources::Contact folder_channel = sources::Contact::make({}, u"Канал конференции"_s, 0, source, u"ch200"_s);
    folder_channel.peer = account::Peer{-1001000000200, account::PeerKind::Channel};
    const QList<sources::Contact> contacts{
        sources::Contact::make(u"ivan"_s, u"Иван"_s, 2, source),
        sources::Contact::make(u"news"_s, u"Новости"_s, 3, source),
        sources::Contact::make(u"gone_away"_s, u"Пропавший"_s, 4, source),
        sources::Contact::make(u"maria"_s, u"Мария"_s, 5, source),
        folder_channel,
    };

    FakeClock clock;
    FakeSleeper sleeper(clock);
    const runs::Progress progress(temp.paths(), clock);
    // A fixed seed keeps the run repeatable. With a single variant and a delay range of 20 to 20,
    // no random choice changes the outcome.
    QRandomGenerator random(7);
    QStringList events;
    runs::RunOptions options;
    options.client = client.get();
    options.contacts = contacts;
    options.variants = {u"Привет, {NAME}!"_s};
    options.delay_range = {20, 20};
    options.random = &random;
    // Tick events are left out, so the list holds only named outcomes. The flood event carries a
    // contact with an empty label, which is why it reads "flood ".
    options.on_event = [&](const runs::Event &e) {
        if (e.kind != runs::EventKind::Tick)
            events << e.name() + u' ' + e.contact.label();
    };
    const runs::Summary summary = runs::create_drafts(options, sleeper, progress);

    EXPECT_EQ(summary.created, 3);
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.problems, (QStringList{u"@news: по этому username не личный аккаунт"_s,
                                             u"@gone_away: такого username больше не существует"_s}));
    // The third resolution met FLOOD_WAIT 30: waited 35 s and tried again.
    EXPECT_TRUE(events.contains(u"flood "_s));
    // Every pause between drafts is exactly 20 s, so any 35 s wait can only come from the flood
    // handling.
    EXPECT_EQ(std::count(sleeper.waits().begin(), sleeper.waits().end(), 35), 1);

    const QByteArray laid = TempPaths::read(telegram::drafts_path(scenario));
    const QList<QByteArray> lines = laid.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray(R"({"chat_id": 101, "text": "Привет, Иван!"})"));
    EXPECT_TRUE(lines[2].startsWith(R"({"chat_id": -1001000000200)")) << "a folder's channel gets its draft";

    // Skipped contacts are marked done too, so a later run does not retry them. The day's count
    // holds only the 3 drafts actually laid.
    EXPECT_EQ(progress.load_done(source), (QSet<QString>{u"ivan"_s, u"news"_s, u"gone_away"_s, u"maria"_s, u"ch200"_s}));
    EXPECT_EQ(progress.today_count(), 3);
}
