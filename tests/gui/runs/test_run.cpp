// Whole flows in the real window: a sheet from 127.0.0.1, the recipient list, a dry run, a real
// run against the scripted account, a stop in a pause and the daily-limit question.
#include "gui/app.h"

#include "core/common/config.h"
#include "core/runs/progress.h"
#include "gui/recipients/recipient_list.h"
#include "gui/shell/main_window.h"
#include "support/app_harness.h"
#include "support/file_size_limit.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FileSizeLimit;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;

namespace {

const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван,ivan_petrov,Спикеры,FALSE\n"
                         "Мария,maria_sokolova,Спикеры,FALSE\n"
                         "Олег,oleg_smirnov,Спикеры,FALSE\n";

// Real waits with a shorter second: pauses keep their order and can be stopped.
class QuickSleeper final : public Sleeper
{
public:
    void sleep_seconds(int seconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(second_ms.load()) * seconds);
        waited += seconds;
    }
    std::atomic_int second_ms{20};
    std::atomic_int waited{0};
};

class RunTest : public marlinde::testing::AppHarness
{
protected:
    RunTest()
    {
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h", "min_delay_seconds": 5, "max_delay_seconds": 6,
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
        TempPaths::write(scenario, R"({"account": {"id": 1, "first_name": "Анна", "username": "anna"},
            "login": {"code": "1"},
            "peers": {"ivan_petrov": {"id": 101}, "maria_sokolova": {"id": 102}, "oleg_smirnov": {"id": 103}}})");
    }
    ~RunTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    void start() { AppHarness::start(telegram::scripted_client_factory(scenario), &sleeper); }

    void read_sheet()
    {
        find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
        find<QPushButton>(u"read_sheet"_s)->click();
        wait_idle();
    }

    void log_in()
    {
        boxes.text_answers = {u"+79990000000"_s, u"1"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        ASSERT_TRUE(app->state().logged_in());
    }

    QString who_title() const { return find<RecipientList>(u"recipient_list"_s)->title(); }
    QByteArray drafts() const { return TempPaths::read(telegram::drafts_path(scenario)); }
    QSet<QString> done() const { return runs::Progress(temp.paths(), clock).load_done(u"таблица · Спикеры"_s); }

    HttpServer server;
    QString scenario = temp.root() + u"/account.json"_s;
    QuickSleeper sleeper;
};

} // namespace

TEST_F(RunTest, ReadUntickDryRunThenLayDrafts)
{
    start();
    read_sheet();
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 3"_s);
    EXPECT_EQ(window->step_title(1), u"  1. Кому пишем  ✓ — вся таблица: осталось 3 из 3  "_s);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — нужен вход в Telegram  "_s);
    EXPECT_TRUE(find<QPushButton>(u"dry_run"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"create_drafts"_s)->isEnabled());

    // Ranked by label while nothing is known of anyone: Иван, Мария, Олег by username.
    ASSERT_EQ(app->recipients().who_rows().size(), 3);
    EXPECT_EQ(app->recipients().who_rows()[1].username, u"maria_sokolova"_s);
    app->recipients().on_who_click(1, RecipientModel::Pick);
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 2"_s);
    EXPECT_EQ(config::load(temp.paths()).texts("excluded"), QStringList{u"maria_sokolova"_s});

    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Пробный прогон: 2 из 2 оставшихся · вся таблица"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov (Иван)\nПривет, Иван!"_s));
    EXPECT_TRUE(log_text().contains(u"Показано текстов: 2. Никто не помечен как обработанный."_s));
    EXPECT_TRUE(done().isEmpty());
    EXPECT_TRUE(drafts().isEmpty());

    log_in();
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    EXPECT_TRUE(log_text().contains(u"Создание черновиков: 2 из 2 оставшихся · вся таблица"_s));
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov — черновик создан"_s));
    EXPECT_TRUE(log_text().contains(u"Создано: 2 · пропущено: 0 · ошибок: 0"_s));
    EXPECT_TRUE(log_text().contains(u"Черновики лежат в диалогах Telegram — проверьте текст и отправьте руками."_s));
    EXPECT_EQ(drafts(), QByteArray("{\"chat_id\": 101, \"text\": \"Привет, Иван!\"}\n"
                                   "{\"chat_id\": 103, \"text\": \"Привет, Олег!\"}\n"));
    EXPECT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"oleg_smirnov"_s}));
    EXPECT_EQ(runs::Progress(temp.paths(), clock).today_count(), 2);
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 0"_s);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 2 из 150  "_s);
    EXPECT_GE(sleeper.waited.load(), 5) << "one pause between the two drafts";

    // Nobody is left: the next press says so.
    boxes.shown.clear();
    find<QPushButton>(u"create_drafts"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Всё пройдено"_s);
}

// On a full disk a click on the note changes nobody unseen: the window says the list could not be
// written, tells nothing as done, and the list keeps what it held.
TEST_F(RunTest, ADoneMarkTheListCannotTakeIsReportedNotTold)
{
    start();
    read_sheet();
    const auto click_note = [&](const QString &username) {
        const QList<sources::Contact> rows = app->recipients().who_rows();
        for (qsizetype row = 0; row < rows.size(); ++row)
            if (rows[row].username == username)
                app->recipients().on_who_click(int(row), RecipientModel::Note);
    };
    click_note(u"ivan_petrov"_s);
    click_note(u"maria_sokolova"_s);
    ASSERT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"maria_sokolova"_s}));
    const QString list = runs::Progress(temp.paths(), clock).done_path(u"таблица · Спикеры"_s);
    const QByteArray marked = TempPaths::read(list);
    {
        const FileSizeLimit full_disk(0);
        if (!full_disk.is_held())
            GTEST_SKIP() << "needs a file size limit (POSIX)";
        click_note(u"ivan_petrov"_s);  // a rewrite without him
        click_note(u"oleg_smirnov"_s); // an append
    }
    EXPECT_EQ(TempPaths::read(list), marked);
    EXPECT_EQ(log_text().count(u"Не удалось записать "_s + list), 2) << log_text().toStdString();
    EXPECT_FALSE(log_text().contains(u"снова в очереди"_s));
    EXPECT_FALSE(log_text().contains(u"@oleg_smirnov — помечен"_s));
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov — помечен как обработанный"_s));
}

TEST_F(RunTest, StopInAPauseEndsTheRunWithTheDraftRecorded)
{
    sleeper.second_ms = 400; // a pause of 2 s or more: ample time to press Stop in it
    start();
    read_sheet();
    log_in();
    find<QPushButton>(u"create_drafts"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(log_text().contains(u"черновик создан"_s), 10000);
    EXPECT_TRUE(find<QPushButton>(u"stop_run"_s)->isEnabled());
    find<QPushButton>(u"stop_run"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Останавливаюсь после текущего контакта..."_s));
    EXPECT_TRUE(log_text().contains(u"Остановлено."_s));
    EXPECT_EQ(done().size(), 1);
    EXPECT_FALSE(find<QPushButton>(u"stop_run"_s)->isEnabled());
}

TEST_F(RunTest, TheDailyLimitIsAskedAndNoKeepsEverything)
{
    const QString today = clock.now().date().toString(u"yyyy-MM-dd"_s);
    TempPaths::write(temp.paths().daily_path(), u"{\"%1\": 149}"_s.arg(today).toUtf8());
    start();
    read_sheet();
    log_in();
    boxes.shown.clear();
    boxes.question_answers = {false};
    find<QPushButton>(u"create_drafts"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Превышение лимита"_s);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(u"Получится 152 черновиков за сегодня при мягком лимите 150."_s))
        << boxes.shown[0].text.toStdString();
    EXPECT_FALSE(app->shell().busy());
    EXPECT_TRUE(drafts().isEmpty());
}

TEST_F(RunTest, ColumnModeIsOnlyForTheSheetAndReadsEachPersonsText)
{
    start();
    read_sheet();
    find<QRadioButton>(u"text_column"_s)->click();
    EXPECT_EQ(window->step_title(2), u"  2. Что пишем  ✓ — текст из таблицы  "_s);
    boxes.shown.clear();
    find<QPushButton>(u"dry_run"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нет колонки с текстом"_s);
}
