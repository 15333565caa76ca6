/*
 * Fetches a shared spreadsheet's CSV export synchronously and passes the decoded text to the sheet
 * parser. download builds the export URL against the SheetExport base and waits in a local event
 * loop. It then sorts the outcome into SheetError messages: access statuses first, other HTTP
 * errors next, then transport errors, then a sign-in page sent with success. from_sheet chains
 * download, parse and to_contacts.
 */
#include "services/sheet_download.h"

#include "services/endpoints.h"
#include "services/network_failure.h"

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

} // namespace

QString download(const QString &sheet_url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(sources::to_csv_url(sheet_url, services::service_base(services::Service::SheetExport)));
    request.setRawHeader("User-Agent", USER_AGENT);
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // This is a transfer time-out: the request is aborted when no data moves for this long, not
    // after a fixed total time.
    request.setTransferTimeout(int(timeout.count()));

    // Made in the calling thread, so the reply's events come to the loop below.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply may already be finished; waiting for its finished signal then would miss it.
    if (!reply->isFinished())
        loop.exec();

    const QVariant status_value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With no response head there is no status attribute, so it reads as 0 and the transport error
    // decides the outcome.
    const int status = status_value.isValid() ? status_value.toInt() : 0;
    // These statuses mean the sheet is not shared by link, so the message tells how to share it.
    if (status == 401 || status == 403 || status == 404)
        throw sources::SheetError(u"Google вернул %1. "_s.arg(status) + OPEN_ACCESS);
    // HTTP errors are checked before reply->error(), which Qt also sets for them, so the person
    // sees the status number.
    if (status >= 400)
        throw sources::SheetError(u"Google вернул ошибку %1"_s.arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throw sources::SheetError(u"Не удалось соединиться с Google: "_s + failure_reason(*reply, timeout));
    // Catches what is left over, such as an unfollowed 3xx response.
    if (status < 200 || status >= 300)
        throw sources::SheetError(u"Google вернул ошибку %1"_s.arg(status));

    const QString content_type = QString::fromLatin1(reply->rawHeader("Content-Type"));
    // A sheet that is not shared can answer 200 with a sign-in page instead of CSV.
    if (content_type.contains(u"text/html", Qt::CaseInsensitive))
        throw sources::SheetError(u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS);
    return sources::decode(reply->readAll());
}

sources::SheetContacts from_sheet(const QString &sheet_url, const QMap<QString, int> &columns)
{
    return sources::to_contacts(sources::parse(download(sheet_url), columns));
}

} // namespace marlinde::services
