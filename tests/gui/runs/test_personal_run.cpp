// A personalised real run in the real window against the scripted account: each letter opens by
// the rules from its conversation, a person invited lately is left out with the reason, and a
// stored hand edit is laid as written.
#include "gui/app.h"

#include "core/account/store.h"
#include "gui/shell/window_state.h"
#include "support/app_harness.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;

namespace {

// Four people in one "Спикеры" group; all but Глеб should get a draft.
const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван Петров,ivan_petrov,Спикеры,FALSE\n"
                         "Глеб Носов,gleb_nosov,Спикеры,FALSE\n"
                         "Алина Кравец,alina_kravets,Спикеры,FALSE\n"
                         "Олег Смирнов,oleg_smirnov,Спикеры,FALSE\n";

// Today is 2026-12-16 in the harness. Иван's question of two weeks ago waits for an answer; Глеб
// was invited to this event 30 days ago; Алина 200 days ago.
const QByteArray SCENARIO = R"({
  "account": {"id": 1, "first_name": "Борис", "username": "boris"},
  "login": {"code": "1"},
  "peers": {"ivan_petrov": {"id": 101}, "gleb_nosov": {"id": 102}, "alina_kravets": {"id": 103},
            "oleg_smirnov": {"id": 104}},
  "dialogs": [
    {"id": 101, "first_name": "Иван", "last_name": "Петров", "username": "ivan_petrov", "date": "2026-12-02T10:00:00Z",
     "history": [{"date": "2026-12-02T10:00:00Z", "text": "Можете прислать программу конференции?"},
                 {"out": true, "date": "2026-11-20T10:00:00Z", "text": "Добрый день! Рад знакомству"}]},
    {"id": 102, "first_name": "Глеб", "last_name": "Носов", "username": "gleb_nosov", "date": "2026-11-16T09:30:00Z",
     "history": [{"date": "2026-11-16T09:30:00Z", "text": "Спасибо, гляну"},
                 {"out": true, "date": "2026-11-16T09:00:00Z", "text": "Зову на https://velmorfest.example/2027"}]},
    {"id": 103, "first_name": "Алина", "last_name": "Кравец", "username": "alina_kravets", "date": "2026-05-30T12:00:00Z",
     "history": [{"date": "2026-05-30T12:00:00Z", "text": "Спасибо, посмотрю программу"},
                 {"out": true, "date": "2026-05-30T10:00:00Z", "text": "Приглашаю на Velmorfest в Заречинске"}]},
    {"id": 104, "first_name": "Олег", "last_name": "Смирнов", "username": "oleg_smirnov", "date": "2026-12-01T10:00:00Z",
     "history": [{"date": "2026-12-01T10:00:00Z", "text": "ок"}]}
  ]
})";

// The pauses between drafts are not what this test is about.
class NoWait final : public Sleeper
{
public:
    // The settings ask for 5 to 6 seconds between drafts; ignoring them keeps the run instant.
    void sleep_seconds(int) override {}
};

class PersonalRunTest : public marlinde::testing::AppHarness
{
protected:
    // sender_gender "м" gives the masculine verb forms in Иван's apology; the template's link
    // matches the one Глеб was already sent.
    PersonalRunTest()
    {
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h", "min_delay_seconds": 5, "max_delay_seconds": 6,
                             "sender_gender": "м",
                             "messages": [{"title": "Вариант 1",
                                           "text": "Привет, {NAME}! Зовём на Velmorfest: https://velmorfest.example/2027"}]})");
        TempPaths::write(scenario, SCENARIO);
    }
    ~PersonalRunTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    // One JSON line per laid draft, read from the path derived from the scenario.
    QByteArray drafts() const { return TempPaths::read(telegram::drafts_path(scenario)); }

    HttpServer server;
    NoWait no_wait;
    QString scenario = temp.root() + u"/account.json"_s;
};

} // namespace

TEST_F(PersonalRunTest, EachLetterOpensByItsConversation)
{
    // The login code "1" matches the scenario's login code.
    start(telegram::scripted_client_factory(scenario), &no_wait);
    boxes.text_answers = {u"+79990000000"_s, u"1"_s};
    find<QPushButton>(u"login_button"_s)->click();
    wait_idle();
    ASSERT_TRUE(app->state().logged_in());
    // The downloaded dialogs are what the opening rules read for each person.
    find<QPushButton>(u"people_download"_s)->click();
    wait_idle();
    find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
    find<QPushButton>(u"read_sheet"_s)->click();
    wait_idle();
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    {
        // Its own block ends the store access before the run starts; Олег's stored hand edit must
        // be laid exactly as written.
        const account::Store::Access records = app->state().store().access();
        ASSERT_NE(records.find(u"104"_s), nullptr);
        records.find(u"104"_s)->set_draft(u"Олег, это письмо\nя написал сам."_s);
    }

    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    const QString log = log_text();
    // Глеб was invited 30 days ago and is left out; Иван gets the apology for his unanswered
    // question, Алина the note about a repeat invitation, and Олег's letter is marked as edited by
    // hand.
    EXPECT_TRUE(log.contains(u"@gleb_nosov — пропуск: уже звали на это мероприятие, 30 дн. назад"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"    доработано: формальный, извинился за пропущенное сообщение"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"    доработано: формальный, извинился, что зову повторно"_s));
    EXPECT_TRUE(log.contains(u"    доработано: правлено руками"_s));
    // In the list's order: by warmth, then by name.
    EXPECT_EQ(QString::fromUtf8(drafts()),
              u"{\"chat_id\": 101, \"text\": \"Иван, добрый день! Пропустил ваше сообщение, увидел только сейчас — "
              u"извините.\\n\\nЗовём на Velmorfest: https://velmorfest.example/2027\"}\n"
              u"{\"chat_id\": 104, \"text\": \"Олег, это письмо\\nя написал сам.\"}\n"
              u"{\"chat_id\": 103, \"text\": \"Алина, добрый день! Пишу вам снова про конференцию — вдруг в этот раз "
              u"будет актуально.\\n\\nЗовём на Velmorfest: https://velmorfest.example/2027\"}\n"_s);
}
