/*
 * Drives the whole application through the AppHarness fixture: each test calls start() to build
 * the app and its window over temporary paths, then checks the data folders, the settings file,
 * the log file and log panel, window texts, and the message boxes recorded in boxes. Work from
 * other threads reaches the window only through the shell's poster, post and ask_dialog, so tests
 * wait with QTRY macros until posted events are delivered. Busy state is a counter with a
 * stoppable flag, and closing or quitting consults it. A plain test at the end checks fits.
 */
#include "gui/app.h"

#include "core/common/config.h"
#include "core/compose/templates.h"
#include "gui/shell/main_window.h"
#include "gui/shell/visuals.h"
#include "support/app_harness.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {

// Expected warning when no OpenRouter key exists at all; the first-start file check and the panel
// check both see it as the first line.
const QString NO_KEY_LINE = u"Ключа OpenRouter нет — разбор контактов и доводка текста работать не будут. "
                            u"Ключ вводится в «Настройках»."_s;

// Adds nothing to AppHarness; it only gives TEST_F a fixture name for these tests.
class AppTest : public marlinde::testing::AppHarness
{
};

} // namespace

TEST_F(AppTest, FirstStartMakesTheDataFolderAndTellsAboutTheModelKey)
{
    start();
    const Paths &p = temp.paths();
    EXPECT_TRUE(QFileInfo(p.state_dir).isDir());
    EXPECT_TRUE(QFileInfo(p.contacts_dir).isDir());
    EXPECT_TRUE(QFileInfo(p.templates_dir).isDir());
    EXPECT_EQ(TempPaths::read(p.template_path()), compose::DEFAULT_TEXT.toUtf8());
    // The text tabs are written at once, so the file always holds them in list form.
    const config::Settings saved = config::load(p);
    ASSERT_EQ(config::messages(saved).size(), 1);
    EXPECT_EQ(config::messages(saved).first().title, u"Вариант 1"_s);
    EXPECT_EQ(config::messages(saved).first().text, compose::DEFAULT_TEXT);
    // Log file records carry day.month, time and the level in brackets; the timestamp is compared
    // exactly, so the clock the app sees must be fixed by the harness.
    EXPECT_EQ(log_file(), (u"16.12 09:30:05 [warn] "_s + NO_KEY_LINE + u'\n').toUtf8());
    EXPECT_TRUE(window->log_visible());
    EXPECT_EQ(window->windowTitle(), u"Черновики приглашений в Telegram 2.5.7"_s);
    EXPECT_EQ(window->account_text(), u"Telegram: вход не выполнен"_s);
    // No dialog at first start: the missing key is reported only through the log.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AppTest, ModelKeyLineNamesTheBundledKey)
{
    // Whitespace around the bundled key is tolerated; the line still names the key as bundled.
    TempPaths::write(temp.paths().bundled_key_path(), " sk-bundled \n");
    start();
    EXPECT_TRUE(log_file().endsWith(
        "[muted] Ключ OpenRouter: вшит в программу, вводить свой не нужно.\n"));
}

TEST_F(AppTest, ModelKeyLineNamesTheOwnKeyFirst)
{
    TempPaths::write(temp.paths().bundled_key_path(), "sk-bundled");
    // With both an own key in credentials.json and a bundled key, the own key is the one named.
    TempPaths::write(temp.paths().credentials_path(), R"({"openrouter_key": "sk-own"})");
    start();
    EXPECT_TRUE(log_file().endsWith("[muted] Ключ OpenRouter: свой, из «Настроек».\n"));
}

TEST_F(AppTest, BrokenSettingsShowAnErrorAndGoOnWithDefaults)
{
    // Second broken input is JSON nested 100000 levels deep, which must be reported as unreadable
    // just like the plain syntax error of the first input.
    const QByteArray nested = "{\"api_id\": \"1\", \"deep\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    for (const QByteArray &broken : {QByteArray("{not json"), nested}) {
        SCOPED_TRACE(broken.left(40).toStdString());
        TempPaths::write(temp.paths().credentials_path(), broken);
        // boxes persists across loop passes, so it is cleared to count only this pass's error.
        boxes.shown.clear();
        start();
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors().first().startsWith(u"Не удалось прочитать credentials.json: "_s));
        // The failed read still leaves working defaults: batch size 10 and the default model.
        EXPECT_EQ(app->settings().settings().integer("batch_size"), 10);
        EXPECT_EQ(app->settings().settings().text("openrouter_model"), u"google/gemini-2.5-flash-lite"_s);

        // Saving the defaults on close cannot destroy what the person wrote.
        const QString aside = temp.paths().credentials_path() + u".broken-20261216-093005"_s;
        // The broken file is moved aside under a name built from the fixed clock, 20261216-093005
        // matching the log's 16.12 09:30:05.
        EXPECT_TRUE(log_text().contains(u"credentials.json не читается — он сохранён как "_s + aside))
            << log_text().toStdString();
        // on_close saves the defaults; the aside copy must still hold the broken bytes afterwards,
        // and is removed so the next pass starts clean.
        app->on_close();
        EXPECT_EQ(TempPaths::read(aside), broken);
        QFile::remove(aside);
    }
}

TEST_F(AppTest, MigratedItemsAreLogged)
{
    // A template in the legacy folder is carried into the new template path, and that move is the
    // first log record.
    TempPaths::write(temp.paths().legacy_dir + u"/template.txt"_s, "Старый текст");
    start();
    EXPECT_TRUE(log_file().startsWith("16.12 09:30:05 [ok] Перенёс из прежней папки: текст приглашения\n"));
    EXPECT_EQ(TempPaths::read(temp.paths().template_path()), QByteArray("Старый текст"));
}

TEST_F(AppTest, BlankLogLinesReachThePanelButNotTheFile)
{
    start();
    const QByteArray before = log_file();
    // Empty and whitespace-only lines still reach the panel, but only the nonblank one is written,
    // so the file grows by exactly one record.
    app->shell().log(u""_s);
    app->shell().log(u"   "_s, LogLevel::Warn);
    app->shell().log(u"Готово"_s, LogLevel::Ok);
    EXPECT_EQ(log_file(), before + "16.12 09:30:05 [ok] Готово\n");
    // Panel lines join with newlines: the key warning, the empty line, three spaces, then the ok
    // line.
    EXPECT_EQ(log_text(), NO_KEY_LINE + u"\n\n   \nГотово"_s);
}

TEST_F(AppTest, HiddenLogComesBackWithTheNextLine)
{
    start();
    window->findChild<QPushButton *>(u"hide_log"_s)->click();
    EXPECT_FALSE(window->log_visible());
    app->shell().log(u"снова"_s);
    EXPECT_TRUE(window->log_visible());
}

TEST_F(AppTest, BusyCountsTasksAndStoppableLastsUntilAllEnd)
{
    start();
    // Two tasks start, the first stoppable, so the counter is 2.
    app->shell().set_busy(true, true);
    app->shell().set_busy(true);
    EXPECT_TRUE(app->shell().busy());
    EXPECT_TRUE(app->shell().stoppable());
    EXPECT_TRUE(window->progress_bar_visible());
    // Counter drops to 1; stoppable stays because a stoppable run has not ended yet.
    app->shell().set_busy(false);
    EXPECT_TRUE(app->shell().stoppable());
    // Progress text set while busy must be cleared when the last task ends.
    window->set_progress_text(u"3 из 10"_s);
    app->shell().set_busy(false);
    EXPECT_FALSE(app->shell().busy());
    EXPECT_FALSE(app->shell().stoppable());
    EXPECT_FALSE(window->progress_bar_visible());
    EXPECT_EQ(window->progress_text(), QString());
    // An extra end at zero is ignored; the next start makes busy true again, showing the count did
    // not go negative.
    app->shell().set_busy(false);
    EXPECT_FALSE(app->shell().busy());
    app->shell().set_busy(true);
    EXPECT_TRUE(app->shell().busy()) << "the counter must not go below zero";
}

TEST_F(AppTest, EventsPostedFromOtherThreadsArriveInOrder)
{
    start();
    // The poster is captured by value and used only from the worker thread; 50 log lines and then
    // the progress are queued from there.
    std::thread worker([post = app->shell().poster()] {
        for (int i = 1; i <= 50; ++i)
            post.log(u"строка %1"_s.arg(i), LogLevel::Plain);
        post.progress(10, 3, u"3 из 10"_s);
    });
    worker.join();
    // Progress was posted last, so once it shows, every earlier log event has been handled too.
    QTRY_COMPARE_WITH_TIMEOUT(window->progress_text(), u"3 из 10"_s, 2000);
    const QStringList lines = log_text().split(u'\n');
    // 51 lines: the key warning plus the 50 posted ones, in posting order.
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines[1], u"строка 1"_s);
    EXPECT_EQ(lines[50], u"строка 50"_s);
}

TEST_F(AppTest, StatusEventShowsTheAccountAndStoresSenderFields)
{
    start();
    // show_status runs on the window thread via post; here it gets display text, a signed-in flag
    // and sender fields to store.
    app->shell().post([this] {
        app->login().show_status({u"Анна (@anna)"_s, true, {{"sender_name", u"Анна"_s}, {"sender_gender", u"ж"_s}},
                                  nullptr});
    });
    QTRY_COMPARE_WITH_TIMEOUT(window->account_text(), u"Telegram: Анна (@anna)"_s, 2000);
    EXPECT_EQ(window->status_text(), QString());
    // Sender fields land in the live settings and are saved at once, as the reload from disk
    // shows.
    EXPECT_EQ(app->settings().settings().text("sender_gender"), u"ж"_s);
    EXPECT_EQ(config::load(temp.paths()).text("sender_name"), u"Анна"_s);

    // A signed-out status puts its text in the status area and resets the account label.
    app->shell().post([this] { app->login().show_status({u"Сессия истекла"_s, false, {}, nullptr}); });
    QTRY_COMPARE_WITH_TIMEOUT(window->account_text(), u"Telegram: вход не выполнен"_s, 2000);
    EXPECT_EQ(window->status_text(), u"Сессия истекла"_s);
}

TEST_F(AppTest, AskDialogHandsTheQuestionToTheWindowThread)
{
    start();
    // Answers queued for the box stub in order; a cancelled box (nullopt) and an empty answer both
    // yield an empty result.
    boxes.text_answers = {u"12345"_s, std::nullopt, u""_s};
    std::vector<QString> answers;
    std::atomic_bool done{false};
    std::thread asking([&] {
        // ask_dialog blocks this thread until the window thread answers; the test thread keeps
        // events flowing through QTRY so that can happen.
        answers.push_back(app->shell().ask_dialog(u"Код из Telegram:"_s, false));
        answers.push_back(app->shell().ask_dialog(u"Облачный пароль:"_s, true));
        answers.push_back(app->shell().ask_dialog(u"Ещё раз:"_s, false));
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    asking.join();
    EXPECT_EQ(answers, (std::vector<QString>{u"12345"_s, QString(), QString()}));
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].title, u"Вход в Telegram"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Код из Telegram:"_s);
    EXPECT_FALSE(boxes.shown[0].secret);
    // The second question, the cloud password, is asked as secret input.
    EXPECT_TRUE(boxes.shown[1].secret);
}

TEST_F(AppTest, AskDialogGivesUpWhenTheWorkerStops)
{
    start();
    std::atomic_bool cancelled{false};
    std::thread asking([&] {
        try {
            app->shell().ask_dialog(u"Телефон:"_s, false);
        } catch (const TaskCancelled &) {
            cancelled = true;
        }
    });
    // Shutting the backend down while a question waits makes ask_dialog throw TaskCancelled
    // instead of returning.
    app->shell().backend().shutdown();
    asking.join();
    EXPECT_TRUE(cancelled.load());
}

TEST_F(AppTest, FailingTaskIsReportedAndNeverLeavesTheWindowBusy)
{
    start();
    // The task throws on its worker thread; busy and stoppable are already set when start_task
    // returns.
    app->shell().start_task(true, [](const gui::Poster &) { throw std::runtime_error("boom"); });
    EXPECT_TRUE(app->shell().busy());
    EXPECT_TRUE(app->shell().stoppable());
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), 5000);
    // The exception's message ends up in one error box and busy is released.
    EXPECT_EQ(boxes.errors(), QStringList{u"Непредвиденная ошибка: boom"_s});
}

TEST_F(AppTest, StoppableTaskSeesTheStopFlagClearedAtStartAndSetByAStop)
{
    start();
    // A stop left over from before must not reach the next task, so the task checks that the flag
    // starts cleared.
    app->shell().request_stop();
    std::atomic_bool saw_clear{false};
    std::atomic_bool started{false};
    std::atomic_bool saw_stop{false};
    app->shell().start_task(true, [&](const gui::Poster &post) {
        saw_clear = !post.stop_requested();
        started = true;
        // Polls every 5 ms until request_stop from the test thread sets the flag.
        while (!post.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_stop = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
    app->shell().request_stop();
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), 5000);
    EXPECT_TRUE(saw_clear.load());
    EXPECT_TRUE(saw_stop.load());
}

TEST_F(AppTest, CloseWhileBusyAsksAndNoKeepsTheWindow)
{
    start();
    window->show();
    app->shell().set_busy(true, true);
    // First answer No: the window stays open and no stop is requested.
    boxes.question_answers = {false};
    window->close();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Идёт работа"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сейчас выполняется прогон. Всё равно закрыть?"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app->shell().stop_requested());

    // Answer Yes: the close goes through, a stop is requested and the backend is shut down.
    boxes.question_answers = {true};
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app->shell().stop_requested());
    EXPECT_TRUE(app->shell().backend().is_shut_down());
}

TEST_F(AppTest, CloseWhenIdleAsksNothing)
{
    start();
    window->show();
    // With the busy counter at zero, close goes through without any question.
    window->close();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AppTest, QuitForUpdateStopsAndClosesWithoutAsking)
{
    start();
    window->show();
    app->shell().set_busy(true, true);
    // quit_for_update runs through post and closes despite a stoppable busy task, asking nothing.
    app->shell().post([this] { app->quit_for_update(); });
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(app->shell().stop_requested());
    EXPECT_TRUE(app->shell().backend().is_shut_down());
}

TEST_F(AppTest, TheRecipientListTipTellsOfEveryClickAndTheOrder)
{
    start();
    const auto *tip = find<QTableView>(u"who_table"_s)->viewport()->findChild<Tip *>();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text().split(u'\n'),
              (QStringList{u"Клик по галочке слева — писать этому человеку или нет."_s,
                           u"Клик по имени или компании — открыть человека в Telegram."_s,
                           u"Клик по «✎» — посмотреть и поправить письмо этому человеку."_s,
                           u"Клик по «уже писали» переключает отметку в обе стороны:"_s,
                           u"снять — чтобы написать заново, поставить — чтобы пропустить."_s,
                           {},
                           u"Список отсортирован по «шансу»: свежесть переписки, её"_s,
                           u"плотность, частота и неформальность. Сверху — те, кому"_s,
                           u"приглашение уместнее всего."_s}));
}

TEST(Fits, CutsToTheScreenButNeverBelowTheFloor)
{
    // These cases fit a cap of screen width minus 80 and height minus 140, e.g. 1320 to 1200 and
    // 980 to 660, while on a 600x500 screen the floor 640x480 wins over the cut.
    EXPECT_EQ(fits(QSize(980, 980), QSize(1280, 800)), QSize(980, 660));
    EXPECT_EQ(fits(QSize(880, 560), QSize(1280, 800)), QSize(880, 560));
    EXPECT_EQ(fits(QSize(1320, 980), QSize(1280, 800)), QSize(1200, 660));
    EXPECT_EQ(fits(QSize(980, 980), QSize(600, 500)), QSize(640, 480));
}

// A change made through the settings owner reaches what the window shows, without a restart.
TEST_F(AppTest, SettingsChangesReachTheWindowAtOnce)
{
    start();
    // Each set goes through the settings owner; the spin box, checkbox and sheet field must follow
    // without reopening, and the daily limit must already be on disk.
    app->settings().set(config::BATCH_SIZE, 37);
    app->settings().set(config::PERSONALIZE, false);
    app->settings().set(config::GOOGLE_FILE, u"https://docs.google.com/spreadsheets/d/NEW/edit"_s);
    app->settings().set(config::DAILY_LIMIT, 40);
    EXPECT_EQ(find<QSpinBox>(u"batch_size"_s)->value(), 37);
    EXPECT_FALSE(app->texts().editor().personalize_box()->isChecked());
    EXPECT_EQ(find<QLineEdit>(u"sheet_url"_s)->text(), u"https://docs.google.com/spreadsheets/d/NEW/edit"_s);
    EXPECT_EQ(config::load(temp.paths()).get(config::DAILY_LIMIT), 40);
}
