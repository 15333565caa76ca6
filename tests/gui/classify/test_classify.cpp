// «Определить типы (ИИ)» in the real window with the scripted account and a model service on
// loopback: the checks before a run, the confirmation, the run itself, and what it leaves in the
// tables, the store and the segment list.
#include "gui/app.h"

#include "core/common/json.h"
#include "gui/classify/classify_controller.h"
#include "gui/tables/dialog_page.h"
#include "support/app_harness.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;
using tables::TableKind;

namespace {

// Two people with talk, one with nothing to read, a group with a description.
const QByteArray SCENARIO = R"({
  "account": {"id": 1, "first_name": "Анна", "username": "anna"},
  "login": {"code": "1"},
  "dialogs": [
    {"id": 101, "first_name": "Иван", "last_name": "Петров", "username": "ivan_petrov", "date": "2026-12-10T10:00:00Z",
     "about": "CTO в «Ромашке»",
     "history": [{"date": "2026-12-10T10:00:00Z", "text": "Добрый день! Когда сможем обсудить пилот системы учёта на заводе?"},
                 {"out": true, "date": "2026-12-09T10:00:00Z", "text": "Давайте в четверг, пришлю смету и сроки внедрения"}]},
    {"id": 102, "first_name": "Мария", "last_name": "Соколова", "username": "maria_s", "date": "2026-12-12T10:00:00Z",
     "history": [{"date": "2026-12-12T10:00:00Z", "text": "Привет! Скинула макеты лендинга для вашего клиента, посмотри, пожалуйста, до пятницы, и скажи, что поправить в шапке"}]},
    {"id": 103, "first_name": "Пётр", "username": "petr", "date": "2026-06-01T10:00:00Z",
     "history": [{"date": "2026-06-01T10:00:00Z", "text": "ок"}]},
    {"id": -1001000000777, "kind": "supergroup", "title": "Команда", "date": "2026-12-01T10:00:00Z", "about": "Рабочий чат",
     "history": [{"sender": 101, "date": "2026-12-01T10:00:00Z", "text": "Коллеги, созвон в 15:00, обсуждаем релиз и задачи на неделю"}]}
  ]
})";

// Builds a minimal chat-completions reply: the model's JSON answer travels as the string content
// of the first choice's message.
QByteArray completion(const QString &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    const QJsonObject choice{{u"message"_s, message}};
    return QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// Runs the real window with the scripted account and a loopback HTTP server standing in for the
// model service.
class ClassifyTest : public marlinde::testing::AppHarness
{
protected:
    ClassifyTest()
    {
        // Settings with a model key and one message tab; the key's text is checked later never to
        // reach the log.
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "1", "api_hash": "h", "openrouter_key": "sk-test",
                             "messages": [{"title": "Вариант 1", "text": "Привет, {NAME}!"}]})");
        TempPaths::write(scenario, SCENARIO);
        // Points the application's model requests at the loopback server; set in the constructor
        // so it is in place before start().
        qputenv("MARLINDE_OPENROUTER_URL", model.url().toString().toUtf8());
        // The handler reads the second message of the request, the user prompt, and picks the
        // answer by its first line; any other prompt gets the type «другое».
        model.answer("/api/v1/chat/completions", [](const HttpServer::Request &request) {
            const QString user = QJsonDocument::fromJson(request.body)[u"messages"_s][1][u"content"_s].toString();
            QString answer = uR"({"type": "другое", "address": "вы", "name": ""})"_s;
            if (user.startsWith(u"Имя в Telegram: Иван Петров"_s))
                answer = uR"({"who": "CTO завода", "company": "ООО «Ромашка»", "role": "технический директор",
                              "why": "пилот учёта", "type": "клиент", "address": "вы", "name": "Иван"})"_s;
            else if (user.startsWith(u"Имя в Telegram: Мария Соколова"_s))
                answer = uR"({"who": "дизайнер студии", "company": "Brenvik", "role": "дизайнер",
                              "why": "общий клиент", "type": "ит и digital", "address": "ты", "name": "Мария"})"_s;
            else if (user.startsWith(u"Чат: Команда"_s))
                answer = uR"({"fit": "осторожно", "topic": "релизы", "tone": "нейтральный", "why": "рабочий чат"})"_s;
            // Status 200 with the reply as JSON.
            return HttpServer::Response::text(200, completion(answer), "application/json");
        });
    }
    // Removes the address so it does not carry over to other tests in the same process.
    ~ClassifyTest() override { qunsetenv("MARLINDE_OPENROUTER_URL"); }

    void start() { AppHarness::start(telegram::scripted_client_factory(scenario)); }

    void log_in_and_download()
    {
        // Phone, then the scripted code "1".
        boxes.text_answers = {u"+79990000000"_s, u"1"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        ASSERT_TRUE(app->state().logged_in());
        // Fills the tables from the scenario's dialogs, which the classify buttons work on.
        find<QPushButton>(u"people_download"_s)->click();
        wait_idle();
        // An ASSERT inside a helper only leaves the helper; the test goes on and reports the
        // failure.
        ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    }

    // The column of a table under its header.
    QStringList column(TableKind kind, const QString &header) const
    {
        // Finds the column by its displayed header text, then reads the display text of every row
        // under it.
        const DialogModel &model = app->tables().page(kind).model();
        for (int section = 0; section < model.columnCount(); ++section) {
            if (model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString() != header)
                continue;
            QStringList out;
            for (int row = 0; row < model.rowCount(); ++row)
                out << model.index(row, section).data().toString();
            return out;
        }
        // A missing header fails the test and yields an empty list.
        ADD_FAILURE() << "no column " << header.toStdString();
        return {};
    }

    // Reads the store from disk; a parse failure is reported and an empty document is returned.
    json::Document saved() const
    {
        json::Document document;
        EXPECT_TRUE(json::parse(TempPaths::read(temp.paths().store_path()), document, nullptr));
        return document;
    }

    HttpServer model;
    // Built from temp, a member of the AppHarness base, which is constructed before this member.
    QString scenario = temp.root() + u"/account.json"_s;
};

TEST_F(ClassifyTest, ThePeoplePageIsClassifiedEndToEnd)
{
    start();
    log_in_and_download();
    auto *button = find<QPushButton>(u"people_classify"_s);
    ASSERT_FALSE(button->isHidden());

    // Drops the boxes shown during login and download.
    boxes.shown.clear();
    // Confirms the run when asked.
    boxes.question_answers = {true};
    button->click();
    wait_idle();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.front().title, u"Определение типов"_s);
    // Three people's chats are offered, including the one whose history holds only a two-letter
    // reply and no profile description.
    EXPECT_TRUE(boxes.shown.front().text.startsWith(u"Разобрать 3 чатов?\n\n"_s)) << boxes.shown.front().text.toStdString();
    EXPECT_TRUE(boxes.shown.front().text.contains(u"в модель google/gemini-2.5-flash-lite."_s));
    // Two typed and one skipped as empty, which matches the two requests checked below.
    EXPECT_TRUE(log_text().contains(u"Определено типов: 2, пропущено пустых 1. Неразобранных не осталось"_s))
        << log_text().toStdString();
    // The empty chat is skipped without a request.
    EXPECT_EQ(model.requests().size(), 2);

    // The tables show what the model said; the one with nothing to read stays untyped.
    const QStringList companies = column(TableKind::People, u"Компания"_s);
    // The table shows the company without the legal form and quotes that the model returned.
    EXPECT_TRUE(companies.contains(u"Ромашка"_s)) << companies.join(u", "_s).toStdString();
    EXPECT_TRUE(companies.contains(u"Brenvik"_s));
    const QStringList roles = column(TableKind::People, u"Должность"_s);
    EXPECT_TRUE(roles.contains(u"CTO"_s)) << roles.join(u", "_s).toStdString();
    const json::Document store = saved();
    EXPECT_EQ(json::to_string(store["101"]["type"]), u"клиент"_s);
    // The store keeps the profile description next to the model's type.
    EXPECT_EQ(json::to_string(store["101"]["about"]), u"CTO в «Ромашке»"_s);
    EXPECT_TRUE(store["101"].HasMember("warm"));
    EXPECT_EQ(json::to_string(store["102"]["type"]), u"ит и digital"_s);
    EXPECT_EQ(json::to_string(store["102"]["address"]), u"ты"_s);
    // The skipped chat is marked with no_data and gets no type.
    EXPECT_TRUE(store["103"]["no_data"].GetBool());
    EXPECT_FALSE(store["103"].HasMember("type"));

    // The segments fill and one of them is the source.
    find<QRadioButton>(u"source_segment"_s)->click();
    auto *segments = find<QComboBox>(u"segments"_s);
    // One entry per type that occurs, each with its count of people.
    ASSERT_EQ(segments->count(), 2);
    EXPECT_EQ(segments->itemText(0), u"\U0001F7E6 ит и digital — 1"_s);
    EXPECT_EQ(segments->itemText(1), u"\U0001F7E9 клиент — 1"_s);
    segments->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it by hand.
    Q_EMIT segments->activated(1);
    wait_idle();
    // Choosing a segment makes its one person the only recipient.
    ASSERT_EQ(app->recipients().who_rows().size(), 1);
    EXPECT_EQ(app->recipients().who_rows()[0].username, u"ivan_petrov"_s);

    // A second press finds nothing left but the chat with nothing to read.
    boxes.shown.clear();
    // No confirmation is asked: only the information box below is shown.
    button->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Всё разобрано"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Осталось 1 чатов, где читать нечего — ни переписки, ни описания профиля. "
                                    u"Тип для них можно проставить руками."_s);
}

TEST_F(ClassifyTest, AGroupIsAskedWithItsDescription)
{
    start();
    log_in_and_download();
    boxes.question_answers = {true};
    find<QPushButton>(u"groups_classify"_s)->click();
    wait_idle();
    // The groups button sends only the group's chat.
    ASSERT_EQ(model.requests().size(), 1);
    const QString user = QJsonDocument::fromJson(model.requests()[0].body)[u"messages"_s][1][u"content"_s].toString();
    // The prompt starts with the chat's title, then the recent messages header and the description
    // line.
    EXPECT_TRUE(user.startsWith(u"Чат: Команда\n\nПоследние сообщения:\nОписание чата: Рабочий чат\n\n"_s))
        << user.toStdString();
    EXPECT_EQ(json::to_string(saved()["-1001000000777"]["type"]), u"осторожно"_s);
    // The table joins topic and tone with a middle dot.
    EXPECT_EQ(column(TableKind::Groups, u"Тема, тон"_s), QStringList{u"релизы · нейтральный"_s});
}

TEST_F(ClassifyTest, NoLoginNoKeyOrNoYesStartsNothing)
{
    start();
    // Waits for the store to load so the click meets a ready window.
    wait_for_store();
    // Not logged in: the button only shows the box below.
    find<QPushButton>(u"people_classify"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нужен вход"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сначала войдите в Telegram."_s);

    log_in_and_download();
    boxes.shown.clear();
    find<QPushButton>(u"people_classify"_s)->click(); // answered No
    wait_idle();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Определение типов"_s);
    EXPECT_TRUE(model.requests().isEmpty());

    // Clearing the key in the running settings is enough for the next press to stop before the
    // question.
    app->settings().set(config::OPENROUTER_KEY, QString());
    boxes.shown.clear();
    find<QPushButton>(u"people_classify"_s)->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нужен ключ"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Вставьте ключ OpenRouter в «Настройках»."_s);
    EXPECT_TRUE(model.requests().isEmpty());
}

TEST_F(ClassifyTest, ARefusedKeyStopsTheRunWithItsMessage)
{
    // Replaces the fixture's handler before start, so every request gets 401.
    model.answer("/api/v1/chat/completions", HttpServer::Response::text(401, "{\"error\": \"no\"}"));
    start();
    log_in_and_download();
    boxes.question_answers = {true};
    find<QPushButton>(u"people_classify"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Остановлено: ключ OpenRouter не принят (401)"_s)) << log_text().toStdString();
    // The run still logs its summary, with zero types.
    EXPECT_TRUE(log_text().contains(u"Определено типов: 0, ошибок "_s));
    EXPECT_FALSE(app->shell().busy());
    // The key never appears in the log.
    EXPECT_FALSE(log_text().contains(u"sk-test"_s));
}

} // namespace
