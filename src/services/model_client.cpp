#include "services/model_client.h"

#include "core/common/text.h"
#include "services/endpoints.h"
#include "services/network_failure.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace marlinde::services {

using classify::OpenRouterError;
using classify::UnreadableAnswer;

namespace {

// Who is asking, as the service's statistics show it.
constexpr char REFERER[] = "https://marlinde.app";
constexpr char TITLE[] = "marlinde";
constexpr qsizetype SHOWN_ERROR_BODY = 200;
const QString HIDDEN_KEY = u"***"_s;

// What came back for one request.
struct Exchange
{
    int status = 0; // 0: no response head arrived
    QByteArray body; // as much as was read, never more than MAX_ANSWER_BYTES
    bool sent = false; // the whole request went out
    bool timed_out = false;
    bool too_large = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString reason; // the failure in words, when there is one
};

QUrl completions_url()
{
    QUrl url = service_base(Service::ModelApi);
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/api/v1/chat/completions"_s, QUrl::DecodedMode);
    return url;
}

QNetworkRequest completions_request(const QString &api_key)
{
    QNetworkRequest request(completions_url());
    request.setRawHeader("Authorization", "Bearer " + api_key.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("HTTP-Referer", REFERER);
    request.setRawHeader("X-Title", TITLE);
    // Uncompressed, so the size limit holds for what is actually kept in memory.
    request.setRawHeader("Accept-Encoding", "identity");
    // The key goes to the service's own address and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Posts the body and waits for the whole answer, the time-out counting from the start.
Exchange post(const QNetworkRequest &request, const QByteArray &body, std::chrono::milliseconds timeout)
{
    // Made in the calling thread, so the reply's events come to the loop below.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QNetworkReply *const r = reply.get();
    Exchange exchange;
    const auto refuse = [&exchange, r] {
        exchange.too_large = true;
        r->abort();
    };
    // Read as it arrives, so a body over the limit is dropped before it fills the memory.
    const auto take_arrived = [&exchange, r, refuse] {
        if (!r->isOpen())
            return;
        exchange.body += r->readAll();
        if (exchange.body.size() > MAX_ANSWER_BYTES)
            refuse();
    };
    QObject::connect(r, &QNetworkReply::requestSent, r, [&exchange] { exchange.sent = true; });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, refuse] {
        if (r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MAX_ANSWER_BYTES)
            refuse();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, take_arrived);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, [&exchange, r] {
        exchange.timed_out = true;
        r->abort();
    });
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    if (!r->isFinished())
        loop.exec();

    take_arrived();
    exchange.body.truncate(MAX_ANSWER_BYTES);
    exchange.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    exchange.error = r->error();
    if (exchange.error != QNetworkReply::NoError)
        exchange.reason = failure_reason(*r, timeout);
    return exchange;
}

// The body as an error text may quote it: a service that echoes the key back shows it to nobody.
QByteArray without_key(QByteArray body, const QString &api_key)
{
    return body.replace(api_key.toUtf8(), HIDDEN_KEY.toUtf8());
}

QString without_key(QString message, const QString &api_key)
{
    return message.replace(api_key, HIDDEN_KEY);
}

QString status_message(int status, const QByteArray &body)
{
    switch (status) {
    case 401:
        return u"ключ OpenRouter не принят (401)"_s;
    case 402:
        return u"на счету OpenRouter закончились средства (402)"_s;
    case 429:
        return u"OpenRouter просит сбавить темп (429)"_s;
    default:
        return u"OpenRouter вернул %1: %2"_s.arg(status).arg(text::first_code_points(
            text::from_utf8(std::string_view(body.constData(), size_t(body.size()))), SHOWN_ERROR_BODY));
    }
}

QString answer(const classify::Question &question, const QString &api_key)
{
    const Exchange exchange
        = post(completions_request(api_key), classify::request_body(question), question.timeout);
    if (exchange.status >= 400)
        throw OpenRouterError(status_message(exchange.status, without_key(exchange.body, api_key)));
    if (exchange.too_large)
        throw UnreadableAnswer(u"ответ OpenRouter больше %1 МиБ"_s.arg(MAX_ANSWER_BYTES / (1024 * 1024)));
    if (exchange.error != QNetworkReply::NoError) {
        // Once the question is out, silence or a cut answer is no matter of the connection.
        if (exchange.status != 0 || (exchange.timed_out && exchange.sent))
            throw UnreadableAnswer(u"ответ OpenRouter не получен: "_s + exchange.reason);
        throw OpenRouterError(u"нет связи с OpenRouter: "_s + exchange.reason);
    }
    try {
        return classify::answer_of(exchange.body);
    } catch (const OpenRouterError &) {
        // The message quotes the body cut short: read again with the key hidden before the cut,
        // so no piece of it is left where the cut falls.
        classify::answer_of(without_key(exchange.body, api_key));
        throw;
    }
}

// A line break in the key would end the header it is sent in and start another.
bool has_control_characters(const QString &text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QString ask(const classify::Question &question)
{
    const QString api_key = question.api_key.trimmed();
    if (api_key.isEmpty())
        throw OpenRouterError(u"не задан ключ OpenRouter"_s);
    // Told as a key not set, so a run of many questions stops at the first.
    if (has_control_characters(api_key))
        throw OpenRouterError(
            u"ключ OpenRouter не задан верно: в нём есть перевод строки или другой управляющий символ"_s);
    try {
        return answer(question, api_key);
    } catch (const OpenRouterError &error) {
        throw OpenRouterError(without_key(error.message(), api_key));
    } catch (const UnreadableAnswer &error) {
        throw UnreadableAnswer(without_key(error.message(), api_key));
    }
}

classify::Ask model_client()
{
    return &ask;
}

} // namespace marlinde::services
