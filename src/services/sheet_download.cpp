#include "services/sheet_download.h"

#include "services/endpoints.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace Qt::StringLiterals;

namespace marlinde::services {

namespace {

const QString OPEN_ACCESS
    = u"Откройте доступ к таблице по ссылке (Настройки доступа -> Все, у кого есть ссылка -> Читатель)."_s;

QString timeout_text(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    return ms % 1000 == 0 ? u"нет ответа за %1 с"_s.arg(ms / 1000) : u"нет ответа за %1 мс"_s.arg(ms);
}

// Why the connection failed, in the person's words where Qt's English says nothing to them.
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
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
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

} // namespace

QString download(const QString &sheet_url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(sources::to_csv_url(sheet_url, services::service_base(services::Service::SheetExport)));
    request.setRawHeader("User-Agent", USER_AGENT);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));

    // Made in the calling thread, so the reply's events come to the loop below.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    const QVariant status_value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = status_value.isValid() ? status_value.toInt() : 0;
    if (status == 401 || status == 403 || status == 404)
        throw sources::SheetError(u"Google вернул %1. "_s.arg(status) + OPEN_ACCESS);
    if (status >= 400)
        throw sources::SheetError(u"Google вернул ошибку %1"_s.arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throw sources::SheetError(u"Не удалось соединиться с Google: "_s + failure_reason(*reply, timeout));
    if (status < 200 || status >= 300)
        throw sources::SheetError(u"Google вернул ошибку %1"_s.arg(status));

    const QString content_type = QString::fromLatin1(reply->rawHeader("Content-Type"));
    if (content_type.contains(u"text/html", Qt::CaseInsensitive))
        throw sources::SheetError(u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS);
    return sources::decode(reply->readAll());
}

sources::SheetContacts from_sheet(const QString &sheet_url, const QMap<QString, int> &columns)
{
    return sources::to_contacts(sources::parse(download(sheet_url), columns));
}

} // namespace marlinde::services
