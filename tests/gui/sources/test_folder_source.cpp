// Chat folders as a source, in the real window with the scripted account: listed after the login
// and by the button, chosen and remembered, their chats read once, and the demo's folder drafted
// to, its group and channel included.
#include "gui/app.h"

#include "core/common/config.h"
#include "core/runs/progress.h"
#include "gui/recipients/recipient_list.h"
#include "gui/shell/main_window.h"
#include "gui/sources/folder_source.h"
#include "support/app_harness.h"
#include "telegram/scripted_client.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <thread>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using marlinde::testing::contains_in_order;
using marlinde::testing::test_data;

namespace {

// A pause of a millisecond a second.
class QuickSleeper final : public Sleeper
{
public:
    // Each second asked for becomes one millisecond, so the one-second delays in the fixture's
    // settings cost about a millisecond per message.
    void sleep_seconds(int seconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(seconds)); }
};

// An account with two folders: one of people and a group, one made only by a condition.
constexpr char SCENARIO[] = R"({
  "account": {"id": 1, "first_name": "Анна", "username": "anna"},
  "login": {"code": "1"},
  "dialogs": [
    {"id": 101, "first_name": "Иван", "username": "ivan_petrov"},
    {"id": 102, "first_name": "Мария"},
    {"id": -30, "kind": "group", "title": "Оргкомитет"}
  ],
  "folders": [
    {"title": "Гости", "included": [101, 102, -30]},
    {"title": "Все группы", "groups": true}
  ],
  "errors": [%1]
})";

// The constructor writes the settings before any test starts the app, and each test then starts it
// on its own scenario through start_with; wait_idle after each action lets the asynchronous work
// finish before anything is checked.
class FolderSourceTest : public marlinde::testing::AppHarness
{
protected:
    FolderSourceTest()
    {
        // Both delay bounds are 1 second, personalization is off and there is one message variant,
        // so every draft text is predictable, e.g. "Привет, {NAME}!" becomes "Привет, Команда
        // Korvens!" for the demo's group.
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"min_delay_seconds": 1, "max_delay_seconds": 1, "personalize": false,
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
    }

    void start_with(const QByteArray &scenario_text)
    {
        // The scenario must be on disk before start, since the scripted client factory is handed
        // the file's path, and the drafts file checked later is derived from that same path.
        TempPaths::write(scenario, scenario_text);
        start(telegram::scripted_client_factory(scenario, clock), &sleeper);
    }

    void log_in(QStringList answers)
    {
        // Answers are queued in the order the login asks for them: the phone number, then the
        // code, and a third one for the demo account.
        for (const QString &answer : answers)
            boxes.text_answers.push_back(answer);
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        // The log is printed on failure because every later check depends on the login; as an
        // ASSERT inside a helper, it ends only this helper, not the calling test.
        ASSERT_TRUE(app->state().logged_in()) << log_text().toStdString();
    }

    QStringList chooser() const
    {
        const auto *box = find<QComboBox>(u"tg_folders"_s);
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        return entries;
    }

    // As the person picks an entry of the chooser.
    void pick(int index)
    {
        auto *box = find<QComboBox>(u"tg_folders"_s);
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
        // so the signal is emitted by hand to reach the page's handling of a pick.
        Q_EMIT box->activated(index);
        wait_idle();
    }

    QString who_title() const { return find<RecipientList>(u"recipient_list"_s)->title(); }

    QString scenario = temp.root() + u"/account.json"_s;
    QuickSleeper sleeper;
};

QByteArray scenario_with_errors(const char *errors = "")
{
    // Fills the %1 slot of SCENARIO with the errors the scripted client should inject; with no
    // argument the errors list stays empty.
    return QString::fromUtf8(SCENARIO).arg(QString::fromUtf8(errors)).toUtf8();
}

TEST_F(FolderSourceTest, ListedAfterTheLoginTheFirstFolderIsRead)
{
    start_with(scenario_with_errors());
    find<QRadioButton>(u"source_tgfolder"_s)->click();
    EXPECT_TRUE(find<QWidget>(u"folder_row"_s)->isVisibleTo(window.get()));
    EXPECT_FALSE(find<QPushButton>(u"load_folders"_s)->isEnabled()) << "no folders without a login";
    find<QPushButton>(u"load_folders"_s)->click(); // a disabled button does nothing
    // The disabled button emitted nothing, so the handler is called directly, and its "Нужен вход"
    // box is the only one shown.
    app->folder().on_load_tg_folders();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нужен вход"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Папки чатов лежат в вашем аккаунте — сначала войдите в Telegram."_s);

    log_in({u"+79990000000"_s, u"1"_s});
    // The folders are listed after the login without a click. An entry gives the chat count and
    // only the kinds that are present, e.g. Гости's chats 101, 102 and -30 as "людей 2, групп 1";
    // a folder with none reads "пусто".
    EXPECT_EQ(chooser(), (QStringList{u"Гости — 3 чат(ов): людей 2, групп 1"_s, u"Все группы — 0 чат(ов): пусто"_s}));
    EXPECT_TRUE(find<QPushButton>(u"load_folders"_s)->isEnabled());
    EXPECT_TRUE(contains_in_order(log_records(), {u"[muted] Читаю участников папки «Гости»..."_s,
                                                  u"[ok] «Гости»: готово 3 адресатов (людей 2, групп 1, каналов 0)."_s}));
    EXPECT_FALSE(log_text().contains(u"Папок:"_s)) << "the listing after a login says nothing";
    // "из них новых 3": none of the three is in the run's progress yet, unlike after the demo's
    // real run, which leaves one new.
    EXPECT_EQ(who_title(), u"папка «Гости» · получателей 3, из них новых 3"_s);
    EXPECT_EQ(window->step_title(1), u"  1. Кому пишем  ✓ — папка «Гости»: осталось 3 из 3  "_s);

    // Rows are collected as key plus kind and sorted, so only their contents are checked. The keys
    // show three forms: the username when there is one, "id" with the number for a person without
    // one, and "chat" with the digits of the group's id -30.
    QStringList kinds;
    for (const sources::Contact &contact : app->recipients().who_rows())
        kinds << contact.key + u' ' + contact.kind;
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{u"chat30 группа"_s, u"id102 человек"_s, u"ivan_petrov человек"_s}));

    // Logging out empties the chooser and the source.
    boxes.question_answers = {true};
    find<QPushButton>(u"login_button"_s)->click();
    wait_idle();
    EXPECT_TRUE(chooser().isEmpty());
    EXPECT_FALSE(app->folder().recipients().has_value());
    EXPECT_EQ(window->step_title(1), u"  1. Кому пишем  "_s);
}

TEST_F(FolderSourceTest, TheButtonListsChoosingRemembersAndAReadFolderIsNotReadAgain)
{
    // The FLOOD_WAIT is bound to the third chat_folders call; the test expects it to hit the
    // second press of the button, after the listing at the login and the first press succeed.
    start_with(scenario_with_errors(R"({"operation": "chat_folders", "call": 3, "error": "FLOOD_WAIT", "seconds": 7})"));
    find<QRadioButton>(u"source_tgfolder"_s)->click();
    log_in({u"+79990000000"_s, u"1"_s});

    find<QPushButton>(u"load_folders"_s)->click();
    wait_idle();
    // A listing by the button, unlike the one after the login, logs a summary and a row per folder
    // with all three kinds; the empty folder's row is a warning.
    EXPECT_TRUE(contains_in_order(log_records(), {u"[muted] Читаю список папок..."_s, u"[ok] Папок: 2, из них непустых: 1"_s,
                                                  u"[muted]   Гости                     3 чат(ов): людей 2, групп 1, каналов 0"_s,
                                                  u"[warn]   Все группы                0 чат(ов): людей 0, групп 0, каналов 0"_s}))
        << log_text().toStdString();

    pick(1);
    EXPECT_EQ(config::load(temp.paths()).text("last_folder"), u"Все группы"_s);
    EXPECT_TRUE(log_records().contains(u"[warn] В папке «Все группы» не нашлось чатов, куда можно положить черновик."_s));
    EXPECT_EQ(find<RecipientList>(u"recipient_list"_s)->isVisibleTo(window.get()), true);
    EXPECT_EQ(who_title(), u"папка «Все группы» · получателей 0, из них новых 0"_s);
    EXPECT_FALSE(find<QPushButton>(u"dry_run"_s)->isEnabled());

    // The count of participant reads is taken before going back to Гости; an equal count
    // afterwards shows the earlier result is reused.
    const qsizetype reads = log_text().count(u"Читаю участников папки"_s);
    pick(0);
    EXPECT_EQ(log_text().count(u"Читаю участников папки"_s), reads) << "its chats were read with the login";
    EXPECT_EQ(who_title(), u"папка «Гости» · получателей 3, из них новых 3"_s);

    // A failed listing is told and keeps the folders listed before.
    find<QPushButton>(u"load_folders"_s)->click();
    wait_idle();
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(u"Не удалось прочитать папки: FLOOD_WAIT: "_s)) << boxes.errors()[0].toStdString();
    EXPECT_EQ(chooser().size(), 2);
    EXPECT_EQ(who_title(), u"папка «Гости» · получателей 3, из них новых 3"_s);
}

TEST_F(FolderSourceTest, AListingFailedAfterTheLoginIsQuietAndTheButtonChoosesTheRememberedFolder)
{
    // The stored source and folder are saved before start, so the app opens with the folder source
    // already chosen, as the next check confirms.
    config::Settings settings = config::load(temp.paths());
    settings.set(config::LAST_FOLDER, u"Все группы"_s);
    settings.set(config::LAST_SOURCE, u"tgfolder"_s);
    config::save(temp.paths(), settings);
    // The first chat_folders call, the listing right after the login, fails with a connection
    // error; there it shows no box and leaves the chooser empty.
    start_with(scenario_with_errors(R"({"operation": "chat_folders", "call": 1, "error": "X", "category": "connection"})"));
    EXPECT_TRUE(find<QRadioButton>(u"source_tgfolder"_s)->isChecked());

    log_in({u"+79990000000"_s, u"1"_s});
    EXPECT_TRUE(chooser().isEmpty());
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();

    app->state().client()->connect(); // the failure took the connection down
    find<QPushButton>(u"load_folders"_s)->click();
    wait_idle();
    EXPECT_EQ(chooser().size(), 2);
    // Index 1 is "Все группы", the stored title, so the button picks the remembered folder instead
    // of the first; being empty, it logs the no-chats warning.
    EXPECT_EQ(find<QComboBox>(u"tg_folders"_s)->currentIndex(), 1);
    EXPECT_TRUE(log_records().contains(u"[warn] В папке «Все группы» не нашлось чатов, куда можно положить черновик."_s));
}

// The demo's event folder: seven people, the team's group, the event's channel the account owns and
// the participants' supergroup; the bot, the saved messages and a channel it only reads stay out.
// Мария holds a draft of the owner's own: the dry run already says it will be left alone, and the
// real run leaves it and her pending.
TEST_F(FolderSourceTest, TheDemoFolderGoesThroughADryRunAndARealRun)
{
    start_with(TempPaths::read(test_data(u"../../assets/demo/scenario.json"_s)));
    find<QRadioButton>(u"source_tgfolder"_s)->click();
    log_in({u"+79991234567"_s, u"12345"_s, u"demo"_s});
    EXPECT_EQ(chooser(), (QStringList{u"Korvens 🎤 — 12 чат(ов): людей 8, групп 1, каналов 3"_s,
                                      u"Работа — 6 чат(ов): людей 5, каналов 1"_s, u"Каналы — 0 чат(ов): пусто"_s}));
    EXPECT_TRUE(log_records().contains(u"[ok] «Korvens 🎤»: готово 10 адресатов (людей 8, групп 1, каналов 3)."_s));
    EXPECT_EQ(who_title(), u"папка «Korvens 🎤» · получателей 10, из них новых 10"_s);

    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    // The dry run covers all 10 remaining and only logs: each draft appears under its chat's name,
    // and Мария's chat is reported as skipped because of her own draft.
    EXPECT_TRUE(log_text().contains(u"Пробный прогон: 10 из 10 оставшихся · папка «Korvens 🎤»"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Команда Korvens (Команда Korvens)\nПривет, Команда Korvens!"_s));
    EXPECT_TRUE(log_text().contains(u"@conf_news (Korvens — новости)\nПривет, Korvens — новости!"_s));
    EXPECT_TRUE(log_text().contains(u"@maria_sokolova — пропуск: в чате уже есть ваш черновик — не трогаю"_s));
    EXPECT_TRUE(log_text().contains(u"Не ляжет из-за вашего черновика в чате: 1."_s));
    EXPECT_TRUE(TempPaths::read(telegram::drafts_path(scenario)).isEmpty());

    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    // 9 created out of 10: Мария's chat is the one left alone, and it counts neither as skipped
    // nor as an error.
    EXPECT_TRUE(log_text().contains(u"Создано: 9 · пропущено: 0 · ошибок: 0"_s)) << log_text().toStdString();
    EXPECT_TRUE(log_text().contains(u"Не тронуто чатов с вашим черновиком: 1"_s));
    const QByteArray drafts = TempPaths::read(telegram::drafts_path(scenario));
    EXPECT_TRUE(drafts.contains("{\"chat_id\": -4000500, \"text\": \"Привет, Команда Korvens!\"}"));
    EXPECT_TRUE(drafts.contains("{\"chat_id\": -1001000500600, \"text\": \"Привет, Korvens — новости!\"}"));
    EXPECT_TRUE(drafts.contains("{\"chat_id\": -1001000500875, "));
    EXPECT_FALSE(drafts.contains("\"chat_id\": 500100302,"));
    EXPECT_EQ(drafts.count('\n'), 9);
    // Progress is kept under a run key made of "telegram-" and the folder's name; the done keys
    // show the forms, e.g. the group -4000500 as chat4000500 and the channel -1001000500600 as
    // ch1000500600.
    const QSet<QString> done = runs::Progress(temp.paths(), clock).load_done(u"telegram-папка Korvens 🎤"_s);
    EXPECT_EQ(done.size(), 9);
    EXPECT_FALSE(done.contains(u"maria_sokolova"_s));
    EXPECT_TRUE(done.contains(u"chat4000500"_s) && done.contains(u"ch1000500600"_s) && done.contains(u"ivan_petrov"_s));
    EXPECT_EQ(who_title(), u"папка «Korvens 🎤» · получателей 10, из них новых 1"_s);
}

} // namespace
