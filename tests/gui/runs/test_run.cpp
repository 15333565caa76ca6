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

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FileSizeLimit;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;

namespace {

// Three pending rows in one group, so every flow here starts with three new recipients. The
// fixture serves this as the CSV export of sheet S, and the group name gives the source label
// "таблица · Спикеры" that done() reads.
const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван,ivan_petrov,Спикеры,FALSE\n"
                         "Мария,maria_sokolova,Спикеры,FALSE\n"
                         "Олег,oleg_smirnov,Спикеры,FALSE\n";

// Real waits with a shorter second: pauses keep their order and can be stopped.
class QuickSleeper final : public Sleeper
{
public:
    // Blocks for second_ms milliseconds per requested second, then adds the requested seconds to
    // waited. With the default 20 ms, a 5-second pause blocks 100 ms and adds 5. The wait is real,
    // so a Stop pressed meanwhile lands inside the pause.
    void sleep_seconds(int seconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(second_ms.load()) * seconds);
        // Counts the seconds asked for, not the time spent, so checks can compare it with the
        // configured delays whatever second_ms is.
        waited += seconds;
    }
    // Both are atomic, so the test can set the scale and read the total while pauses may run on
    // another thread.
    std::atomic_int second_ms{20};
    std::atomic_int waited{0};
};

// Prepares the sheet server, the settings and the scripted account before any test body runs. The
// app starts only in start(), so a test can rewrite the scenario or the settings first.
class RunTest : public marlinde::testing::AppHarness
{
protected:
    RunTest()
    {
        // The sheet reader takes its base address from this variable, so reading a sheet goes to
        // the local server. The destructor removes it again, so no later test inherits the
        // address.
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        // The export path for sheet S, the sheet whose edit link read_sheet types; it is answered
        // with the three-row CSV.
        server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
        // Pauses of 5 to 6 seconds mean one pause between two drafts adds at least 5 to waited.
        // Personalize is off, and the single text's {NAME} gives "Привет, Иван!" for the first
        // row.
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h", "min_delay_seconds": 5, "max_delay_seconds": 6,
                             "personalize": false,
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
        // Login accepts code "1". Each username resolves to a peer id, and those ids are the
        // chat_id values the drafts file records.
        TempPaths::write(scenario, R"({"account": {"id": 1, "first_name": "Анна", "username": "anna"},
            "login": {"code": "1"},
            "peers": {"ivan_petrov": {"id": 101}, "maria_sokolova": {"id": 102}, "oleg_smirnov": {"id": 103}}})");
    }
    ~RunTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    // The scripted client plays the scenario file, so a test that needs other account answers
    // writes that file before calling this.
    void start() { AppHarness::start(telegram::scripted_client_factory(scenario), &sleeper); }

    // Types an edit link of sheet S, then waits until the app is idle, so the recipient list is
    // filled before the next check.
    void read_sheet()
    {
        find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
        find<QPushButton>(u"read_sheet"_s)->click();
        wait_idle();
    }

    void log_in()
    {
        // The two text prompts take these answers in order: the phone number, then the code the
        // scenario accepts.
        boxes.text_answers = {u"+79990000000"_s, u"1"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        ASSERT_TRUE(app->state().logged_in());
    }

    QString who_title() const { return find<RecipientList>(u"recipient_list"_s)->title(); }
    // The scripted client writes each laid draft here as one JSON line, so the file's content and
    // line count show what reached the account.
    QByteArray drafts() const { return TempPaths::read(telegram::drafts_path(scenario)); }
    // Reads the done list under the label derived from the sheet group. A fresh Progress sees only
    // what the app has written to disk.
    QSet<QString> done() const { return runs::Progress(temp.paths(), clock).load_done(u"таблица · Спикеры"_s); }

    HttpServer server;
    // temp comes from the harness base, which is built before this member, so the root path is
    // ready here.
    QString scenario = temp.root() + u"/account.json"_s;
    QuickSleeper sleeper;
};

} // namespace

TEST_F(RunTest, ReadUntickDryRunThenLayDrafts)
{
    start();
    read_sheet();
    // All three rows are listed and none is done yet, so all three count as new.
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 3"_s);
    EXPECT_EQ(window->step_title(1), u"  1. Кому пишем  ✓ — вся таблица: осталось 3 из 3  "_s);
    // Drafts need a login, while a dry run is allowed without one; the two buttons below follow
    // the same rule.
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — нужен вход в Telegram  "_s);
    EXPECT_TRUE(find<QPushButton>(u"dry_run"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"create_drafts"_s)->isEnabled());

    // Ranked by label while nothing is known of anyone: Иван, Мария, Олег by username.
    ASSERT_EQ(app->recipients().who_rows().size(), 3);
    // Nothing is done or known yet, so the order falls back to the label, and the second row is
    // the second username of the sheet.
    EXPECT_EQ(app->recipients().who_rows()[1].username, u"maria_sokolova"_s);
    // Pick unticks that row: it drops out of the new count and is stored at once in the settings'
    // excluded list.
    app->recipients().on_who_click(1, RecipientModel::Pick);
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 2"_s);
    EXPECT_EQ(config::load(temp.paths()).texts("excluded"), QStringList{u"maria_sokolova"_s});

    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    // The dry run covers the two still ticked, prints each text as it would be sent and marks
    // nobody.
    EXPECT_TRUE(log_text().contains(u"Пробный прогон: 2 из 2 оставшихся · вся таблица"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov (Иван)\nПривет, Иван!"_s));
    EXPECT_TRUE(log_text().contains(u"Показано текстов: 2. Никто не помечен как обработанный."_s));
    EXPECT_TRUE(done().isEmpty());
    EXPECT_TRUE(drafts().isEmpty());

    log_in();
    // The step title counts today's drafts against the default soft limit of 150.
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    EXPECT_TRUE(log_text().contains(u"Создание черновиков: 2 из 2 оставшихся · вся таблица"_s));
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov — черновик создан"_s));
    EXPECT_TRUE(log_text().contains(u"Создано: 2 · пропущено: 0 · ошибок: 0"_s));
    EXPECT_TRUE(log_text().contains(u"Черновики лежат в диалогах Telegram — проверьте текст и отправьте руками."_s));
    // The unticked recipient gets no draft, so only peers 101 and 103 appear, in sheet order.
    EXPECT_EQ(drafts(), QByteArray("{\"chat_id\": 101, \"text\": \"Привет, Иван!\"}\n"
                                   "{\"chat_id\": 103, \"text\": \"Привет, Олег!\"}\n"));
    EXPECT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"oleg_smirnov"_s}));
    EXPECT_EQ(runs::Progress(temp.paths(), clock).today_count(), 2);
    // Two recipients are done and one is unticked, which leaves no new recipient.
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 0"_s);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 2 из 150  "_s);
    // Delays of 5–6 seconds with two drafts give one pause, so at least 5 requested seconds.
    EXPECT_GE(sleeper.waited.load(), 5) << "one pause between the two drafts";

    // Nobody is left: the next press says so.
    boxes.shown.clear();
    // With nobody left, the press shows its box at once without starting a run, so no wait_idle is
    // needed before the check.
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
    // Finds the row by username, since row positions follow the model's order, and clicks its note
    // column, which toggles the done mark.
    const auto click_note = [&](const QString &username) {
        const QList<sources::Contact> rows = app->recipients().who_rows();
        for (qsizetype row = 0; row < rows.size(); ++row)
            if (rows[row].username == username)
                app->recipients().on_who_click(int(row), RecipientModel::Note);
    };
    click_note(u"ivan_petrov"_s);
    click_note(u"maria_sokolova"_s);
    // Both marks are set. The first of them is toggled off under the full disk below, which would
    // mean rewriting the list without it.
    ASSERT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"maria_sokolova"_s}));
    const QString list = runs::Progress(temp.paths(), clock).done_path(u"таблица · Спикеры"_s);
    // The bytes before the failing writes, compared byte for byte afterwards.
    const QByteArray marked = TempPaths::read(list);
    {
        // Writes fail as on a full disk while this limit is held. It ends with this block, before
        // the checks, and where it cannot be held the test is skipped from inside the block.
        const FileSizeLimit full_disk(0);
        if (!full_disk.is_held())
            GTEST_SKIP() << "needs a file size limit (POSIX)";
        click_note(u"ivan_petrov"_s);  // a rewrite without him
        click_note(u"oleg_smirnov"_s); // an append
    }
    EXPECT_EQ(TempPaths::read(list), marked);
    // One failure line for each of the two clicks, each naming the done list's path.
    EXPECT_EQ(log_text().count(u"Не удалось записать "_s + list), 2) << log_text().toStdString();
    // The toggle-off failed, so no line may say the first recipient is queued again.
    EXPECT_FALSE(log_text().contains(u"снова в очереди"_s));
    EXPECT_FALSE(log_text().contains(u"@oleg_smirnov — помечен"_s));
    // The line from the first mark, made before the limit, is still in the log.
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov — помечен как обработанный"_s));
}

// A done list the disk will not take: the run stops before the next draft, says the last draft
// is laid, prints its summary and shows the reason in Russian alone.
TEST_F(RunTest, ARecordTheDiskWillNotTakeStopsTheRunWithItsSummary)
{
    start();
    read_sheet();
    log_in();
    // A folder where the done list should be: every write of it fails.
    ASSERT_TRUE(QDir().mkpath(runs::Progress(temp.paths(), clock).done_path(u"таблица · Спикеры"_s)));
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();

    // The first draft is laid, then recording it fails and the run stops with exactly one error
    // box. Its text is the reason reused in the checks below.
    ASSERT_EQ(boxes.errors().size(), 1);
    const QString reason = boxes.errors().first();
    EXPECT_TRUE(reason.startsWith(u"Не удалось записать "_s)) << reason.toStdString();
    EXPECT_TRUE(log_text().contains(u"@ivan_petrov — черновик положен, но записать это не вышло: "_s + reason))
        << log_text().toStdString();
    // The laid draft counts as created even though its record failed.
    EXPECT_TRUE(log_text().contains(u"Создано: 1 · пропущено: 0 · ошибок: 0"_s));
    EXPECT_TRUE(log_text().contains(u"Прогон остановлен: "_s + reason));
    // The run stops before the second draft, so only peer 101 has a draft.
    EXPECT_EQ(drafts(), QByteArray("{\"chat_id\": 101, \"text\": \"Привет, Иван!\"}\n"));
    // Neither the log nor the box may carry an English "Error:" prefix.
    for (const QString &text : {log_text(), reason})
        EXPECT_FALSE(text.contains(u"Error:"_s)) << text.toStdString();
}

// A letter longer than the account takes never reaches Telegram: the dry run marks it, the real
// run passes the person by and leaves them pending.
TEST_F(RunTest, ALetterTelegramWouldRefuseIsMarkedThenSkipped)
{
    // The account takes at most 13 characters. "Привет, Иван!" and "Привет, Олег!" have 13 and
    // "Привет, Мария!" has 14, so only the second letter is refused.
    TempPaths::write(scenario, R"({"account": {"id": 1, "first_name": "Анна", "username": "anna"},
        "login": {"code": "1"}, "message_text_length_max": 13,
        "peers": {"ivan_petrov": {"id": 101}, "maria_sokolova": {"id": 102}, "oleg_smirnov": {"id": 103}}})");
    start();
    read_sheet();
    log_in();
    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    const QString reason = u"письмо длиннее 13 знаков — Telegram его не примет"_s;
    // The reason follows the refused letter's text on an indented line.
    EXPECT_TRUE(log_text().contains(u"Привет, Мария!\n    "_s + reason)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Писем, которые Telegram не примет из-за длины: 1."_s));

    // Yes lets the run go on; the too-long letter is still passed by.
    boxes.question_answers = {true}; // the text check asks about the long letter first
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"@maria_sokolova — пропуск: "_s + reason)) << log_text().toStdString();
    // The skipped recipient is not recorded, so a later run offers that recipient again.
    EXPECT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"oleg_smirnov"_s}));
    // No draft carries the second recipient's name.
    EXPECT_FALSE(drafts().contains("Мария"));
}

// On a full disk an untick the settings cannot keep is undone: the list shows the recipient ticked,
// as the file still has them, and the log says why.
TEST_F(RunTest, AnUntickTheSettingsCannotKeepIsUndone)
{
    start();
    read_sheet();
    {
        // The untick has to save the settings file, and that save fails while this limit holds.
        const FileSizeLimit full_disk(0);
        if (!full_disk.is_held())
            GTEST_SKIP() << "needs a file size limit (POSIX)";
        // Pick on the second row tries to exclude that recipient.
        app->recipients().on_who_click(1, RecipientModel::Pick);
    }
    // The failed save is rolled back in the app's state as well, so the count shows three new
    // again.
    EXPECT_TRUE(app->state().excluded().isEmpty());
    EXPECT_EQ(who_title(), u"вся таблица · получателей 3, из них новых 3"_s);
    EXPECT_TRUE(config::load(temp.paths()).texts("excluded").isEmpty());
    // Excluded recipients are kept in the credentials file, so that is the path the failure names.
    EXPECT_TRUE(log_text().contains(u"Не удалось записать "_s + temp.paths().credentials_path())) << log_text().toStdString();
}

TEST_F(RunTest, StopInAPauseEndsTheRunWithTheDraftRecorded)
{
    // Scaled this way, the 5–6 second pause between drafts takes 2 to 2.4 real seconds.
    sleeper.second_ms = 400; // a pause of 2 s or more: ample time to press Stop in it
    start();
    read_sheet();
    log_in();
    find<QPushButton>(u"create_drafts"_s)->click();
    // Waits for the first draft, after which the run sits in the pause before the second.
    QTRY_VERIFY_WITH_TIMEOUT(log_text().contains(u"черновик создан"_s), 10000);
    EXPECT_TRUE(find<QPushButton>(u"stop_run"_s)->isEnabled());
    // Stop takes effect after the current contact, so the first draft stays recorded and the
    // second is never laid.
    find<QPushButton>(u"stop_run"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Останавливаюсь после текущего контакта..."_s));
    EXPECT_TRUE(log_text().contains(u"Остановлено."_s));
    // Only the first recipient is recorded as done.
    EXPECT_EQ(done().size(), 1);
    EXPECT_FALSE(find<QPushButton>(u"stop_run"_s)->isEnabled());
}

TEST_F(RunTest, TheDailyLimitIsAskedAndNoKeepsEverything)
{
    // The key is today's date from the harness clock, so the stored count applies to today.
    const QString today = clock.now().date().toString(u"yyyy-MM-dd"_s);
    // With 149 already made today, three pending give 149 + 3 = 152, above the soft limit of 150,
    // so the run asks before starting.
    TempPaths::write(temp.paths().daily_path(), u"{\"%1\": 149}"_s.arg(today).toUtf8());
    start();
    read_sheet();
    log_in();
    boxes.shown.clear();
    boxes.question_answers = {false};
    find<QPushButton>(u"create_drafts"_s)->click();
    // The question comes before any run starts, so it can be checked without waiting.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Превышение лимита"_s);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(u"Получится 152 черновиков за сегодня при мягком лимите 150."_s))
        << boxes.shown[0].text.toStdString();
    // No leaves everything as it was: the app is not busy and no draft is laid.
    EXPECT_FALSE(app->shell().busy());
    EXPECT_TRUE(drafts().isEmpty());
}

// A text with remarks: a dry run logs them, a real run asks first; No lays nothing, Yes goes on.
TEST_F(RunTest, ATextWithRemarksIsAskedAboutAndYesGoesOn)
{
    // The text has a group with an empty variant and an unknown placeholder {NAEM}, and it has no
    // {NAME} while personalize is off. That gives three remarks.
    TempPaths::write(temp.paths().credentials_path(),
                     R"({"api_id": "1", "api_hash": "h", "min_delay_seconds": 5, "max_delay_seconds": 6,
                         "personalize": false, "messages": [{"title": "Вариант 1", "text": "{Привет|} {NAEM}!"}]})");
    // Positions count characters in the line. The whole text is at 1. The brace closing
    // "{Привет|}" after its empty variant is character 9. "{NAEM}" starts at 11, after the space.
    const QString remarks
        = u"строка 1, символ 1: нет {NAME}, а «Дорабатывать под каждого» выключено — письмо не назовёт человека "
          u"по имени\n"
          u"строка 1, символ 9: пустой вариант в группе пропускается — эта часть не станет необязательной\n"
          u"строка 1, символ 11: {NAEM} не подставится — такой подстановки нет; может быть, {NAME}?"_s;
    start();
    read_sheet();
    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    // A dry run lists the remarks in the log but opens no box.
    EXPECT_TRUE(boxes.shown.empty()) << "a dry run only shows the texts";
    EXPECT_TRUE(log_text().contains(u"Проверьте текст:\n"_s + remarks)) << log_text().toStdString();

    log_in();
    boxes.shown.clear();
    // No to the remarks question means the run never starts.
    boxes.question_answers = {false};
    find<QPushButton>(u"create_drafts"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, u"question"_s);
    EXPECT_EQ(boxes.shown[0].title, u"Проверьте текст"_s);
    EXPECT_EQ(boxes.shown[0].text, u"В тексте есть места, которые могут выйти не так, как задумано:\n\n"_s + remarks
                                       + u"\n\nВсё равно продолжить?"_s);
    EXPECT_FALSE(app->shell().busy());
    EXPECT_TRUE(drafts().isEmpty());

    // Yes lets the run go on with the text as written.
    boxes.question_answers = {true};
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    // The empty variant is dropped, so the group always gives "Привет". The unknown placeholder
    // stays in the text as typed, the same for all three.
    EXPECT_EQ(drafts(), QByteArray("{\"chat_id\": 101, \"text\": \"Привет {NAEM}!\"}\n"
                                   "{\"chat_id\": 102, \"text\": \"Привет {NAEM}!\"}\n"
                                   "{\"chat_id\": 103, \"text\": \"Привет {NAEM}!\"}\n"));
}

TEST_F(RunTest, ColumnModeIsOnlyForTheSheetAndReadsEachPersonsText)
{
    start();
    read_sheet();
    // Switches to texts from a sheet column, which this sheet does not have.
    find<QRadioButton>(u"text_column"_s)->click();
    EXPECT_EQ(window->step_title(2), u"  2. Что пишем  ✓ — текст из таблицы  "_s);
    boxes.shown.clear();
    find<QPushButton>(u"dry_run"_s)->click();
    // The missing column is reported before any run starts.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нет колонки с текстом"_s);
}

// A blank text in the sheet is passed over and not recorded: once the sheet has it, the person comes back.
TEST_F(RunTest, ColumnModeLaysEachOwnTextAndSkipsABlankOne)
{
    // A fifth column holds each person's text. The second row's holds only spaces and counts as
    // blank. The third row's is quoted because it contains a comma, and its {NAME} is still filled
    // in.
    server.answer("/spreadsheets/d/S/export",
                  HttpServer::Response::text(200,
                                             "Имя,Telegram,Кто напишет,Позвали,Сообщение\n"
                                             "Иван,ivan_petrov,Спикеры,FALSE,Ждём вас на конференции!\n"
                                             "Мария,maria_sokolova,Спикеры,FALSE,  \n"
                                             "Олег,oleg_smirnov,Спикеры,FALSE,\"Привет, {NAME}!\"\n",
                                             "text/csv"));
    start();
    read_sheet();
    log_in();
    find<QRadioButton>(u"text_column"_s)->click();
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();

    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    // The count warning before the run, the skip during it, the summary and the muted detail line
    // must come in this order.
    EXPECT_TRUE(marlinde::testing::contains_in_order(
        log_records(), {u"[warn] У 1 человек в таблице пустой текст — их пропущу."_s,
                        u"[warn] @maria_sokolova — пропуск: в таблице пустая колонка с текстом"_s,
                        u"[head] Создано: 2 · пропущено: 1 · ошибок: 0"_s,
                        u"[muted]   @maria_sokolova: в таблице нет текста"_s}));
    EXPECT_EQ(drafts(), QByteArray("{\"chat_id\": 101, \"text\": \"Ждём вас на конференции!\"}\n"
                                   "{\"chat_id\": 103, \"text\": \"Привет, Олег!\"}\n"));
    // Only the two recipients with laid drafts are recorded.
    EXPECT_EQ(done(), (QSet<QString>{u"ivan_petrov"_s, u"oleg_smirnov"_s}));
}

namespace {

// Shared by the rows below that end the run or name the first recipient in their log lines.
const QString IVAN = u"@ivan_petrov"_s;
const QString CONNECTION_LOST
    = u"Связь с Telegram оборвалась и не восстанавливается. Проверьте интернет и запустите прогон заново: "
      u"созданные черновики уже отмечены, программа продолжит с того же места."_s;
const QString SESSION_GONE = u"Сессия недействительна: вход завершён с другого устройства. Нужно войти заново."_s;

// The fixture's account where Иван, the first of the batch, resolves to this peer (or error)
// and these failures are injected: the items of its "errors" list.
QByteArray account_with(const QByteArray &ivan, const QByteArray &errors)
{
    // Builds the scenario JSON by concatenation. ivan is the raw JSON value for the first peer,
    // and errors is the raw items of the list without brackets, so an empty string gives an empty
    // list.
    return R"({"account": {"id": 1, "first_name": "Анна", "username": "anna"}, "login": {"code": "1"},
               "peers": {"ivan_petrov": )" + ivan + R"(, "maria_sokolova": {"id": 102}, "oleg_smirnov": {"id": 103}},
               "errors": [)" + errors + "]}";
}

QByteArray failing(const QByteArray &errors)
{
    // The first peer resolves normally to id 101, so only the injected errors differ from the
    // fixture's account.
    return account_with(R"({"id": 101})", errors);
}

QByteArray one_error(const char *operation, const QByteArray &error)
{
    // One failure on the first call of the named operation, with error holding the remaining JSON
    // fields. For example, one_error("resolve", R"("error": "X")") yields {"operation": "resolve",
    // "call": 1, "error": "X"}.
    return failing(R"({"operation": ")" + QByteArray(operation) + R"(", "call": 1, )" + error + "}");
}

// Иван's log lines when he is passed over for this reason.
QStringList skipped(const QString &reason, const QString &problem = {})
{
    // The warn line printed as the recipient is passed over, then the muted line in the summary,
    // which shows problem when one is given and otherwise the same reason.
    return {u"[warn] "_s + IVAN + u" — пропуск: "_s + reason,
            u"[muted]   "_s + IVAN + u": "_s + (problem.isEmpty() ? reason : problem)};
}

QStringList aborted(const QString &reason)
{
    // A run that ends has its reason as a single error record.
    return {u"[err] "_s + reason};
}

// One answer of Telegram while Иван's draft is laid, and what the window shows for it.
struct RunFailure
{
    // Used as the instance name and by PrintTo, so it must hold only letters, digits and
    // underscores.
    const char *name;
    // Written over the fixture's account file before the app starts.
    QByteArray scenario;
    QStringList log; // log records that must appear, in this order
    QString box; // the one error box (an aborted run); empty: none
    bool ivan_done; // Иван is recorded and never tried again
    int drafts; // laid in all, of the three
};

// Rows of three kinds. A skip records the first recipient and lays the other two. An unexpected
// answer, or a dropped connection that comes back, leaves the recipient pending with two drafts.
// The rest end the run at the first recipient with one box and no draft. FloodWaitedOut waits its
// 30 seconds and lays all three.
const RunFailure RUN_FAILURES[] = {
    {"UsernameNotOccupied", one_error("resolve", R"("error": "USERNAME_NOT_OCCUPIED")"),
     skipped(u"такого username больше не существует"_s), {}, true, 2},
    {"UsernameInvalid", one_error("resolve", R"("error": "USERNAME_INVALID")"),
     skipped(u"username записан неверно"_s), {}, true, 2},
    {"ChatWriteForbidden", one_error("save_draft", R"("error": "CHAT_WRITE_FORBIDDEN")"),
     skipped(u"нельзя писать в этот чат"_s), {}, true, 2},
    {"PrivacyRestricted", one_error("save_draft", R"("error": "USER_PRIVACY_RESTRICTED")"),
     skipped(u"настройки приватности запрещают писать"_s), {}, true, 2},
    {"UserDeleted", one_error("save_draft", R"("error": "INPUT_USER_DEACTIVATED")"), skipped(u"аккаунт удалён"_s),
     {}, true, 2},
    {"UserBlocked", one_error("save_draft", R"("error": "YOU_BLOCKED_USER")"),
     skipped(u"вы заблокировали этого пользователя"_s), {}, true, 2},
    {"NoUserFound",
     one_error("resolve",
               R"("error": "ValueError", "category": "not_found", "message": "No user has \"ivan_petrov\"")"),
     skipped(u"не удалось найти пользователя"_s), {}, true, 2},
    {"PeerIdInvalid", one_error("save_draft", R"("error": "PEER_ID_INVALID", "message": "Chat not found")"),
     skipped(u"PEER_ID_INVALID: Chat not found"_s), {}, true, 2},
    {"PeerNotConvertible",
     one_error("resolve", R"("error": "TypeError", "category": "bad_peer", "message": "Cannot cast to a user")"),
     skipped(u"TypeError: Cannot cast to a user"_s), {}, true, 2},
    {"UsernameOfAChannel", account_with(R"({"id": -1001000000555, "kind": "channel"})", ""),
     skipped(u"не личный аккаунт"_s, u"по этому username не личный аккаунт"_s), {}, true, 2},
    {"UsernameOfTheAccountItself", account_with(R"({"id": 1, "kind": "self"})", ""),
     skipped(u"не личный аккаунт"_s, u"по этому username не личный аккаунт"_s), {}, true, 2},
    {"UnexpectedAnswer",
     one_error("save_draft", R"("error": "MESSAGE_TOO_LONG", "message": "The message is too long")"),
     {u"[err] @ivan_petrov — ошибка: The message is too long"_s,
      u"[muted]   @ivan_petrov: неожиданная ошибка MESSAGE_TOO_LONG: The message is too long"_s},
     {}, false, 2},
    {"ConnectionDroppedAndBack",
     one_error("save_draft",
               R"("error": "ConnectionError", "category": "connection", "message": "соединение сброшено")"),
     {u"[warn] Связь с Telegram пропала — подключаюсь заново (1 из 3)..."_s,
      u"[ok] Связь восстановлена, продолжаю."_s, u"[err] @ivan_petrov — ошибка: соединение сброшено"_s,
      u"[muted]   @ivan_petrov: связь оборвалась, соединение сброшено"_s},
     {}, false, 2},
    {"FloodWaitedOut", one_error("resolve", R"("error": "FLOOD_WAIT", "seconds": 30)"),
     {u"[warn] Telegram просит подождать 30 с — жду."_s, u"[ok] @ivan_petrov — черновик создан"_s}, {}, true, 3},
    {"PeerFlood", one_error("save_draft", R"("error": "PEER_FLOOD")"),
     aborted(u"Telegram ответил PEER_FLOOD: аккаунт ограничен за массовые обращения к незнакомым людям. "
             u"Прекратите рассылку минимум на несколько дней и напишите в @SpamBot."_s),
     u"Telegram ответил PEER_FLOOD: аккаунт ограничен за массовые обращения к незнакомым людям. "
     u"Прекратите рассылку минимум на несколько дней и напишите в @SpamBot."_s,
     false, 0},
    {"AccountBanned", one_error("resolve", R"("error": "USER_DEACTIVATED_BAN")"),
     aborted(u"Аккаунт заблокирован Telegram."_s), u"Аккаунт заблокирован Telegram."_s, false, 0},
    {"AuthKeyUnregistered", one_error("resolve", R"("error": "AUTH_KEY_UNREGISTERED")"), aborted(SESSION_GONE),
     SESSION_GONE, false, 0},
    {"SessionRevoked", one_error("save_draft", R"("error": "SESSION_REVOKED")"), aborted(SESSION_GONE), SESSION_GONE,
     false, 0},
    {"FloodWaitTooLong", one_error("resolve", R"("error": "FLOOD_WAIT", "seconds": 301)"),
     aborted(u"Telegram просит подождать 5 мин. Аккаунт упёрся в лимит — на сегодня стоит остановиться."_s),
     u"Telegram просит подождать 5 мин. Аккаунт упёрся в лимит — на сегодня стоит остановиться."_s, false, 0},
    {"SecondFloodWait",
     failing(R"({"operation": "resolve", "call": 1, "error": "FLOOD_WAIT", "seconds": 30},
                {"operation": "resolve", "call": 2, "error": "FLOOD_WAIT", "seconds": 30})"),
     {u"[warn] Telegram просит подождать 30 с — жду."_s,
      u"[err] Telegram просит подождать 1 мин. Аккаунт упёрся в лимит — на сегодня стоит остановиться."_s},
     u"Telegram просит подождать 1 мин. Аккаунт упёрся в лимит — на сегодня стоит остановиться."_s, false, 0},
    // Connect call 1 was the login's; the three reconnects fail.
    {"ConnectionNotBack",
     failing(R"({"operation": "resolve", "call": 1, "error": "ConnectionError", "category": "connection"},
                {"operation": "connect", "call": 2, "error": "ConnectionError", "category": "connection"},
                {"operation": "connect", "call": 3, "error": "ConnectionError", "category": "connection"},
                {"operation": "connect", "call": 4, "error": "ConnectionError", "category": "connection"})"),
     {u"[warn] Связь с Telegram пропала — подключаюсь заново (1 из 3)..."_s,
      u"[warn] Связь с Telegram пропала — подключаюсь заново (2 из 3)..."_s,
      u"[warn] Связь с Telegram пропала — подключаюсь заново (3 из 3)..."_s, u"[err] "_s + CONNECTION_LOST},
     CONNECTION_LOST, false, 0},
};

// A failing case is named by its row.
void PrintTo(const RunFailure &row, std::ostream *out)
{
    *out << row.name;
}

// Runs the RunTest fixture once for each row of RUN_FAILURES, handed over through GetParam.
class RunFailureTest : public RunTest, public ::testing::WithParamInterface<RunFailure>
{
};

} // namespace

// Every answer of Telegram to a draft shows its own words: a skip or an error line for the
// recipient and the run goes on, or the reason in the log and a box and the run ends.
TEST_P(RunFailureTest, ShowsItsMessage)
{
    const RunFailure &failure = GetParam();
    // Replaces the account before start, so the scripted client plays this row's answers.
    TempPaths::write(scenario, failure.scenario);
    start();
    read_sheet();
    log_in();
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();

    // Only the listed records and their order are checked; other lines may come between them.
    EXPECT_TRUE(marlinde::testing::contains_in_order(log_records(), failure.log));
    // Exactly the row's one box, or none at all when the row's box text is empty.
    EXPECT_EQ(boxes.errors(), failure.box.isEmpty() ? QStringList() : QStringList{failure.box});
    EXPECT_EQ(done().contains(u"ivan_petrov"_s), failure.ivan_done);
    // One line per draft, so counting line ends counts drafts.
    EXPECT_EQ(drafts().count('\n'), failure.drafts);
    EXPECT_FALSE(app->shell().busy());
    // With all three laid nobody is pending, so the button may be off; otherwise it must be usable
    // again once the run ends.
    EXPECT_TRUE(find<QPushButton>(u"create_drafts"_s)->isEnabled() || failure.drafts == 3);
}

// Each instance is named after its row, for example
// Drafts/RunFailureTest.ShowsItsMessage/PeerFlood.
INSTANTIATE_TEST_SUITE_P(Drafts, RunFailureTest, ::testing::ValuesIn(RUN_FAILURES),
                         [](const ::testing::TestParamInfo<RunFailure> &info) { return info.param.name; });
