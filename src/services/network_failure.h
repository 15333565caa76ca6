#pragma once

#include <QNetworkReply>
#include <QString>

#include <chrono>

// How the services name a failed connection to the person.
namespace marlinde::services {

// "нет ответа за 30 с", or in milliseconds when the time-out is not whole seconds.
QString timeout_text(std::chrono::milliseconds timeout);

// Why the connection failed, in the person's words where Qt's English says nothing to them. An
// aborted reply counts as one that ran out of its time-out.
QString failure_reason(const QNetworkReply &reply, std::chrono::milliseconds timeout);

} // namespace marlinde::services
