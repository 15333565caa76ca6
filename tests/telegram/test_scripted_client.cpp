#include "core/json.h"
#include "support/telegram_failure.h"
#include "support/temp_paths.h"
#include "telegram/scripted_client.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace marlinde;
using namespace marlinde::telegram;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using marlinde::testing::failure_of;

namespace {

// The fixture copied into the temporary folder (drafts land next to it), its top-level keys
// overlaid by the patch.
QString scenario_in(const QString &folder, const QString &fixture, const QByteArray &patch = "{}")
{
    json::Document base;
    json::Document overlay;
    const QByteArray content = TempPaths::read(marlinde::testing::test_data(fixture));
    EXPECT_TRUE(json::parse(content, base, nullptr));
    EXPECT_TRUE(json::parse(patch, overlay, nullptr));
    for (const auto &m : overlay.GetObject())
        json::set_member(base, std::string_view(m.name.GetString(), m.name.GetStringLength()),
            json::Value(m.value, base.GetAllocator()), base.GetAllocator());
    return TempPaths::write(QDir(folder).filePath(u"scenario.json"_s), json::dump(base, 2));
}

class Scripted : public ::testing::Test
{
protected:
    std::unique_ptr<ScriptedClient> client(const QString &scenario_path)
    {
        auto scenario = std::make_shared<const Scenario>(load_scenario(scenario_path));
        Parameters parameters;
        parameters.session_path = session_path();
        return std::make_unique<ScriptedClient>(scenario, parameters);
    }

    QString session_path() const { return QDir(temp.root()).filePath(u"state/telegram.session"_s); }

    // Connected and logged in with the fixture's number and code.
    std::unique_ptr<ScriptedClient> logged_in(const QString &scenario_path)
    {
        auto c = client(scenario_path);
        c->connect();
        const QString hash = c->send_code(u"+7 999 123-45-67"_s);
        c->sign_in(u"+79991234567"_s, u"12345"_s, hash);
        return c;
    }

    TempPaths temp;
};

TEST_F(Scripted, ReadsTheFixture)
{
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
    const TelegramError &flood = scenario.errors.at({ Operation::Resolve, 3 });
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 30);
}

TEST_F(Scripted, TheDemoScenarioLogsInWithItsCodeAndPassword)
{
    const QString shipped
        = QDir(marlinde::testing::test_data(u"../../assets/demo/scenario.json"_s)).absolutePath();
    const QString copy
        = TempPaths::write(QDir(temp.root()).filePath(u"demo.json"_s), TempPaths::read(shipped));
    auto c = client(copy);
    c->connect();
    const QString hash = c->send_code(u"+79991234567"_s);
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, hash); }).name(),
        u"SESSION_PASSWORD_NEEDED"_s);
    c->check_password(u"demo"_s);
    EXPECT_EQ(c->resolve_username(u"conf_news"_s).kind, PeerKind::Channel);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).kind, PeerKind::User);
}

TEST_F(Scripted, MalformedScenariosNameTheFileAndTheField)
{
    struct Case
    {
        const char *content;
        QString expected; // after "Сценарий Telegram <path>"
    };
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
            u"sign_in, "
            "check_password, log_out, resolve, save_draft"_s },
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = TempPaths::write(QDir(temp.root()).filePath(u"bad.json"_s), c.content);
        try {
            load_scenario(path);
            ADD_FAILURE() << "no ScenarioError";
        } catch (const ScenarioError &error) {
            EXPECT_TRUE(error.message().startsWith(u"Сценарий Telegram "_s + path + c.expected))
                << error.what();
        }
    }
}

TEST_F(Scripted, AMissingScenarioFileIsATypedErrorAlsoForTheFactory)
{
    const QString path = QDir(temp.root()).filePath(u"нет.json"_s);
    try {
        scripted_client_factory(path);
        ADD_FAILURE() << "no ScenarioError";
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), u"Не удалось прочитать сценарий Telegram "_s + path);
    }
}

TEST_F(Scripted, DraftsGoNextToTheScenario)
{
    EXPECT_EQ(drafts_path(u"/demo/scenario.json"_s), u"/demo/scenario.drafts.jsonl"_s);
    EXPECT_EQ(drafts_path(u"/demo/my.demo.json"_s), u"/demo/my.demo.drafts.jsonl"_s);
}

TEST_F(Scripted, ALoginCreatesTheSessionFolderAndLogOutRemovesIt)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto first = client(scenario);
    first->connect();
    EXPECT_FALSE(first->is_authorized());
    EXPECT_FALSE(first->get_me().has_value());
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
    const auto me = second->get_me();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->id, 777000111);
    EXPECT_EQ(me->username, u"anna"_s);

    second->log_out();
    EXPECT_FALSE(second->is_authorized());
    EXPECT_FALSE(QFileInfo::exists(session_path()));
    EXPECT_EQ(failure_of([&] { second->log_out(); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
}

TEST_F(Scripted, LogOutLeavesFilesItDidNotMake)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto c = logged_in(scenario);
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
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, {}); }).name(),
        u"PHONE_CODE_HASH_EMPTY"_s);
    EXPECT_EQ(failure_of([&] { c->send_code(u"+79990000000"_s); }).name(), u"PHONE_NUMBER_INVALID"_s);
    EXPECT_EQ(failure_of([&] { c->send_code(u"не номер"_s); }).name(), u"PHONE_NUMBER_INVALID"_s);

    const QString old_hash = c->send_code(u"+79991234567"_s);
    const QString hash = c->send_code(u"+79991234567"_s);
    EXPECT_NE(old_hash, hash);
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u"12345"_s, old_hash); }).name(),
        u"PHONE_CODE_EXPIRED"_s);
    EXPECT_EQ(
        failure_of([&] { c->sign_in(u"+79991234567"_s, u"54321"_s, hash); }).name(), u"PHONE_CODE_INVALID"_s);
    EXPECT_EQ(failure_of([&] { c->sign_in(u"+79991234567"_s, u" "_s, hash); }).name(), u"PHONE_CODE_EMPTY"_s);
    EXPECT_EQ(failure_of([&] { c->check_password(u"x"_s); }).name(), u"AUTH_RESTART"_s);
    EXPECT_FALSE(c->is_authorized());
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
    EXPECT_EQ(failure_of([&] { c->check_password(u"сова и"_s); }).name(), u"PASSWORD_HASH_INVALID"_s);
    c->check_password(u"сова и 🦉"_s);
    EXPECT_TRUE(c->is_authorized());
    EXPECT_EQ(c->get_me()->first_name, u"Олег"_s);
}

TEST_F(Scripted, WithoutAnAccountGetMeGivesNothing)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"account": null})");
    auto c = logged_in(scenario);
    EXPECT_TRUE(c->is_authorized());
    EXPECT_FALSE(c->get_me().has_value());
}

TEST_F(Scripted, ConnectionFollowsTheScenario)
{
    auto c = client(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    EXPECT_FALSE(c->is_connected());
    const TelegramError offline = failure_of([&] { c->is_authorized(); });
    EXPECT_EQ(offline.category(), TelegramError::Category::Connection);
    c->connect();
    EXPECT_TRUE(c->is_connected());
    c->disconnect();
    EXPECT_FALSE(c->is_connected());

    auto unreachable
        = client(scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"reachable": false})"));
    const TelegramError down = failure_of([&] { unreachable->connect(); });
    EXPECT_EQ(down.category(), TelegramError::Category::Connection);
    EXPECT_EQ(down.message(), u"сервер не отвечает"_s);
    EXPECT_FALSE(unreachable->is_connected());
}

TEST_F(Scripted, ResolvesUsernamesToTheirKinds)
{
    auto c = logged_in(scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"errors": []})"));
    struct Case
    {
        QString username;
        Peer peer;
    };
    const std::vector<Case> peers = {
        { u"ivan_petrov"_s, { 1001, PeerKind::User } }, { u"Ivan_Petrov"_s, { 1001, PeerKind::User } },
        { u"maria_k"_s, { 1002, PeerKind::User } }, // the kind defaults to a person
        { u"team_chat"_s, { -4005, PeerKind::Group } },
        { u"conf_news"_s, { -1001000000555, PeerKind::Channel } },
        { u"anna_notes"_s, { 777000111, PeerKind::Self } },
        { u"anna"_s, { 777000111, PeerKind::Self } }, // the account's own username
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
        const TelegramError error = failure_of([&] { c->resolve_username(f.username); });
        EXPECT_EQ(error.category(), TelegramError::Category::Rpc);
        EXPECT_EQ(error.name(), f.name);
        EXPECT_EQ(error.message(), f.message);
    }
}

TEST_F(Scripted, NothingIsResolvedOrLaidWithoutALogin)
{
    auto c = client(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    c->connect();
    EXPECT_EQ(failure_of([&] { c->resolve_username(u"ivan_petrov"_s); }).name(), u"AUTH_KEY_UNREGISTERED"_s);
    EXPECT_EQ(failure_of([&] {
        c->save_draft({ 1001, PeerKind::User }, u"x"_s);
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
    auto c = logged_in(scenario);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).id, 1001);
    const TelegramError flood = failure_of([&] { c->resolve_username(u"ivan_petrov"_s); });
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 30);
    EXPECT_EQ(c->resolve_username(u"ivan_petrov"_s).id, 1001);
    EXPECT_EQ(failure_of([&] { c->resolve_username(u"ivan_petrov"_s); }).name(), u"PEER_FLOOD"_s);
    const TelegramError not_found = failure_of([&] { c->resolve_username(u"ivan_petrov"_s); });
    EXPECT_EQ(not_found.category(), TelegramError::Category::NotFound);
    EXPECT_EQ(not_found.message(), u"No user has \"x\" as username"_s);

    // A lost connection takes the client down until it reconnects; the second connect fails too.
    const TelegramError lost = failure_of([&] { c->save_draft({ 1001, PeerKind::User }, u"x"_s); });
    EXPECT_EQ(lost.category(), TelegramError::Category::Connection);
    EXPECT_EQ(lost.message(), u"связь оборвалась"_s);
    EXPECT_FALSE(c->is_connected());
    EXPECT_EQ(failure_of([&] { c->connect(); }).category(), TelegramError::Category::Connection);
    EXPECT_FALSE(c->is_connected());
    c->connect();
    c->save_draft({ 1001, PeerKind::User }, u"x"_s);

    // Every client counts its own calls.
    auto fresh = logged_in(scenario);
    EXPECT_EQ(fresh->resolve_username(u"ivan_petrov"_s).id, 1001);
    EXPECT_TRUE(failure_of([&] { fresh->resolve_username(u"ivan_petrov"_s); }).is_flood_wait());
}

TEST_F(Scripted, EveryDraftIsOneJsonLine)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s);
    auto c = logged_in(scenario);
    c->save_draft({ 1001, PeerKind::User },
        u"Привет, \"Иван\"!\nЖдём 🙂 на конференции\\"_s);
    EXPECT_EQ(TempPaths::read(drafts_path(scenario)),
        u"{\"chat_id\": 1001, \"text\": \"Привет, \\\"Иван\\\"!\\nЖдём 🙂 на конференции\\\\\"}\n"_s
            .toUtf8());
    c->save_draft({ -1001000000555, PeerKind::Channel }, u""_s);
    const QList<QByteArray> lines = TempPaths::read(drafts_path(scenario)).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "{\"chat_id\": -1001000000555, \"text\": \"\"}");
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(Scripted, PoolThreadsMayShareAClient)
{
    const QString scenario = scenario_in(temp.root(), u"telegram_scenario.json"_s, R"({"errors": []})");
    auto c = logged_in(scenario);
    constexpr int threads = 4;
    constexpr int drafts_each = 50;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&c, t] {
            for (int i = 0; i < drafts_each; ++i) {
                const Peer peer = c->resolve_username(u"ivan_petrov"_s);
                c->save_draft(peer, u"поток %1, черновик %2"_s.arg(t).arg(i));
            }
        });
    for (auto &thread : pool)
        thread.join();
    const QList<QByteArray> lines = TempPaths::read(drafts_path(scenario)).split('\n');
    ASSERT_EQ(lines.size(), threads * drafts_each + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        json::Document line;
        ASSERT_TRUE(json::parse(lines[i], line, nullptr)) << lines[i].toStdString();
        EXPECT_EQ(json::member(line, "chat_id")->GetInt64(), 1001);
    }
}

TEST_F(Scripted, TheFactoryBuildsClientsOnTheParametersGiven)
{
    const ClientFactory factory
        = scripted_client_factory(scenario_in(temp.root(), u"telegram_scenario.json"_s));
    Parameters parameters;
    parameters.session_path = session_path();
    std::unique_ptr<Client> c = factory(parameters);
    c->connect();
    const QString hash = c->send_code(u"+79991234567"_s);
    c->sign_in(u"+79991234567"_s, u"12345"_s, hash);
    EXPECT_TRUE(QFileInfo(session_path()).isDir());

    std::unique_ptr<Client> next = factory(parameters);
    next->connect();
    EXPECT_TRUE(next->is_authorized());
}

} // namespace
