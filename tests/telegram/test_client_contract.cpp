// What every implementation of the client interface does alike: the fake the core's tests
// use, the scripted account of the demo and the TDLib adapter. All three stand for the same
// account, written as a scenario of the scripted account. TDLib runs offline here: it reaches
// the phone-number question but never Telegram, so the cases that need a connection or a
// logged-in account are skipped for it.
#include "core/account/client.h"
#include "core/common/json.h"
#include "support/fake_client.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "support/telegram_failure.h"
#include "support/temp_paths.h"
#include "telegram/scripted_client.h"
#include "telegram/tdlib_client.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using account::PeerKind;
using Category = account::TelegramError::Category;
using marlinde::testing::FakeClient;
using marlinde::testing::TempPaths;
using marlinde::testing::failure_of;

// The reasons given when a case is skipped for an implementation whose REACHES_TELEGRAM is false.
constexpr char NO_NETWORK[] = "TDLib has no network here: connect() can only fail at its deadline";
constexpr char NEEDS_LOGIN[] = "needs a logged-in account: offline, TDLib stops at the phone number";

// The login the scenario expects; the wrong password tried below is this one without its emoji.
const QString PHONE = u"+79991234567"_s;
const QString CODE = u"12345"_s;
const QString PASSWORD = u"сова 🦉"_s;

// The account, most recent dialog first.
constexpr char SCENARIO[] = R"({
  "account": {"id": 777000111, "first_name": "Анна", "last_name": "Соколова", "username": "anna"},
  "login": {"phone": "+79991234567", "code": "12345", "password": "сова 🦉"},
  "peers": {"anna": {"id": 777000111, "kind": "self"}},
  "dialogs": [
    {"id": 1001, "kind": "user", "first_name": "Иван", "username": "ivan_petrov", "date": "2026-12-01T09:30:00Z",
     "history": [{"date": "2026-12-01T09:30:00Z", "text": "Привет! 🙂"},
                 {"out": true, "date": "2026-11-30T18:00:00Z", "text": "Здравствуйте, Иван!"},
                 {"date": "2026-11-29T08:00:00Z", "text": "Добрый день"}]},
    {"id": -4005, "kind": "group", "title": "Команда", "date": "2026-11-20T12:00:00Z"},
    {"id": -1001000000555, "kind": "channel", "title": "Новости", "username": "conf_news",
     "date": "2026-11-01T10:00:00Z"},
    {"id": -1001000000777, "kind": "supergroup", "title": "Организаторы", "username": "org_team",
     "date": "2026-10-02T08:00:00Z", "cached": false}
  ],
  "search": {"конференция": [{"sender": 1001, "date": "2026-10-01T10:00:00Z", "text": "Был на конференции"},
                             {"out": true, "date": "2026-09-01T10:00:00Z", "text": "Зову на конференцию"}]}
})";

// The scenario with its top-level keys overlaid by the patch, written into the folder.
QString scenario_in(const QString &folder, const QByteArray &patch)
{
    // A parse failure is a test failure but does not stop the build; the file is written from
    // whatever base holds.
    json::Document base;
    json::Document overlay;
    EXPECT_TRUE(json::parse(SCENARIO, base, nullptr));
    EXPECT_TRUE(json::parse(patch, overlay, nullptr));
    // Each top-level key of the patch replaces the scenario's or is added: {"reachable": false}
    // adds that key and keeps the account, login and dialogs. The value is copied into base's
    // allocator so it outlives overlay.
    for (const auto &m : overlay.GetObject())
        json::set_member(base, std::string_view(m.name.GetString(), m.name.GetStringLength()),
                         json::Value(m.value, base.GetAllocator()), base.GetAllocator());
    // Written indented as scenario.json in the test's folder, where the implementations load it by
    // path.
    return TempPaths::write(QDir(folder).filePath(u"scenario.json"_s), json::dump(base, 2));
}

// "1001 Привет": a laid draft as each implementation keeps it.
QString draft_line(qint64 chat_id, const QString &text)
{
    // Drafts compare as lines of chat id and text: draft_line(1001, "Привет") gives "1001 Привет".
    return QString::number(chat_id) + u' ' + text;
}

} // namespace

// --- the implementations ------------------------------------------------------------------
// Each builds a new client of the scenario (neither connected nor logged in) and shows the
// drafts laid. REACHES_TELEGRAM: it can connect and log in. Outside the anonymous namespace,
// so the names ctest gives the cases stay short.
namespace contract {

class FakeTraits
{
public:
    static constexpr bool REACHES_TELEGRAM = true;

    std::unique_ptr<account::Client> make(const QString &scenario_path)
    {
        // The fake is filled from the parsed scenario field by field, since it does not read the
        // file itself.
        const Scenario scenario = load_scenario(scenario_path);
        auto fake = std::make_unique<FakeClient>();
        fake->set_connected(false); // the core's tests want it up at once; the others start down
        // An unreachable scenario scripts the connect to throw.
        if (!scenario.reachable)
            fake->script_connects({FakeClient::ConnectOutcome::Throws});
        fake->me = scenario.account;
        fake->require_login({scenario.phone, scenario.code, scenario.password});
        // A peer entry holds either the peer a name resolves to or the error resolving it gives.
        for (auto known = scenario.peers.cbegin(); known != scenario.peers.cend(); ++known) {
            if (const auto *peer = std::get_if<account::Peer>(&known.value()))
                fake->add_peer(known.key(), *peer);
            else
                fake->fail_resolve(known.key(), std::get<account::TelegramError>(known.value()));
        }
        for (const ScriptedDialog &scripted : scenario.dialogs) {
            const qint64 id = scripted.dialog.entity.id;
            fake->dialogs.push_back(scripted.dialog);
            fake->known_entities.insert(id, scripted.dialog.entity);
            fake->histories.insert(id, scripted.history);
            // Only dialogs marked cached answer cached_peer; the scenario marks -1001000000777 as
            // not cached.
            if (scripted.cached)
                fake->cached.insert(id);
            if (!scripted.draft.isEmpty())
                fake->chat_drafts.insert(id, scripted.draft);
        }
        fake->found = scenario.search;
        // The fake fails the next call of an operation, so only first calls translate.
        for (const auto &[when, injected] : scenario.errors) {
            // An error scripted for a later call fails the test here, since the fake can only
            // place it on the first.
            EXPECT_EQ(when.second, 1);
            // at() throws for an operation missing from FAKE_OPS.
            fake->inject(FAKE_OPS.at(when.first), injected.error);
        }
        // A raw pointer: the returned unique_ptr owns the fake, and the fixture keeps that pointer
        // while laid() reads through this one.
        m_fake = fake.get();
        return fake;
    }

    QStringList laid() const
    {
        QStringList out;
        for (const FakeClient::Draft &draft : m_fake->drafts())
            out.append(draft_line(draft.peer.id, draft.text));
        return out;
    }

private:
    // The scenario's operations mapped to the fake's own; an operation missing here makes make()
    // throw.
    inline static const std::map<Operation, FakeClient::Op> FAKE_OPS = {
        {Operation::Resolve, FakeClient::Op::Resolve},
        {Operation::SaveDraft, FakeClient::Op::SaveDraft},
        {Operation::ChatDraft, FakeClient::Op::ChatDraft},
        {Operation::ListDialogs, FakeClient::Op::ListDialogs},
        {Operation::Blocked, FakeClient::Op::Blocked},
        {Operation::History, FakeClient::Op::History},
        {Operation::Entity, FakeClient::Op::Entity},
        {Operation::About, FakeClient::Op::About},
        {Operation::Search, FakeClient::Op::Search},
        {Operation::CachedPeer, FakeClient::Op::CachedPeer},
    };

    FakeClient *m_fake = nullptr;
};

class ScriptedTraits
{
public:
    static constexpr bool REACHES_TELEGRAM = true;

    std::unique_ptr<account::Client> make(const QString &scenario_path)
    {
        // Kept so laid() reads the drafts file of the same scenario.
        m_scenario_path = scenario_path;
        account::Parameters parameters;
        // The session path lies inside the test's temporary folder, beside scenario.json.
        parameters.session_path = QFileInfo(scenario_path).dir().filePath(u"state/telegram.session"_s);
        return std::make_unique<ScriptedClient>(std::make_shared<const Scenario>(load_scenario(scenario_path)),
                                                parameters);
    }

    QStringList laid() const
    {
        QStringList out;
        // Each line of the drafts file is one JSON object; blank or unparsable lines are skipped.
        for (const QByteArray &line : TempPaths::read(drafts_path(m_scenario_path)).split('\n')) {
            json::Document draft;
            if (line.isEmpty() || !json::parse(line, draft, nullptr))
                continue;
            out.append(draft_line(json::member(draft, "chat_id")->GetInt64(),
                                  json::to_string(*json::member(draft, "text"))));
        }
        return out;
    }

private:
    QString m_scenario_path;
};

struct TdlibTraits
{
    static constexpr bool REACHES_TELEGRAM = false;

    // The real libtdjson on a new session; it knows nothing of the scenario.
    std::unique_ptr<account::Client> make(const QString &scenario_path)
    {
        // A session under the test's temporary folder, so each client starts on a new one;
        // parameters_in(session, 2) gives a two-second timeout, and the shared session_keys hold
        // the database key in memory.
        const QString session = QFileInfo(scenario_path).dir().filePath(u"telegram"_s);
        return std::make_unique<TdlibClient>(marlinde::testing::parameters_in(session, 2),
                                             marlinde::testing::session_keys());
    }

    // Without a login nothing is laid.
    QStringList laid() const { return {}; }
};

} // namespace contract

namespace {

// A typed suite: each case runs once for each of the three traits, which make the client and read
// back what was laid.
template<typename Traits>
class ClientContract : public ::testing::Test
{
protected:
    // A new client of the scenario overlaid by the patch.
    account::Client &client(const QByteArray &patch = "{}")
    {
        // A second call replaces the earlier client; each call writes scenario.json afresh in the
        // same folder.
        m_client = m_traits.make(scenario_in(m_dir.path(), patch));
        return *m_client;
    }

    // A new client as a login finds it: connected where Telegram can be reached.
    account::Client &prepared(const QByteArray &patch = "{}")
    {
        account::Client &c = client(patch);
        // The TDLib client is left unconnected, since offline its connect() can only fail at its
        // deadline.
        if (Traits::REACHES_TELEGRAM)
            c.connect();
        return c;
    }

    // Logged in with the scenario's number, code and cloud password.
    account::Client &logged_in(const QByteArray &patch = "{}")
    {
        account::Client &c = prepared(patch);
        // The hash send_code returns goes back into sign_in; the right code still fails with
        // SESSION_PASSWORD_NEEDED, and only check_password ends the login.
        const QString hash = c.send_code(PHONE);
        EXPECT_EQ(failure_of([&] { c.sign_in(PHONE, CODE, hash); }).name(), u"SESSION_PASSWORD_NEEDED"_s);
        c.check_password(PASSWORD);
        return c;
    }

    QStringList laid() const { return m_traits.laid(); }

private:
    // Declared before the client, so it is destroyed after it.
    QTemporaryDir m_dir;
    Traits m_traits;
    std::unique_ptr<account::Client> m_client; // goes first: TDLib closes before its folder goes
};

using Implementations = ::testing::Types<contract::FakeTraits, contract::ScriptedTraits, contract::TdlibTraits>;
TYPED_TEST_SUITE(ClientContract, Implementations);

// --- connection -------------------------------------------------------------------------

TYPED_TEST(ClientContract, ConnectsAndDisconnects)
{
    // Each case that needs Telegram ends here for the TDLib traits, whose flag is false.
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NO_NETWORK;
    account::Client &c = this->client();
    EXPECT_FALSE(c.is_connected());
    c.connect();
    EXPECT_TRUE(c.is_connected());
    c.disconnect();
    EXPECT_FALSE(c.is_connected());
    c.disconnect(); // never throws, also when down
    c.connect();
    EXPECT_TRUE(c.is_connected());
}

TYPED_TEST(ClientContract, AnUnreachableTelegramIsAConnectionFailure)
{
    // The TDLib traits ignore the scenario, but with no network its connect fails as well, so this
    // connect case runs for all three.
    account::Client &c = this->client(R"({"reachable": false})");
    EXPECT_EQ(failure_of([&] { c.connect(); }).category(), Category::Connection);
    EXPECT_FALSE(c.is_connected());
    c.disconnect();
    EXPECT_FALSE(c.is_connected());
}

// --- login ------------------------------------------------------------------------------

TYPED_TEST(ClientContract, NobodyIsLoggedInAtFirst)
{
    account::Client &c = this->prepared();
    EXPECT_FALSE(c.is_authorized());
    EXPECT_FALSE(c.get_me().has_value());
}

// The names differ (TDLib words its own checks), the kind does not.
TYPED_TEST(ClientContract, LoginStepsOutOfTurnAreRefusedAtOnce)
{
    account::Client &c = this->prepared();
    // All steps run on the same client, so each refused step must leave it ready for the next.
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"an empty phone number", [&] { c.send_code({}); }},
        {"a code before it was asked for", [&] { c.sign_in(PHONE, CODE, {}); }},
        {"a password before the code", [&] { c.check_password(PASSWORD); }},
    };
    for (const auto &[what, step] : steps) {
        // SCOPED_TRACE names the failing step in the test output.
        SCOPED_TRACE(what);
        EXPECT_EQ(failure_of(step).category(), Category::Rpc);
        EXPECT_FALSE(c.is_authorized());
    }
}

TYPED_TEST(ClientContract, ALoginTakesTheNumberTheCodeAndThePassword)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->prepared();
    // A number other than the scenario's is refused before the right one is sent.
    EXPECT_EQ(failure_of([&] { c.send_code(u"+79990000000"_s); }).name(), u"PHONE_NUMBER_INVALID"_s);
    const QString hash = c.send_code(PHONE);
    EXPECT_EQ(failure_of([&] { c.sign_in(PHONE, u"54321"_s, hash); }).name(), u"PHONE_CODE_INVALID"_s);
    EXPECT_EQ(failure_of([&] { c.sign_in(PHONE, CODE, hash); }).name(), u"SESSION_PASSWORD_NEEDED"_s);
    EXPECT_FALSE(c.is_authorized());
    // The password without its emoji is wrong, and the account stays logged out.
    EXPECT_EQ(failure_of([&] { c.check_password(u"сова"_s); }).name(), u"PASSWORD_HASH_INVALID"_s);
    EXPECT_FALSE(c.is_authorized());
    EXPECT_FALSE(c.get_me().has_value());

    c.check_password(PASSWORD);
    EXPECT_TRUE(c.is_authorized());
    const std::optional<account::Account> me = c.get_me();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->id, 777000111);
    EXPECT_EQ(me->first_name, u"Анна"_s);
    EXPECT_EQ(me->last_name, u"Соколова"_s);
    EXPECT_EQ(me->username, u"anna"_s);

    // After log_out the client reads as nobody, like a new one.
    c.log_out();
    EXPECT_FALSE(c.is_authorized());
    EXPECT_FALSE(c.get_me().has_value());
}

// The names differ (AUTH_KEY_UNREGISTERED, TDLib's UNAUTHORIZED), the kind does not: never a
// missing peer or user, which callers would take for one recipient's fault.
TYPED_TEST(ClientContract, CallsThatNeedALoginAreRefusedBeforeIt)
{
    // prepared(), not logged_in(), so every call meets a client with no login.
    account::Client &c = this->prepared();
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"resolve_username", [&] { c.resolve_username(u"ivan_petrov"_s); }},
        {"save_draft", [&] { c.save_draft({1001, PeerKind::User}, u"Привет"_s); }},
        {"chat_draft", [&] { c.chat_draft({1001, PeerKind::User}); }},
        {"list_dialogs", [&] { c.list_dialogs([](const account::Dialog &) { return true; }); }},
        {"history", [&] { c.history(1001, 50); }},
        {"search_global", [&] { c.search_global(u"конференция"_s, 100); }},
        {"cached_peer", [&] { c.cached_peer(1001); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure_of(call).category(), Category::Rpc);
    }
    // No refused call may leave a draft behind.
    EXPECT_TRUE(this->laid().isEmpty());
}

// --- drafts -----------------------------------------------------------------------------

TYPED_TEST(ClientContract, ResolvesUsernamesToPeersOfTheirKind)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    // Ivan_PETROV resolves like ivan_petrov, and the scenario's supergroup org_team comes back as
    // PeerKind::Group.
    const std::pair<QString, account::Peer> cases[] = {
        {u"ivan_petrov"_s, {1001, PeerKind::User}},
        {u"Ivan_PETROV"_s, {1001, PeerKind::User}}, // any letter case
        {u"org_team"_s, {-1001000000777, PeerKind::Group}},
        {u"conf_news"_s, {-1001000000555, PeerKind::Channel}},
        {u"anna"_s, {777000111, PeerKind::Self}},
    };
    for (const auto &[username, peer] : cases) {
        SCOPED_TRACE(username.toStdString());
        EXPECT_EQ(c.resolve_username(username), peer);
    }

    // A name nobody has: the fake's NotFound or Telegram's USERNAME_NOT_OCCUPIED, which
    // callers skip alike.
    const account::TelegramError unknown = failure_of([&] { c.resolve_username(u"nobody_here"_s); });
    EXPECT_TRUE(unknown.category() == Category::NotFound
                || (unknown.category() == Category::Rpc && unknown.name() == u"USERNAME_NOT_OCCUPIED"))
        << unknown.what();
}

TYPED_TEST(ClientContract, LaysADraftIntoAUsersChat)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    const QString text = u"Иван, здравствуйте!\n\"Ждём\" вас 🙂"_s;
    // The draft goes to the peer resolve_username returned and must read back with its quotes,
    // line break and emoji unchanged.
    c.save_draft(c.resolve_username(u"ivan_petrov"_s), text);
    EXPECT_EQ(this->laid(), QStringList({draft_line(1001, text)}));
}

TYPED_TEST(ClientContract, TheChatKeepsTheLaidDraft)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    const account::Peer ivan = c.resolve_username(u"ivan_petrov"_s);
    // A chat with no draft gives nullopt, not an empty string.
    EXPECT_EQ(c.chat_draft(ivan), std::nullopt);
    c.save_draft(ivan, u"Иван, здравствуйте!"_s);
    EXPECT_EQ(c.chat_draft(ivan), u"Иван, здравствуйте!"_s);
}

TYPED_TEST(ClientContract, AFailedDraftIsThrownAndLaysNothing)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    // The patch fails only the first save_draft, with FLOOD_WAIT of 30 seconds.
    account::Client &c = this->logged_in(
        R"({"errors": [{"operation": "save_draft", "call": 1, "error": "FLOOD_WAIT", "seconds": 30}]})");
    const account::Peer ivan{1001, PeerKind::User};
    const account::TelegramError flood = failure_of([&] { c.save_draft(ivan, u"первый"_s); });
    EXPECT_TRUE(flood.is_flood_wait());
    EXPECT_EQ(flood.seconds(), 30);
    EXPECT_TRUE(this->laid().isEmpty());
    // The second call goes through, so only the second text is laid.
    c.save_draft(ivan, u"второй"_s);
    EXPECT_EQ(this->laid(), QStringList({draft_line(1001, u"второй"_s)}));
}

// --- dialogs ----------------------------------------------------------------------------

QString kind_name(account::Entity::Kind kind)
{
    // Kinds named as the scenario writes them, so each listed line compares with it.
    switch (kind) {
    case account::Entity::Kind::User:
        return u"user"_s;
    case account::Entity::Kind::BasicGroup:
        return u"group"_s;
    case account::Entity::Kind::Supergroup:
        return u"supergroup"_s;
    case account::Entity::Kind::Channel:
        return u"channel"_s;
    }
    // Reached only for a value outside the enum.
    return {};
}

TYPED_TEST(ClientContract, ListsTheDialogsMostRecentFirstWithTheirKinds)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    QStringList listed;
    // The visitor returns true to go on to the next dialog.
    c.list_dialogs([&](const account::Dialog &dialog) {
        listed.append(QString::number(dialog.entity.id) + u' ' + kind_name(dialog.entity.kind));
        return true;
    });
    EXPECT_EQ(listed, QStringList({u"1001 user"_s, u"-4005 group"_s, u"-1001000000555 channel"_s,
                                   u"-1001000000777 supergroup"_s}));

    int visited = 0;
    // The first call makes visited 1 and returns true; the second makes it 2 and returns false,
    // ending the walk.
    c.list_dialogs([&](const account::Dialog &) { return ++visited < 2; });
    EXPECT_EQ(visited, 2); // the visitor ends the walk
}

QStringList texts(const QList<account::Message> &messages)
{
    QStringList out;
    for (const account::Message &message : messages)
        out.append(message.text);
    return out;
}

TYPED_TEST(ClientContract, HistoryIsNewestFirstUpToTheLimit)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    // Limit 2 gives the two newest of Ivan's three messages, limit 50 all three, and the group
    // with no history an empty list.
    const struct
    {
        qint64 dialog_id;
        int limit;
        QStringList texts;
    } cases[] = {
        {1001, 2, {u"Привет! 🙂"_s, u"Здравствуйте, Иван!"_s}},
        {1001, 50, {u"Привет! 🙂"_s, u"Здравствуйте, Иван!"_s, u"Добрый день"_s}},
        {-4005, 50, {}},
    };
    for (const auto &[dialog_id, limit, expected] : cases) {
        SCOPED_TRACE(::testing::Message() << dialog_id << " " << limit);
        EXPECT_EQ(texts(c.history(dialog_id, limit)), expected);
    }
    const QList<account::Message> two = c.history(1001, 2);
    ASSERT_EQ(two.size(), 2);
    // Newest first: the incoming greeting, then the outgoing reply.
    EXPECT_FALSE(two[0].outgoing);
    EXPECT_TRUE(two[1].outgoing);
    // Scenario dates are read as UTC.
    EXPECT_EQ(two[0].time, QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC));

    // 4243 is no dialog of the scenario, so history fails with PEER_ID_INVALID.
    const account::TelegramError unknown = failure_of([&] { c.history(4243, 50); });
    EXPECT_EQ(unknown.category(), Category::Rpc);
    EXPECT_EQ(unknown.name(), u"PEER_ID_INVALID"_s);
}

TYPED_TEST(ClientContract, CachedPeersComeFromTheSessionsCacheOnly)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    // The three dialogs the scenario leaves cached, each with its kind.
    const account::Peer known[] = {
        {1001, PeerKind::User},
        {-4005, PeerKind::Group},
        {-1001000000555, PeerKind::Channel},
    };
    for (const account::Peer &peer : known) {
        SCOPED_TRACE(peer.id);
        EXPECT_EQ(c.cached_peer(peer.id), peer);
    }
    // One the account never met, and a dialog the cache has lost.
    for (const qint64 id : {qint64(4243), qint64(-1001000000777)}) {
        SCOPED_TRACE(id);
        // Both fail as BadPeer: 4243 is unknown, and -1001000000777 is a dialog marked cached
        // false.
        EXPECT_EQ(failure_of([&] { c.cached_peer(id); }).category(), Category::BadPeer);
    }
}

TYPED_TEST(ClientContract, SearchFindsMessagesNewestFirstUpToTheLimit)
{
    if (!TypeParam::REACHES_TELEGRAM)
        GTEST_SKIP() << NEEDS_LOGIN;
    account::Client &c = this->logged_in();
    // Both results the scenario gives for the query, newest first; limit 1 keeps only the newer
    // one, and a query with no entry gives an empty list.
    EXPECT_EQ(texts(c.search_global(u"конференция"_s, 100)),
              QStringList({u"Был на конференции"_s, u"Зову на конференцию"_s}));
    EXPECT_EQ(texts(c.search_global(u"конференция"_s, 1)), QStringList({u"Был на конференции"_s}));
    EXPECT_TRUE(c.search_global(u"митап"_s, 100).isEmpty());
}

} // namespace
} // namespace marlinde::telegram
