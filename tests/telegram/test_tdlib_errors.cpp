/*
 * Tests the error mapping: tdlib_error turns a TDLib code, text and login flag into a
 * TelegramError with a category, a name, wait seconds and a message. no_answer_error reports a
 * timeout as a connection failure. unsupported_login_step returns an error only for login states
 * the program cannot complete. Each test walks a table of cases in one loop, and SCOPED_TRACE
 * names the failing row.
 */
#include "telegram/tdlib_errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using Category = account::TelegramError::Category;

// One row: the three inputs of tdlib_error and everything the returned error must report. seconds
// and message have defaults, so most rows give only five fields.
struct Case
{
    int code;
    QString text;
    // Login flag passed to tdlib_error; with code 401 it splits "Unauthorized" into
    // AUTH_KEY_UNREGISTERED when true and UNAUTHORIZED when false.
    bool authorized;
    Category category;
    QString name;
    // Expected seconds(); only flood-wait rows set it, e.g. FLOOD_WAIT_301 gives 301 and "retry
    // after 30" gives 30.
    int seconds = 0;
    QString message = {}; // empty: the name
};

TEST(TdlibErrors, EachAnswerMapsToItsName)
{
    // Shared by the two lock-file rows, whose TDLib sentences differ only after "already in use",
    // so both must reach the same name and message.
    const QString session_in_use =
        u"Сессия Telegram уже открыта в другой запущенной копии программы. Закройте её и попробуйте снова."_s;
    // Rows worth noting: "retry after soon" has no number and falls back to TDLIB_ERROR;
    // "Flood_wait_3" differs only in case from the server form and still falls back; "Username is
    // invalid" maps even under code 200, so its text decides; "Request aborted" is Connection
    // under 500 but TDLIB_ERROR under 400; an empty text still gets the fallback suffix, so its
    // message starts with a space.
    const Case cases[] = {
        // Flood waits, as TDLib words them and raw.
        {429, u"Too Many Requests: retry after 30"_s, true, Category::Rpc, u"FLOOD_WAIT"_s, 30,
         u"A wait of 30 seconds is required"_s},
        {429, u"Too Many Requests: retry after 0"_s, false, Category::Rpc, u"FLOOD_WAIT"_s, 0,
         u"A wait of 0 seconds is required"_s},
        {420, u"FLOOD_WAIT_301"_s, true, Category::Rpc, u"FLOOD_WAIT"_s, 301,
         u"A wait of 301 seconds is required"_s},
        {429, u"Too Many Requests: retry after soon"_s, true, Category::Rpc, u"TDLIB_ERROR"_s, 0,
         u"Too Many Requests: retry after soon (TDLib, код 429)"_s},
        // Server names pass as they are.
        {400, u"PEER_FLOOD"_s, true, Category::Rpc, u"PEER_FLOOD"_s},
        {400, u"USERNAME_NOT_OCCUPIED"_s, true, Category::Rpc, u"USERNAME_NOT_OCCUPIED"_s},
        {400, u"USERNAME_INVALID"_s, true, Category::Rpc, u"USERNAME_INVALID"_s},
        {400, u"PHONE_NUMBER_INVALID"_s, false, Category::Rpc, u"PHONE_NUMBER_INVALID"_s},
        {400, u"PHONE_CODE_INVALID"_s, false, Category::Rpc, u"PHONE_CODE_INVALID"_s},
        {400, u"PHONE_CODE_EXPIRED"_s, false, Category::Rpc, u"PHONE_CODE_EXPIRED"_s},
        {400, u"PASSWORD_HASH_INVALID"_s, false, Category::Rpc, u"PASSWORD_HASH_INVALID"_s},
        {400, u"API_ID_INVALID"_s, false, Category::Rpc, u"API_ID_INVALID"_s},
        {403, u"CHAT_WRITE_FORBIDDEN"_s, true, Category::Rpc, u"CHAT_WRITE_FORBIDDEN"_s},
        {400, u"PHONE_NUMBER_BANNED"_s, false, Category::Rpc, u"USER_DEACTIVATED_BAN"_s},
        // TDLib's own sentences.
        {200, u"Username is invalid"_s, true, Category::Rpc, u"USERNAME_INVALID"_s},
        {400, u"Chat not found"_s, true, Category::Rpc, u"PEER_ID_INVALID"_s},
        {400, u"Invalid chat identifier specified"_s, true, Category::Rpc, u"PEER_ID_INVALID"_s},
        {400, u"Chat info not found"_s, true, Category::Rpc, u"PEER_ID_INVALID"_s},
        {400, u"User not found"_s, true, Category::Rpc, u"PEER_ID_INVALID"_s},
        {400, u"Can't access the chat"_s, true, Category::Rpc, u"PEER_ID_INVALID"_s},
        {400, u"Have no write access to the chat"_s, true, Category::Rpc, u"CHAT_WRITE_FORBIDDEN"_s},
        {400, u"Need administrator rights in the channel chat"_s, true, Category::Rpc,
         u"CHAT_WRITE_FORBIDDEN"_s},
        {400, u"Valid api_id must be provided. Can be obtained at https://my.telegram.org"_s, false,
         Category::Rpc, u"API_ID_INVALID"_s, 0,
         u"api_id должен быть положительным числом, выданным на https://my.telegram.org"_s},
        {400, u"Valid api_hash must be provided. Can be obtained at https://my.telegram.org"_s, false,
         Category::Rpc, u"API_ID_INVALID"_s, 0, u"не задан api_hash, выданный на https://my.telegram.org"_s},
        {400, uR"(Can't lock file "/s/td.binlog", because it is already in use; check for another program instance running)"_s,
         false, Category::Rpc, u"SESSION_IN_USE"_s, 0, session_in_use},
        {400, uR"(Can't lock file "/s/td.binlog", because it is already in use by current program)"_s,
         false, Category::Rpc, u"SESSION_IN_USE"_s, 0, session_in_use},
        {500, u"Request aborted"_s, true, Category::Connection, u"ConnectionError"_s, 0,
         u"запрос к Telegram прерван: клиент закрыт"_s},
        // 401: a lost session while logged in, "not logged in" before.
        {401, u"Unauthorized"_s, true, Category::Rpc, u"AUTH_KEY_UNREGISTERED"_s},
        {401, u"AUTH_KEY_UNREGISTERED"_s, true, Category::Rpc, u"AUTH_KEY_UNREGISTERED"_s},
        {401, u"USER_DEACTIVATED"_s, true, Category::Rpc, u"AUTH_KEY_UNREGISTERED"_s},
        {401, u"SESSION_REVOKED"_s, true, Category::Rpc, u"SESSION_REVOKED"_s},
        {401, u"USER_DEACTIVATED_BAN"_s, true, Category::Rpc, u"USER_DEACTIVATED_BAN"_s},
        {401, u"USER_DEACTIVATED_BAN"_s, false, Category::Rpc, u"USER_DEACTIVATED_BAN"_s},
        {401, u"Unauthorized"_s, false, Category::Rpc, u"UNAUTHORIZED"_s, 0, u"вход в Telegram не выполнен"_s},
        {401, u"SESSION_PASSWORD_NEEDED"_s, false, Category::Rpc, u"SESSION_PASSWORD_NEEDED"_s},
        // A database encrypted with another key is neither, logged in or not.
        {401, u"Wrong database encryption key"_s, true, Category::Rpc, u"WRONG_DATABASE_KEY"_s, 0,
         u"сессия Telegram зашифрована другим ключом"_s},
        {401, u"Wrong database encryption key"_s, false, Category::Rpc, u"WRONG_DATABASE_KEY"_s, 0,
         u"сессия Telegram зашифрована другим ключом"_s},
        // The same words under another code are not the same failure.
        {400, u"Request aborted"_s, true, Category::Rpc, u"TDLIB_ERROR"_s, 0,
         u"Request aborted (TDLib, код 400)"_s},
        // Anything else keeps TDLib's words under one name.
        {400, u"Call to checkAuthenticationCode unexpected"_s, false, Category::Rpc, u"TDLIB_ERROR"_s, 0,
         u"Call to checkAuthenticationCode unexpected (TDLib, код 400)"_s},
        {400, u"Flood_wait_3"_s, true, Category::Rpc, u"TDLIB_ERROR"_s, 0, u"Flood_wait_3 (TDLib, код 400)"_s},
        {400, u"_PRIVATE"_s, true, Category::Rpc, u"TDLIB_ERROR"_s, 0, u"_PRIVATE (TDLib, код 400)"_s},
        {400, u""_s, true, Category::Rpc, u"TDLIB_ERROR"_s, 0, u" (TDLib, код 400)"_s},
    };
    // Every row is checked on all five observable results, so a row cannot pass on its name alone.
    for (const Case &c : cases) {
        // Three traces because texts repeat across rows: the 401 rows differ only by code or login
        // flag.
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.text.toStdString());
        SCOPED_TRACE(c.authorized ? "authorized" : "not authorized");
        const account::TelegramError error = tdlib_error(c.code, c.text, c.authorized);
        EXPECT_EQ(error.category(), c.category);
        EXPECT_EQ(error.name(), c.name);
        EXPECT_EQ(error.seconds(), c.seconds);
        // A row without its own message expects the name itself as the message, e.g. "PEER_FLOOD"
        // for PEER_FLOOD.
        EXPECT_EQ(error.message(), c.message.isEmpty() ? c.name : c.message);
        // is_flood_wait must follow the name exactly, including the zero-second wait row, so a
        // wait of 0 still counts as a flood wait.
        EXPECT_EQ(error.is_flood_wait(), c.name == u"FLOOD_WAIT");
    }
}

TEST(TdlibErrors, NoAnswerIsAConnectionFailure)
{
    // The 20 passed in must appear as-is in the message, as "за 20 с".
    const account::TelegramError error = no_answer_error(20);
    EXPECT_EQ(error.category(), Category::Connection);
    EXPECT_EQ(error.message(), u"нет ответа от серверов Telegram за 20 с"_s);
}

// Only login states needing an action outside the program give an error. The states the program
// handles, the ready and closed states and an empty string give none.
TEST(TdlibErrors, LoginStepsTheProgramCannotTake)
{
    const struct
    {
        const char *state;
        // The expected message is built from the asks text, so each row checks its own wording.
        QString asks; // empty: a step the program takes
    } cases[] = {
        {"authorizationStateWaitRegistration", u"зарегистрировать новый аккаунт"_s},
        {"authorizationStateWaitEmailAddress", u"указать адрес электронной почты"_s},
        {"authorizationStateWaitEmailCode", u"ввести код из письма на электронную почту"_s},
        {"authorizationStateWaitOtherDeviceConfirmation", u"подтвердить вход на другом устройстве"_s},
        {"authorizationStateWaitPremiumPurchase", u"оплатить Telegram Premium"_s},
        {"authorizationStateWaitPhoneNumber", {}},
        {"authorizationStateWaitCode", {}},
        {"authorizationStateWaitPassword", {}},
        {"authorizationStateReady", {}},
        {"authorizationStateClosed", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const std::optional<account::TelegramError> error = unsupported_login_step(c.state);
        // ASSERT rather than EXPECT, so a mismatch stops the row before the optional is
        // dereferenced below.
        ASSERT_EQ(error.has_value(), !c.asks.isEmpty());
        if (!error)
            continue;
        EXPECT_EQ(error->category(), Category::Rpc);
        EXPECT_EQ(error->name(), u"AUTH_STEP_UNSUPPORTED"_s);
        // Every unsupported step shares one frame, with only the asked action spliced into the
        // middle.
        EXPECT_EQ(error->message(),
                  u"Telegram просит "_s + c.asks
                      + u": этот шаг входа программа не поддерживает. Пройдите его в официальном "
                        u"приложении Telegram и попробуйте снова."_s);
    }
}

} // namespace
} // namespace marlinde::telegram
