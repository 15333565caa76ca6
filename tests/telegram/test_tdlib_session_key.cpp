// The session encrypted at rest, against the real, pinned libtdjson offline and a keychain in
// memory: TDLib takes the keychain's key and refuses the session without it.
#include "telegram/tdlib_client.h"

#include "support/fake_keychain.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "support/telegram_failure.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using Outcome = account::Keychain::Outcome;
using marlinde::testing::failure_of;
using marlinde::testing::FakeKeychain;
using marlinde::testing::opening_with;
using marlinde::testing::parameters_in;

struct Session
{
    QTemporaryDir dir;
    QString path = dir.filePath(u"telegram"_s);
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();

    // A start of the program: a client with keys of its own over the keychain.
    bool authorized()
    {
        TdlibClient client(parameters_in(path), std::make_shared<account::SessionKeys>(keychain));
        return client.is_authorized();
    }

    QByteArray stored() const { return keychain->secrets().value(account::session_key_name(path)); }
};

TEST(TdlibSessionKey, TheSessionOpensWithTheKeychainsKeyOnly)
{
    Session session;
    EXPECT_FALSE(session.authorized());
    ASSERT_EQ(session.stored().size(), account::SESSION_KEY_BYTES);
    EXPECT_TRUE(QFileInfo::exists(session.path + u"/td.binlog"_s));

    EXPECT_EQ(opening_with(session.path, {}), u"401 Wrong database encryption key"_s);
    EXPECT_EQ(opening_with(session.path, account::new_session_key()), u"401 Wrong database encryption key"_s);
    EXPECT_EQ(opening_with(session.path, session.stored()), u"ok"_s);
    EXPECT_FALSE(session.authorized()); // a restart, with the same key
    EXPECT_EQ(session.keychain->calls().filter(u"write"_s).size(), 1);
}

// Without its key the session is refused in words of its own, never taken for a revoked one, and
// no new key is written over the keychain's.
TEST(TdlibSessionKey, AnEncryptedSessionWithoutItsKeyIsRefusedAndLeftAsItIs)
{
    const struct
    {
        const char *situation;
        Outcome keychain;
        bool other_key;
        QLatin1StringView failure;
    } cases[] = {
        {"the key gone", Outcome::Done, false, account::SESSION_KEY_MISSING},
        {"another key", Outcome::Done, true, account::WRONG_DATABASE_KEY},
        {"a locked keychain", Outcome::Refused, false, account::KEYCHAIN_UNAVAILABLE},
        {"no keychain", Outcome::NoKeychain, false, account::KEYCHAIN_UNAVAILABLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        Session session;
        EXPECT_FALSE(session.authorized());
        const QByteArray key = session.stored();
        session.keychain = std::make_shared<FakeKeychain>();
        if (c.other_key)
            session.keychain->put(account::session_key_name(session.path), account::new_session_key());
        session.keychain->set_state(c.keychain);
        const QMap<QString, QByteArray> before = session.keychain->secrets();

        const account::TelegramError error = failure_of([&] { session.authorized(); });
        EXPECT_EQ(error.category(), account::TelegramError::Category::Rpc);
        EXPECT_EQ(error.name(), c.failure);
        EXPECT_EQ(session.keychain->secrets(), before);
        EXPECT_EQ(opening_with(session.path, key), u"ok"_s); // still the same session
    }
}

TEST(TdlibSessionKey, WithoutAKeychainTheSessionIsKeptAsBeforeAndSaidOnce)
{
    Session session;
    session.keychain->set_state(Outcome::NoKeychain);
    auto keys = std::make_shared<account::SessionKeys>(session.keychain);
    {
        TdlibClient client(parameters_in(session.path), keys);
        EXPECT_FALSE(client.is_authorized());
        const QStringList notices = client.take_notices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].startsWith(u"Сессия Telegram хранится без защиты связки ключей"_s));
    }
    EXPECT_EQ(opening_with(session.path, {}), u"ok"_s);
    TdlibClient again(parameters_in(session.path), keys);
    EXPECT_FALSE(again.is_authorized());
    EXPECT_TRUE(again.take_notices().isEmpty());
}

// TDLib takes a new key only once logged in: an old session that is not stays as it is, its key
// waiting in the keychain for the first start after the login.
TEST(TdlibSessionKey, AnOldSessionNotLoggedInOpensAsItIs)
{
    Session session;
    EXPECT_EQ(opening_with(session.path, {}), u"ok"_s);
    EXPECT_FALSE(session.authorized());
    EXPECT_EQ(session.stored().size(), account::SESSION_KEY_BYTES);
    EXPECT_EQ(opening_with(session.path, {}), u"ok"_s);
    EXPECT_FALSE(session.authorized());
    EXPECT_EQ(session.keychain->calls().filter(u"write"_s).size(), 1);
}

TEST(TdlibSessionKey, ALogOutThatTdlibFinishedRemovesTheKey)
{
    Session session;
    auto keys = std::make_shared<account::SessionKeys>(session.keychain);
    TdlibClient client(parameters_in(session.path), keys);
    EXPECT_FALSE(client.is_authorized());
    const QByteArray first = session.stored();
    client.log_out();
    EXPECT_FALSE(QFileInfo::exists(session.path + u"/td.binlog"_s));
    EXPECT_TRUE(session.stored().isEmpty());
    EXPECT_FALSE(client.is_authorized()); // a new session with a new key
    EXPECT_EQ(session.stored().size(), account::SESSION_KEY_BYTES);
    EXPECT_NE(session.stored(), first);
}

} // namespace
} // namespace marlinde::telegram
