// The demo account's event chats: a run leaves the chat with the owner's own draft alone and says
// why, and the «Черновики» page then tells what the owner did with each draft the run laid.
#include "gui/app.h"

#include "core/drafts/laid_drafts.h"
#include "gui/inventory/inventory_controller.h"
#include "gui/inventory/inventory_model.h"
#include "support/app_harness.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;
using marlinde::testing::test_data;

namespace {

// Five rows owned by Анна, none invited yet (FALSE); the test expects Мария's chat to be left
// alone and the other four to get drafts, each of which later ends in a different fate.
const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван,ivan_petrov,Анна,FALSE\n"
                         "Мария,maria_sokolova,Анна,FALSE\n"
                         "Олег,oleg_smirnov,Анна,FALSE\n"
                         "Светлана,svetlana_orlova,Анна,FALSE\n"
                         "Елена,elena_vlasova,Анна,FALSE\n";

// Adds up the requested pauses instead of sleeping, so a run between drafts finishes at once; the
// counter is atomic so it can be added to and read from different threads.
class NoWait final : public Sleeper
{
public:
    void sleep_seconds(int seconds) override { waited += seconds; }
    std::atomic_int waited{0};
};

class InventoryPage : public marlinde::testing::AppHarness
{
protected:
    // Steps run before the window starts: the environment variable sends sheet downloads to the
    // local server, which answers the export path for the sheet id S used in start_logged_in. The
    // settings hold one non-personalised template with {NAME}. The demo scenario is copied into
    // the temp root so the drafts file, whose path telegram::drafts_path derives from the scenario
    // path, is written there.
    InventoryPage()
    {
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h", "personalize": false,
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}! Зову на Velmorfest."}]})");
        TempPaths::write(scenario, TempPaths::read(test_data(u"../../assets/demo/scenario.json"_s)));
    }
    // Unset so a later test does not inherit this server's URL.
    ~InventoryPage() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    // Logs in with the three text answers the login dialogs take in turn, then reads the sheet. A
    // failed ASSERT_TRUE here only leaves this helper, not the test that called it.
    void start_logged_in()
    {
        start(telegram::scripted_client_factory(scenario, clock), &sleeper);
        boxes.text_answers = {u"+79991234567"_s, u"12345"_s, u"demo"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        ASSERT_TRUE(app->state().logged_in()) << log_text().toStdString();
        find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
        find<QPushButton>(u"read_sheet"_s)->click();
        wait_idle();
    }

    // One "label: fate" line per inventory row, sorted so the comparison does not depend on the
    // model's row order.
    QStringList fates() const
    {
        QStringList out;
        for (const drafts::InventoryRow &row : app->inventory().model().rows())
            out << row.laid.label + u": "_s + drafts::fate_name(row.fate);
        out.sort();
        return out;
    }

    HttpServer server;
    QString scenario = temp.root() + u"/demo.json"_s;
    NoWait sleeper;
};

} // namespace

// One run lays four drafts and skips Мария's chat; the check then finds one draft of each fate,
// and the filter, open-chat link and CSV export are each driven through the window.
TEST_F(InventoryPage, TheRunLeavesTheOwnersDraftAndTheInventoryTellsWhatBecameOfTheOthers)
{
    start_logged_in();
    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    EXPECT_TRUE(log_text().contains(u"@maria_sokolova — пропуск: в чате уже есть ваш черновик — не трогаю"_s))
        << log_text().toStdString();
    // The chat holding the owner's own draft is not counted among the skipped; it gets the
    // separate line checked next.
    EXPECT_TRUE(log_text().contains(u"Создано: 4 · пропущено: 0 · ошибок: 0"_s));
    EXPECT_TRUE(log_text().contains(u"Не тронуто чатов с вашим черновиком: 1 — они остались в очереди до "
                                    u"следующего прогона."_s));
    // Мария stays pending: once she sends or clears her draft a later run reaches her.
    EXPECT_FALSE(runs::Progress(temp.paths(), clock).load_done(u"таблица · Анна"_s).contains(u"maria_sokolova"_s));
    // Only drafts the run itself laid are recorded, so Мария's chat adds nothing.
    EXPECT_EQ(drafts::LaidDrafts(temp.paths(), clock).all().size(), 4);

    // Checking reads back each laid draft; the four fates come one each, and "не прочитан" stays
    // at zero in the counts label.
    find<QPushButton>(u"check_drafts"_s)->click();
    wait_idle();
    EXPECT_EQ(fates(), (QStringList{u"@elena_vlasova: лежит нетронутым"_s, u"@ivan_petrov: правлен вами"_s,
                                    u"@oleg_smirnov: отправлен"_s, u"@svetlana_orlova: удалён"_s}));
    EXPECT_EQ(find<QLabel>(u"inventory_counts"_s)->text(),
              u"Всего 4   ·   лежит нетронутым: 1   ·   правлен вами: 1   ·   отправлен: 1   ·   удалён: 1   ·   "
              u"не прочитан: 0"_s);
    EXPECT_TRUE(log_text().contains(u"Черновики проверены — лежит нетронутым: 1, правлен вами: 1, отправлен: 1, "
                                    u"удалён: 1."_s));

    // Setting the filter to one fate narrows the table to Олег's row; column 0 holds the label,
    // and opening the chat from column 1 hands a tg resolve link to the desktop fake.
    QTableView *table = find<QTableView>(u"inventory_table"_s);
    find<QComboBox>(u"inventory_filter"_s)->setCurrentText(u"отправлен"_s);
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), u"@oleg_smirnov"_s);
    app->inventory().open_chat(table->model()->index(0, 1));
    EXPECT_EQ(desktop.links, QStringList{u"tg://resolve?domain=oleg_smirnov"_s});
    // "Все" drops the filter and shows all four rows again.
    find<QComboBox>(u"inventory_filter"_s)->setCurrentText(u"Все"_s);
    EXPECT_EQ(table->model()->rowCount(), 4);

    // The export writes drafts.csv into the data folder and reveals that file; each line starts
    // with label, username and fate.
    find<QPushButton>(u"export_inventory"_s)->click();
    const QString exported = temp.paths().data_dir + u"/drafts.csv"_s;
    EXPECT_EQ(desktop.revealed, QStringList{exported});
    EXPECT_TRUE(TempPaths::read(exported).contains("@oleg_smirnov,oleg_smirnov,отправлен,"));

    // Nothing changed in Telegram: the drafts file holds only the run's four drafts.
    EXPECT_EQ(TempPaths::read(telegram::drafts_path(scenario)).count('\n'), 4);
}

// Without a run there are no laid drafts: checking only logs that there is nothing to check, and
// export refuses with a message box.
TEST_F(InventoryPage, WithNothingLaidThereIsNothingToCheck)
{
    start_logged_in();
    find<QPushButton>(u"check_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(app->inventory().model().rows().isEmpty());
    EXPECT_TRUE(log_text().contains(u"Программа ещё не клала черновиков — проверять нечего."_s));
    // Cleared so that only the box shown by the export is counted.
    boxes.shown.clear();
    find<QPushButton>(u"export_inventory"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Пусто"_s);
}
