/*
 * Turns a failed QNetworkReply into a short reason in the person's language. The common connection
 * failures get their own wording, and any other error falls back to Qt's error text.
 */
#include "services/network_failure.h"

using namespace Qt::StringLiterals;

namespace marlinde::services {

QString timeout_text(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    // A time-out of 30000 ms gives the seconds form with 30, while 1500 ms keeps the millisecond
    // form with 1500.
    return ms % 1000 == 0 ? u"нет ответа за %1 с"_s.arg(ms / 1000) : u"нет ответа за %1 мс"_s.arg(ms);
}

QString failure_reason(const QNetworkReply &reply, std::chrono::milliseconds timeout)
{
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return u"сервер %1 не найден"_s.arg(reply.url().host());
    case QNetworkReply::ConnectionRefusedError:
        return u"сервер отклонил соединение"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"сервер оборвал соединение"_s;
    case QNetworkReply::TimeoutError:
    // A reply that is ended with abort reports itself as cancelled, so both errors are worded as a
    // time-out.
    case QNetworkReply::OperationCanceledError: // a time-out aborts the reply
        return timeout_text(timeout);
    case QNetworkReply::SslHandshakeFailedError:
        return u"не удалось установить защищённое соединение"_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"слишком много перенаправлений"_s;
    case QNetworkReply::InsecureRedirectError:
        return u"перенаправление на незащищённый адрес"_s;
    default:
        return reply.errorString();
    }
}

} // namespace marlinde::services
