// The shipped demo account and spreadsheet show each rule of the personal opening in a dry run,
// on whatever day the demo is opened: its dates are counted back from the day it is loaded.
#include "gui/app.h"

#include "core/compose/templates.h"
#include "gui/shell/window_state.h"
#include "support/app_harness.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;
using marlinde::testing::test_data;

namespace {

// Resolves a file in the shipped demo assets folder relative to the test data.
QString demo_file(const QString &name)
{
    return test_data(u"../../assets/demo/"_s + name);
}

class DemoOpeningsTest : public marlinde::testing::AppHarness
{
protected:
    // The sender intro appears in the opening for someone not written to for a long time, as
    // Виктор's line below shows; the single template is the default text.
    DemoOpeningsTest()
    {
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        server.answer("/spreadsheets/d/DEMO/export",
                      HttpServer::Response::text(200, TempPaths::read(demo_file(u"sheet.csv"_s)), "text/csv"));
        const QJsonObject credentials{
            {u"api_id"_s, u"1"_s},
            {u"api_hash"_s, u"h"_s},
            {u"sender_intro"_s, u"организатор Velmorfest"_s},
            {u"messages"_s, QJsonArray{QJsonObject{{u"title"_s, u"Вариант 1"_s}, {u"text"_s, compose::DEFAULT_TEXT}}}}};
        TempPaths::write(temp.paths().credentials_path(), QJsonDocument(credentials).toJson());
    }
    ~DemoOpeningsTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    // The letter the dry run shows for a recipient: the lines after its label up to the next blank
    // line that ends the letter's first paragraph.
    QString first_line_for(const QString &username) const
    {
        const QString log = log_text();
        const qsizetype label = log.indexOf(u'@' + username + u" ("_s);
        if (label < 0)
            return {};
        const qsizetype start = log.indexOf(u'\n', label) + 1;
        return log.mid(start, log.indexOf(u'\n', start) - start);
    }

    HttpServer server;
};

} // namespace

TEST_F(DemoOpeningsTest, ADryRunShowsEachRule)
{
    // The harness clock is passed so the demo's dates are counted back from the harness's day.
    start(telegram::scripted_client_factory(demo_file(u"scenario.json"_s), clock));
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s, u"demo"_s};
    find<QPushButton>(u"login_button"_s)->click();
    wait_idle();
    ASSERT_TRUE(app->state().logged_in()) << log_text().toStdString();
    // The people download stores the dialogs that the opening rules read.
    find<QPushButton>(u"people_download"_s)->click();
    wait_idle();
    find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/DEMO/edit"_s);
    find<QPushButton>(u"read_sheet"_s)->click();
    wait_idle();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    // Raised so the batch does not stop before the recipients checked below.
    find<QSpinBox>(u"batch_size"_s)->setValue(50);

    find<QPushButton>(u"dry_run"_s)->click();
    wait_idle();
    const QString log = log_text();
    // Глеб was invited to this event lately, so he is skipped with the number of days.
    EXPECT_TRUE(log.contains(u"@gleb_nosov — пропуск: уже звали на это мероприятие, 30 дн. назад"_s))
        << log.toStdString();
    EXPECT_EQ(first_line_for(u"ksenia_belova"_s),
              u"Ксения, добрый день! Пропустила ваше сообщение, увидела только сейчас — извините."_s);
    EXPECT_EQ(first_line_for(u"alina_kravets"_s),
              u"Алина, добрый день! Пишу вам снова про конференцию — вдруг в этот раз будет актуально."_s);
    EXPECT_EQ(first_line_for(u"viktor_lebedev"_s),
              u"Виктор, добрый день! Меня Анна зовут, я организатор Velmorfest. Давно не общались, возможно, вам будет "
              u"полезно."_s);
    // Стас gets only the greeting, on «вы».
    EXPECT_EQ(first_line_for(u"stas_egorov"_s), u"Стас, добрый день!"_s) << "on «вы» until the model says «ты»";
}
