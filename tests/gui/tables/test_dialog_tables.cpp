// The account's dialogs in the real window with the scripted account: the store read at start,
// the download, the tables, a type set by hand, the warmth run, a segment as the source of a
// dry run, and the export.
#include "gui/app.h"

#include "core/account/store.h"
#include "core/common/config.h"
#include "core/common/json.h"
#include "gui/recipients/recipient_list.h"
#include "gui/shell/main_window.h"
#include "gui/shell/visuals.h"
#include "gui/tables/dialog_page.h"
#include "support/app_harness.h"
#include "telegram/scripted_client.h"

#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using tables::TableKind;

namespace {

// Two clients of the work segments with talk, a friend, a group, a channel, a bot, an empty
// chat and a person the session's cache has lost.
const QByteArray SCENARIO = R"({
  "account": {"id": 1, "first_name": "Анна", "username": "anna"},
  "login": {"code": "1"},
  "dialogs": [
    {"id": 101, "first_name": "Иван", "last_name": "Петров", "username": "ivan_petrov", "date": "2026-12-10T10:00:00Z",
     "history": [{"date": "2026-12-10T10:00:00Z", "text": "привет, давай созвонимся 🙂"},
                 {"out": true, "date": "2026-11-20T10:00:00Z", "text": "ок"},
                 {"date": "2026-11-01T10:00:00Z", "text": "слушай, есть идея"},
                 {"out": true, "date": "2026-10-15T10:00:00Z", "text": "ага"}]},
    {"id": 102, "first_name": "Мария", "last_name": "Соколова", "username": "maria_s", "date": "2026-12-12T10:00:00Z",
     "history": [{"out": true, "date": "2026-12-12T10:00:00Z", "text": "Добрый день, Мария! С уважением, Анна"}]},
    {"id": 103, "first_name": "Олег", "date": "2025-01-10T10:00:00Z", "cached": false},
    {"id": 104, "first_name": "Пётр", "username": "petr", "date": "2026-06-01T10:00:00Z"},
    {"id": -500, "kind": "group", "title": "Команда", "date": "2026-12-01T10:00:00Z"},
    {"id": -1001000000700, "kind": "channel", "title": "Новости", "username": "news", "date": "2026-11-01T10:00:00Z"},
    {"id": 900, "first_name": "Помощник", "username": "helper_bot", "bot": true, "date": "2026-12-01T10:00:00Z"},
    {"id": 901, "first_name": "Тишина"}
  ]
})";

// Fixture for every test here. The constructor writes a credentials file with one message variant
// whose text holds {NAME}, and writes the scripted account to the scenario path. Tests then call
// start(), usually log_in() and download() in that order, and check the tables, the log, the boxes
// shown and the store file.
class DialogsTest : public marlinde::testing::AppHarness
{
protected:
    DialogsTest()
    {
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h",
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
        // Written before any test body runs, so each test starts from SCENARIO. Tests that need
        // another account overwrite this same file before start().
        TempPaths::write(scenario, SCENARIO);
    }

    // The scenario counts relative dates back from the window's own clock.
    void start() { AppHarness::start(telegram::scripted_client_factory(scenario, clock)); }

    // The answers are handed out in order to the login's text prompts: by default a phone number,
    // then the code the scenario's login expects. The demo test passes three answers instead.
    void log_in(std::deque<std::optional<QString>> answers = {u"+79990000000"_s, u"1"_s})
    {
        boxes.text_answers = std::move(answers);
        find<QPushButton>(u"login_button"_s)->click();
        // Waits for the login task to finish before the state is checked, so logged_in() is not
        // read too early.
        wait_idle();
        ASSERT_TRUE(app->state().logged_in());
    }

    void download()
    {
        // Requires no error boxes. If there are any, their texts are joined one per line into the
        // failure message.
        find<QPushButton>(u"people_download"_s)->click();
        wait_idle();
        ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    }

    // The store as saved.
    json::Document saved() const
    {
        // Parses the store file on disk rather than the in-memory store, so a test sees only what
        // was actually written.
        json::Document document;
        EXPECT_TRUE(json::parse(TempPaths::read(temp.paths().store_path()), document, nullptr));
        return document;
    }

    // Reads one column of a kind's page model as display text, row by row. The tests below use
    // column 0 as the pick tick, 1 as the name, 2 as the handle (or "id N"), and 3 as the type.
    QStringList column(TableKind kind, int index) const
    {
        const DialogModel &model = app->tables().page(kind).model();
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.index(row, index).data().toString();
        return out;
    }

    // Lives under the per-test temp root, and is shared by the constructor, which writes it, and
    // start(), which hands it to the scripted client.
    QString scenario = temp.root() + u"/account.json"_s;
};

// Before a login, the download button only shows the "Нужен вход" box. After it, the log, the
// three page summaries and the saved store must all agree on the dialogs kept, without the bot and
// the empty chat.
TEST_F(DialogsTest, DownloadFillsTheThreeTablesAndSavesTheStore)
{
    start();
    // Waits for the stored list first, because the download button stays disabled while the store
    // is being read (see the next test but one).
    wait_for_store();
    find<QPushButton>(u"people_download"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нужен вход"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сначала войдите в Telegram."_s);

    log_in();
    download();
    EXPECT_TRUE(log_text().contains(u"Читаю список диалогов..."_s));
    EXPECT_TRUE(log_text().contains(u"  прочитано диалогов: 6"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Живых чатов 6: группа 1, канал 1, человек 4"_s));
    EXPECT_TRUE(log_text().contains(u"Не показываю: боты и служебные 1, пустые чаты 1"_s));

    EXPECT_EQ(column(TableKind::People, 1), (QStringList{u"Иван Петров"_s, u"Мария Соколова"_s, u"Олег"_s, u"Пётр"_s}));
    // Олег has no username, so his handle column falls back to his id, "id 103".
    EXPECT_EQ(column(TableKind::People, 2), (QStringList{u"@ivan_petrov"_s, u"@maria_s"_s, u"id 103"_s, u"@petr"_s}));
    EXPECT_EQ(app->tables().page(TableKind::People).summary(), u"всего 4, разобрано 0   ·   показано 4"_s);
    EXPECT_EQ(app->tables().page(TableKind::Groups).summary(), u"всего 1, разобрано 0   ·   показано 1"_s);
    // The channels page summary carries only the total, without the "разобрано" and "показано"
    // parts that people and groups show.
    EXPECT_EQ(app->tables().page(TableKind::Channels).summary(), u"всего 1"_s);

    const json::Document store = saved();
    ASSERT_TRUE(store.IsObject());
    // Six keys: four people, one group and one channel. The channel is keyed by its full negative
    // id, and bot 900 is not stored.
    EXPECT_EQ(store.MemberCount(), 6u);
    EXPECT_TRUE(store.HasMember("-1001000000700"));
    EXPECT_FALSE(store.HasMember("900"));
}

TEST_F(DialogsTest, StoredRecordsShowAfterStartAndSurviveADownloadWithWhatWasLearned)
{
    // Иван carries a hand-set type, a company and a no_data flag. 555 is absent from SCENARIO, so
    // the download must drop it.
    TempPaths::write(temp.paths().store_path(),
                     R"({"101": {"id": "101", "title": "Иван Петров", "username": "ivan_petrov", "kind": "человек",
                                 "type": "клиент", "company": "Вектор", "no_data": true},
                         "555": {"id": "555", "title": "Ушедший", "kind": "человек", "type": "спам"}})");
    start();
    // Right after start the table is still empty. The rows arrive about 100 ms after the window,
    // so the 300 ms wait below is enough to see them.
    EXPECT_EQ(app->tables().page(TableKind::People).model().rowCount(), 0) << "shown 100 ms after the window";
    QTest::qWait(300);
    EXPECT_EQ(column(TableKind::People, 1), (QStringList{u"Иван Петров"_s, u"Ушедший"_s}));

    log_in();
    download();
    // 555 is the one stored record with no dialog in the scenario, so the count is 1.
    EXPECT_TRUE(log_text().contains(u"Убрано из списка (боты, переехавшие группы, удалённые чаты): 1"_s));
    const json::Document store = saved();
    const json::Value &ivan = store["101"];
    EXPECT_EQ(json::to_string(ivan["type"]), u"клиент"_s);
    EXPECT_EQ(json::to_string(ivan["company"]), u"Вектор"_s);
    // The learned type and company survive the download, but the no_data flag is not kept once
    // Иван's data has been fetched.
    EXPECT_FALSE(ivan.HasMember("no_data"));
    EXPECT_FALSE(store.HasMember("555"));
    // The type column draws a coloured square before the type name.
    EXPECT_EQ(column(TableKind::People, 3).first(), u"\U0001F7E9 клиент"_s);
}

// The window never waits for the stored dialogs: it shows while they are read, says so on the
// pages, and lets nothing change or save the store before it is in, so a store not read yet can
// never be saved over the file.
TEST_F(DialogsTest, NothingChangesTheStoreWhileItIsRead)
{
    // Kept as bytes so the file can be compared byte for byte later. Any save would change it.
    const QByteArray stored = R"({"101": {"id": "101", "title": "Иван Петров", "username": "ivan_petrov",
                                  "kind": "человек", "type": "клиент"}})";
    TempPaths::write(temp.paths().store_path(), stored);
    // last_source "segment" makes a login try to load a segment, which has to wait until the store
    // is in.
    TempPaths::write(temp.paths().credentials_path(),
                     R"({"last_source": "segment", "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
    // The loader below blocks on this gate until set_value(). A shared_future is used because the
    // lambda is copied, and shared_future can be copied while future cannot.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // The App is destroyed before the window is replaced, because it is built on a reference to
    // the window. It is then rebuilt with the gated loader, reusing the harness clock, boxes and
    // desktop.
    app.reset();
    window = std::make_unique<gui::MainWindow>();
    app = std::make_unique<gui::App>(
        *window, gui::App::Dependencies{temp.paths(), clock, boxes, telegram::scripted_client_factory(scenario),
                                        nullptr, &desktop,
                                        [opened](const Paths &paths, const Clock &clock, QString *set_aside) {
                                            // Holds the real load_store back until the gate opens.
                                            // The test's waits and clicks below go on meanwhile,
                                            // which shows the window does not wait for the read.
                                            opened.wait();
                                            return account::load_store(paths, clock, set_aside);
                                        }});
    QTest::qWait(300);
    EXPECT_FALSE(app->state().store_loaded());
    EXPECT_EQ(app->tables().page(TableKind::People).summary(), u"читаю сохранённый список…"_s);
    // Download, warmth, classify and export on the people page all stay disabled until the store
    // is in.
    for (const char *name : {"people_download", "people_warmth", "people_classify", "people_export"})
        EXPECT_FALSE(find<QPushButton>(QString::fromLatin1(name))->isEnabled()) << name;

    // A login that would load a segment, a type set by hand: nothing reaches the store or its file.
    log_in();
    // The login happens, but the segment load that last_source asks for is not started yet.
    EXPECT_FALSE(log_text().contains(u"Собираю сегмент"_s));
    app->tables().set_segment(TableKind::People, u"101"_s, u"близкие"_s);
    find<QPushButton>(u"people_download"_s)->click();
    // Gives any save triggered by the type change or the click time to reach the file before it is
    // compared.
    QTest::qWait(100);
    EXPECT_EQ(TempPaths::read(temp.paths().store_path()), stored);

    // Releases the loader, then waits for the store to arrive.
    gate->set_value();
    wait_for_store();
    EXPECT_EQ(column(TableKind::People, 1), QStringList{u"Иван Петров"_s});
    // The segment the box shows loads once the store is in.
    QTRY_VERIFY_WITH_TIMEOUT(log_text().contains(u"Собираю сегмент «клиент»: 1 чат(ов)..."_s), 5000);
    wait_idle();
    EXPECT_TRUE(find<QPushButton>(u"people_download"_s)->isEnabled());
    // Even with the store in and the segment loaded, the file is still exactly what was written at
    // the start.
    EXPECT_EQ(TempPaths::read(temp.paths().store_path()), stored);
}

TEST_F(DialogsTest, ListingFailureShowsAnErrorAndLeavesTheStore)
{
    // Adds a FLOOD_WAIT error to the first list_dialogs call by text replacement. The needle must
    // match SCENARIO's login line exactly: if it does not, replace() changes nothing and no error
    // is scripted.
    TempPaths::write(scenario, QByteArray(SCENARIO).replace(
                                   "\"login\": {\"code\": \"1\"},",
                                   "\"login\": {\"code\": \"1\"}, \"errors\": [{\"operation\": \"list_dialogs\", "
                                   "\"call\": 1, \"error\": \"FLOOD_WAIT\", \"seconds\": 400}],"));
    const QByteArray before = R"({"101": {"id": "101", "title": "Иван Петров", "kind": "человек"}})";
    TempPaths::write(temp.paths().store_path(), before);
    start();
    log_in();
    find<QPushButton>(u"people_download"_s)->click();
    wait_idle();
    ASSERT_EQ(boxes.errors().size(), 1);
    // The box text is built from the scripted error name and its seconds.
    EXPECT_EQ(boxes.errors().first(), u"FLOOD_WAIT: A wait of 400 seconds is required"_s);
    // The failed listing leaves the store file untouched, and the shell is no longer marked busy
    // afterwards.
    EXPECT_EQ(TempPaths::read(temp.paths().store_path()), before);
    EXPECT_FALSE(app->shell().busy());
}

TEST_F(DialogsTest, TypeByHandSegmentSourceWarmthAndDryRun)
{
    start();
    log_in();
    download();

    // A type set from the menu of the people table.
    window->show();
    // Armed before segment_menu. It fires from the event loop while the popup is open and clicks
    // the entry ending in "клиент". The ASSERT inside ends only this callback.
    QTimer::singleShot(100, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) {
            if (action->text().endsWith(u"клиент"_s))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
    });
    // Row 0 of the people table is Иван (101).
    app->tables().segment_menu(TableKind::People, 0, window->mapToGlobal(QPoint(40, 40)));
    app->tables().set_segment(TableKind::People, u"102"_s, u"клиент"_s);
    app->tables().set_segment(TableKind::People, u"103"_s, u"клиент"_s);
    app->tables().set_segment(TableKind::People, u"104"_s, u"близкие"_s);
    EXPECT_EQ(column(TableKind::People, 3).first(), u"\U0001F7E9 клиент"_s);
    // A type chosen from the menu is saved together with its reason.
    EXPECT_EQ(json::to_string(saved()["101"]["why"]), u"выставлено вручную"_s);
    // Four people are typed: клиент for 101, 102 and 103, and близкие for 104.
    EXPECT_EQ(app->tables().page(TableKind::People).summary(),
              u"всего 4, разобрано 4 (близкие 1, клиент 3)   ·   показано 4"_s);

    // The segment source loads the entry it shows: the cache knows Иван and Мария, not Олег.
    find<QRadioButton>(u"source_segment"_s)->click();
    auto *segments = find<QComboBox>(u"segments"_s);
    ASSERT_EQ(segments->count(), 2);
    // Each entry shows the type's square, its name and its member count.
    EXPECT_EQ(segments->itemText(0), u"\U0001F7E9 клиент — 3"_s);
    EXPECT_EQ(segments->itemText(1), u"\U0001F7E8 близкие — 1"_s);
    wait_idle();
    // Step 3's title shows today's created count against its limit. Nothing has been created yet.
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    EXPECT_TRUE(log_text().contains(u"Собираю сегмент «клиент»: 3 чат(ов)..."_s));
    // Three clients are typed, but Олег (103) is not in the session's cache, so 2 recipients
    // remain and 1 is skipped.
    EXPECT_TRUE(log_text().contains(u"Сегмент «клиент»: 2 адресат(ов), пропущено 1"_s)) << log_text().toStdString();
    // Both the source and the segment are written to the config.
    EXPECT_EQ(config::load(temp.paths()).text("last_source"), u"segment"_s);
    EXPECT_EQ(config::load(temp.paths()).text("last_segment"), u"клиент"_s);
    auto *who = find<RecipientList>(u"recipient_list"_s);
    EXPECT_EQ(who->title(), u"сегмент «клиент» · получателей 2, из них новых 2"_s);
    // Before the warmth run Мария's later message ranks her first.
    ASSERT_EQ(app->recipients().who_rows().size(), 2);
    // With no warmth measured yet, Мария's dialog date (12-12) is later than Иван's (12-10), so
    // she ranks first.
    EXPECT_EQ(app->recipients().who_rows()[0].username, u"maria_s"_s);

    // The warmth run: Иван's lively talk outranks Мария's one formal letter.
    boxes.question_answers = {true};
    find<QPushButton>(u"people_warmth"_s)->click();
    wait_idle();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().title, u"Измерить теплоту"_s);
    EXPECT_TRUE(boxes.shown.back().text.startsWith(u"Прочитаю переписку у 3 человек"_s));
    EXPECT_TRUE(log_text().contains(u"Измеряю теплоту: 3 чат(ов)..."_s));
    EXPECT_TRUE(log_text().contains(u"Теплота измерена у 3 человек."_s)) << log_text().toStdString();
    const json::Document measured = saved();
    ASSERT_TRUE(measured["101"].HasMember("warm"));
    // Иван's history in the scenario has four messages, and all of them are counted.
    EXPECT_EQ(measured["101"]["warm"]["msgs"].GetInt(), 4);
    // The recipient list is rebuilt so that the new warmth data takes part in the ranking.
    app->recipients().fill_who();
    EXPECT_EQ(app->recipients().who_rows()[0].username, u"ivan_petrov"_s);

    boxes.shown.clear();
    // With warmth already measured, a second click only shows the "Уже измерено" box and runs
    // nothing.
    find<QPushButton>(u"people_warmth"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Уже измерено"_s);

    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    // The dry run covers both remaining recipients of the client segment.
    EXPECT_TRUE(log_text().contains(u"Пробный прогон: 2 из 2 оставшихся · сегмент «клиент»"_s)) << log_text().toStdString();
    // The personal opening replaces the template's greeting: a client on "вы".
    EXPECT_TRUE(log_text().contains(u"Иван, добрый день!"_s)) << log_text().toStdString();
}

TEST_F(DialogsTest, ChosenSegmentLoadsAfterTheNextLogin)
{
    // A store with one client, so the segment box has exactly one entry once the store is read.
    TempPaths::write(temp.paths().store_path(),
                     R"({"101": {"id": "101", "title": "Иван Петров", "username": "ivan_petrov", "kind": "человек",
                                 "type": "клиент"}})");
    start();
    // Waits until the stored list has been read, so the segment box can be filled.
    QTest::qWait(300);
    find<QRadioButton>(u"source_segment"_s)->click();
    ASSERT_EQ(find<QComboBox>(u"segments"_s)->count(), 1);
    EXPECT_TRUE(boxes.shown.empty()) << "the source alone asks for no login";
    // Picking the segment without a login asks for one and loads nothing.
    app->segment().on_pick_segment();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нужен вход"_s);

    log_in();
    QTest::qWait(500); // the login's task is still winding down when it reports: a retry follows
    wait_idle();
    // After the login, the chosen segment loads without being picked again.
    EXPECT_TRUE(log_text().contains(u"Сегмент «клиент»: 1 адресат(ов)"_s)) << log_text().toStdString();

    // Choosing it again reads nothing.
    const QString before = log_text();
    app->segment().on_pick_segment();
    EXPECT_EQ(log_text(), before);
}

TEST_F(DialogsTest, ExportWritesTheFileAndRevealsIt)
{
    start();
    wait_for_store();
    // Before any download the channels table is empty, so the export only shows the "Пусто" box.
    find<QPushButton>(u"channels_export"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Пусто"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сначала обновите список из Telegram."_s);

    log_in();
    download();
    find<QPushButton>(u"channels_export"_s)->click();
    const QString path = temp.paths().data_dir + u"/channels.csv"_s;
    // The file starts with the UTF-8 byte order mark and uses CRLF line ends. The channel row
    // fills only username, title and link, and leaves the other columns empty.
    EXPECT_EQ(TempPaths::read(path), QByteArray("\xEF\xBB\xBFusername,title,type,company,role,address,topic,tone,about,why,link\r\n"
                                                "news,Новости,,,,,,,,,tg://resolve?domain=news\r\n"));
    // After writing the file, the export asks the desktop to reveal it.
    EXPECT_EQ(desktop.revealed, QStringList{path});
    EXPECT_TRUE(log_text().endsWith(u"Выгружено в "_s + path));

    // A desktop with nobody to show the file: the log says where it is.
    desktop.reveals = false;
    find<QPushButton>(u"channels_export"_s)->click();
    EXPECT_TRUE(log_text().endsWith(u"Выгружено в "_s + path + u"\nНе получилось открыть папку с файлом — откройте его сами: "_s + path))
        << log_text().toStdString();
}

TEST_F(DialogsTest, PickCellUnticksTheDialogForTheRuns)
{
    start();
    log_in();
    download();
    // Unticks Иван, the first row: his tick turns to ☐ and his username is stored in the config's
    // excluded list.
    app->tables().on_table_click(TableKind::People, 0);
    EXPECT_EQ(column(TableKind::People, 0).first(), u"☐"_s);
    EXPECT_EQ(config::load(temp.paths()).texts("excluded"), QStringList{u"ivan_petrov"_s});
    // Row 2 is Олег, who has no username, so the chat link is built from his numeric user id.
    app->tables().open_chat(TableKind::People, 2);
    EXPECT_EQ(desktop.links, QStringList{u"tg://openmessage?user_id=103"_s});
}

} // namespace

namespace {

// The demo account end to end: a few hundred dialogs downloaded, the three tables, warmth
// measured for the people typed by hand, a segment loaded and ranked.
TEST_F(DialogsTest, DemoAccountFromDownloadToARankedSegment)
{
    // Removed first because QFile::copy does not overwrite a file that already exists.
    QFile::remove(scenario);
    ASSERT_TRUE(QFile::copy(marlinde::testing::test_data(u"../../assets/demo/scenario.json"_s), scenario));
    start();
    log_in({u"+79991234567"_s, u"12345"_s, u"demo"_s});
    download();

    // What the log says was kept is what the three tables hold.
    int people = 0;
    int groups = 0;
    int channels = 0;
    // Each comparison adds 0 or 1 to its count.
    for (const account::Record *record : app->state().contacts_list()) {
        people += record->kind() == u"человек";
        groups += record->kind() == u"группа";
        channels += record->kind() == u"канал";
    }
    // The demo account has a few hundred kept dialogs.
    EXPECT_GT(people + groups + channels, 250);
    EXPECT_TRUE(log_text().contains(u"Живых чатов %1: группа %2, канал %3, человек %4"_s.arg(people + groups + channels)
                                        .arg(groups).arg(channels).arg(people)))
        << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Не показываю: боты и служебные "_s));
    EXPECT_EQ(app->tables().page(TableKind::People).summary(), u"всего %1, разобрано 0   ·   показано %1"_s.arg(people));
    EXPECT_EQ(app->tables().page(TableKind::Groups).summary(), u"всего %1, разобрано 0   ·   показано %1"_s.arg(groups));
    EXPECT_EQ(app->tables().page(TableKind::Channels).summary(), u"всего %1"_s.arg(channels));

    // Every tenth person becomes a client by hand.
    QStringList clients;
    for (std::size_t i = 0; i < app->state().contacts_list().size(); ++i) {
        const account::Record *record = app->state().contacts_list()[i];
        // Takes a person only once the index reaches ten times the number already taken. The first
        // person is taken at i ≥ 0, the next needs i ≥ 10, then i ≥ 20, and so on, so roughly one
        // person in ten becomes a client.
        if (record->kind() == u"человек" && std::size_t(clients.size()) * 10 <= i)
            clients << record->id();
    }
    for (const QString &id : std::as_const(clients))
        app->tables().set_segment(TableKind::People, id, u"клиент"_s);

    // Answers yes to the warmth run's confirmation question.
    boxes.question_answers = {true};
    find<QPushButton>(u"people_warmth"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Теплота измерена у "_s)) << log_text().toStdString();

    find<QRadioButton>(u"source_segment"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Сегмент «клиент»: "_s));
    // Held by reference, so it is the list the recipients view shows and not a copy.
    const QList<sources::Contact> &ranked = app->recipients().who_rows();
    ASSERT_GT(ranked.size(), 5);
    // Ranked by warmth: the marks never rise going down the list.
    auto *who = find<RecipientList>(u"recipient_list"_s);
    QStringList marks;
    // Collects each row's rank cell, which is a string of ● marks.
    for (int row = 0; row < who->model().rowCount(); ++row)
        marks << who->model().index(row, RecipientModel::Rank).data().toString();
    QStringList sorted = marks;
    // A stable sort by the number of ● marks, most first. The list equals its sorted copy only if
    // the mark count never rises going down the list.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.count(u'●') > b.count(u'●');
    });
    EXPECT_EQ(marks, sorted);
    // Requires at least two different ranks, so the ordering check above has something to test.
    EXPECT_NE(marks.first(), marks.last()) << "the demo's talk is not all equally warm";
    // Each mark says why it is what it is.
    for (int row : {0, int(marks.size()) - 1}) {
        const QString why = who->model().index(row, RecipientModel::Rank).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(why.startsWith(u"Шанс "_s) && why.contains(u'(' + marks[row] + u')')) << why.toStdString();
    }
}

} // namespace

namespace {

// Each text the window shows now, with the font it is drawn in.
struct Shown
{
    // The text exactly as the widget holds it, newlines included.
    QString text;
    // The font the text is drawn with, used to test its glyphs.
    QFont font;
};

// Collects the texts of every label, button, combo item, tab, table header and table cell, and of
// every Tip, each paired with the font it is drawn in. Visibility is not checked, so texts on
// hidden pages count too.
QList<Shown> shown_texts(const QWidget &window)
{
    QList<Shown> shown;
    for (const QLabel *label : window.findChildren<QLabel *>())
        shown.append({label->text(), label->font()});
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        shown.append({button->text(), button->font()});
    for (const QComboBox *box : window.findChildren<QComboBox *>()) {
        for (int i = 0; i < box->count(); ++i)
            shown.append({box->itemText(i), box->font()});
    }
    for (const QTabBar *bar : window.findChildren<QTabBar *>()) {
        for (int i = 0; i < bar->count(); ++i)
            shown.append({bar->tabText(i), bar->font()});
    }
    for (const QTableView *view : window.findChildren<QTableView *>()) {
        const QAbstractItemModel *model = view->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            // Headers are checked with the header view's font, and cells with the table view's
            // font.
            shown.append({model->headerData(column, Qt::Horizontal).toString(), view->horizontalHeader()->font()});
            for (int row = 0; row < model->rowCount(); ++row)
                shown.append({model->index(row, column).data().toString(), view->font()});
        }
    }
    // Tips are paired with the application font.
    for (const Tip *tip : window.findChildren<Tip *>())
        shown.append({tip->text(), QApplication::font()});
    return shown;
}

// The lines of the text that, laid out with the fallback fonts, still hold glyph 0: the empty
// box of a character no font has.
QStringList lines_with_missing_glyphs(const QString &text, const QFont &font)
{
    QStringList missing;
    // Each line is laid out on its own, so a failure names the exact line.
    for (const QString &line : text.split(u'\n')) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns()) {
            // Glyph index 0 is a font's "no glyph" box. If it appears after fallback fonts have
            // been tried, no font could draw the character.
            if (run.glyphIndexes().contains(0)) {
                missing << line;
                break;
            }
        }
    }
    return missing;
}

} // namespace

// Hints, type squares, ticks, warmth marks and pencils: every symbol has a font to draw it.
TEST_F(DialogsTest, EverySymbolTheWindowShowsHasAGlyph)
{
    start();
    log_in();
    download();
    // Gives rows several different types, including a group type, so that their squares appear in
    // the tables and the segment box.
    app->tables().set_segment(TableKind::People, u"101"_s, u"клиент"_s);
    app->tables().set_segment(TableKind::People, u"102"_s, u"ит и digital"_s);
    app->tables().set_segment(TableKind::Groups, u"-500"_s, u"осторожно"_s);
    find<QRadioButton>(u"source_segment"_s)->click();
    wait_idle();
    ASSERT_FALSE(app->recipients().who_rows().isEmpty());

    QList<Shown> shown = shown_texts(*window);
    // The type menus, with every type and fit.
    {
        // Held for this block while the menus read records from the store.
        const account::Store::Access records = app->state().store().access();
        for (const tables::TableKind kind : {TableKind::People, TableKind::Groups}) {
            // Builds the type menu for the first item of each kind, so that every type and fit
            // entry is checked too.
            const tables::TypeMenu menu = tables::type_menu(kind, *app->tables().items_of(kind).front());
            for (const QString &entry : menu.entries)
                shown.append({entry, QApplication::font()});
        }
    }
    QString everything;
    QStringList missing;
    for (const Shown &text : std::as_const(shown)) {
        everything += text.text;
        for (const QString &line : lines_with_missing_glyphs(text.text, text.font))
            missing << line + u"  ["_s + text.font.family() + u']';
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
    // Each of these symbols must actually be among the checked texts. Otherwise the glyph check
    // above would pass without ever having looked at it.
    for (const QString &symbol : {u"ⓘ"_s, u"\U0001F7E6"_s, u"\U0001F7E9"_s, u"\U0001F7E8"_s, u"☑"_s, u"✎"_s, u"○"_s,
                                  u"✓"_s, u"⏎"_s})
        EXPECT_TRUE(everything.contains(symbol)) << "not among the texts checked: " << symbol.toStdString();
}
