#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace marlinde::account {

// One message of a dialog as read from Telegram; a history lists them newest first.
struct HistoryRow
{
    bool outgoing = false;           // written by the account owner
    std::optional<QDateTime> time;   // when it was sent, in UTC
    QString text;                    // trimmed; empty for media without caption and service messages
};

} // namespace marlinde::account
