#pragma once

#include "core/account/client.h"

#include <QByteArrayView>

#include <optional>

// TDLib's error answers in the names the rest of the program knows (FLOOD_WAIT,
// PEER_ID_INVALID, ...). TDLib passes server errors through as upper-case names but
// words its own checks in English sentences; both land here.
namespace marlinde::telegram {

// One error answer of TDLib. authorized: the account was logged in when the request was
// sent, so a 401 means the session ended on Telegram's side, not that no one logged in yet.
account::TelegramError tdlib_error(int code, const QString &message, bool authorized);

// No answer before our own deadline: TDLib itself waits forever without a network.
account::TelegramError no_answer_error(int seconds);

// The error for a login step TDLib asks for that the program cannot take (registration,
// e-mail, ...); none for the states it handles. state: the authorizationState* type.
std::optional<account::TelegramError> unsupported_login_step(QByteArrayView state);

} // namespace marlinde::telegram
