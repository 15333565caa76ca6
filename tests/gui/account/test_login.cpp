// The window's login, log-out and silent reconnect, against the scripted account.
#include "gui/app.h"

#include "core/common/config.h"
#include "gui/shell/main_window.h"
#include "support/app_harness.h"
#include "telegram/scripted_client.h"
#include "telegram/tdlib_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeBoxes;
using marlinde::testing::TempPaths;

namespace {

constexpr int WAIT_MS = 10000;

class LoginTest : public marlinde::testing::AppHarness
{
protected:
    LoginTest()
    {
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "12345", "api_hash": "0123456789abcdef", "openrouter_company": "Ромашка, Лютик"})");
        scenario(R"({"account": {"id": 77, "first_name": "Анна", "username": "anna"},
                     "login": {"code": "12345"}})");
    }

    void scenario(const QByteArray &json) { TempPaths::write(scenario_path(), json); }
    QString scenario_path() const { return temp.root() + u"/scenario.json"_s; }

    void start() { AppHarness::start(telegram::scripted_client_factory(scenario_path())); }

    QPushButton *login_button() const { return find<QPushButton>(u"login_button"_s); }

    // Presses the login button and waits until the flow has ended.
    void press_login()
    {
        login_button()->click();
        wait_idle(WAIT_MS);
    }
};

} // namespace

TEST_F(LoginTest, LoginWithCodeFillsTheSenderOnce)
{
    start();
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();

    EXPECT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: Анна @anna"_s);
    EXPECT_EQ(login_button()->text(), u"Выйти"_s);
    EXPECT_TRUE(log_text().contains(u"Вход выполнен: Анна @anna"_s));
    EXPECT_TRUE(boxes.errors().isEmpty());
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, u"Номер телефона в формате +79991234567"_s);
    EXPECT_EQ(boxes.shown[1].text, u"Код из Telegram"_s);

    const config::Settings saved = config::load(temp.paths());
    EXPECT_EQ(saved.text("sender_gender"), u"ж"_s);
    EXPECT_EQ(saved.text("sender_name"), u"Анна"_s);
    EXPECT_EQ(saved.text("sender_intro"), u"организатор конференции и гендиректор Ромашка"_s);
    EXPECT_TRUE(QFileInfo(temp.paths().session_file()).isDir());
    // The code never reaches the log file.
    EXPECT_FALSE(TempPaths::read(temp.paths().log_path()).contains("12345"));
}

TEST_F(LoginTest, WrongCodeTwiceThenRight)
{
    start();
    boxes.text_answers = {u"+79991234567"_s, u"1"_s, u"2"_s, u"12345"_s};
    press_login();
    EXPECT_TRUE(app->state().logged_in());
    EXPECT_TRUE(log_text().contains(u"Код неверный. Осталось попыток: 2\nКод неверный. Осталось попыток: 1"_s));
}

TEST_F(LoginTest, ThreeWrongCodesEndInAnErrorBox)
{
    start();
    boxes.text_answers = {u"+79991234567"_s, u"1"_s, u"2"_s, u"3"_s};
    press_login();
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(boxes.errors(), QStringList{u"Код неверный"_s});
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    EXPECT_TRUE(login_button()->isEnabled());
}

TEST_F(LoginTest, CancelledPhoneIsAWarningNotAnError)
{
    start();
    press_login(); // the dialog is cancelled
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_TRUE(boxes.errors().isEmpty());
    EXPECT_TRUE(log_text().contains(u"Вход отменён: Номер не введён"_s));
}

TEST_F(LoginTest, CloudPasswordIsAskedSecretlyAndThreeWrongOnesFail)
{
    scenario(R"({"account": {"id": 77, "first_name": "Анна"}, "login": {"code": "12345", "password": "pw"}})");
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s, u"a"_s, u"b"_s, u"c"_s};
    press_login();
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(boxes.errors(), QStringList{u"Пароль не подошёл"_s});
    ASSERT_EQ(boxes.shown.size(), 6u);
    EXPECT_EQ(boxes.shown[2].text, u"Облачный пароль"_s);
    EXPECT_TRUE(boxes.shown[2].secret);
    EXPECT_TRUE(log_text().contains(u"У аккаунта включён облачный пароль (двухфакторная защита)."_s));
}

TEST_F(LoginTest, CloudPasswordRightLogsIn)
{
    scenario(R"({"account": {"id": 77, "first_name": "Анна"}, "login": {"code": "12345", "password": "pw"}})");
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s, u"pw"_s};
    press_login();
    EXPECT_TRUE(app->state().logged_in());
    // Without a username the account line is the first name alone.
    EXPECT_EQ(window->account_text(), u"Telegram: Анна"_s);
}

TEST_F(LoginTest, UnusableApiIdIsAnErrorBeforeAnyNetwork)
{
    TempPaths::write(temp.paths().credentials_path(), R"({"api_id": "12a", "api_hash": "x"})");
    // The scripted account in the place of the real Telegram, which needs an identity.
    AppHarness::start({telegram::scripted_client_factory(scenario_path()).build, true});
    press_login();
    EXPECT_EQ(boxes.errors(), QStringList{u"api_id должен быть числом. Проверьте credentials.json."_s});
    EXPECT_TRUE(boxes.shown.size() == 1u) << "no login question was asked";
}

TEST_F(LoginTest, SilentReconnectWithASavedSession)
{
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    ASSERT_TRUE(app->state().logged_in());
    boxes.shown.clear();
    start();
    EXPECT_TRUE(app->shell().busy());
    EXPECT_EQ(window->status_text(), u"Проверяю сохранённый вход…"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), WAIT_MS);
    EXPECT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: Анна @anna"_s);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(log_text().contains(u"Вход выполнен"_s)) << "a silent reconnect logs no login line";
}

// A demo on a fresh home: no settings file, so no api_id or api_hash.
TEST_F(LoginTest, ScriptedAccountLogsInAndReconnectsWithoutIdentity)
{
    QFile::remove(temp.paths().credentials_path());
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    ASSERT_TRUE(app->state().logged_in());

    start();
    EXPECT_EQ(window->status_text(), u"Проверяю сохранённый вход…"_s);
    wait_idle(WAIT_MS);
    EXPECT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: Анна @anna"_s);
}

// The real Telegram without an identity does not try the saved session.
TEST_F(LoginTest, NoReconnectAtStartWithoutTheIdentityTheClientNeeds)
{
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    ASSERT_TRUE(app->state().logged_in());
    QFile::remove(temp.paths().credentials_path());
    AppHarness::start({telegram::scripted_client_factory(scenario_path()).build, true});
    EXPECT_FALSE(app->shell().busy());
    EXPECT_EQ(window->status_text(), QString());
    EXPECT_FALSE(app->state().logged_in());
}

TEST_F(LoginTest, SilentReconnectWithARevokedSessionOnlySaysSo)
{
    QDir().mkpath(temp.paths().session_file()); // a session folder that holds no login
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), WAIT_MS);
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(window->status_text(), u"Вход не выполнен — нажмите «Войти»"_s);
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LoginTest, NoSessionMeansNoConnectionAtStart)
{
    start();
    EXPECT_FALSE(app->shell().busy());
    EXPECT_EQ(window->status_text(), QString());
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
}

TEST_F(LoginTest, LogOutAsksThenEndsTheSession)
{
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    ASSERT_TRUE(app->state().logged_in());

    boxes.question_answers = {false};
    press_login();
    EXPECT_TRUE(app->state().logged_in()) << "No keeps the login";

    boxes.question_answers = {true};
    press_login();
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: вход не выполнен"_s);
    EXPECT_EQ(window->status_text(), u"Вход не выполнен"_s);
    EXPECT_TRUE(log_text().endsWith(u"Вышли из аккаунта."_s));
    EXPECT_FALSE(QFileInfo::exists(temp.paths().session_file()));
    const FakeBoxes::Shown &question = boxes.shown.back();
    EXPECT_EQ(question.title, u"Выход"_s);
    EXPECT_EQ(question.text, u"После выхода понадобится снова вводить код из Telegram.\n"
                             u"Частые повторные входы Telegram не любит. Точно выйти?"_s);
}

// The real TDLib with no way to Telegram: the login says so in words within the deadline.
TEST_F(LoginTest, RealTelegramOfflineSaysItCannotConnect)
{
    AppHarness::start(telegram::tdlib_client_factory());
    QElapsedTimer timer;
    timer.start();
    login_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), 40000);
    EXPECT_LT(timer.elapsed(), 30000);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().startsWith(u"Нет соединения с Telegram: "_s))
        << boxes.errors().first().toStdString();
    EXPECT_FALSE(app->state().logged_in());
}
