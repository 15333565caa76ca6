// Reading the spreadsheet from the window, against a sheet served on 127.0.0.1.
#include "gui/app.h"

#include "core/common/config.h"
#include "gui/recipients/recipient_list.h"
#include "gui/shell/main_window.h"
#include "support/app_harness.h"
#include "support/http_server.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;

namespace {

// Four rows under the header; the read keeps three people in two groups taken from the "Кто
// напишет" column and skips one row, as the first test's log check expects. The Telegram column
// mixes an @name, a link with a query and a bare name.
const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван,@ivan_petrov,Спикеры,FALSE\n"
                         "Мария,https://t.me/maria_s?x=1,Партнёры,FALSE\n"
                         "Олег,oleg_smirnov,Спикеры,FALSE\n"
                         "Пётр,p1,Спикеры,FALSE\n";

class SheetTest : public marlinde::testing::AppHarness
{
protected:
    // The environment variable sends the sheet download to the local test server; the destructor
    // removes it so later tests do not inherit it.
    SheetTest() { qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8()); }
    ~SheetTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    void read(const QString &link)
    {
        find<QLineEdit>(u"sheet_url"_s)->setText(link);
        find<QPushButton>(u"read_sheet"_s)->click();
        wait_idle();
    }

    QStringList groups() const
    {
        // First comes "ВСЕ" with the total, then each group with its count in the order the sheet
        // gives them; group_titles holds the groups without the "ВСЕ" entry.
        const auto *box = window->findChild<QComboBox *>(u"sheet_groups"_s);
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        return entries;
    }

    HttpServer server;
};

} // namespace

TEST_F(SheetTest, ReadsTheSheetAndFillsTheGroupChooser)
{
    // Only the export path is answered; the app adds ?format=csv to it, as the request check at
    // the end of the test shows.
    server.answer("/spreadsheets/d/SHEET42/export", HttpServer::Response::text(200, SHEET, "text/csv"));
    start();
    read(u"https://docs.google.com/spreadsheets/d/SHEET42/edit?usp=sharing"_s);

    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    EXPECT_EQ(groups(), (QStringList{u"ВСЕ — 3 чел."_s, u"Спикеры — 2 чел."_s, u"Партнёры — 1 чел."_s}));
    EXPECT_EQ(app->sheet().group_titles(), (QStringList{u"Спикеры"_s, u"Партнёры"_s}));
    EXPECT_TRUE(log_text().contains(u"Читаю таблицу...\nКолонки:"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Прочитано: 3 человек в 2 группах, пропущено строк 1"_s));
    // The link is stored as typed, edit suffix and query included.
    EXPECT_EQ(config::load(temp.paths()).text("google_file"),
              u"https://docs.google.com/spreadsheets/d/SHEET42/edit?usp=sharing"_s);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/spreadsheets/d/SHEET42/export?format=csv"));
}

TEST_F(SheetTest, TheStoredGroupIsChosenAgainAndAChoiceIsStored)
{
    // The settings file holds only last_group, so after the read the chooser lands on index 2,
    // Партнёры, instead of the first entry.
    TempPaths::write(temp.paths().credentials_path(), R"({"last_group": "Партнёры"})");
    server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
    start();
    read(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
    auto *box = window->findChild<QComboBox *>(u"sheet_groups"_s);
    EXPECT_EQ(box->currentIndex(), 2);

    // Choosing a group stores its title, and choosing "ВСЕ" at index 0 stores an empty text;
    // activated is emitted by hand since setCurrentIndex alone does not emit it.
    box->setCurrentIndex(1);
    Q_EMIT box->activated(1);
    EXPECT_EQ(config::load(temp.paths()).text("last_group"), u"Спикеры"_s);
    box->setCurrentIndex(0);
    Q_EMIT box->activated(0);
    EXPECT_EQ(config::load(temp.paths()).text("last_group"), QString());
}

TEST_F(SheetTest, NoLinkAsksForOne)
{
    start();
    // With the link field empty the click shows a box and never starts a read, so the shell is not
    // left busy.
    window->findChild<QPushButton *>(u"read_sheet"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нет ссылки"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Вставьте ссылку на Google-таблицу."_s);
    EXPECT_FALSE(app->shell().busy());
}

TEST_F(SheetTest, WhileTheSheetIsReadTheRowAndEveryStopAreDisabled)
{
    HttpServer::Response slow = HttpServer::Response::text(200, SHEET, "text/csv");
    // An 800 ms delay keeps the request open long enough for the checks taken while the read runs.
    slow.delay = std::chrono::milliseconds(800);
    server.answer("/spreadsheets/d/SLOW/export", slow);
    start();
    find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/SLOW/edit"_s);
    find<QPushButton>(u"read_sheet"_s)->click();
    // The read makes the app busy but not stoppable, so the stop button stays disabled along with
    // the sheet row and the login button, while the progress bar shows.
    ASSERT_TRUE(app->shell().busy());
    EXPECT_FALSE(app->shell().stoppable());
    EXPECT_FALSE(find<QWidget>(u"sheet_row"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"stop_run"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"login_button"_s)->isEnabled());
    EXPECT_TRUE(window->progress_bar_visible());
    // Once the read ends the controls come back, and the dry run becomes available with the
    // sheet's people.
    wait_idle();
    EXPECT_TRUE(find<QWidget>(u"sheet_row"_s)->isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"login_button"_s)->isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"dry_run"_s)->isEnabled());
}

TEST_F(SheetTest, ReturnInTheLinkFieldReadsTheSheet)
{
    server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
    start();
    auto *link = find<QLineEdit>(u"sheet_url"_s);
    link->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
    // Return in the link field starts the same read as the button, with one request to the server.
    QTest::keyClick(link, Qt::Key_Return);
    wait_idle();
    EXPECT_EQ(groups().size(), 3);
    EXPECT_EQ(server.requests().size(), 1);
}

namespace {

// Whether the characters from..to of the text are laid out left to right on screen.
bool shown_left_to_right(const QString &text, qsizetype from, qsizetype to)
{
    // The whole text is laid out as one line in the application's font; each cursor position in
    // from..to must sit strictly right of the one before, which any reversed run breaks.
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    for (qsizetype i = from; i < to; ++i) {
        if (line.cursorToX(int(i)) >= line.cursorToX(int(i + 1)))
            return false;
    }
    return true;
}

} // namespace

// A right-to-left override typed into a name would reverse the username shown after it.
TEST_F(SheetTest, ADirectionOverrideInANameStaysInItsName)
{
    // The name carries U+202E between its letters and is the sheet's only row.
    const QString name = u"Ан\u202Eна"_s;
    server.answer("/spreadsheets/d/S/export",
                  HttpServer::Response::text(200, "Имя,Telegram,Кто напишет,Позвали\n" + name.toUtf8() + ",anna_k,Спикеры,FALSE\n",
                                             "text/csv"));
    start();
    read(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
    ASSERT_EQ(app->recipients().who_rows().size(), 1);
    EXPECT_EQ(app->recipients().who_rows().first().name, name) << "the draft's name is left as written";

    // The Who cell shows the name and then the username; from the username's position up to the
    // last character the text must run left to right, whatever the name holds.
    const QString who = find<RecipientList>(u"recipient_list"_s)->model().index(0, RecipientModel::Who).data().toString();
    const qsizetype at = who.indexOf(u"@anna_k"_s);
    ASSERT_GE(at, 0) << who.toStdString();
    EXPECT_TRUE(shown_left_to_right(who, at, who.size() - 1)) << who.toStdString();
}

// With a sheet read, the run step stays in view at the size the window takes on a 1280x800
// screen, and at the smallest size nothing needs sideways scrolling.
TEST_F(SheetTest, RunStepInViewAndNoSidewaysScrollingWithTheLogShown)
{
    server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
    start();
    // The window is shown so that visible regions and layouts reflect real geometry.
    window->show();
    read(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
    ASSERT_TRUE(window->log_visible());
    ASSERT_TRUE(find<QWidget>(u"recipient_list"_s)->isVisible());

    const QSize screen(1280, 800);
    // The minimum is set to the smallest case's size so that the resize down to it is not refused
    // by a larger minimum.
    window->setMinimumSize(fits(QSize(880, 560), screen));
    struct Case
    {
        const char *name;
        QSize size;
    };
    const Case cases[] = {
        {"opened on 1280x800, widened for the log", fits(QSize(1320, 980), screen)},
        {"the smallest size", fits(QSize(880, 560), screen)},
    };
    auto *scroll = find<QScrollArea>(u"steps_scroll"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.size);
        // A short wait lets the resize and the relayout take effect before sizes are checked.
        QTest::qWait(100);
        ASSERT_EQ(window->size(), c.size);
        EXPECT_LE(window->centralWidget()->minimumSizeHint().width(), c.size.width()) << "nothing is cut off";
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

        // Whole on screen without scrolling: no part clipped by the window or the scrolling page.
        for (const QString &name : {u"read_sheet"_s, u"batch_size"_s, u"dry_run"_s, u"create_drafts"_s, u"stop_run"_s}) {
            const QWidget *control = find<QWidget>(name);
            // A control is whole on screen when its visible region covers its rect; clipped by the
            // window or the scroll area, the bounding rect comes out smaller.
            EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << name.toStdString();
        }
        for (int number = 1; number <= 3; ++number) {
            const auto *heading = find<QLabel>(u"step_%1_title"_s.arg(number));
            ASSERT_TRUE(heading);
            // A heading shorter than its height for its current width would cut off the wrapped
            // lines of its title.
            EXPECT_GE(heading->height(), heading->heightForWidth(heading->width())) << "every line of the title shows";
            EXPECT_TRUE(heading->parentWidget()->rect().contains(heading->geometry())) << number;
        }
    }
}

namespace {

// Tail shared by the messages for 401, 403 and 404 and for a sign-in page; 429 and 500 get a plain
// message without it.
const QString OPEN_ACCESS
    = u"Откройте доступ к таблице по ссылке (Настройки доступа -> Все, у кого есть ссылка -> Читатель)."_s;

// One way a read fails after a good sheet was read: the link typed, what the server answers
// on each path, and the one error box the window must show.
struct SheetFailure
{
    const char *name;
    QString link;
    // Paths the test server answers for the failing read, each with its response; empty when the
    // read is expected to stop before any request.
    QList<std::pair<QByteArray, HttpServer::Response>> routes;
    bool refused; // nothing listens at the export host
    bool reaches_server; // false: no request came to the test's server after the good read
    QString message;
};

HttpServer::Response status(int code)
{
    return HttpServer::Response::text(code, "no");
}

// The whole sheet announced, the connection closed partway: a half sheet is never read as whole.
HttpServer::Response cut_short()
{
    HttpServer::Response response = HttpServer::Response::text(200, SHEET, "text/csv");
    // Bytes sent before the close: half the sheet's size, rounded down by integer division.
    response.cut_after = SHEET.size() / 2;
    return response;
}

// The content type is a parameter so that the "Text/HTML" case can check it is matched without
// regard to case.
HttpServer::Response sign_in_page(QByteArray content_type = "text/html; charset=utf-8")
{
    return HttpServer::Response::text(200, TempPaths::read(marlinde::testing::test_data(u"sheet_signin.html"_s)),
                                      std::move(content_type));
}

// The link carries a #gid=0 fragment; only the id between /d/ and the next slash reaches the
// export path.
const QString BAD_LINK = u"https://docs.google.com/spreadsheets/d/BAD/edit#gid=0"_s;
const QByteArray BAD_EXPORT = "/spreadsheets/d/BAD/export";

// The two link cases fail before any request, as does the refused connection, which goes to a
// closed port instead of the test server; every other case reaches the server. The redirect case
// answers two paths, so the read must follow the redirect to the sign-in page before telling it
// apart from a sheet.
const SheetFailure SHEET_FAILURES[] = {
    {"LinkWithoutD", u"https://docs.google.com/spreadsheets/BAD/edit"_s, {}, false, false,
     u"Ссылка не похожа на Google-таблицу: нет /d/ в адресе"_s},
    {"LinkWithoutId", u"https://docs.google.com/spreadsheets/d//edit"_s, {}, false, false,
     u"Не удалось выделить идентификатор таблицы из ссылки"_s},
    {"Status401", BAD_LINK, {{BAD_EXPORT, status(401)}}, false, true, u"Google вернул 401. "_s + OPEN_ACCESS},
    {"Status403", BAD_LINK, {{BAD_EXPORT, status(403)}}, false, true, u"Google вернул 403. "_s + OPEN_ACCESS},
    {"Status404", BAD_LINK, {{BAD_EXPORT, status(404)}}, false, true, u"Google вернул 404. "_s + OPEN_ACCESS},
    {"Status429", BAD_LINK, {{BAD_EXPORT, status(429)}}, false, true, u"Google вернул ошибку 429"_s},
    {"Status500", BAD_LINK, {{BAD_EXPORT, status(500)}}, false, true, u"Google вернул ошибку 500"_s},
    {"ConnectionRefused", BAD_LINK, {}, true, false,
     u"Не удалось соединиться с Google: сервер отклонил соединение"_s},
    {"BodyCutShort", BAD_LINK, {{BAD_EXPORT, cut_short()}}, false, true,
     u"Не удалось соединиться с Google: сервер оборвал соединение"_s},
    {"SignInPage", BAD_LINK, {{BAD_EXPORT, sign_in_page()}}, false, true,
     u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS},
    {"SignInPageInCapitals", BAD_LINK, {{BAD_EXPORT, sign_in_page("Text/HTML")}}, false, true,
     u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS},
    {"RedirectToSignIn", BAD_LINK,
     {{BAD_EXPORT, HttpServer::Response::redirect("/ServiceLogin")}, {"/ServiceLogin", sign_in_page()}}, false, true,
     u"Вместо таблицы пришла html-страница входа. "_s + OPEN_ACCESS},
    {"EmptyBody", BAD_LINK, {{BAD_EXPORT, HttpServer::Response::text(200, "", "text/csv")}}, false, true,
     u"Таблица пустая"_s},
};

// A failing case is named by its row.
void PrintTo(const SheetFailure &row, std::ostream *out)
{
    *out << row.name;
}

class SheetFailureTest : public SheetTest, public ::testing::WithParamInterface<SheetFailure>
{
};

} // namespace

// Every failure of a read is its own error box, and the groups of the read before stay.
TEST_P(SheetFailureTest, ShowsItsMessageAndKeepsTheEarlierGroups)
{
    const SheetFailure &failure = GetParam();
    // A good read of another sheet comes first, so the failure is checked against groups already
    // shown.
    server.answer("/spreadsheets/d/OPEN/export", HttpServer::Response::text(200, SHEET, "text/csv"));
    for (const auto &[path, response] : failure.routes)
        server.answer(path, response);
    start();
    read(u"https://docs.google.com/spreadsheets/d/OPEN/edit"_s);
    ASSERT_EQ(groups().size(), 3);

    if (failure.refused)
        qputenv("MARLINDE_SHEETS_URL", u"http://127.0.0.1:%1"_s.arg(HttpServer::closed_port()).toUtf8());
    read(failure.link);

    EXPECT_EQ(boxes.errors(), QStringList{failure.message});
    // The good read is the first request; any request beyond it means the failing read reached the
    // server.
    EXPECT_EQ(server.requests().size() > 1, failure.reaches_server);
    EXPECT_EQ(groups().size(), 3);
    EXPECT_EQ(app->sheet().group_titles(), (QStringList{u"Спикеры"_s, u"Партнёры"_s}));
    EXPECT_FALSE(app->shell().busy());
    EXPECT_TRUE(find<QWidget>(u"sheet_row"_s)->isEnabled());
}

// The name function gives each instance its row's name, e.g.
// Reads/SheetFailureTest.ShowsItsMessageAndKeepsTheEarlierGroups/Status404.
INSTANTIATE_TEST_SUITE_P(Reads, SheetFailureTest, ::testing::ValuesIn(SHEET_FAILURES),
                         [](const ::testing::TestParamInfo<SheetFailure> &info) { return info.param.name; });
