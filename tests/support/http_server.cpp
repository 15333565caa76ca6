/*
 * A scripted HTTP/1.1 server on its own QThread: the constructor starts the thread and blocks
 * until its QTcpServer reports the port through a promise. Each accepted socket buffers bytes
 * until complete_request() finds a whole request. respond() then picks the route by path and
 * records the request under m_mutex, and the reply from response_bytes() is written after the
 * response's delay, before the socket closes.
 */
#include "support/http_server.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <optional>

namespace marlinde::testing {

namespace {

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The request in the buffer once its head and body have arrived, else nothing.
std::optional<HttpServer::Request> complete_request(const QByteArray &buffer)
{
    // No blank line yet means the head is incomplete; the next readyRead tries again with more
    // bytes.
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0)
        return std::nullopt;
    HttpServer::Request request;
    // Splitting on LF leaves each line's CR, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({ lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed() });
    }
    // A missing Content-Length reads as 0, so such a request completes at the end of the head;
    // with Content-Length 5 and only 3 body bytes buffered, it keeps waiting.
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (buffer.size() - (head_end + 4) < length)
        return std::nullopt;
    request.body = buffer.mid(head_end + 4, length);
    return request;
}

QByteArray response_bytes(const HttpServer::Response &response)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (!response.unsized)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // cut_after announces the full length but sends fewer bytes: a 10-byte body with cut_after 4
    // says 10 and sends 4.
    out += response.cut_after >= 0 ? response.body.left(response.cut_after) : response.body;
    return out;
}

} // namespace

class HttpServer::Thread final : public QThread
{
public:
    Thread(HttpServer &owner, std::promise<quint16> &listening)
        : m_owner(owner)
        , m_listening(listening)
    { }

protected:
    void run() override
    {
        // The server lives on this thread, so its sockets' signals run in the event loop that
        // exec() keeps going until quit().
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            // Port 0 tells the waiting constructor that listening failed.
            m_listening.set_value(0);
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        m_listening.set_value(server.serverPort());
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        m_owner.count_connection();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            // Later bytes are read and dropped, so each connection is answered once.
            if (*answered)
                return;
            std::optional<Request> request = complete_request(*buffer);
            if (!request)
                return;
            *answered = true;
            const Response response = m_owner.respond(std::move(*request));
            // The timer is parented to the socket, so a socket deleted before the delay ends never
            // gets the reply.
            QTimer::singleShot(response.delay, socket, [socket, bytes = response_bytes(response)] {
                socket->write(bytes);
                socket->disconnectFromHost();
            });
        });
    }

    HttpServer &m_owner;
    std::promise<quint16> &m_listening;
};

HttpServer::Response HttpServer::Response::text(int status, QByteArray body, QByteArray content_type)
{
    Response response;
    response.status = status;
    response.headers.append({ "Content-Type", std::move(content_type) });
    response.body = std::move(body);
    return response;
}

HttpServer::Response HttpServer::Response::redirect(const QByteArray &location, int status)
{
    Response response;
    response.status = status;
    response.headers.append({ "Location", location });
    return response;
}

QByteArray HttpServer::Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

HttpServer::HttpServer()
{
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    // The thread holds the promise by reference; port.get() waits for set_value, and the thread
    // does not touch the promise afterwards.
    m_thread = std::make_unique<Thread>(*this, listening);
    m_thread->start();
    m_port = port.get();
}

HttpServer::~HttpServer()
{
    // quit() stops the event loop and wait() joins the thread before the routes and mutex it reads
    // are destroyed.
    m_thread->quit();
    m_thread->wait();
}

QUrl HttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void HttpServer::answer(const QByteArray &path, Response response)
{
    answer(path, [response = std::move(response)](const Request &) { return response; });
}

void HttpServer::answer(const QByteArray &path, Responder respond)
{
    const QMutexLocker lock(&m_mutex);
    // QHash::insert replaces any earlier answer for the same path.
    m_routes.insert(path, std::move(respond));
}

QList<HttpServer::Request> HttpServer::requests() const
{
    const QMutexLocker lock(&m_mutex);
    return m_requests;
}

int HttpServer::connections() const
{
    const QMutexLocker lock(&m_mutex);
    return m_connections;
}

void HttpServer::count_connection()
{
    const QMutexLocker lock(&m_mutex);
    ++m_connections;
}

HttpServer::Response HttpServer::respond(Request request)
{
    Responder respond;
    {
        const QMutexLocker lock(&m_mutex);
        respond = m_routes.value(request.path());
        // Every request is recorded, including those that end in a 404.
        m_requests.append(request);
    }
    // The responder runs outside the lock so it may call requests() or answer() without
    // deadlocking.
    return respond ? respond(request) : Response::text(404, "no answer scripted for " + request.path());
}

quint16 HttpServer::closed_port()
{
    // The OS picks a free port, which is closed again, so nothing listens there once this returns.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace marlinde::testing
