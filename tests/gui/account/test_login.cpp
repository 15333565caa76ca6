// The window's login, log-out and silent reconnect, against the scripted account.
#include "gui/app.h"

#include "core/account/session_key.h"
#include "core/common/config.h"
#include "core/common/paths.h"
#include "gui/shell/main_window.h"
#include "support/app_harness.h"
#include "support/fake_keychain.h"
#include "support/tdlib_testing.h"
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

#include <algorithm>
#include <ostream>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeBoxes;
using marlinde::testing::FakeKeychain;
using marlinde::testing::TempPaths;

namespace {

// Upper bound in milliseconds for the scripted flows; the QTRY macros poll the event loop until
// the condition holds or this time runs out.
constexpr int WAIT_MS = 10000;

// Each test gets a fresh temporary home from AppHarness, and writes credentials and a scenario
// there before start() builds the application over that home.
class LoginTest : public marlinde::testing::AppHarness
{
protected:
    // The settings carry api_id, api_hash and two comma-separated company names; the first login
    // test expects the saved sender intro to use only the part before the comma.
    LoginTest()
    {
        TempPaths::write(temp.paths().credentials_path(),
                         R"({"api_id": "12345", "api_hash": "0123456789abcdef", "openrouter_company": "Ромашка, Лютик"})");
        // Default script: an account with id, first name and username, and the one code the
        // scripted login accepts; tests that need another script overwrite the file before
        // start().
        scenario(R"({"account": {"id": 77, "first_name": "Анна", "username": "anna"},
                     "login": {"code": "12345"}})");
    }

    // Overwrites the whole file; the tests call it before start() hands the path to the client
    // factory.
    void scenario(const QByteArray &json) { TempPaths::write(scenario_path(), json); }
    QString scenario_path() const { return temp.root() + u"/scenario.json"_s; }

    // The factory is given the scenario's path rather than its contents, so a second start() over
    // the same home runs the same script against whatever session the first run left.
    void start() { AppHarness::start(telegram::scripted_client_factory(scenario_path())); }

    // The same button logs in and logs out; its text tells which one the next press does.
    QPushButton *login_button() const { return find<QPushButton>(u"login_button"_s); }

    // Presses the login button and waits until the flow has ended.
    void press_login()
    {
        // The fake boxes answer each question of the flow from the queued answers in order, so
        // they must be queued before this click.
        login_button()->click();
        // Lets the whole flow run through the event loop before the test reads its results.
        wait_idle(WAIT_MS);
    }
};

} // namespace

TEST_F(LoginTest, LoginWithCodeFillsTheSenderOnce)
{
    start();
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    // Answers in the order asked: the phone number first, then the code.
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();

    EXPECT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: Анна @anna"_s);
    EXPECT_EQ(login_button()->text(), u"Выйти"_s);
    EXPECT_TRUE(log_text().contains(u"Вход выполнен: Анна @anna"_s));
    EXPECT_TRUE(boxes.errors().isEmpty());
    // Exactly two questions, phone and code; this script has no cloud password, so no third
    // question is asked.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, u"Номер телефона в формате +79991234567"_s);
    EXPECT_EQ(boxes.shown[1].text, u"Код из Telegram"_s);

    // Reads the settings back from disk, so the sender fields must have been saved and not only
    // held in memory.
    const config::Settings saved = config::load(temp.paths());
    EXPECT_EQ(saved.text("sender_gender"), u"ж"_s);
    EXPECT_EQ(saved.text("sender_name"), u"Анна"_s);
    EXPECT_EQ(saved.text("sender_intro"), u"организатор конференции и гендиректор Ромашка"_s);
    // A successful login leaves the session as a folder; later tests rely on that folder to start
    // the silent reconnect.
    EXPECT_TRUE(QFileInfo(temp.paths().session_file()).isDir());
    // The code never reaches the log file.
    EXPECT_FALSE(TempPaths::read(temp.paths().log_path()).contains("12345"));
}

TEST_F(LoginTest, WrongCodeTwiceThenRight)
{
    start();
    // Two wrong codes and then the right one; the log counts the remaining attempts down from 2,
    // and the ThreeWrongCodes row shows that a third wrong code ends the login.
    boxes.text_answers = {u"+79991234567"_s, u"1"_s, u"2"_s, u"12345"_s};
    press_login();
    EXPECT_TRUE(app->state().logged_in());
    // Both lines must be adjacent and in this order.
    EXPECT_TRUE(log_text().contains(u"Код неверный. Осталось попыток: 2\nКод неверный. Осталось попыток: 1"_s));
}

TEST_F(LoginTest, CloudPasswordIsAskedSecretlyAndLogsIn)
{
    // A script whose account also needs a cloud password and has no username.
    scenario(R"({"account": {"id": 77, "first_name": "Анна"}, "login": {"code": "12345", "password": "pw"}})");
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s, u"pw"_s};
    press_login();
    EXPECT_TRUE(app->state().logged_in());
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[2].text, u"Облачный пароль"_s);
    // A secret box hides what is typed into it.
    EXPECT_TRUE(boxes.shown[2].secret);
    EXPECT_TRUE(log_text().contains(u"У аккаунта включён облачный пароль (двухфакторная защита)."_s));
    // Without a username the account line is the first name alone.
    EXPECT_EQ(window->account_text(), u"Telegram: Анна"_s);
}

TEST_F(LoginTest, SilentReconnectWithASavedSession)
{
    // The first run logs in and leaves a session folder in the temporary home.
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    ASSERT_TRUE(app->state().logged_in());
    // Cleared so that any question during the reconnect would show up.
    boxes.shown.clear();
    // Builds the application again over the same home, as a second launch would.
    start();
    // Right after start, before any click, the shell is already busy checking the saved session.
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
    // With no settings file there is no api_id or api_hash; the factory from start() does not ask
    // for them.
    QFile::remove(temp.paths().credentials_path());
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    ASSERT_TRUE(app->state().logged_in());

    // The second launch finds the session folder and reconnects silently.
    start();
    EXPECT_EQ(window->status_text(), u"Проверяю сохранённый вход…"_s);
    wait_idle(WAIT_MS);
    EXPECT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: Анна @anna"_s);
}

// The real Telegram without an identity does not try the saved session.
TEST_F(LoginTest, NoReconnectAtStartWithoutTheIdentityTheClientNeeds)
{
    // The scripted factory without an identity requirement logs in and leaves a session folder.
    start();
    boxes.text_answers = {u"+79991234567"_s, u"12345"_s};
    press_login();
    ASSERT_TRUE(app->state().logged_in());
    QFile::remove(temp.paths().credentials_path());
    // The second member marks a factory that needs api_id and api_hash; with the settings file
    // gone, startup skips the reconnect.
    AppHarness::start({telegram::scripted_client_factory(scenario_path()).build, true});
    // Not busy and no status text: no check of the session was started.
    EXPECT_FALSE(app->shell().busy());
    EXPECT_EQ(window->status_text(), QString());
    EXPECT_FALSE(app->state().logged_in());
}

TEST_F(LoginTest, SilentReconnectWithARevokedSessionOnlySaysSo)
{
    // The folder alone starts the reconnect at launch, and the scripted client finds no login in
    // it.
    QDir().mkpath(temp.paths().session_file()); // a session folder that holds no login
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), WAIT_MS);
    EXPECT_FALSE(app->state().logged_in());
    // The reconnect ends with this hint and no error box.
    EXPECT_EQ(window->status_text(), u"Вход не выполнен — нажмите «Войти»"_s);
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LoginTest, NoSessionMeansNoConnectionAtStart)
{
    // No session folder, so startup checks nothing.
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

    // The button now logs out and asks first; this answer declines.
    boxes.question_answers = {false};
    press_login();
    EXPECT_TRUE(app->state().logged_in()) << "No keeps the login";

    // Confirming ends the session.
    boxes.question_answers = {true};
    press_login();
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: вход не выполнен"_s);
    EXPECT_EQ(window->status_text(), u"Вход не выполнен"_s);
    EXPECT_TRUE(log_text().endsWith(u"Вышли из аккаунта."_s));
    // Logging out deletes the session folder, so the next launch has nothing to reconnect with.
    EXPECT_FALSE(QFileInfo::exists(temp.paths().session_file()));
    // The last box shown is the confirmation question.
    const FakeBoxes::Shown &question = boxes.shown.back();
    EXPECT_EQ(question.title, u"Выход"_s);
    EXPECT_EQ(question.text, u"После выхода понадобится снова вводить код из Telegram.\n"
                             u"Частые повторные входы Telegram не любит. Точно выйти?"_s);
}

// The real TDLib with no way to Telegram: the login says so in words within the deadline. Without
// a keychain the log also says how the session is kept.
TEST_F(LoginTest, RealTelegramOfflineSaysItCannotConnect)
{
    // A keychain that reports the system has none, wrapped in SessionKeys for the real TDLib
    // client.
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->set_state(account::Keychain::Outcome::NoKeychain);
    // The real client with no way to reach Telegram.
    AppHarness::start(telegram::tdlib_client_factory(std::make_shared<account::SessionKeys>(keychain)));
    QElapsedTimer timer;
    timer.start();
    login_button()->click();
    // The poll allows 40 s but the check below wants under 30 s, so a slow run fails with its
    // measured time rather than only with a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), 40000);
    EXPECT_LT(timer.elapsed(), 30000);
    // The offline failure gives exactly one error box.
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors().first().startsWith(u"Нет соединения с Telegram: "_s))
        << boxes.errors().first().toStdString();
    EXPECT_FALSE(app->state().logged_in());
    // Lets the remaining events run before the log records are read.
    wait_idle();
    // The warning about the unprotected session must be logged exactly once.
    EXPECT_EQ(log_records().filter(u"[warn] Сессия Telegram хранится без защиты связки ключей: связки ключей в "
                                   u"системе нет."_s).size(),
              1);
}

// An encrypted session while the keychain is locked: said at the silent reconnect and by the
// button, and no login is started over it.
TEST_F(LoginTest, AnEncryptedSessionWithALockedKeychainIsLeftAlone)
{
    auto keychain = std::make_shared<FakeKeychain>();
    auto keys = std::make_shared<account::SessionKeys>(keychain);
    // Creates the folders the client expects before it opens the session folder.
    ensure_dirs(temp.paths());
    {
        // While the fake keychain still works, the client stores the session's encryption key in
        // it; no login happens.
        telegram::TdlibClient client(marlinde::testing::parameters_in(temp.paths().session_file()), keys);
        ASSERT_FALSE(client.is_authorized());
    }
    // The secrets at this point, compared at the end to show nothing in the keychain was changed.
    const QMap<QString, QByteArray> stored = keychain->secrets();
    ASSERT_EQ(stored.size(), 1);
    // From here the keychain refuses, as a locked one does.
    keychain->set_state(account::Keychain::Outcome::Refused);

    // At launch the encrypted session starts a silent reconnect that cannot get its key.
    AppHarness::start(telegram::tdlib_client_factory(keys));
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), WAIT_MS);
    wait_idle();
    EXPECT_EQ(window->status_text(), u"Вход не выполнен — нажмите «Войти»"_s);
    // The message carries its code as a prefix; the reconnect logs it as a warning and the button
    // shows it in an error box.
    const QString said = u"KEYCHAIN_UNAVAILABLE: Сессия Telegram зашифрована, а ключ к ней взять негде: связка "
                         u"ключей заблокирована или не дала доступа. Сессия не тронута: откройте связку ключей "
                         u"и войдите снова."_s;
    EXPECT_TRUE(log_records().contains(u"[warn] "_s + said)) << log_records().join(u'\n').toStdString();
    // The silent reconnect reports only to the log.
    EXPECT_TRUE(boxes.errors().isEmpty());

    // The button hits the same locked keychain.
    press_login();
    EXPECT_EQ(boxes.errors(), QStringList{said});
    // One box in all, the error: the phone question is never reached.
    EXPECT_EQ(boxes.shown.size(), 1u) << "no question asked";
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(keychain->secrets(), stored);
}

namespace {

// Match the phone format the login asks for and the code that failing() puts in the script.
const QString PHONE = u"+79991234567"_s;
const QString CODE = u"12345"_s;

// The fixture's account with these failures injected: the items of its "errors" list.
QByteArray failing(const QByteArray &errors)
{
    return R"({"account": {"id": 77, "first_name": "Анна"}, "login": {"code": "12345"}, "errors": [)" + errors
           + "]}";
}

// A script whose login needs a cloud password after the code.
const QByteArray WITH_PASSWORD
    = R"({"account": {"id": 77, "first_name": "Анна"}, "login": {"code": "12345", "password": "pw"}})";

// One way a login from the button fails: the settings, the account's script, what the person
// types, and what the window shows for it.
struct LoginFailure
{
    // Also the suffix of the test's name, so it holds only letters, digits and underscores.
    const char *name;
    QByteArray credentials; // empty: the fixture's settings
    bool needs_identity; // a factory that wants api_id and api_hash, as the real Telegram does
    // The whole script written to the scenario file.
    QByteArray scenario;
    QStringList answers; // typed into the questions in turn; the question after them is cancelled
    // Counts only ask_text boxes; error boxes are not included.
    qsizetype questions; // how many were asked
    QStringList log; // log records that must appear, in this order
    QString box; // the one error box; empty: none
};

// Rows with needs_identity set are the two with malformed settings, checked before any connection.
// Worked numbers: a flood wait of 30 seconds is shown as 1 minute and one of 179 seconds as 2, so
// the minutes are not rounded up. ThreeWrongCodes asks four questions (phone and three codes) and
// logs two countdown lines before the error box; ThreeWrongPasswords asks five.
const LoginFailure LOGIN_FAILURES[] = {
    {"ApiIdNotANumber", R"({"api_id": "12a", "api_hash": "x"})", true, failing(""), {}, 0, {},
     u"api_id должен быть числом. Проверьте credentials.json."_s},
    {"ApiHashBlank", R"({"api_id": "12345", "api_hash": "  "})", true, failing(""), {}, 0, {},
     u"Не заполнен api_hash. Проверьте credentials.json."_s},
    {"TelegramUnreachable", {}, false, R"({"login": {"code": "12345"}, "reachable": false})", {}, 0, {},
     u"Нет соединения с Telegram: сервер не отвечает"_s},
    {"ApiIdRejectedOnTheSession", {}, false,
     failing(R"({"operation": "is_authorized", "call": 1, "error": "API_ID_INVALID", "message": "API ID invalid"})"),
     {}, 0, {}, u"api_id и api_hash не подходят друг к другу: API ID invalid"_s},
    {"PhoneNotTyped", {}, false, failing(""), {}, 1, {u"[warn] Вход отменён: Номер не введён"_s}, {}},
    {"PhoneRejected", {}, false, failing(""), {u"12"_s}, 1, {}, u"Telegram не принял этот номер"_s},
    {"ApiIdRejectedOnTheCode", {}, false,
     failing(R"({"operation": "send_code", "call": 1, "error": "API_ID_INVALID"})"), {PHONE}, 1, {},
     u"api_id и api_hash не подходят друг к другу. Проверьте credentials.json."_s},
    {"CodeFloodUnderAMinute", {}, false,
     failing(R"({"operation": "send_code", "call": 1, "error": "FLOOD_WAIT", "seconds": 30})"), {PHONE}, 1, {},
     u"Слишком много попыток входа. Telegram просит подождать 1 мин."_s},
    {"CodeFloodInMinutes", {}, false,
     failing(R"({"operation": "send_code", "call": 1, "error": "FLOOD_WAIT", "seconds": 179})"), {PHONE}, 1, {},
     u"Слишком много попыток входа. Telegram просит подождать 2 мин."_s},
    {"CodeNotTyped", {}, false, failing(""), {PHONE}, 2, {u"[warn] Вход отменён: Код не введён"_s}, {}},
    {"ThreeWrongCodes", {}, false, failing(""), {PHONE, u"1"_s, u"2"_s, u"3"_s}, 4,
     {u"[err] Код неверный. Осталось попыток: 2"_s, u"[err] Код неверный. Осталось попыток: 1"_s},
     u"Код неверный"_s},
    {"CodeExpired", {}, false,
     failing(R"({"operation": "sign_in", "call": 1, "error": "PHONE_CODE_EXPIRED"})"), {PHONE, CODE}, 2, {},
     u"Код истёк. Запустите вход заново."_s},
    {"NoAccountAfterSignIn", {}, false, R"({"login": {"code": "12345"}})", {PHONE, CODE}, 2, {},
     u"Вход не завершился"_s},
    {"PasswordNotTyped", {}, false, WITH_PASSWORD, {PHONE, CODE}, 3,
     {u"У аккаунта включён облачный пароль (двухфакторная защита)."_s, u"[warn] Вход отменён: Пароль не введён"_s},
     {}},
    {"ThreeWrongPasswords", {}, false, WITH_PASSWORD, {PHONE, CODE, u"a"_s, u"b"_s, u"c"_s}, 5,
     {u"[err] Пароль не подошёл (PASSWORD_HASH_INVALID). Осталось попыток: 2"_s,
      u"[err] Пароль не подошёл (PASSWORD_HASH_INVALID). Осталось попыток: 1"_s},
     u"Пароль не подошёл"_s},
    {"UnexpectedAnswer", {}, false,
     failing(R"({"operation": "send_code", "call": 1, "error": "PHONE_NUMBER_BANNED",
                 "message": "The phone number is banned"})"),
     {PHONE}, 1, {}, u"PHONE_NUMBER_BANNED: The phone number is banned"_s},
    {"ConnectionLostOnSignIn", {}, false,
     failing(R"({"operation": "sign_in", "call": 1, "error": "ConnectionError", "category": "connection",
                 "message": "соединение сброшено"})"),
     {PHONE, CODE}, 2, {}, u"Нет связи с Telegram: соединение сброшено"_s},
};

// A failing case is named by its row.
void PrintTo(const LoginFailure &row, std::ostream *out)
{
    *out << row.name;
}

// Keeps LoginTest's constructor, so every row starts from the default settings and script before
// overwriting them.
class LoginFailureTest : public LoginTest, public ::testing::WithParamInterface<LoginFailure>
{
};

} // namespace

// Every way a login fails shows its own words, and the window stays logged out and ready.
TEST_P(LoginFailureTest, ShowsItsMessageAndStaysLoggedOut)
{
    const LoginFailure &failure = GetParam();
    // Empty credentials keep the fixture's settings.
    if (!failure.credentials.isEmpty())
        TempPaths::write(temp.paths().credentials_path(), failure.credentials);
    // Written before start, since the factory below opens this path.
    scenario(failure.scenario);
    // The row decides whether the factory requires api_id and api_hash.
    AppHarness::start({telegram::scripted_client_factory(scenario_path()).build, failure.needs_identity});
    // Copies the answers into the fake boxes' queue.
    boxes.text_answers.assign(failure.answers.cbegin(), failure.answers.cend());
    press_login();

    // Error boxes are also in shown, so only text questions are counted.
    const auto questions = std::count_if(boxes.shown.cbegin(), boxes.shown.cend(),
                                         [](const FakeBoxes::Shown &box) { return box.kind == u"ask_text"; });
    EXPECT_EQ(questions, failure.questions);
    // Either no error box or exactly the row's one.
    EXPECT_EQ(boxes.errors(), failure.box.isEmpty() ? QStringList() : QStringList{failure.box});
    // The row's records must appear in this order; other records may lie between them.
    EXPECT_TRUE(marlinde::testing::contains_in_order(log_records(), failure.log));
    EXPECT_FALSE(log_text().contains(u"Вход выполнен"_s));
    EXPECT_FALSE(app->state().logged_in());
    EXPECT_EQ(window->account_text(), u"Telegram: вход не выполнен"_s);
    EXPECT_EQ(login_button()->text(), u"Войти"_s);
    // Enabled and reading «Войти»: the window is ready for another attempt.
    EXPECT_TRUE(login_button()->isEnabled());
}

// The name generator makes each instance's test name end with its row's name.
INSTANTIATE_TEST_SUITE_P(Logins, LoginFailureTest, ::testing::ValuesIn(LOGIN_FAILURES),
                         [](const ::testing::TestParamInfo<LoginFailure> &info) { return info.param.name; });
