#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace marlinde::testing {

// A small HTTP/1.1 server on 127.0.0.1 with scripted answers, running on a thread of its
// own so that the code under test may block the test's thread. One request per connection.
class HttpServer final
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Response
    {
        int status = 200;
        Headers headers;
        QByteArray body;
        std::chrono::milliseconds delay { 0 }; // before anything is sent
        qsizetype cut_after = -1; // close after this many body bytes (a truncated body)
        bool unsized = false; // no Content-Length: the body ends when the connection closes

        static Response text(
            int status, QByteArray body, QByteArray content_type = "text/plain; charset=utf-8");
        static Response redirect(const QByteArray &location, int status = 302);
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        Headers headers;
        QByteArray body;

        // The first header of that name (any letter case), or an empty array.
        QByteArray header(QByteArrayView name) const;
        QByteArray path() const; // the target without its query
    };

    HttpServer(); // listening on a free port when the constructor returns
    ~HttpServer();
    Q_DISABLE_COPY_MOVE(HttpServer)

    quint16 port() const { return m_port; }
    // http://127.0.0.1:{port} followed by the path.
    QUrl url(const QString &path = {}) const;

    // Every request to that path (query ignored) gets this answer; other paths get 404.
    void answer(const QByteArray &path, Response response);
    // The same with an answer made for each request, on the server's thread.
    using Responder = std::function<Response(const Request &)>;
    void answer(const QByteArray &path, Responder respond);
    QList<Request> requests() const;
    // Connections accepted so far, whether or not a request came over them.
    int connections() const;

    // A port on 127.0.0.1 where nothing listens: connections are refused.
    static quint16 closed_port();

private:
    class Thread;
    friend class Thread;

    Response respond(Request request);
    void count_connection();

    mutable QMutex m_mutex;
    QHash<QByteArray, Responder> m_routes;
    QList<Request> m_requests;
    int m_connections = 0;
    quint16 m_port = 0;
    std::unique_ptr<Thread> m_thread;
};

} // namespace marlinde::testing
