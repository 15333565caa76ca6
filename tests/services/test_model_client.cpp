/*
 * Runs ask against a local HttpServer that answers in place of the chat completions service. SetUp
 * points MARLINDE_OPENROUTER_URL at the server and TearDown clears it. Each test queues replies
 * per path with server.answer, then calls ask or model_client. It checks either the returned text
 * or the failure, which outcome flattens into "[kind] message" so one string comparison covers
 * both error types. The server records requests and connections, so tests can prove what was sent,
 * or that nothing was.
 */
#include "services/model_client.h"

#include "support/http_server.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::services;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using classify::OpenRouterError;
using classify::Question;
using classify::UnreadableAnswer;
using marlinde::testing::HttpServer;

namespace {

const QByteArray COMPLETIONS = "/api/v1/chat/completions";
const QString KEY = u"sk-or-v1-0123456789abcdef"_s;

HttpServer::Response json_answer(QByteArray body, int status = 200)
{
    // Every reply built here is typed as JSON; cases that need another type build their own
    // response.
    return HttpServer::Response::text(status, std::move(body), "application/json");
}

HttpServer::Response content(const QByteArray &text)
{
    // Wraps text in the smallest answer shape ask reads, choices[0].message.content. The text is
    // pasted in raw, so callers must write quotes and newlines already escaped for JSON.
    return json_answer(R"({"choices": [{"message": {"role": "assistant", "content": ")" + text + R"("}}]})");
}

Question question(const QString &api_key = KEY)
{
    Question question;
    question.api_key = api_key;
    question.system = u"Кто этот человек?"_s;
    question.user = u"Чат: Аня"_s;
    return question;
}

class ModelClient : public ::testing::Test
{
protected:
    // The server is a member of the fixture, so the override is set again for each test to that
    // server's address.
    void SetUp() override { use_base(server.url().toString()); }
    void TearDown() override { qunsetenv("MARLINDE_OPENROUTER_URL"); }

    static void use_base(const QString &base) { qputenv("MARLINDE_OPENROUTER_URL", base.toUtf8()); }

    // The answer, or the failure as "[kind] message".
    static QString outcome(const Question &asked = question())
    {
        try {
            // Only these two exception types become text; anything else thrown by ask escapes and
            // fails the test.
            return ask(asked);
        } catch (const OpenRouterError &error) {
            return u"[OpenRouterError] "_s + error.message();
        } catch (const UnreadableAnswer &error) {
            return u"[UnreadableAnswer] "_s + error.message();
        }
    }

    HttpServer server;
};

} // namespace

TEST_F(ModelClient, OnePostWithTheHeadersAndTheBody)
{
    server.answer(COMPLETIONS, content(R"(  {\"type\": \"клиент\"}\n)"));
    // The key is sent with a leading space and a trailing newline; the Authorization check below
    // expects it trimmed.
    Question asked = question(u" "_s + KEY + u"\n"_s);
    asked.max_tokens = 100;
    // The answer content comes back exactly as sent, with its surrounding spaces and newline kept.
    EXPECT_EQ(ask(asked), u"  {\"type\": \"клиент\"}\n"_s);

    const QList<HttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const HttpServer::Request &request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, COMPLETIONS);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + KEY.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("HTTP-Referer"), "https://marlinde.app");
    EXPECT_EQ(request.header("X-Title"), "marlinde");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    // Content-Length must equal the size of the body that actually arrived.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
    for (const auto &[name, value] : request.headers)
        EXPECT_TRUE(name == "Authorization" || !value.contains(KEY.toUtf8())) << name.toStdString();
    // The body is compared byte for byte, so field order and spacing are fixed as well as values.
    // The model name, temperature 0 and disabled reasoning go out with every question, and
    // max_tokens carries the value set on the question.
    EXPECT_EQ(request.body,
              R"({"model": "google/gemini-2.5-flash-lite", "messages": [{"role": "system", "content": "Кто этот человек?"}, )"
              R"({"role": "user", "content": "Чат: Аня"}], "max_tokens": 100, "temperature": 0, "reasoning": {"enabled": false}})");
}

TEST_F(ModelClient, TheServiceAddressMayHaveAPath)
{
    server.answer("/proxy" + COMPLETIONS, content("да"));
    // The trailing slash keeps "/proxy" in place when the completions path is joined to the base.
    use_base(server.url(u"/proxy/"_s).toString());
    EXPECT_EQ(ask(question()), u"да"_s);
}

TEST_F(ModelClient, EveryFailureWithItsMessage)
{
    // The page starts with a character outside the Basic Multilingual Plane, to check that cutting
    // a long error page keeps it whole. The expected text holds that character and the first 199
    // characters that follow it.
    const QString page = u"😀"_s + u"Страница ошибки. "_s.repeated(60);
    HttpServer::Response silent = content("поздно");
    // Three seconds of silence is far past the 300 ms time-out set below, so this case can only
    // end by the time-out.
    silent.delay = 3s;
    HttpServer::Response cut = content("оборванный ответ");
    // The server closes the connection partway through the body, before the answer is whole.
    cut.cut_after = 20;
    // This error body is one byte over MAX_ANSWER_BYTES, so it is left unread and the message
    // stops after the status.
    HttpServer::Response huge_error = json_answer(QByteArray(MAX_ANSWER_BYTES + 1, 'x'), 500);
    // This is 700 characters followed by 300 more. The expected outcome is only the last 300, so
    // an empty content falls back to the tail of the reasoning.
    const QString thought = QString(700, u'м') + QString(300, u'т');
    const struct
    {
        const char *name;
        HttpServer::Response response;
        QString outcome;
    } cases[] = {
        {"401", json_answer(R"({"error": {"message": "No auth credentials found", "code": 401}})", 401),
         u"[OpenRouterError] ключ OpenRouter не принят (401)"_s},
        {"402", json_answer(R"({"error": {"code": 402}})", 402),
         u"[OpenRouterError] на счету OpenRouter закончились средства (402)"_s},
        {"429", json_answer("", 429), u"[OpenRouterError] OpenRouter просит сбавить темп (429)"_s},
        {"500 with a long page", HttpServer::Response::text(500, page.toUtf8(), "text/html"),
         u"[OpenRouterError] OpenRouter вернул 500: "_s + u"😀"_s + u"Страница ошибки. "_s.repeated(60).first(199)},
        {"503 not UTF-8", HttpServer::Response::text(503, "\xFF\xFE сбой", "text/plain"),
         u"[OpenRouterError] OpenRouter вернул 503: \uFFFD\uFFFD сбой"_s},
        {"404 empty", HttpServer::Response::text(404, ""), u"[OpenRouterError] OpenRouter вернул 404: "_s},
        {"500 over the size limit", huge_error, u"[OpenRouterError] OpenRouter вернул 500: "_s}, // left unread
        {"not JSON", HttpServer::Response::text(200, "<html>Bad gateway</html>", "text/html"),
         u"[OpenRouterError] OpenRouter вернул не JSON"_s},
        {"no choices", json_answer(R"({"choices": []})"),
         u"[OpenRouterError] неожиданный ответ OpenRouter: {\"choices\": []}"_s},
        {"no message", json_answer(R"({"choices": [{"text": "да"}]})"),
         u"[OpenRouterError] неожиданный ответ OpenRouter: {\"choices\": [{\"text\": \"да\"}]}"_s},
        {"not UTF-8", json_answer("{\"choices\": \"\xC3\x28\"}"),
         u"[UnreadableAnswer] ответ OpenRouter не в кодировке UTF-8"_s},
        {"cut off", cut, u"[UnreadableAnswer] ответ OpenRouter не получен: сервер оборвал соединение"_s},
        {"no answer in time", silent, u"[UnreadableAnswer] ответ OpenRouter не получен: нет ответа за 300 мс"_s},
        {"content empty, long reasoning",
         json_answer(R"({"choices": [{"message": {"content": "", "reasoning": ")" + thought.toUtf8() + R"("}}]})"),
         QString(300, u'т')},
        {"content null", json_answer(R"({"choices": [{"message": {"content": null}}]})"), u""_s},
    };
    Question asked = question();
    // The short time-out keeps the silent cases quick. The 2500 ms bound below shows that ask
    // gives up at its own time-out and does not wait for the server.
    asked.timeout = 300ms;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the previous answer on the same path.
        server.answer(COMPLETIONS, c.response);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(outcome(asked), c.outcome);
        EXPECT_LT(timer.elapsed(), 2500);
    }
}

TEST_F(ModelClient, NoConnection)
{
    // Nothing listens on closed_port, so the connection is refused at once.
    use_base(u"http://127.0.0.1:%1"_s.arg(HttpServer::closed_port()));
    EXPECT_EQ(outcome(), u"[OpenRouterError] нет связи с OpenRouter: сервер отклонил соединение"_s);

    // A server that never completes the secure handshake: the question never went out.
    use_base(u"https://127.0.0.1:%1"_s.arg(server.port()));
    Question asked = question();
    asked.timeout = 300ms;
    // The time-out still counts as no connection here, not as an unreadable answer.
    EXPECT_EQ(outcome(asked), u"[OpenRouterError] нет связи с OpenRouter: нет ответа за 300 мс"_s);
    // The plain connection was made; only the secure layer stalled.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ModelClient, KeysThatCannotBeSentOpenNoConnection)
{
    const QString bad_key = u"ключ OpenRouter не задан верно: в нём есть перевод строки или другой управляющий символ"_s;
    const struct
    {
        QString key;
        QString failure;
    } cases[] = {
        {QString(), u"не задан ключ OpenRouter"_s},
        {u" \t\n"_s, u"не задан ключ OpenRouter"_s},
        // It would end the Authorization header and start one of its own.
        {KEY + u"\r\nX-Injected: 1"_s, bad_key},
        {KEY + QChar(0) + u"x"_s, bad_key},
        {u"sk-or\tv1"_s, bad_key},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // A key that is empty or only whitespace counts as not given. A key that still has a
        // control character after trimming is refused as malformed.
        EXPECT_EQ(outcome(question(c.key)), u"[OpenRouterError] "_s + c.failure);
    }
    // Every key above is refused before any connection is opened.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ModelClient, AnswersOverTheSizeLimitAreRefusedAsTheyArrive)
{
    // The content alone is MAX_ANSWER_BYTES long, so with the JSON frame around it the whole body
    // is over the limit.
    const QByteArray huge = content(QByteArray(MAX_ANSWER_BYTES, 'a')).body;
    HttpServer::Response sized = json_answer(huge);
    HttpServer::Response unsized = sized;
    // Without a declared length, the limit must be enforced while the body arrives, not judged
    // from a header.
    unsized.unsized = true;
    for (const HttpServer::Response &response : {sized, unsized}) {
        SCOPED_TRACE(response.unsized);
        server.answer(COMPLETIONS, response);
        EXPECT_EQ(outcome(), u"[UnreadableAnswer] ответ OpenRouter больше 4 МиБ"_s);
    }

    // Exactly at the limit is still an answer.
    const QByteArray frame = content("").body;
    // The content is sized so that frame plus content is exactly MAX_ANSWER_BYTES.
    server.answer(COMPLETIONS, content(QByteArray(MAX_ANSWER_BYTES - frame.size(), 'a')));
    // Each 'a' is one UTF-16 unit, so the returned length equals the content length.
    EXPECT_EQ(outcome().size(), MAX_ANSWER_BYTES - frame.size());
}

TEST_F(ModelClient, NoErrorTextHoldsTheKey)
{
    // The server echoes the key back inside its body.
    const QByteArray echo = "invalid key " + KEY.toUtf8();
    const struct
    {
        HttpServer::Response response;
        QString outcome;
    } cases[] = {
        {json_answer(echo, 500), u"[OpenRouterError] OpenRouter вернул 500: invalid key ***"_s},
        // The key is hidden before the text is cut, so no piece of it is left where the cut falls.
        {json_answer(QByteArray(188, '.') + "key: " + KEY.toUtf8(), 500),
         u"[OpenRouterError] OpenRouter вернул 500: "_s + QString(188, u'.') + u"key: ***"_s},
        {json_answer(R"({"error": ")" + QByteArray(185, '.') + KEY.toUtf8() + R"("})"),
         u"[OpenRouterError] неожиданный ответ OpenRouter: {\"error\": \""_s + QString(185, u'.') + u"***\""_s},
    };
    // The key is replaced by "***" in the text of error statuses and of unexpected JSON alike.
    for (const auto &c : cases) {
        server.answer(COMPLETIONS, c.response);
        EXPECT_EQ(outcome(), c.outcome);
    }
    // An answer is no error text: it comes back unchanged, whatever key was used.
    server.answer(COMPLETIONS, content(echo));
    EXPECT_EQ(outcome(), QString::fromUtf8(echo));
    // With the key "1", masking answers would also hit the index field and the content. The
    // content comes back as "1", so answers are never masked.
    server.answer(COMPLETIONS, json_answer(R"({"choices": [{"index": 1, "message": {"content": "1"}}]})"));
    EXPECT_EQ(outcome(question(u"1"_s)), u"1"_s);

    // The reason Qt gives for a failed connection names the address, never the key.
    use_base(u"http://127.0.0.1:%1"_s.arg(HttpServer::closed_port()));
    // The reason for a refused connection goes into the message, and it must not contain the key.
    EXPECT_FALSE(outcome().contains(KEY));
}

TEST_F(ModelClient, RedirectsAreNotFollowed)
{
    server.answer(COMPLETIONS, HttpServer::Response::redirect("/elsewhere", 307));
    server.answer("/elsewhere", content("да"));
    // The redirect's own body is not JSON, so the reply is reported as it stands instead of being
    // followed.
    EXPECT_EQ(outcome(), u"[OpenRouterError] OpenRouter вернул не JSON"_s);
    // Only the first request reached the server; /elsewhere was never asked for.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ModelClient, AsksFromAWorkerThread)
{
    server.answer(COMPLETIONS, content("коллеги"));
    const classify::Ask asker = model_client();
    QString answer;
    // The worker runs only this lambda and has no event loop of its own, so the client has to wait
    // for its reply without one.
    std::unique_ptr<QThread> worker(QThread::create([&] { answer = asker(question()); }));
    worker->start();
    // A bounded wait turns a hang into a test failure instead of a stuck run.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(answer, u"коллеги"_s);
}
