/*
 * Turns TDLib's error answers, a code and a message, into the program's TelegramError values.
 * tdlib_error tries its rules in a fixed order: the two flood-wait forms, then the ROWS table of
 * TDLib's own wordings, then the 401 rules that use the authorized flag, then upper-case server
 * names passed through as they are, and last a generic TDLIB_ERROR that keeps TDLib's text and
 * code. no_answer_error builds the connection failure for our own deadline, and
 * unsupported_login_step maps the login states the program cannot take to one error. The tables
 * are constexpr and nothing here keeps state between calls.
 */
#include "telegram/tdlib_errors.h"

#include <array>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

namespace {

using Category = account::TelegramError::Category;

// Exact compares the whole message; Prefix accepts any message that starts with the row's text,
// for wordings TDLib follows with details.
enum class Match { Exact, Prefix };

// TDLib's own wordings and the failure each one is. code 0: any code.
struct Row
{
    int code;
    Match match;
    QStringView text;
    Category category;
    QStringView name;
    QStringView message; // empty: Telegram's name is the message
};

constexpr QStringView PEER_ID_INVALID = u"PEER_ID_INVALID";
constexpr QStringView CHAT_WRITE_FORBIDDEN = u"CHAT_WRITE_FORBIDDEN";
constexpr QStringView API_ID_INVALID = u"API_ID_INVALID";

// Rows are tried in order and the first match wins. A code 0 row catches its wording under any
// code, while a 400, 401 or 500 row needs that exact code. Because the table comes before the 401
// rules, "Wrong database encryption key" stays WRONG_DATABASE_KEY even when authorized is true.
constexpr std::array ROWS{
    Row{400, Match::Exact, u"PHONE_NUMBER_BANNED", Category::Rpc, u"USER_DEACTIVATED_BAN", {}},
    Row{0, Match::Exact, u"Username is invalid", Category::Rpc, u"USERNAME_INVALID", {}},
    Row{0, Match::Exact, u"Chat not found", Category::Rpc, PEER_ID_INVALID, {}},
    Row{0, Match::Exact, u"Invalid chat identifier specified", Category::Rpc, PEER_ID_INVALID, {}},
    Row{0, Match::Exact, u"Chat info not found", Category::Rpc, PEER_ID_INVALID, {}},
    Row{0, Match::Exact, u"User not found", Category::Rpc, PEER_ID_INVALID, {}},
    Row{0, Match::Exact, u"Can't access the chat", Category::Rpc, PEER_ID_INVALID, {}},
    Row{0, Match::Exact, u"Have no write access to the chat", Category::Rpc, CHAT_WRITE_FORBIDDEN, {}},
    Row{0, Match::Exact, u"Need administrator rights in the channel chat", Category::Rpc,
        CHAT_WRITE_FORBIDDEN, {}},
    Row{400, Match::Prefix, u"Valid api_id must be provided", Category::Rpc, API_ID_INVALID,
        u"api_id должен быть положительным числом, выданным на https://my.telegram.org"},
    Row{400, Match::Prefix, u"Valid api_hash must be provided", Category::Rpc, API_ID_INVALID,
        u"не задан api_hash, выданный на https://my.telegram.org"},
    Row{400, Match::Prefix, u"Can't lock file", Category::Rpc, u"SESSION_IN_USE",
        u"Сессия Telegram уже открыта в другой запущенной копии программы. Закройте её и "
        u"попробуйте снова."},
    // The session's database is encrypted with another key: not a session ended by Telegram.
    Row{401, Match::Exact, u"Wrong database encryption key", Category::Rpc, u"WRONG_DATABASE_KEY",
        u"сессия Telegram зашифрована другим ключом"},
    Row{500, Match::Exact, u"Request aborted", Category::Connection, u"ConnectionError",
        u"запрос к Telegram прерван: клиент закрыт"},
};

// TDLib's sentence form arrives with code 429; the server's name form, such as FLOOD_WAIT_30, is
// accepted under any code.
constexpr QStringView FLOOD_TEXT = u"Too Many Requests: retry after ";
constexpr QStringView FLOOD_NAME = u"FLOOD_WAIT_";

// 401 names that already say what happened to the session.
constexpr std::array SESSION_NAMES{QStringView(u"AUTH_KEY_UNREGISTERED"),
                                   QStringView(u"SESSION_REVOKED"),
                                   QStringView(u"USER_DEACTIVATED_BAN")};

bool matches(const Row &row, int code, const QString &message)
{
    // Example: a 400 row does not match the same text under code 401, but a code 0 row does.
    if (row.code != 0 && row.code != code)
        return false;
    return row.match == Match::Exact ? message == row.text : message.startsWith(row.text);
}

// Telegram's own error names: PEER_FLOOD, PHONE_CODE_INVALID, FLOOD_WAIT_30.
bool is_error_name(const QString &message)
{
    // A name must begin with an upper-case Latin letter, so "_X" or "429" is not a name.
    if (message.isEmpty() || !(message.front() >= u'A' && message.front() <= u'Z'))
        return false;
    for (const QChar c : message)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    return true;
}

// The seconds after a prefix, or -1.
int seconds_after(const QString &message, QStringView prefix)
{
    if (!message.startsWith(prefix))
        return -1;
    bool ok = false;
    // The tail after the prefix must be a whole number: with FLOOD_WAIT_, "FLOOD_WAIT_30" gives
    // 30, and "FLOOD_WAIT_30s" fails toInt.
    const int seconds = QStringView(message).mid(prefix.size()).toInt(&ok);
    // A negative number also gives -1, so -1 always means there is no usable wait.
    return ok && seconds >= 0 ? seconds : -1;
}

} // namespace

account::TelegramError tdlib_error(int code, const QString &message, bool authorized)
{
    // Example: code 429 with "Too Many Requests: retry after 12" gives flood_wait(12); the same
    // text under any other code goes on to the later rules.
    if (const int seconds = seconds_after(message, FLOOD_TEXT); code == 429 && seconds >= 0)
        return account::TelegramError::flood_wait(seconds);
    // The whole message must also be a name, so a wait number with lower-case text after it is not
    // taken as a flood wait.
    if (const int seconds = seconds_after(message, FLOOD_NAME); seconds >= 0 && is_error_name(message))
        return account::TelegramError::flood_wait(seconds);

    for (const Row &row : ROWS) {
        if (!matches(row, code, message))
            continue;
        // The row's own message is used when it has one; otherwise the name doubles as the
        // message.
        return account::TelegramError(row.category, row.name.toString(),
                             row.message.isEmpty() ? row.name.toString() : row.message.toString());
    }

    if (code == 401) {
        // These names already tell what happened to the session, so they pass through unchanged
        // whatever authorized says.
        if (std::find(SESSION_NAMES.begin(), SESSION_NAMES.end(), message) != SESSION_NAMES.end())
            return account::TelegramError::rpc(message);
        // Any other 401 on an account that was logged in when the request was sent counts as a
        // session lost on Telegram's side.
        if (authorized)
            return account::TelegramError::rpc(u"AUTH_KEY_UNREGISTERED"_s);
        // Only an English sentence becomes UNAUTHORIZED here; a 401 that is an upper-case name
        // falls through and keeps that name.
        if (!is_error_name(message))
            return account::TelegramError::rpc(u"UNAUTHORIZED"_s, u"вход в Telegram не выполнен"_s);
    }
    if (is_error_name(message))
        return account::TelegramError::rpc(message);
    // Fallback for an English sentence under any other code: the message is kept with the code
    // appended, for example "Some text" with 400 becomes TDLIB_ERROR carrying that text followed
    // by the code in parentheses.
    return account::TelegramError::rpc(u"TDLIB_ERROR"_s,
                              message + u" (TDLib, код "_s + QString::number(code) + u')');
}

account::TelegramError no_answer_error(int seconds)
{
    // seconds is the length of our own wait and is shown in the message; the category is
    // Connection, not Rpc.
    return account::TelegramError::connection(u"нет ответа от серверов Telegram за "_s
                                     + QString::number(seconds) + u" с"_s);
}

std::optional<account::TelegramError> unsupported_login_step(QByteArrayView state)
{
    struct Step
    {
        QByteArrayView state;
        QStringView asks;
    };
    // Any state not listed here, including the ones the login code handles, yields no error.
    static constexpr std::array STEPS{
        Step{"authorizationStateWaitRegistration", u"зарегистрировать новый аккаунт"},
        Step{"authorizationStateWaitEmailAddress", u"указать адрес электронной почты"},
        Step{"authorizationStateWaitEmailCode", u"ввести код из письма на электронную почту"},
        Step{"authorizationStateWaitOtherDeviceConfirmation", u"подтвердить вход на другом устройстве"},
        Step{"authorizationStateWaitPremiumPurchase", u"оплатить Telegram Premium"},
    };
    for (const Step &step : STEPS) {
        if (step.state != state)
            continue;
        return account::TelegramError::rpc(
            u"AUTH_STEP_UNSUPPORTED"_s,
            u"Telegram просит "_s + step.asks
                + u": этот шаг входа программа не поддерживает. Пройдите его в официальном "
                  u"приложении Telegram и попробуйте снова."_s);
    }
    return std::nullopt;
}

} // namespace marlinde::telegram
