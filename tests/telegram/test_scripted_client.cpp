/*
 * Exercises the scripted Telegram client, which plays an account from a JSON scenario instead of
 * talking to a server. Scenarios are loaded by load_scenario, which checks their fields and
 * reports the first fault with its JSON path, and relative dates are resolved against a clock at
 * load time. A client built on a shared scenario keeps its session as a folder under the test's
 * temporary root and appends saved drafts as JSON lines to a file next to the scenario. Injected
 * errors are keyed by operation and call number, and each client counts its own calls.
 */
#include "core/common/json.h"
#include "core/sources/folders.h"
#include "support/fake_time.h"
#include "support/telegram_failure.h"
#include "support/temp_paths.h"
#include "telegram/scripted_client.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace marlinde;
using namespace marlinde::telegram;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using marlinde::testing::failure_of;

namespace {

// Expected message for any date that is neither an absolute UTC timestamp with a Z suffix nor a
// backward shift; many cases below share it, including impossible calendar days and offsets other
// than Z.
const QString DATE_FORMS
    = u"нужны дата и время UTC вида 2026-03-01T09:30:00Z или сдвиг назад вида -30d, -6h, -45m, -30d 10:00"_s;

// The fixture copied into the temporary folder (drafts land next to it), its top-level keys
// overlaid by the patch.
QString scenario_in(const QString &folder, const QString &fixture, const QByteArray &patch = "{}")
{
    json::Document base;
    json::Document overlay;
    const QByteArray content = TempPaths::read(marlinde::testing::test_data(fixture));
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; a failed parse
    // is reported and the overlay still runs.
    EXPECT_TRUE(json::parse(content, base, nullptr));
    EXPECT_TRUE(json::parse(patch, overlay, nullptr));
    // Each top-level member of the patch replaces or adds that key in base; nested objects are not
    // merged, so {"errors": []} drops every error the fixture injects, including its flood wait on
    // the third resolve.
    for (const auto &m : overlay.GetObject())
        json::set_member(base, std::string_view(m.name.GetString(), m.name.GetStringLength()),
            json::Value(m.value, base.GetAllocator()), base.GetAllocator());
    // Every call with the same folder writes to the same scenario.json path, and drafts_path of
    // the returned path puts the drafts file beside it.
    return TempPaths::write(QDir(folder).filePath(u"scenario.json"_s), json::dump(base, 2));
}

// Each test gets a fresh TempPaths root, and every client it builds shares one session path under
// it, which is how a second client sees the first one's login.
class Scripted : public ::testing::Test
{
protected:
    // The scenario is held as a shared const object, so the client cannot alter it; drafts and
    // session state are kept on disk instead.
    std::unique_ptr<ScriptedClient> client(const QString &scenario_path)
    {
        auto scenario = std::make_shared<const Scenario>(load_scenario(scenario_path));
        account::Parameters parameters;
        parameters.session_path = session_path();
        return std::make_unique<ScriptedClient>(scenario, parameters);
    }

    // The folder does not exist until a successful sign_in creates it; tests check for it by this
    // path.
    QString session_path() const { return QDir(temp.root()).filePath(u"state/telegram.session"_s); }

    // Connected and logged in with the fixture's number and code.
    std::unique_ptr<ScriptedClient> logged_in(const QString &scenario_path)
    {
        auto c = client(scenario_path);
        c->connect();
        // send_code accepts the number with spaces and dashes while sign_in gets the bare form;
        // the hash from send_code must be passed on, since an empty or stale one fails.
        const QString hash = c->send_code(u"+7 999 123-45-67"_s);
        c->sign_in(u"+79991234567"_s, u"12345"_s, hash);
        return c;
    }

    // Root folder for every file a test writes: scenario copies, drafts and the session.
    TempPaths temp;
};

TEST_F(Scripted, ReadsTheFixture)
{
    // The checked-in fixture is read directly rather than copied, since nothing is written.
    const Scenario scenario = load_scenario(marlinde::testing::test_data(u"telegram_scenario.json"_s));
    ASSERT_TRUE(scenario.account.has_value());
    EXPECT_EQ(scenario.account->id, 777000111);
    EXPECT_EQ(scenario.account->first_name, u"Анна"_s);
    EXPECT_EQ(scenario.account->last_name, u"Соколова"_s);
    EXPECT_EQ(scenario.account->username, u"anna"_s);
    EXPECT_EQ(scenario.phone, u"+79991234567"_s);
    EXPECT_EQ(scenario.code, u"12345"_s);
    EXPECT_TRUE(scenario.password.isEmpty());
    EXPECT_TRUE(scenario.reachable);
    EXPECT_EQ(scenario.peers.size(), 7);
    EXPECT_TRUE(scenario.peers.contains(u"maria_k"_s)); // usernames are kept lower-cased
    ASSERT_EQ(scenario.errors.size(), 1u);
    // Errors are looked up by the pair of operation and one-based call number; here the fixture
    // makes the third resolve fail with a 30-second flood wait, and at() would throw if the key
    // were absent.
    const account::TelegramError &flood = scenario.errors.at({ Operation::Resolve, 3 }).error;
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 30);
    // A scenario without dialogs has none, and nothing blocked or found.
    EXPECT_TRUE(scenario.dialogs.empty());
    EXPECT_TRUE(scenario.blocked.user_ids.isEmpty());
    EXPECT_TRUE(scenario.blocked.chat_ids.isEmpty());
    EXPECT_TRUE(scenario.search.isEmpty());
}

QString shipped_demo()
{
    // The shipped demo is found relative to the test data folder and made absolute so it can be
    // read and copied.
    return QDir(marlinde::testing::test_data(u"../../assets/demo/scenario.json"_s)).absolutePath();
}

TEST_F(Scripted, TheDemoScenarioLogsInWithItsCodeAndPassword)
{
    const QString shipped = shipped_demo();
    // The demo is copied into the temporary root so the drafts file the client writes lands there
    // and not beside the shipped asset.
    const QString copy
        = TempPaths::write(QDir(temp.root()).filePath(u"demo.json"_s), TempPaths::read(shipped));
    auto c = client(copy);
    c->connect();
    const QString hash = c->send_code(u"+79991234567"_s);
    // The demo has a cloud password, so sign_in stops with SESSION_PASSWORD_NEEDED and
    // check_password completes the login.
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, hash); }).name(),
        u"SESSION_PASSWORD_NEEDED"_s);
    c->check_password(u"demo"_s);
    EXPECT_EQ(c->resolve_username(u"conf_news"_s).kind, account::PeerKind::Channel);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).kind, account::PeerKind::User);
    int listed = 0;
    // The visitor always returns true, so the walk never stops early and listed ends at the full
    // dialog count.
    c->list_dialogs([&](const account::Dialog &) { return ++listed > 0; });
    EXPECT_EQ(listed, 299);
}

TEST_F(Scripted, TheDemoAccountHasDialogsOfEverySort)
{
    const Scenario demo = load_scenario(shipped_demo());
    ASSERT_EQ(demo.dialogs.size(), 299u);
    // Counts every kind of chat and every flag in the demo, so an edit to the asset that changes
    // its mix shows up here.
    std::map<account::Entity::Kind, int> kinds;
    int bots = 0, deleted = 0, scam = 0, fake = 0, migrated = 0, deactivated = 0;
    int empty = 0, lost = 0, named_in_latin = 0, with_profile = 0, with_emoji = 0;
    for (const ScriptedDialog &d : demo.dialogs) {
        const account::Entity &e = d.dialog.entity;
        ++kinds[e.kind];
        bots += e.bot;
        deleted += e.deleted;
        scam += e.scam;
        fake += e.fake;
        migrated += e.migrated;
        deactivated += e.deactivated;
        // A dialog without a last message counts as empty and one not cached counts as lost; the
        // demo has 14 of each.
        empty += !d.dialog.has_last_message;
        lost += !d.cached;
        // A name counts as Latin when it has at least two characters and the first is ASCII, so a
        // one-letter Latin name is not counted.
        named_in_latin += e.first_name.size() > 1 && e.first_name[0].unicode() < 128;
        with_profile += !d.about.isEmpty();
        with_emoji += std::any_of(d.history.cbegin(), d.history.cend(),
            [](const account::Message &m) { return m.text.contains(u"🙂"_s) || m.text.contains(u"🔥"_s); });
        // The listing's date is that of the newest message.
        if (!d.history.isEmpty()) {
            SCOPED_TRACE(e.id);
            // History is stored newest first, so its first message's time must equal the listing
            // date; no history may exceed 40 messages.
            EXPECT_EQ(d.dialog.last_date, d.history.first().time);
            EXPECT_LE(d.history.size(), 40);
        }
    }
    EXPECT_EQ(kinds[account::Entity::Kind::User], 242);
    EXPECT_EQ(kinds[account::Entity::Kind::BasicGroup], 15);
    EXPECT_EQ(kinds[account::Entity::Kind::Supergroup], 21);
    EXPECT_EQ(kinds[account::Entity::Kind::Channel], 21);
    EXPECT_EQ(bots, 6);
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(scam, 1);
    EXPECT_EQ(fake, 1);
    EXPECT_EQ(migrated, 1);
    EXPECT_EQ(deactivated, 1);
    EXPECT_EQ(empty, 14);
    EXPECT_EQ(lost, 14);
    EXPECT_GT(named_in_latin, 30);
    EXPECT_GT(with_profile, 50);
    EXPECT_GT(with_emoji, 30);
    EXPECT_EQ(demo.blocked.user_ids.size(), 2);
    EXPECT_EQ(demo.blocked.chat_ids.size(), 1);
    EXPECT_FALSE(demo.search.value(u"korvens"_s).isEmpty());
    EXPECT_FALSE(demo.search.value(u"корвэнс"_s).isEmpty());

    // Every username of the demo spreadsheet is a dialog too, with its talk.
    for (auto peer = demo.peers.cbegin(); peer != demo.peers.cend(); ++peer) {
        SCOPED_TRACE(peer.key().toStdString());
        // Peer map values are a variant; only entries holding a Peer are checked, and anything
        // else is skipped.
        if (const auto *p = std::get_if<account::Peer>(&peer.value())) {
            EXPECT_NE(demo.dialog(p->id), nullptr);
        }
    }
    // This particular user must carry a non-empty conversation.
    EXPECT_FALSE(demo.dialog(500100301)->history.isEmpty());
}

TEST_F(Scripted, TheDemoFoldersHoldPeopleAGroupAndAChannelTheOwnerMayPostIn)
{
    auto c = client(TempPaths::write(QDir(temp.root()).filePath(u"demo.json"_s), TempPaths::read(shipped_demo())));
    c->connect();
    c->send_code(u"+79991234567"_s);
    // A fixed literal hash stands where send_code's result was dropped; the outcome of sign_in is
    // caught and not checked, and check_password then completes the login.
    failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, u"scripted-1"_s); });
    c->check_password(u"demo"_s);

    // Folders are read through the client; each label is the folder's title with its counts by
    // kind, and a folder flagged dynamic gets a suffix.
    QList<sources::Folder> folders = sources::list_folders(*c);
    QStringList labels;
    for (const sources::Folder &folder : folders)
        labels << sources::folder_label(folder) + (folder.dynamic ? u" (условие)"_s : QString());
    EXPECT_EQ(labels, (QStringList{u"Korvens 🎤 — 12 чат(ов): людей 8, групп 1, каналов 3"_s,
                                   u"Работа — 6 чат(ов): людей 5, каналов 1 (условие)"_s,
                                   u"Каналы — 0 чат(ов): пусто (условие)"_s}));

    // The bot and the channel the account only reads are passed over.
    QStringList kinds;
    // Of the first folder's 12 chats only 10 become contacts, the bot and the read-only channel
    // dropped; each entry shows its kind and its label, a title or an @username.
    for (const sources::Contact &contact : sources::load_contacts(*c, folders[0]))
        kinds << contact.kind + u' ' + contact.label();
    EXPECT_EQ(kinds, (QStringList{u"группа Команда Korvens"_s, u"канал @conf_news"_s, u"человек @ivan_petrov"_s,
                                  u"человек @maria_sokolova"_s, u"человек @oleg_smirnov"_s,
                                  u"человек @svetlana_orlova"_s, u"человек @dmitry_kim"_s, u"человек @elena_vlasova"_s,
                                  u"человек @pavel_zuev"_s, u"канал @korvens_people"_s}));
    EXPECT_EQ(sources::load_contacts(*c, folders[1]).size(), 6);
    EXPECT_TRUE(sources::load_contacts(*c, folders[2]).isEmpty());
}

TEST_F(Scripted, MalformedScenariosNameTheFileAndTheField)
{
    struct Case
    {
        const char *content;
        QString expected; // after "Сценарий Telegram <path>"
    };
    // Cases cover invalid JSON, a non-object root, a missing login, login.code as a number, blank
    // and missing, then typed fields of account, reachable, peers and errors. The errors entries
    // show the operation list, call numbers from 1, seconds between 1 and 86400 for FLOOD_WAIT, a
    // required error name and the category list.
    const std::vector<Case> cases = {
        { "{\"login\": ", u" — не JSON: "_s },
        { "[1, 2]", u": нужен объект JSON"_s },
        { "{}", u": поле «login» — поле обязательно"_s },
        { "{\"login\": {}}", u": поле «login.code» — поле обязательно"_s },
        { "{\"login\": {\"code\": 12345}}", u": поле «login.code» — нужен текст"_s },
        { "{\"login\": {\"code\": \" \"}}", u": поле «login.code» — нужен непустой код"_s },
        { "{\"login\": {\"code\": \"1\"}, \"account\": {\"id\": \"7\"}}",
            u": поле «account.id» — нужно целое число"_s },
        { "{\"login\": {\"code\": \"1\"}, \"reachable\": \"yes\"}",
            u": поле «reachable» — нужно true или false"_s },
        { "{\"login\": {\"code\": \"1\"}, \"peers\": {\"bob\": {\"id\": 5, \"kind\": \"bot\"}}}",
            u": поле «peers.bob.kind» — нужно одно из: user, group, channel, self"_s },
        { "{\"login\": {\"code\": \"1\"}, \"peers\": {\"bob\": 5}}", u": поле «peers.bob» — нужен объект"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": {}}", u": поле «errors» — нужен список"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"send\", \"call\": 1, \"error\": "
          "\"X\"}]}",
            u": поле «errors[0].operation» — нужно одно из: connect, is_authorized, get_me, send_code, "
            u"sign_in, check_password, log_out, resolve, save_draft, chat_draft, list_dialogs, blocked, history, "
            u"entity, about, search, cached_peer, chat_folders, entities"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"resolve\", \"call\": 0, \"error\": "
          "\"X\"}]}",
            u": поле «errors[0].call» — нужен номер вызова от 1"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"resolve\", \"call\": 1, \"error\": "
          "\"FLOOD_WAIT\"}]}",
            u": поле «errors[0].seconds» — для FLOOD_WAIT нужно число секунд от 1 до 86400"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"resolve\", \"call\": 1}]}",
            u": поле «errors[0].error» — поле обязательно"_s },
        { "{\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"resolve\", \"call\": 1, \"error\": "
          "\"X\", "
          "\"category\": \"network\"}]}",
            u": поле «errors[0].category» — нужно одно из: rpc, connection, not_found, bad_peer"_s },
    };
    // Every case writes the same bad.json path; the check is a prefix match because the
    // parse-failure message goes on with the parser's own text after the expected part.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = TempPaths::write(QDir(temp.root()).filePath(u"bad.json"_s), c.content);
        try {
            load_scenario(path);
            // Returning normally from load_scenario is itself the failure.
            ADD_FAILURE() << "no ScenarioError";
        } catch (const ScenarioError &error) {
            EXPECT_TRUE(error.message().startsWith(u"Сценарий Telegram "_s + path + c.expected))
                << error.what();
        }
    }
}

TEST_F(Scripted, MalformedDialogsBlocksAndSearchesNameTheirField)
{
    struct Case
    {
        QString members; // after "login"
        QString field;
        QString what;
    };
    // Basic group ids must lie in -999999999999..-1, so 5 and -1000000000005 fail; channels and
    // supergroups need an id strictly below -1000000000000, so that value itself fails. A repeated
    // id is reported at its second occurrence, naming the first index.
    std::vector<Case> cases = {
        { uR"("dialogs": {})"_s, u"dialogs"_s, u"нужен список"_s },
        { uR"("dialogs": [5])"_s, u"dialogs[0]"_s, u"нужен объект"_s },
        { uR"("dialogs": [{"kind": "user"}])"_s, u"dialogs[0].id"_s, u"поле обязательно"_s },
        { uR"("dialogs": [{"id": "1"}])"_s, u"dialogs[0].id"_s, u"нужно целое число"_s },
        { uR"("dialogs": [{"id": 1, "kind": "bot"}])"_s, u"dialogs[0].kind"_s,
            u"нужно одно из: user, group, supergroup, channel"_s },
        { uR"("dialogs": [{"id": -5}])"_s, u"dialogs[0].id"_s, u"у user нужен положительный id"_s },
        { uR"("dialogs": [{"id": 5, "kind": "group"}])"_s, u"dialogs[0].id"_s,
            u"у group нужен id от -999999999999 до -1"_s },
        { uR"("dialogs": [{"id": -1000000000005, "kind": "group"}])"_s, u"dialogs[0].id"_s,
            u"у group нужен id от -999999999999 до -1"_s },
        { uR"("dialogs": [{"id": -5, "kind": "channel"}])"_s, u"dialogs[0].id"_s,
            u"у channel нужен id меньше -1000000000000"_s },
        { uR"("dialogs": [{"id": -1000000000000, "kind": "supergroup"}])"_s, u"dialogs[0].id"_s,
            u"у supergroup нужен id меньше -1000000000000"_s },
        { uR"("dialogs": [{"id": 1}, {"id": 2}, {"id": 1}])"_s, u"dialogs[2].id"_s,
            u"id 1 уже есть в dialogs[0]"_s },
        { uR"("dialogs": [{"id": 1, "date": "2026-12-01"}])"_s, u"dialogs[0].date"_s,
            DATE_FORMS },
        { uR"("dialogs": [{"id": 1, "date": "2026-12-01T09:30:00+03:00"}])"_s, u"dialogs[0].date"_s,
            DATE_FORMS },
        { uR"("dialogs": [{"id": 1, "date": "2026-02-30T09:30:00Z"}])"_s, u"dialogs[0].date"_s,
            DATE_FORMS },
        { uR"("dialogs": [{"id": 1, "date": 20261201}])"_s, u"dialogs[0].date"_s, u"нужен текст"_s },
        { uR"("dialogs": [{"id": 1, "unread": -1}])"_s, u"dialogs[0].unread"_s, u"нужно целое число от 0"_s },
        { uR"("dialogs": [{"id": 1, "unread": 2.5}])"_s, u"dialogs[0].unread"_s, u"нужно целое число"_s },
        { uR"("dialogs": [{"id": 1, "history": {}}])"_s, u"dialogs[0].history"_s, u"нужен список"_s },
        { uR"("dialogs": [{"id": 1, "history": [{}, "привет"]}])"_s, u"dialogs[0].history[1]"_s,
            u"нужен объект"_s },
        { uR"("dialogs": [{"id": 1, "history": [{"out": "yes"}]}])"_s, u"dialogs[0].history[0].out"_s,
            u"нужно true или false"_s },
        { uR"("dialogs": [{"id": 1, "history": [{"text": 5}]}])"_s, u"dialogs[0].history[0].text"_s,
            u"нужен текст"_s },
        { uR"("dialogs": [{"id": 1, "history": [{"sender": "x"}]}])"_s, u"dialogs[0].history[0].sender"_s,
            u"нужно целое число"_s },
        // An undated message in between does not hide the order of the dated ones.
        { uR"("dialogs": [{"id": 1, "history": [{"date": "2026-01-01T00:00:00Z"}, {"text": "фото"},
            {"date": "2026-02-01T00:00:00Z"}]}])"_s,
            u"dialogs[0].history[2].date"_s, u"сообщения идут от новых к старым"_s },
        { uR"("blocked": {})"_s, u"blocked"_s, u"нужен список"_s },
        { uR"("blocked": [1, "2"])"_s, u"blocked[1]"_s, u"нужно целое число"_s },
        { uR"("blocked": [0])"_s, u"blocked[0]"_s, u"нужен id, не 0"_s },
        { uR"("search": [])"_s, u"search"_s, u"нужен объект"_s },
        { uR"("search": {"корвенс": {}})"_s, u"search.корвенс"_s, u"нужен список"_s },
        { uR"("search": {"korvens": [{"date": "вчера"}]})"_s, u"search.korvens[0].date"_s,
            DATE_FORMS },
        { uR"("errors": [{"operation": "resolve", "call": 1, "error": "X", "after": 2}])"_s,
            u"errors[0].after"_s, u"бывает только у list_dialogs"_s },
        { uR"("errors": [{"operation": "list_dialogs", "call": 1, "error": "X", "after": -1}])"_s,
            u"errors[0].after"_s, u"нужно целое число от 0"_s },
    };
    // Boolean flags accept only true or false, so the number 1 is rejected for each of them.
    for (const char *flag :
        { "bot", "deleted", "scam", "fake", "support", "migrated", "deactivated", "cached" })
        cases.push_back({ uR"("dialogs": [{"id": 1, "%1": 1}])"_s.arg(QLatin1String(flag)),
            u"dialogs[0]."_s + QLatin1String(flag), u"нужно true или false"_s });
    // Text fields reject arrays.
    for (const char *name : { "first_name", "last_name", "title", "username", "about" })
        cases.push_back({ uR"("dialogs": [{"id": 1, "%1": ["Иван"]}])"_s.arg(QLatin1String(name)),
            u"dialogs[0]."_s + QLatin1String(name), u"нужен текст"_s });
    // Relative dates: a wrong form, a time of day that is none, a count beyond a century
    // (also one beyond 64 bits), and two right ones out of order.
    const auto dated = [](const char *date) { return uR"("dialogs": [{"id": 1, "date": "%1"}])"_s.arg(QLatin1String(date)); };
    // Every form here fails: the sign must be a minus, the unit a lower-case d, h or m, the count
    // whole with no inner or trailing spaces, and a time of day may follow only a day shift, after
    // one space, as HH:MM or HH:MM:SS with two-digit hours; so "-30d 9:00" and "-6h 10:00" both
    // fail.
    for (const char *form : { "-30", "-d", "30d", "+30d", "-30y", "-30D", "- 30d", "-30d ", "-1.5d", "-30d10:00",
             "-30d 9:00", "-30d 10:00:", "-6h 10:00", "-45m 10:00", "-30d T10:00" })
        cases.push_back({ dated(form), u"dialogs[0].date"_s, DATE_FORMS });
    // Well-formed times outside a day get their own message.
    for (const char *time : { "-30d 24:00", "-30d 10:60", "-30d 10:00:60" })
        cases.push_back({ dated(time), u"dialogs[0].date"_s, u"нужно время дня от 00:00 до 23:59:59"_s });
    // Each limit equals 36500 days, i.e. 876000 hours or 52560000 minutes; one unit more fails,
    // and counts too large for 64 bits get the same message rather than a different error.
    for (const char *far : { "-36501d", "-876001h", "-52560001m", "-99999999999d", "-36501d 10:00",
             "-99999999999999999999999999m" })
        cases.push_back({ dated(far), u"dialogs[0].date"_s, u"сдвиг назад — не больше 36500 дней"_s });
    // With "-1d" then "-2h" the second message is the newer one, so it breaks the newest-first
    // order and is reported at index 1.
    cases.push_back({ uR"("dialogs": [{"id": 1, "history": [{"date": "-1d"}, {"date": "-2h"}]}])"_s,
        u"dialogs[0].history[1].date"_s, u"сообщения идут от новых к старым"_s });

    for (const Case &c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        // Each case is appended as extra members after a minimal valid login, and the message must
        // match exactly, unlike the prefix check above.
        const QString path = TempPaths::write(QDir(temp.root()).filePath(u"bad.json"_s),
            QString(uR"({"login": {"code": "1"}, )"_s + c.members + u"}").toUtf8());
        try {
            load_scenario(path);
            ADD_FAILURE() << "no ScenarioError";
        } catch (const ScenarioError &error) {
            EXPECT_EQ(error.message(), u"Сценарий Telegram %1: поле «%2» — %3"_s.arg(path, c.field, c.what));
        }
    }
}

TEST_F(Scripted, AMissingScenarioFileIsATypedErrorAlsoForTheFactory)
{
    const QString path = QDir(temp.root()).filePath(u"нет.json"_s);
    try {
        // A missing file gives the same typed error through the factory, which reads the scenario
        // when it is made rather than when a client is built.
        scripted_client_factory(path);
        ADD_FAILURE() << "no ScenarioError";
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), u"Не удалось прочитать сценарий Telegram "_s + path);
    }
}

TEST_F(Scripted, DraftsGoNextToTheScenario)
{
    // Only the final .json suffix becomes .drafts.jsonl; earlier dots in the name stay.
    EXPECT_EQ(drafts_path(u"/demo/scenario.json"_s), u"/demo/scenario.drafts.jsonl"_s);
    EXPECT_EQ(drafts_path(u"/demo/my.demo.json"_s), u"/demo/my.demo.drafts.jsonl"_s);
}

TEST_F(Scripted, TheOwnerActsOnALaidDraftOnceTheProgramHasReadItBack)
{
    // Each dialog's "then" says what the owner does with a laid draft: edits, sends or clears it;
    // without it the draft stays. Dialog 11 already holds a draft when the client starts.
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"dialogs": [
        {"id": 11, "first_name": "Оля", "draft": "моё", "date": "-1d"},
        {"id": 12, "first_name": "Пётр", "then": "edits", "date": "-1d"},
        {"id": 13, "first_name": "Вера", "then": "sends", "date": "-1d",
         "history": [{"text": "раньше", "date": "-2d"}]},
        {"id": 14, "first_name": "Глеб", "then": "clears", "date": "-1d"},
        {"id": 15, "first_name": "Дан", "date": "-1d"}]})");
    auto c = logged_in(scenario);
    const auto peer = [](qint64 id) { return account::Peer{id, account::PeerKind::User}; };
    EXPECT_EQ(c->chat_draft(peer(11)), u"моё"_s);
    EXPECT_EQ(c->chat_draft(peer(15)), std::nullopt);
    // Lays the same text in all five chats, replacing the draft dialog 11 had.
    for (qint64 id = 11; id <= 15; ++id)
        c->save_draft(peer(id), u"Привет!"_s);
    // The read-back right after laying sees the draft as laid.
    for (qint64 id = 11; id <= 15; ++id)
        EXPECT_EQ(c->chat_draft(peer(id)), u"Привет!"_s) << id;
    // The second read is where the owner's action shows: 11 and 15 keep the text, 12 holds the
    // text as edited_by_owner shapes it, and 13 and 14 have no draft left.
    EXPECT_EQ(c->chat_draft(peer(11)), u"Привет!"_s);
    EXPECT_EQ(c->chat_draft(peer(12)), edited_by_owner(u"Привет!"_s));
    EXPECT_EQ(c->chat_draft(peer(13)), std::nullopt);
    EXPECT_EQ(c->chat_draft(peer(14)), std::nullopt);
    EXPECT_EQ(c->chat_draft(peer(15)), u"Привет!"_s);
    // Sending puts the text in history as the newest outgoing message above the older one, so 13
    // has two; clearing sends nothing, so 14 stays empty.
    const QList<account::Message> sent = c->history(13, 5);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].outgoing);
    EXPECT_EQ(sent[0].text, u"Привет!"_s);
    EXPECT_EQ(c->history(14, 5).size(), 0);

    // A later start finds what the owner did at once: the drafts file is the account's memory.
    auto later = logged_in(scenario);
    // A fresh client reproduces the edit and the sent message without a read-back of its own.
    EXPECT_EQ(later->chat_draft(peer(12)), edited_by_owner(u"Привет!"_s));
    EXPECT_EQ(later->history(13, 1)[0].text, u"Привет!"_s);
}

TEST_F(Scripted, ALoginCreatesTheSessionFolderAndLogOutRemovesIt)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto first = client(scenario);
    first->connect();
    EXPECT_FALSE(first->is_authorized());
    EXPECT_FALSE(first->get_me().has_value());
    // Connecting alone creates nothing; the session folder appears only with sign_in.
    EXPECT_FALSE(QFileInfo::exists(session_path()));

    const QString hash = first->send_code(u"+79991234567"_s);
    first->sign_in(u"+79991234567"_s, u"12345"_s, hash);
    EXPECT_TRUE(first->is_authorized());
    EXPECT_TRUE(QFileInfo(session_path()).isDir());
    first->disconnect();

    // The next start finds the session and needs no questions.
    auto second = client(scenario);
    second->connect();
    EXPECT_TRUE(second->is_authorized());
    // The second client is authorised on connect alone, and get_me returns the scenario's account.
    const auto me = second->get_me();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->id, 777000111);
    EXPECT_EQ(me->username, u"anna"_s);

    second->log_out();
    EXPECT_FALSE(second->is_authorized());
    EXPECT_FALSE(QFileInfo::exists(session_path()));
    // A second log_out fails as an unregistered key does.
    EXPECT_EQ(failure_of([&] { second->log_out(); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
}

TEST_F(Scripted, LogOutLeavesFilesItDidNotMake)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto c = logged_in(scenario);
    // A file the client did not write is put inside the session folder; log_out must leave it
    // while still logging out.
    const QString foreign = TempPaths::write(QDir(session_path()).filePath(u"td.binlog"_s), "real session");
    c->log_out();
    EXPECT_FALSE(c->is_authorized());
    EXPECT_TRUE(QFileInfo(foreign).isFile());
}

TEST_F(Scripted, LoginAnswersAsTelegramDoes)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto c = client(scenario);
    c->connect();
    // sign_in with an empty hash fails before any code is checked.
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, {}); }).name(),
        u"PHONE_CODE_HASH_EMPTY"_s);
    // A number other than the scenario's, or no number at all, is invalid.
    EXPECT_EQ(failure_of([&] { c->send_code(u"+79990000000"_s); }).name(), u"PHONE_NUMBER_INVALID"_s);
    EXPECT_EQ(failure_of([&] { c->send_code(u"не номер"_s); }).name(), u"PHONE_NUMBER_INVALID"_s);

    // Every send_code issues a new hash and expires the previous one.
    const QString old_hash = c->send_code(u"+79991234567"_s);
    const QString hash = c->send_code(u"+79991234567"_s);
    EXPECT_NE(old_hash, hash);
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, old_hash); }).name(),
        u"PHONE_CODE_EXPIRED"_s);
    EXPECT_EQ(
        failure_of([&] { c->sign_in(u"+79991234567"_s, u"54321"_s, hash); }).name(), u"PHONE_CODE_INVALID"_s);
    // A blank code counts as empty rather than invalid.
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u" "_s, hash); }).name(), u"PHONE_CODE_EMPTY"_s);
    // check_password outside the password step asks for the login to restart, and none of these
    // failures signs the client in.
    EXPECT_EQ(failure_of([&] { c->check_password(u"x"_s); }).name(), u"AUTH_RESTART"_s);
    EXPECT_FALSE(c->is_authorized());
    // The current hash still works after all the failed attempts.
    c->sign_in(u"+79991234567"_s, u"12345"_s, hash);
    EXPECT_TRUE(c->is_authorized());
}

TEST_F(Scripted, TheCloudPasswordFollowsTheCode)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario_password.json"_s);
    auto c = client(scenario);
    c->connect();
    const QString hash = c->send_code(u"+447700900123"_s); // no number in the scenario: any will do
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+447700900123"_s, u"54321"_s, hash); }).name(),
        u"SESSION_PASSWORD_NEEDED"_s);
    EXPECT_FALSE(c->is_authorized());
    // A prefix of the password is rejected; the full text, emoji included, is needed.
    EXPECT_EQ(failure_of([&] { c->check_password(u"сова и"_s); }).name(), u"PASSWORD_HASH_INVALID"_s);
    c->check_password(u"сова и 🦉"_s);
    EXPECT_TRUE(c->is_authorized());
    EXPECT_EQ(c->get_me()->first_name, u"Олег"_s);
}

TEST_F(Scripted, WithoutAnAccountGetMeGivesNothing)
{
    // With "account" set to null the login still succeeds, but get_me has no one to return.
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"account": null})");
    auto c = logged_in(scenario);
    EXPECT_TRUE(c->is_authorized());
    EXPECT_FALSE(c->get_me().has_value());
}

TEST_F(Scripted, ConnectionFollowsTheScenario)
{
    auto c = client(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    EXPECT_FALSE(c->is_connected());
    // Before connect any call fails with a Connection-category error, is_authorized included.
    const account::TelegramError offline = failure_of([&] { c->is_authorized(); });
    EXPECT_EQ(offline.category(), account::TelegramError::Category::Connection);
    c->connect();
    EXPECT_TRUE(c->is_connected());
    c->disconnect();
    EXPECT_FALSE(c->is_connected());

    auto unreachable
        = client(scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"reachable": false})"));
    const account::TelegramError down = failure_of([&] { unreachable->connect(); });
    EXPECT_EQ(down.category(), account::TelegramError::Category::Connection);
    EXPECT_EQ(down.message(), u"сервер не отвечает"_s);
    EXPECT_FALSE(unreachable->is_connected());
}

TEST_F(Scripted, ResolvesUsernamesToTheirKinds)
{
    // Clearing the errors keeps the seven resolves below clear of the flood wait the fixture puts
    // on the third resolve.
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"errors": []})"));
    struct Case
    {
        QString username;
        account::Peer peer;
    };
    // Usernames match whatever their case; an entry without a kind is a user; both the self peer
    // and the account's own username give Self with the account's id.
    const std::vector<Case> peers = {
        { u"ivan_petrov"_s, { 1001, account::PeerKind::User } }, { u"Ivan_Petrov"_s, { 1001, account::PeerKind::User } },
        { u"maria_k"_s, { 1002, account::PeerKind::User } }, // the kind defaults to a person
        { u"team_chat"_s, { -4005, account::PeerKind::Group } },
        { u"conf_news"_s, { -1001000000555, account::PeerKind::Channel } },
        { u"anna_notes"_s, { 777000111, account::PeerKind::Self } },
        { u"anna"_s, { 777000111, account::PeerKind::Self } }, // the account's own username
    };
    for (const Case &p : peers) {
        SCOPED_TRACE(p.username.toStdString());
        EXPECT_EQ(c->resolve_username(p.username), p.peer);
    }

    struct Failure
    {
        QString username;
        QString name;
        QString message;
    };
    // Every failure is an RPC-category error whose message repeats its name except the privacy
    // case; names starting with a digit or written in Cyrillic are invalid rather than unoccupied.
    const std::vector<Failure> failures = {
        { u"gone_away"_s, u"USERNAME_NOT_OCCUPIED"_s, u"USERNAME_NOT_OCCUPIED"_s },
        { u"closed_dm"_s, u"USER_PRIVACY_RESTRICTED"_s,
            u"The user's privacy settings do not allow you to do this"_s },
        { u"nobody_here"_s, u"USERNAME_NOT_OCCUPIED"_s, u"USERNAME_NOT_OCCUPIED"_s },
        { u"9lives"_s, u"USERNAME_INVALID"_s, u"USERNAME_INVALID"_s },
        { u"анна"_s, u"USERNAME_INVALID"_s, u"USERNAME_INVALID"_s },
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.username.toStdString());
        const account::TelegramError error = failure_of([&] { c->resolve_username(f.username); });
        EXPECT_EQ(error.category(), account::TelegramError::Category::Rpc);
        EXPECT_EQ(error.name(), f.name);
        EXPECT_EQ(error.message(), f.message);
    }
}

TEST_F(Scripted, NothingIsResolvedOrLaidWithoutALogin)
{
    auto c = client(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    c->connect();
    // Connected but not signed in, both resolving and laying a draft fail as an unregistered key.
    EXPECT_EQ(failure_of([&] { c->resolve_username(u"ivan_petrov"_s); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
    EXPECT_EQ(failure_of([&] {
        c->save_draft({ 1001, account::PeerKind::User }, u"x"_s);
    }).name(),
        u"AUTH_KEY_UNREGISTERED"_s);
}

TEST_F(Scripted, InjectedErrorsHitTheirCallOnly)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"errors": [
        {"operation": "resolve", "call": 2, "error": "FLOOD_WAIT", "seconds": 30},
        {"operation": "save_draft", "call": 1, "error": "ConnectionError", "category": "connection",
         "message": "связь оборвалась"},
        {"operation": "connect", "call": 2, "error": "ConnectionError", "category": "connection"},
        {"operation": "resolve", "call": 4, "error": "PEER_FLOOD"},
        {"operation": "resolve", "call": 5, "error": "ValueError", "category": "not_found",
         "message": "No user has \"x\" as username"}
    ]})");
    // logged_in makes no resolve calls, so counting starts here: call 1 succeeds, 2 is a 30-second
    // flood wait, 3 succeeds, 4 fails with PEER_FLOOD and 5 with a not-found error carrying its
    // custom message.
    auto c = logged_in(scenario);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).id, 1001);
    const account::TelegramError flood = failure_of([&] { c->resolve_username(u"ivan_petrov"_s); });
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 30);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).id, 1001);
    EXPECT_EQ(failure_of([&] { c->resolve_username(u"ivan_petrov"_s); }).name(), u"PEER_FLOOD"_s);
    const account::TelegramError not_found = failure_of([&] { c->resolve_username(u"ivan_petrov"_s); });
    EXPECT_EQ(not_found.category(), account::TelegramError::Category::NotFound);
    EXPECT_EQ(not_found.message(), u"No user has \"x\" as username"_s);

    // A lost connection takes the client down until it reconnects; the second connect fails too.
    const account::TelegramError lost = failure_of([&] { c->save_draft({ 1001, account::PeerKind::User }, u"x"_s); });
    EXPECT_EQ(lost.category(), account::TelegramError::Category::Connection);
    EXPECT_EQ(lost.message(), u"связь оборвалась"_s);
    EXPECT_FALSE(c->is_connected());
    EXPECT_EQ(failure_of([&] { c->connect(); }).category(), account::TelegramError::Category::Connection);
    EXPECT_FALSE(c->is_connected());
    c->connect();
    c->save_draft({ 1001, account::PeerKind::User }, u"x"_s);

    // Every client counts its own calls.
    auto fresh = logged_in(scenario);
    // A new client on the same scenario counts from zero, so its second resolve meets the flood
    // wait again.
    EXPECT_EQ(fresh->resolve_username(u"ivan_petrov"_s).id, 1001);
    EXPECT_TRUE(failure_of([&] { fresh->resolve_username(u"ivan_petrov"_s); }).is_flood_wait());
}

TEST_F(Scripted, EveryDraftIsOneJsonLine)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto c = logged_in(scenario);
    c->save_draft({ 1001, account::PeerKind::User },
        u"Привет, \"Иван\"!\nЖдём 🙂 на конференции\\"_s);
    // Each draft is one line with chat_id then text, keys followed by ": ", quotes, newlines and
    // backslashes escaped, emoji written as is, and a newline at the end.
    EXPECT_EQ(TempPaths::read(drafts_path(scenario)),
        u"{\"chat_id\": 1001, \"text\": \"Привет, \\\"Иван\\\"!\\nЖдём 🙂 на конференции\\\\\"}\n"_s
            .toUtf8());
    // An empty text is still written; splitting on newlines gives two lines and an empty tail,
    // hence three parts.
    c->save_draft({ -1001000000555, account::PeerKind::Channel }, u""_s);
    const QList<QByteArray> lines = TempPaths::read(drafts_path(scenario)).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "{\"chat_id\": -1001000000555, \"text\": \"\"}");
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(Scripted, PoolThreadsMayShareAClient)
{
    // Errors are cleared so none of the 200 resolves meets the fixture's flood wait on the third
    // call, which would throw inside a thread.
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"errors": []})");
    auto c = logged_in(scenario);
    constexpr int threads = 4;
    constexpr int drafts_each = 50;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&c, t] {
            for (int i = 0; i < drafts_each; ++i) {
                const account::Peer peer = c->resolve_username(u"ivan_petrov"_s);
                c->save_draft(peer, u"поток %1, черновик %2"_s.arg(t).arg(i));
            }
        });
    for (auto &thread : pool)
        thread.join();
    const QList<QByteArray> lines = TempPaths::read(drafts_path(scenario)).split('\n');
    // 4 threads times 50 drafts give 200 lines plus the empty tail after the last newline; each
    // line must parse as a whole JSON object, so no two writes may interleave within a line.
    ASSERT_EQ(lines.size(), threads * drafts_each + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        json::Document line;
        ASSERT_TRUE(json::parse(lines[i], line, nullptr)) << lines[i].toStdString();
        EXPECT_EQ(json::member(line, "chat_id")->GetInt64(), 1001);
    }
}

TEST_F(Scripted, TheFactoryBuildsClientsOnTheParametersGiven)
{
    const account::ClientFactory factory
        = scripted_client_factory(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    account::Parameters parameters;
    parameters.session_path = session_path();
    // The factory builds a client for each set of parameters; two clients on the same session path
    // share the login, as the second is authorised on connect alone.
    std::unique_ptr<account::Client> c = factory.build(parameters);
    c->connect();
    const QString hash = c->send_code(u"+79991234567"_s);
    c->sign_in(u"+79991234567"_s, u"12345"_s, hash);
    EXPECT_TRUE(QFileInfo(session_path()).isDir());

    std::unique_ptr<account::Client> next = factory.build(parameters);
    next->connect();
    EXPECT_TRUE(next->is_authorized());
}

QDateTime utc(const char *written)
{
    // The trailing Z gives a UTC time, matching the time spec the loader produces.
    return QDateTime::fromString(QString::fromLatin1(written), Qt::ISODate);
}

// With the default stop_after of -1 the count never matches, so the walk runs to the end; with 2
// the visitor returns false right after the second dialog.
QList<qint64> listed_ids(account::Client &c, int stop_after = -1)
{
    QList<qint64> ids;
    c.list_dialogs([&](const account::Dialog &dialog) {
        ids << dialog.entity.id;
        return ids.size() != stop_after;
    });
    return ids;
}

// The dialogs fixture's ids in the order list_dialogs hands them out.
const QList<qint64> FIXTURE_IDS
    = { 1001, -4005, -1001000000777, -1001000000555, 4242, 5005, -4006, 777000111 };

TEST_F(Scripted, ReadsDialogsWithTheirDefaults)
{
    const Scenario scenario
        = load_scenario(marlinde::testing::test_data(u"telegram_scenario_dialogs.json"_s));
    ASSERT_EQ(scenario.dialogs.size(), 8u);

    const ScriptedDialog &ivan = *scenario.dialog(1001);
    EXPECT_EQ(ivan.dialog.entity.kind, account::Entity::Kind::User);
    EXPECT_EQ(ivan.dialog.entity.first_name, u"Иван"_s);
    EXPECT_EQ(ivan.dialog.entity.last_name, u"Петров"_s);
    // Usernames keep their written case when loaded, although resolving ignores case.
    EXPECT_EQ(ivan.dialog.entity.username, u"Ivan_Petrov"_s); // as written
    EXPECT_TRUE(ivan.dialog.has_last_message);
    EXPECT_EQ(ivan.dialog.last_date, utc("2026-12-01T09:30:00Z"));
    EXPECT_EQ(ivan.dialog.last_date.timeSpec(), Qt::UTC);
    EXPECT_EQ(ivan.dialog.unread, 2);
    EXPECT_EQ(ivan.about, u"CTO в «Векторе» 🚀"_s);
    EXPECT_TRUE(ivan.cached);
    ASSERT_EQ(ivan.history.size(), 4);
    EXPECT_FALSE(ivan.history[0].outgoing);
    // A user's incoming messages default to the user's id as sender, outgoing ones to the
    // account's id.
    EXPECT_EQ(ivan.history[0].sender_id, 1001); // a person's message is the person's
    EXPECT_EQ(ivan.history[0].text, u"Привет! Как сам? 🙂"_s);
    EXPECT_TRUE(ivan.history[1].outgoing);
    EXPECT_EQ(ivan.history[1].sender_id, 777000111); // an own message is the account's
    EXPECT_EQ(ivan.history[1].text, u"Здравствуйте, Иван!\nЗову на Korvens"_s);
    // A message may carry neither a date nor a text.
    EXPECT_FALSE(ivan.history[2].time.isValid());
    EXPECT_TRUE(ivan.history[2].text.isEmpty());

    const ScriptedDialog &team = *scenario.dialog(-4005);
    EXPECT_EQ(team.dialog.entity.kind, account::Entity::Kind::BasicGroup);
    EXPECT_EQ(team.dialog.entity.title, u"Команда конференции"_s);
    EXPECT_EQ(team.history[0].sender_id, 1001);
    // In a group, a message without a named sender gets 0.
    EXPECT_EQ(team.history[1].sender_id, 0); // a member nobody named
    EXPECT_EQ(scenario.dialog(-1001000000777)->dialog.entity.kind, account::Entity::Kind::Supergroup);
    EXPECT_FALSE(scenario.dialog(-1001000000777)->cached);
    const ScriptedDialog &news = *scenario.dialog(-1001000000555);
    EXPECT_EQ(news.dialog.entity.kind, account::Entity::Kind::Channel);
    EXPECT_EQ(news.history[0].sender_id, -1001000000555); // a channel posts as itself

    // Everything left out reads as its default; null as absent.
    for (const qint64 id : { qint64(4242), qint64(5005) }) {
        SCOPED_TRACE(id);
        const ScriptedDialog &bare = *scenario.dialog(id);
        EXPECT_EQ(bare.dialog.entity.kind, account::Entity::Kind::User);
        EXPECT_TRUE(bare.dialog.entity.last_name.isEmpty());
        EXPECT_TRUE(bare.dialog.entity.title.isEmpty());
        EXPECT_TRUE(bare.dialog.entity.username.isEmpty());
        EXPECT_FALSE(bare.dialog.has_last_message);
        EXPECT_FALSE(bare.dialog.last_date.isValid());
        EXPECT_EQ(bare.dialog.unread, 0);
        EXPECT_TRUE(bare.about.isEmpty());
        EXPECT_TRUE(bare.history.isEmpty());
        EXPECT_TRUE(bare.cached);
        EXPECT_FALSE(bare.dialog.entity.migrated);
        EXPECT_FALSE(bare.dialog.entity.deactivated);
    }
    const account::Entity &gone = scenario.dialog(4242)->dialog.entity;
    EXPECT_TRUE(gone.deleted);
    EXPECT_FALSE(gone.bot || gone.scam || gone.fake || gone.support);
    const account::Entity &all = scenario.dialog(5005)->dialog.entity;
    EXPECT_TRUE(all.bot && all.deleted && all.scam && all.fake && all.support);
    const account::Entity &old = scenario.dialog(-4006)->dialog.entity;
    EXPECT_TRUE(old.migrated && old.deactivated);
    EXPECT_EQ(scenario.dialog(-4006)->dialog.last_date, utc("2024-01-05T23:59:59Z"));
    EXPECT_EQ(scenario.dialog(4243), nullptr);

    // Blocked ids fall into users and chats, here the positive ones and the single negative one.
    EXPECT_EQ(scenario.blocked.user_ids, (QList<qint64> { 2002, 2003, 2004 }));
    EXPECT_EQ(scenario.blocked.chat_ids, (QList<qint64> { -4006 }));

    ASSERT_EQ(scenario.search.size(), 2);
    const QList<account::Message> found = scenario.search.value(u"korvens"_s); // words are kept lower-cased
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].sender_id, 1001);
    EXPECT_EQ(found[0].time, utc("2026-10-01T10:00:00Z"));
    EXPECT_TRUE(found[1].outgoing);
    EXPECT_EQ(found[1].sender_id, 777000111);
    EXPECT_EQ(found[2].sender_id, 0);
    // A Cyrillic word is kept as a search key too.
    EXPECT_TRUE(scenario.search.contains(u"корвенс"_s));
}

// A relative date counts back from the clock's now in whole seconds, and its day is the UTC
// day whatever zone the clock speaks in; an absolute date stays as written.
TEST_F(Scripted, RelativeDatesCountBackFromTheClock)
{
    struct Case
    {
        const char *written;
        const char *expected;
    };
    // Day shifts keep the clock's time of day and allow leading zeros, as "-007d" shows; "-30d
    // 09:15" steps back 30 days and then sets the UTC time to 09:15:00; the longest shifts in
    // days, hours and minutes reach the same instant.
    const std::vector<Case> cases = {
        { "-0d", "2026-12-17T22:20:30Z" },
        { "-30d", "2026-11-17T22:20:30Z" },
        { "-007d", "2026-12-10T22:20:30Z" },
        { "-6h", "2026-12-17T16:20:30Z" },
        { "-90m", "2026-12-17T20:50:30Z" },
        { "-30d 09:15", "2026-11-17T09:15:00Z" },
        { "-1d 23:59:59", "2026-12-16T23:59:59Z" },
        { "-0d 00:00", "2026-12-17T00:00:00Z" },
        { "-400d 10:00", "2025-11-12T10:00:00Z" },
        { "-36500d", "1927-01-11T22:20:30Z" },
        { "-876000h", "1927-01-11T22:20:30Z" },
        { "-52560000m", "1927-01-11T22:20:30Z" },
        { "2026-12-01T09:30:00Z", "2026-12-01T09:30:00Z" },
    };
    // The clock's 456 milliseconds survive in no result, so times drop to whole seconds. The
    // second pass gives the same instant at UTC+3, where local time is already past midnight, yet
    // "-0d 00:00" still lands on the UTC day.
    const QDateTime now(QDate(2026, 12, 17), QTime(22, 20, 30, 456), Qt::UTC);
    for (const QDateTime &spoken : { now, now.toOffsetFromUtc(3 * 3600) }) {
        const marlinde::testing::FakeClock clock(spoken);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.written);
            const QString path = TempPaths::write(QDir(temp.root()).filePath(u"relative.json"_s),
                QString(uR"({"login": {"code": "1"}, "dialogs": [{"id": 1, "date": "%1", "history": [{"date": "%1"}]}],
                    "search": {"korvens": [{"date": "%1"}]}})"_s)
                    .arg(QLatin1String(c.written))
                    .toUtf8());
            // Every date in the scenario, whether dialog, history or search, is resolved with the
            // clock given here.
            const Scenario scenario = load_scenario(path, clock);
            const ScriptedDialog &dialog = *scenario.dialog(1);
            EXPECT_EQ(dialog.dialog.last_date, utc(c.expected));
            EXPECT_EQ(dialog.history.first().time, utc(c.expected));
            EXPECT_EQ(scenario.search.value(u"korvens"_s).first().time, utc(c.expected));
        }
    }
}

// The demo counts back from the day it is loaded: a year later every date is a year later.
TEST_F(Scripted, TheDemoMeansTheSameOnAnyDay)
{
    const marlinde::testing::FakeClock today(QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC));
    const marlinde::testing::FakeClock next_year(QDateTime(QDate(2027, 12, 17), QTime(19, 0), Qt::UTC));
    const Scenario demo = load_scenario(shipped_demo(), today);
    const Scenario later = load_scenario(shipped_demo(), next_year);
    // The first demo dialog's date has an hour unlike the clock's, and a clock a year later with
    // another hour moves every listing date and each history's oldest message by exactly 365 days.
    EXPECT_EQ(demo.dialogs.front().dialog.last_date, utc("2026-12-10T13:00:00Z"));
    ASSERT_EQ(later.dialogs.size(), demo.dialogs.size());
    for (std::size_t i = 0; i < demo.dialogs.size(); ++i) {
        SCOPED_TRACE(demo.dialogs[i].dialog.entity.id);
        EXPECT_EQ(later.dialogs[i].dialog.last_date, demo.dialogs[i].dialog.last_date.addDays(365));
        const QList<account::Message> &history = demo.dialogs[i].history;
        if (!history.isEmpty()) {
            EXPECT_EQ(later.dialogs[i].history.last().time, history.last().time.addDays(365));
        }
    }
}

TEST_F(Scripted, ListsTheDialogsInTheirOrder)
{
    auto c = client(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    c->connect();
    // Listing needs a login; c is then replaced by a signed-in client on a fresh copy of the same
    // fixture.
    EXPECT_EQ(failure_of([&] { listed_ids(*c); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
    c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    EXPECT_EQ(listed_ids(*c), FIXTURE_IDS);
    EXPECT_EQ(listed_ids(*c, 2), FIXTURE_IDS.mid(0, 2)); // visit ends the walk

    std::vector<account::Dialog> dialogs;
    c->list_dialogs([&](const account::Dialog &dialog) {
        dialogs.push_back(dialog);
        return true;
    });
    ASSERT_EQ(dialogs.size(), 8u);
    EXPECT_EQ(dialogs[0].entity.first_name, u"Иван"_s);
    EXPECT_EQ(dialogs[0].unread, 2);
    EXPECT_EQ(dialogs[0].last_date, utc("2026-12-01T09:30:00Z"));
    EXPECT_FALSE(dialogs[4].has_last_message);

    // The walk holds no lock while it visits: the visitor may read the client.
    QList<account::PeerKind> kinds;
    // The visitor calls cached_peer on the same client during the walk; the uncached supergroup is
    // skipped because cached_peer would throw for it, leaving seven kinds.
    c->list_dialogs([&](const account::Dialog &dialog) {
        if (dialog.entity.id != -1001000000777)
            kinds << c->cached_peer(dialog.entity.id).kind;
        return true;
    });
    EXPECT_EQ(kinds.size(), 7);

    c->disconnect();
    // After disconnect the walk fails with a Connection-category error.
    EXPECT_EQ(failure_of([&] { listed_ids(*c); }).category(), account::TelegramError::Category::Connection);
}

TEST_F(Scripted, AFailureInjectedAfterSomeDialogsHitsTheWalkMidway)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s, R"({"errors": [
        {"operation": "list_dialogs", "call": 1, "error": "FLOOD_WAIT", "seconds": 45, "after": 3},
        {"operation": "list_dialogs", "call": 3, "error": "FLOOD_WAIT", "seconds": 5},
        {"operation": "list_dialogs", "call": 4, "error": "X", "category": "connection", "after": 1},
        {"operation": "list_dialogs", "call": 5, "error": "INTERNAL", "after": 100},
        {"operation": "list_dialogs", "call": 6, "error": "INTERNAL", "after": 2}
    ]})"));
    // Call 1 hands out three dialogs and then throws a 45-second flood wait, so the visitor has
    // seen exactly those three.
    QList<qint64> seen;
    const account::TelegramError flood = failure_of([&] {
        c->list_dialogs([&](const account::Dialog &dialog) {
            seen << dialog.entity.id;
            return true;
        });
    });
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 45);
    EXPECT_EQ(seen, FIXTURE_IDS.mid(0, 3));
    EXPECT_EQ(listed_ids(*c), FIXTURE_IDS); // the next call walks normally

    // Call 3 has no "after", so it fails before the first dialog.
    seen.clear();
    EXPECT_EQ(failure_of([&] {
        c->list_dialogs([&](const account::Dialog &dialog) {
            seen << dialog.entity.id;
            return true;
        });
    }).seconds(),
        5);
    EXPECT_TRUE(seen.isEmpty()); // without "after" nothing is handed out

    // Call 4 hands out one dialog, then fails with a connection error that leaves the client
    // disconnected.
    EXPECT_EQ(failure_of([&] { listed_ids(*c); }).category(), account::TelegramError::Category::Connection);
    EXPECT_FALSE(c->is_connected());
    c->connect();
    // More than there are: the whole listing, then the failure.
    seen.clear();
    EXPECT_EQ(failure_of([&] {
        c->list_dialogs([&](const account::Dialog &dialog) {
            seen << dialog.entity.id;
            return true;
        });
    }).name(),
        u"INTERNAL"_s);
    EXPECT_EQ(seen, FIXTURE_IDS);
    // A walk its visitor ends before the failure never meets it.
    EXPECT_EQ(listed_ids(*c, 1), FIXTURE_IDS.mid(0, 1));
    EXPECT_EQ(listed_ids(*c), FIXTURE_IDS);
}

TEST_F(Scripted, BlockedPagesTakeUsersThenChats)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    struct Case
    {
        int offset;
        int limit;
        QList<qint64> users;
        QList<qint64> chats;
    };
    // Paging runs over users then chats as one list [2002, 2003, 2004, -4006]: offset 2 with limit
    // 2 takes 2004 and -4006, and offset 4 is past the end, giving two empty lists.
    const std::vector<Case> cases = {
        { 0, 100, { 2002, 2003, 2004 }, { -4006 } },
        { 0, 2, { 2002, 2003 }, {} },
        { 2, 2, { 2004 }, { -4006 } },
        { 3, 100, {}, { -4006 } },
        { 4, 100, {}, {} },
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(::testing::Message() << p.offset << " " << p.limit);
        const account::BlockedPage page = c->blocked(p.offset, p.limit);
        EXPECT_EQ(page.user_ids, p.users);
        EXPECT_EQ(page.chat_ids, p.chats);
    }
    // A negative offset fails with OFFSET_INVALID.
    EXPECT_EQ(failure_of([&] { c->blocked(-1, 100); }).name(), u"OFFSET_INVALID"_s);

    // A scenario without a blocked list pages to nothing rather than failing.
    auto empty = logged_in(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    const account::BlockedPage none = empty->blocked(0, 100);
    EXPECT_TRUE(none.user_ids.isEmpty() && none.chat_ids.isEmpty());
}

TEST_F(Scripted, ReadsHistoriesEntitiesAndProfiles)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    // History comes newest first up to the limit, so 2 gives the latest incoming message and the
    // outgoing one before it, while 50 stops at the four stored.
    const QList<account::Message> two = c->history(1001, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].text, u"Привет! Как сам? 🙂"_s);
    EXPECT_EQ(two[0].time, utc("2026-12-01T09:30:00Z"));
    EXPECT_TRUE(two[1].outgoing);
    EXPECT_EQ(c->history(1001, 50).size(), 4);
    EXPECT_TRUE(c->history(4242, 50).isEmpty()); // an empty chat is not a failure
    EXPECT_EQ(c->history(-1001000000555, 50).size(), 1);

    const account::Entity news = c->entity(-1001000000555);
    EXPECT_EQ(news.kind, account::Entity::Kind::Channel);
    EXPECT_EQ(news.title, u"Новости конференции"_s);
    EXPECT_EQ(c->entity(-4006).migrated, true);

    EXPECT_EQ(c->user_about(1001), u"CTO в «Векторе» 🚀"_s);
    // A user with no about text gives an empty string.
    EXPECT_EQ(c->user_about(4242), QString());
    EXPECT_EQ(c->channel_about(-1001000000555), u"Анонсы и расписание"_s);
    EXPECT_EQ(c->channel_about(-1001000000777), u"Чат организаторов"_s);

    // Reads of a chat the account lacks, or a profile of the wrong kind, fail as Telegram does.
    const std::vector<std::function<void()>> invalid = {
        [&] { c->history(1002, 50); },
        [&] { c->entity(1002); },
        [&] { c->user_about(1002); },
        [&] { c->user_about(-1001000000555); },
        [&] { c->channel_about(-4005); }, // a basic group has no channel profile
        [&] { c->channel_about(1001); },
    };
    // Chat 1002 is in the peers map but has no dialog, so reads of it fail; profiles of the wrong
    // kind fail the same way, while a supergroup serves as a channel for channel_about.
    for (std::size_t i = 0; i < invalid.size(); ++i) {
        SCOPED_TRACE(i);
        const account::TelegramError error = failure_of(invalid[i]);
        EXPECT_EQ(error.category(), account::TelegramError::Category::Rpc);
        EXPECT_EQ(error.name(), u"PEER_ID_INVALID"_s);
    }
    // A limit of 0 is refused by history, search and blocked alike.
    for (const auto &zero : std::vector<std::function<void()>> { [&] { c->history(1001, 0); },
             [&] { c->search_global(u"korvens"_s, 0); }, [&] { c->blocked(0, 0); } })
        EXPECT_EQ(failure_of(zero).name(), u"LIMIT_INVALID"_s);
}

TEST_F(Scripted, TheGlobalSearchFindsTheWordsMessages)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    // The query is matched regardless of case and capped by the limit; a word the scenario knows
    // can still find nothing, and an unknown word finds nothing without failing.
    const QList<account::Message> found = c->search_global(u"KORVENS"_s, 300);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].text, u"Был на Korvens — лучшая конфа"_s);
    EXPECT_EQ(c->search_global(u"korvens"_s, 1).size(), 1);
    EXPECT_TRUE(c->search_global(u"корвенс"_s, 300).isEmpty());
    EXPECT_TRUE(c->search_global(u"velmorfest"_s, 300).isEmpty());
}

TEST_F(Scripted, CachedPeersComeFromTheKnownDialogsOnly)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    c->disconnect(); // the cache is local
    // cached_peer gives the kind by dialog: users, basic groups including the migrated one,
    // channels, and the account itself as Self.
    const std::vector<std::pair<qint64, account::PeerKind>> known = {
        { 1001, account::PeerKind::User },
        { -4005, account::PeerKind::Group },
        { -4006, account::PeerKind::Group },
        { -1001000000555, account::PeerKind::Channel },
        { 777000111, account::PeerKind::Self },
    };
    for (const auto &[id, kind] : known) {
        SCOPED_TRACE(id);
        EXPECT_EQ(c->cached_peer(id), (account::Peer { id, kind }));
    }
    // The supergroup marked not cached, an id only the peers map knows, 0 and an unknown channel
    // id all fail as BadPeer named PEER_ID_INVALID.
    for (const qint64 id : { qint64(-1001000000777), qint64(1002), qint64(0), qint64(-1001000000999) }) {
        SCOPED_TRACE(id);
        const account::TelegramError missed = failure_of([&] { c->cached_peer(id); });
        EXPECT_EQ(missed.category(), account::TelegramError::Category::BadPeer);
        EXPECT_EQ(missed.name(), u"PEER_ID_INVALID"_s);
    }
    // The supergroup still has a username to resolve by.
    c->connect();
    // By username, the supergroup comes back with the Group kind.
    EXPECT_EQ(c->resolve_username(u"org_team"_s), (account::Peer { -1001000000777, account::PeerKind::Group }));
}

TEST_F(Scripted, ADialogsUsernameResolvesAndTakesDrafts)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s);
    auto c = logged_in(scenario);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s), (account::Peer { 1001, account::PeerKind::User }));
    EXPECT_EQ(c->resolve_username(u"anna_notes"_s), (account::Peer { 777000111, account::PeerKind::Self }));
    // A username the peers map already names keeps the map's answer.
    EXPECT_EQ(c->resolve_username(u"conf_news"_s), (account::Peer { -1001000000999, account::PeerKind::Channel }));
    // The username in its written case gives the same peer, and its draft lands in the drafts file
    // as one line.
    c->save_draft(c->resolve_username(u"Ivan_Petrov"_s), u"Привет 👋"_s);
    EXPECT_EQ(
        TempPaths::read(drafts_path(scenario)), u"{\"chat_id\": 1001, \"text\": \"Привет 👋\"}\n"_s.toUtf8());
}

QStringList folder_summary(const account::ChatFolder &folder)
{
    // Flattens a folder into title, pinned peers, included peers with their types, then the names
    // of the set flags in a fixed order, so whole lists compare; types.at throws for any type
    // missing from the map.
    static const std::map<account::FolderPeer::Type, QString> types = {
        {account::FolderPeer::Type::User, u"user"_s}, {account::FolderPeer::Type::BasicGroup, u"basic"_s},
        {account::FolderPeer::Type::Channel, u"channel"_s}, {account::FolderPeer::Type::Other, u"other"_s}};
    QStringList out{folder.title};
    for (const account::FolderPeer &peer : folder.pinned)
        out << u"pinned "_s + QString::number(peer.id) + u' ' + types.at(peer.type);
    for (const account::FolderPeer &peer : folder.included)
        out << QString::number(peer.id) + u' ' + types.at(peer.type);
    const std::pair<bool, QString> flags[] = {{folder.contacts, u"contacts"_s}, {folder.non_contacts, u"non_contacts"_s},
                                              {folder.groups, u"groups"_s}, {folder.broadcasts, u"broadcasts"_s},
                                              {folder.bots, u"bots"_s}};
    for (const auto &[set, name] : flags) {
        if (set)
            out << name;
    }
    return out;
}

TEST_F(Scripted, FoldersTypeTheirChatsByTheDialogs)
{
    // The account's own id is its saved messages, which no folder recipient comes from.
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s, R"({"folders": [
        {"title": "Работа", "pinned": [-4005], "included": [1001, -1001000000777, -1001000000555, 777000111],
         "groups": true, "bots": true},
        {"included": []},
        {"title": "Все", "contacts": true, "non_contacts": true, "broadcasts": true}
    ]})"));
    const QList<account::ChatFolder> folders = c->chat_folders();
    ASSERT_EQ(folders.size(), 3);
    // Folder peers take their type from the dialogs: the basic group is basic, supergroup and
    // channel are both channel, the user is user, and the account's own id is other. An untitled
    // folder with no peers or flags reduces to one empty title.
    EXPECT_EQ(folder_summary(folders[0]),
              (QStringList{u"Работа"_s, u"pinned -4005 basic"_s, u"1001 user"_s, u"-1001000000777 channel"_s,
                           u"-1001000000555 channel"_s, u"777000111 other"_s, u"groups"_s, u"bots"_s}));
    EXPECT_EQ(folder_summary(folders[1]), QStringList{QString()});
    EXPECT_EQ(folder_summary(folders[2]),
              (QStringList{u"Все"_s, u"contacts"_s, u"non_contacts"_s, u"broadcasts"_s}));

    // entities keeps the order of the ids asked for and marks the account's own entity as self,
    // which peer_of turns into a Self peer; one unknown id fails the whole call.
    const QList<account::Entity> entities = c->entities({-1001000000555, 1001, 777000111});
    ASSERT_EQ(entities.size(), 3);
    EXPECT_EQ(entities[0].title, u"Новости конференции"_s);
    EXPECT_EQ(entities[1].first_name, u"Иван"_s);
    EXPECT_FALSE(entities[1].self);
    EXPECT_TRUE(entities[2].self);
    EXPECT_EQ(account::peer_of(entities[2]).kind, account::PeerKind::Self);
    EXPECT_EQ(failure_of([&] { c->entities({1001, 31337}); }).name(), u"PEER_ID_INVALID"_s);
}

TEST_F(Scripted, ChannelRightsAndFolderFaultsAreRead)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"dialogs": [
        {"id": -1001000000901, "kind": "channel", "title": "Свой", "creator": true},
        {"id": -1001000000902, "kind": "channel", "title": "Админ", "admin": true},
        {"id": -1001000000903, "kind": "channel", "title": "Чужой"}
    ]})"));
    const QList<account::Entity> channels = c->entities({-1001000000901, -1001000000902, -1001000000903});
    ASSERT_EQ(channels.size(), 3);
    // Creator and admin are read separately; a channel with neither reads false for both.
    EXPECT_TRUE(channels[0].creator && !channels[0].admin);
    EXPECT_TRUE(!channels[1].creator && channels[1].admin);
    EXPECT_TRUE(!channels[2].creator && !channels[2].admin);

    // Each case patches the dialogs fixture and checks only the end of the message, so the path
    // prefix is not compared; an included id must name a dialog in the same scenario.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"folders": {}})", u"«folders» — нужен список"_s},
        {R"({"folders": [1]})", u"«folders[0]» — нужен объект"_s},
        {R"({"folders": [{"title": 5}]})", u"«folders[0].title» — нужен текст"_s},
        {R"({"folders": [{"included": [1001, 31337]}]})", u"«folders[0].included[1]» — нет диалога с id 31337 в dialogs"_s},
        {R"({"folders": [{"pinned": ["1001"]}]})", u"«folders[0].pinned[0]» — нужно целое число"_s},
        {R"({"folders": [{"bots": 1}]})", u"«folders[0].bots» — нужно true или false"_s},
    };
    for (const auto &[patch, expected] : cases) {
        SCOPED_TRACE(patch.toStdString());
        const QString path = scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s, patch);
        try {
            load_scenario(path);
            ADD_FAILURE() << "no ScenarioError";
        } catch (const ScenarioError &error) {
            EXPECT_TRUE(error.message().endsWith(expected)) << error.what();
        }
    }
}

TEST_F(Scripted, EveryReadNeedsALoginAndCountsItsOwnCalls)
{
    auto unsigned_in = client(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s));
    unsigned_in->connect();
    // Every read needs a login, cached_peer included, though it works offline once signed in.
    const std::vector<std::function<void(account::Client &)>> reads = {
        [](account::Client &c) { c.blocked(0, 100); },
        [](account::Client &c) { c.history(1001, 50); },
        [](account::Client &c) { c.entity(1001); },
        [](account::Client &c) { c.user_about(1001); },
        [](account::Client &c) { c.search_global(u"korvens"_s, 300); },
        [](account::Client &c) { c.cached_peer(1001); },
        [](account::Client &c) { c.chat_folders(); },
        [](account::Client &c) { c.entities({1001}); },
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failure_of([&] { reads[i](*unsigned_in); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
    }

    // Each operation has its own counter: the listed call fails while other calls to it succeed.
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario_dialogs.json"_s, R"({"errors": [
        {"operation": "blocked", "call": 1, "error": "FLOOD_WAIT", "seconds": 10},
        {"operation": "history", "call": 2, "error": "CHANNEL_PRIVATE"},
        {"operation": "entity", "call": 1, "error": "X", "category": "connection"},
        {"operation": "about", "call": 2, "error": "USER_ID_INVALID"},
        {"operation": "search", "call": 1, "error": "SEARCH_QUERY_EMPTY"},
        {"operation": "cached_peer", "call": 2, "error": "X", "category": "bad_peer", "message": "потерян"},
        {"operation": "chat_folders", "call": 1, "error": "X", "category": "connection"},
        {"operation": "entities", "call": 2, "error": "CHANNEL_PRIVATE"}
    ]})"));
    // blocked call 1 fails and call 2 returns three users; history call 1 succeeds and call 2
    // fails.
    EXPECT_EQ(failure_of([&] { c->blocked(0, 100); }).seconds(), 10);
    EXPECT_EQ(c->blocked(0, 100).user_ids.size(), 3);
    EXPECT_EQ(c->history(1001, 50).size(), 4);
    EXPECT_EQ(failure_of([&] { c->history(1001, 50); }).name(), u"CHANNEL_PRIVATE"_s);
    // entity call 1 fails with a connection error that disconnects the client, so a reconnect
    // comes before call 2.
    EXPECT_EQ(failure_of([&] { c->entity(1001); }).category(), account::TelegramError::Category::Connection);
    EXPECT_FALSE(c->is_connected());
    c->connect();
    EXPECT_EQ(c->entity(1001).first_name, u"Иван"_s);
    // The two profile reads count as one operation.
    EXPECT_EQ(c->user_about(1001), u"CTO в «Векторе» 🚀"_s);
    EXPECT_EQ(failure_of([&] { c->channel_about(-1001000000555); }).name(), u"USER_ID_INVALID"_s);
    EXPECT_EQ(failure_of([&] { c->search_global(u"korvens"_s, 300); }).name(), u"SEARCH_QUERY_EMPTY"_s);
    EXPECT_EQ(c->search_global(u"korvens"_s, 300).size(), 3);
    // cached_peer call 1 works and call 2 fails with the scenario's custom message.
    EXPECT_EQ(c->cached_peer(1001).kind, account::PeerKind::User);
    const account::TelegramError lost = failure_of([&] { c->cached_peer(1001); });
    EXPECT_EQ(lost.category(), account::TelegramError::Category::BadPeer);
    EXPECT_EQ(lost.message(), u"потерян"_s);
    // chat_folders call 1 drops the connection; after reconnecting, call 2 gives no folders since
    // the fixture defines none, and entities then fails only on its second call.
    EXPECT_EQ(failure_of([&] { c->chat_folders(); }).category(), account::TelegramError::Category::Connection);
    c->connect();
    EXPECT_TRUE(c->chat_folders().isEmpty());
    EXPECT_EQ(c->entities({1001}).size(), 1);
    EXPECT_EQ(failure_of([&] { c->entities({1001}); }).name(), u"CHANNEL_PRIVATE"_s);
}

} // namespace
