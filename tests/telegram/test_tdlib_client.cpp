// The TDLib adapter against the real, pinned libtdjson, offline: TDLib reaches the
// phone-number question without a network, and connecting never completes.
#include "telegram/tdlib_client.h"

#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "support/telegram_failure.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde::telegram {
namespace {

using Category = account::TelegramError::Category;
using marlinde::testing::failure_of;
using marlinde::testing::parameters_in;
using marlinde::testing::session_keys;
using marlinde::testing::timed;

// The session folder's td.binlog exists once the first queries have returned. get_me on a client
// that is not authorized answers nullopt rather than failing. The repeated checks show that this
// call changes neither the connected state nor the authorized state.
TEST(TdlibClient, AFreshSessionWaitsForThePhoneNumber)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibClient client(parameters_in(session), session_keys());
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.is_authorized());
    EXPECT_TRUE(QFileInfo::exists(session + u"/td.binlog"_s));
    EXPECT_EQ(client.get_me(), std::nullopt);
    EXPECT_FALSE(client.is_connected()); // no network here
    EXPECT_FALSE(client.is_authorized());
}

// A zero or negative api_id, or an empty api_hash, is refused without any network. It comes back
// as an Rpc error named API_ID_INVALID, and its user-facing message depends on which field was
// wrong.
TEST(TdlibClient, ParametersTdlibRefusesLocally)
{
    // Zero and negative api_id share one message. An empty hash gets its own message, even though
    // the error name stays API_ID_INVALID.
    const struct
    {
        qint64 api_id;
        QString api_hash;
        QString message;
    } cases[] = {
        {0, u"0123456789abcdef0123456789abcdef"_s,
         u"api_id должен быть положительным числом, выданным на https://my.telegram.org"_s},
        {-5, u"0123456789abcdef0123456789abcdef"_s,
         u"api_id должен быть положительным числом, выданным на https://my.telegram.org"_s},
        {12345, u""_s, u"не задан api_hash, выданный на https://my.telegram.org"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.api_id);
        QTemporaryDir dir;
        account::Parameters parameters = parameters_in(dir.filePath(u"telegram"_s));
        parameters.api_id = c.api_id;
        parameters.api_hash = c.api_hash;
        TdlibClient client(parameters, session_keys());
        // Asking twice checks that a refused start can be tried again and is refused the same way,
        // instead of leaving a half-started client that hangs or answers differently.
        for (int attempt = 0; attempt < 2; ++attempt) { // a failed start leaves nothing half made
            // is_authorized is the first call on this client, so the refusal surfaces here.
            // failure_of hands back the TelegramError the call failed with.
            const account::TelegramError error = failure_of([&] { client.is_authorized(); });
            EXPECT_EQ(error.category(), Category::Rpc);
            EXPECT_EQ(error.name(), u"API_ID_INVALID"_s);
            EXPECT_EQ(error.message(), c.message);
            // The hash is only checked for when there is one; an empty string would trivially be
            // "contained" in any message.
            if (!c.api_hash.isEmpty()) {
                EXPECT_FALSE(error.message().contains(c.api_hash));
            }
        }
    }
}

TEST(TdlibClient, ConnectingWithoutANetworkFailsAtTheDeadline)
{
    QTemporaryDir dir;
    // The second argument of parameters_in is the deadline in seconds, 1 here. The message quotes
    // it as "1 с", and the bounds (at least 900 ms, under 3 s) show that connect waits out the
    // deadline and no longer.
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1), session_keys());
    // TelegramError needs a value before the lambda assigns it. If no Connection error replaced
    // this Rpc value, the category check below would fail.
    account::TelegramError error = account::TelegramError::rpc(u"NONE"_s);
    const auto took = timed([&] { error = failure_of([&] { client.connect(); }); });
    EXPECT_EQ(error.category(), Category::Connection);
    EXPECT_EQ(error.message(), u"нет ответа от серверов Telegram за 1 с"_s);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(client.is_connected());
}

TEST(TdlibClient, ACodeRequestWithoutANetworkFailsAtTheDeadline)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1), session_keys());
    account::TelegramError error = account::TelegramError::rpc(u"NONE"_s);
    // send_code has to connect first, so it fails at the same 1 s deadline as a Connection error.
    // The phone number must not leak into the message.
    const auto took = timed([&] { error = failure_of([&] { client.send_code(u"+79991234567"_s); }); });
    EXPECT_EQ(error.category(), Category::Connection);
    EXPECT_FALSE(error.message().contains(u"79991234567"));
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(client.is_authorized()); // still at the phone number
}

TEST(TdlibClient, CallsThatNeedALoginAreRefusedBeforeIt)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)), session_keys());
    // Each call is labelled for SCOPED_TRACE. The peers cover every PeerKind and the arguments are
    // arbitrary, because the refusal has to come before any argument is looked at.
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"resolve_username", [&] { client.resolve_username(u"durov"_s); }},
        {"save_draft to a user", [&] { client.save_draft(account::Peer{777000, account::PeerKind::User}, u"Привет"_s); }},
        {"save_draft to a channel",
         [&] { client.save_draft(account::Peer{-1001234567890, account::PeerKind::Channel}, u"Привет"_s); }},
        {"chat_draft of a user", [&] { client.chat_draft(account::Peer{777000, account::PeerKind::User}); }},
        {"chat_draft of a group", [&] { client.chat_draft(account::Peer{-4000500, account::PeerKind::Group}); }},
        {"list_dialogs", [&] { client.list_dialogs([](const account::Dialog &) { return true; }); }},
        {"blocked", [&] { client.blocked(0, 100); }},
        {"history", [&] { client.history(777000, 50); }},
        {"entity", [&] { client.entity(-1001234567890); }},
        {"user_about", [&] { client.user_about(777000); }},
        {"channel_about", [&] { client.channel_about(-1001234567890); }},
        {"search_global", [&] { client.search_global(u"конференция"_s, 300); }},
        {"cached_peer", [&] { client.cached_peer(777000); }}, // no login is no missing peer
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const account::TelegramError error = failure_of(call);
        EXPECT_EQ(error.category(), Category::Rpc);
        // Before login every one of these calls fails the same way, Rpc / UNAUTHORIZED. This
        // includes cached_peer, which must not report the peer as missing instead.
        EXPECT_EQ(error.name(), u"UNAUTHORIZED"_s);
    }
}

TEST(TdlibClient, LoginStepsOutOfOrderAreTdlibErrors)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)), session_keys());
    // sign_in before any code was requested reaches TDLib as checkAuthenticationCode. TDLib's own
    // text is passed through with its code 400 appended in Russian.
    const account::TelegramError code = failure_of([&] { client.sign_in(u"+79991234567"_s, u"12345"_s, {}); });
    EXPECT_EQ(code.name(), u"TDLIB_ERROR"_s);
    EXPECT_EQ(code.message(), u"Call to checkAuthenticationCode unexpected (TDLib, код 400)"_s);
    // check_password out of order also fails as TDLIB_ERROR, and the password itself must never
    // appear in the error text.
    const account::TelegramError password = failure_of([&] { client.check_password(u"секрет-пароль"_s); });
    EXPECT_EQ(password.name(), u"TDLIB_ERROR"_s);
    EXPECT_FALSE(password.message().contains(u"секрет-пароль"));
    EXPECT_FALSE(client.is_authorized());
}

TEST(TdlibClient, LoggingOutClosesAndTheNextCallStartsANewClient)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)), session_keys());
    EXPECT_FALSE(client.is_authorized());
    // log_out on a client that never logged in still returns within 3 s.
    const auto took = timed([&] { client.log_out(); });
    EXPECT_LT(took, 3s);
    // Calls after log_out still answer normally: not connected, not authorized, and no user.
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.is_authorized());
    EXPECT_EQ(client.get_me(), std::nullopt);
}

TEST(TdlibClient, DisconnectingIsQuietRepeatableAndBounded)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)), session_keys());
    // Disconnecting before anything started is a silent no-op.
    client.disconnect(); // nothing started yet
    EXPECT_FALSE(client.is_authorized());
    // Disconnecting a started client is bounded at 3 s, and a second disconnect right after
    // changes nothing.
    EXPECT_LT(timed([&] { client.disconnect(); }), 3s);
    client.disconnect();
    EXPECT_FALSE(client.is_connected());
    // After the disconnects the same client object can be used again on the same session folder.
    EXPECT_FALSE(client.is_authorized()); // a new client on the same session
    auto owned = std::make_unique<TdlibClient>(parameters_in(dir.filePath(u"other"_s)), session_keys());
    EXPECT_FALSE(owned->is_authorized());
    // Destroying a started client through the unique_ptr must also finish within 3 s, so shutdown
    // in the destructor cannot hang.
    EXPECT_LT(timed([&] { owned.reset(); }), 3s);
}

TEST(TdlibClient, TheSessionFolderIsFreeAgainAfterClosing)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    {
        // The inner scope destroys the first client, which has to release the session folder
        // before the second client opens it.
        TdlibClient first(parameters_in(session), session_keys());
        EXPECT_FALSE(first.is_authorized());
    }
    TdlibClient second(parameters_in(session, 3), session_keys());
    // The second client has a 3 s deadline but must answer in under 2 s, which shows that it did
    // not wait on a leftover lock.
    EXPECT_LT(timed([&] { EXPECT_FALSE(second.is_authorized()); }), 2s);
}

TEST(TdlibClient, ASecondCopyOnTheSameSessionIsNamed)
{
    // TDLib retries the session's lock for about ten seconds before it gives up.
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibClient first(parameters_in(session), session_keys());
    EXPECT_FALSE(first.is_authorized());
    // The 15 s deadline outlasts TDLib's lock retries, so the failure comes from the lock and not
    // from the deadline.
    TdlibClient second(parameters_in(session, 15), session_keys());
    // The lock failure is mapped to Rpc / SESSION_IN_USE, with a message asking the user to close
    // the other running copy.
    const account::TelegramError error = failure_of([&] { second.is_authorized(); });
    EXPECT_EQ(error.category(), Category::Rpc);
    EXPECT_EQ(error.name(), u"SESSION_IN_USE"_s);
    EXPECT_EQ(error.message(), u"Сессия Telegram уже открыта в другой запущенной копии программы. "
                               u"Закройте её и попробуйте снова."_s);
    EXPECT_FALSE(first.is_authorized()); // the first copy goes on
}

TEST(TdlibClient, TdlibPrintsNothing)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // Everything lives inside this block, so both clients are destroyed and anything printed
        // during shutdown is captured before the output is read. Startup, a connection timeout, an
        // unauthorized call, a refused start and log_out must all stay silent on stdout and
        // stderr.
        QTemporaryDir dir;
        TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1), session_keys());
        client.is_authorized();
        failure_of([&] { client.connect(); });
        failure_of([&] { client.resolve_username(u"durov"_s); });
        account::Parameters refused = parameters_in(dir.filePath(u"other"_s), 1);
        refused.api_id = 0;
        TdlibClient other(refused, session_keys());
        failure_of([&] { other.is_authorized(); });
        client.log_out();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace marlinde::telegram
