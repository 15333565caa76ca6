/*
 * Tests download and from_sheet against a local HttpServer reached through the MARLINDE_SHEETS_URL
 * override. A sheet link becomes one GET of its CSV export, the body is decoded to text, and each
 * kind of failure becomes a SheetError with a message for the user. The failure helper returns
 * that message or "(no error)", so every case is one string comparison. Fixture files from the
 * test data folder supply CSV in two encodings and a sign-in page.
 */
#include "services/sheet_download.h"

#include "support/http_server.h"
#include "support/qt_printers.h"
#include "support/temp_paths.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::sources;
using namespace marlinde::services;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;

namespace {

const QString LINK = u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=5"_s;
const QByteArray EXPORT_PATH = "/spreadsheets/d/1AbC-x_9/export";
const QString OPEN_ACCESS
    = u"Откройте доступ к таблице по ссылке (Настройки доступа -> Все, у кого есть ссылка -> Читатель)."_s;

QByteArray fixture(const QString &name)
{
    // Reads a test data file as raw bytes, so the encoding tests see exactly what is on disk.
    return marlinde::testing::TempPaths::read(marlinde::testing::test_data(name));
}

HttpServer::Response csv(QByteArray body)
{
    return HttpServer::Response::text(200, std::move(body), "text/csv");
}

class SheetDownload : public ::testing::Test
{
protected:
    void SetUp() override { use_base(server.url().toString()); }
    void TearDown() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    static void use_base(const QString &base) { qputenv("MARLINDE_SHEETS_URL", base.toUtf8()); }

    // The failure's message, or "(no error)".
    static QString failure(std::chrono::milliseconds timeout = DOWNLOAD_TIMEOUT, const QString &link = LINK)
    {
        try {
            download(link, timeout);
        } catch (const SheetError &error) {
            return error.message();
        }
        return u"(no error)"_s;
    }

    HttpServer server;
};

} // namespace

TEST_F(SheetDownload, OneGetOfTheExportWithTheFixedAgent)
{
    server.answer(EXPORT_PATH, csv("Имя,Ник\r\n"));
    EXPECT_EQ(download(LINK), u"Имя,Ник\r\n"_s);
    const QList<HttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    // The id after /d/ forms the export path, and the gid from the link's fragment becomes a query
    // item next to format=csv.
    EXPECT_EQ(requests[0].target, EXPORT_PATH + "?format=csv&gid=5");
    // Every request carries this exact User-Agent.
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (compatible; marlinde/2.0)");
}

TEST_F(SheetDownload, DecodesUtf8WithMarkAndWindows1251)
{
    // A UTF-8 mark is added in front of the fixture; the decoded text starts with the header, so
    // the mark is dropped.
    server.answer(EXPORT_PATH, csv("\xEF\xBB\xBF" + fixture(u"sheet_people.csv"_s)));
    const QString utf8 = download(LINK);
    EXPECT_TRUE(utf8.startsWith(u"Дата,Компания,Имя"_s));

    server.answer(EXPORT_PATH, csv(fixture(u"sheet_cp1251.csv"_s)));
    // This fixture is in Windows-1251 with no mark, and it still decodes to Cyrillic text,
    // including Ё.
    EXPECT_TRUE(download(LINK).startsWith(u"Имя,Telegram,Кто напишет,Готово\r\nЁлка Сидорова"_s));
}

TEST_F(SheetDownload, ErrorStatusesTellWhatToDo)
{
    struct Case { int status; QString message; };
    // 401, 403 and 404 add advice to open link access; other statuses only name the code.
    const Case cases[] = {
        {401, u"Google вернул 401. "_s + OPEN_ACCESS},
        {403, u"Google вернул 403. "_s + OPEN_ACCESS},
        {404, u"Google вернул 404. "_s + OPEN_ACCESS},
        {500, u"Google вернул ошибку 500"_s},
        {429, u"Google вернул ошибку 429"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The sign-in page with an error status still reads as the status.
        server.answer(EXPORT_PATH, HttpServer::Response::text(c.status, fixture(u"sheet_signin.html"_s),
                                                              "text/html; charset=utf-8"));
        EXPECT_EQ(failure(), c.message);
    }
}

TEST_F(SheetDownload, SignInPageInsteadOfTheSheet)
{
    // The HTML check ignores letter case and any parameters after the type.
    for (const QByteArray type : {"text/html; charset=utf-8", "Text/HTML"}) {
        SCOPED_TRACE(type.toStdString());
        server.answer(EXPORT_PATH, HttpServer::Response::text(200, fixture(u"sheet_signin.html"_s), type));
        // A 200 answer typed as HTML is read as the sign-in page, not as the sheet.
        EXPECT_EQ(failure(), u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS);
    }
}

TEST_F(SheetDownload, FollowsRedirects)
{
    server.answer(EXPORT_PATH, HttpServer::Response::redirect("/export-cache/sheet.csv?x=1"));
    server.answer("/export-cache/sheet.csv", csv("a,b\r\n"));
    // Unlike the model client, the download follows the redirect, so two requests reach the
    // server.
    EXPECT_EQ(download(LINK), u"a,b\r\n"_s);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(SheetDownload, ConnectionFailures)
{
    // A silent server past the time-out.
    HttpServer::Response slow = csv("a,b\r\n");
    slow.delay = 3s;
    server.answer(EXPORT_PATH, slow);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(failure(300ms), u"Не удалось соединиться с Google: нет ответа за 300 мс"_s);
    // The time-out ends the wait well before the 3 s delay.
    EXPECT_LT(timer.elapsed(), 2500);

    // A body cut short is no sheet.
    HttpServer::Response cut = csv("Имя,Telegram\r\nАня,@anna_k\r\n");
    // A truncated body is reported as a connection failure, not returned as a short sheet.
    cut.cut_after = 10;
    server.answer(EXPORT_PATH, cut);
    EXPECT_EQ(failure(), u"Не удалось соединиться с Google: сервер оборвал соединение"_s);

    use_base(u"http://127.0.0.1:%1"_s.arg(HttpServer::closed_port()));
    EXPECT_EQ(failure(), u"Не удалось соединиться с Google: сервер отклонил соединение"_s);
}

TEST_F(SheetDownload, BadLinkFailsBeforeAnyRequest)
{
    // The link is checked first: without /d/ there is no sheet id, and no request is made.
    EXPECT_EQ(failure(DOWNLOAD_TIMEOUT, u"https://docs.google.com/spreadsheets/u/0/"_s),
              u"Ссылка не похожа на Google-таблицу: нет /d/ в адресе"_s);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SheetDownload, WorksOnAWorkerThread)
{
    server.answer(EXPORT_PATH, csv("a,b\r\n"));
    QString text;
    std::unique_ptr<QThread> worker(QThread::create([&] { text = download(LINK); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(text, u"a,b\r\n"_s);
}

TEST_F(SheetDownload, FromSheetGivesRecipientsPerGroup)
{
    server.answer(EXPORT_PATH, csv("\xEF\xBB\xBF" + fixture(u"sheet_people.csv"_s)));
    // Each role is given a column position; the explanation shows the name column was still
    // matched by its header.
    const SheetContacts sheet = from_sheet(LINK, {{u"name"_s, 2}, {u"telegram"_s, 5}, {u"group"_s, 6}, {u"done"_s, 7}});
    ASSERT_EQ(sheet.groups.size(), 3);
    EXPECT_EQ(sheet.groups[0].first, u"Мария"_s);
    const sources::Contact &anna = sheet.groups[0].second.at(0);
    EXPECT_EQ(anna.label(), u"@anna_petrova"_s);
    EXPECT_EQ(anna.source, u"таблица · Мария"_s);
    EXPECT_EQ(anna.message, u"Аня, привет!\r\nЖдём тебя на конференции."_s);
    // Five rows of the fixture are skipped, for reasons counted together by total.
    EXPECT_EQ(sheet.skipped.total(), 5);
    EXPECT_EQ(sheet.explanation.value(u"name"_s).how, u"по заголовку"_s);
}

TEST_F(SheetDownload, FromSheetPassesSheetErrorsThrough)
{
    // The empty body gets through download and fails while the sheet is parsed, and that message
    // passes through unchanged.
    server.answer(EXPORT_PATH, csv(""));
    try {
        from_sheet(LINK, {});
        ADD_FAILURE() << "no error";
    } catch (const SheetError &error) {
        EXPECT_EQ(error.message(), u"Таблица пустая"_s);
    }
}
