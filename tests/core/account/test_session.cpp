/*
 * Tests the login path. build_client turns settings and data paths into client Parameters and
 * hands them to a factory, and ensure_authorized runs the phone, code and password conversation
 * through Prompts. logout, sender_fields, account_label and ConsolePrompts are covered as well.
 * Most tests use a scripted client whose scenario file is copied into a temporary folder, with
 * top-level keys replaced by a JSON patch such as errors set per operation and call number.
 * RecordingPrompts answers from queues and records every question and message, so a test can
 * compare the whole conversation and check that no code or password appears in what is shown.
 */
#include "core/account/session.h"
#include "core/common/config.h"
#include "core/common/json.h"
#include "core/common/version.h"
#include "support/temp_paths.h"
#include "telegram/scripted_client.h"

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace marlinde;
using namespace marlinde::account;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using account::Account;
using account::Client;
using account::Parameters;
using account::TelegramError;

namespace {

const QString PHONE = u"+79991234567"_s;
const QString CODE = u"12345"_s;
const QString PASSWORD = u"сова и 🦉"_s; // telegram_scenario_password.json

// Answers from a script and a transcript of everything asked and shown: "ask: <label>",
// "secret: <label>", "notify: <text>", "failed: <text>".
class RecordingPrompts final : public Prompts
{
public:
    QString ask(const QString &label) override
    {
        transcript << u"ask: "_s + label;
        // When the queue is empty the answer is an empty string, the same as a blank reply.
        if (answers.empty())
            return {};
        const QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> ask_secret(const QString &label) override
    {
        transcript << u"secret: "_s + label;
        // An exhausted secret queue gives nullopt, the same as an interrupted input and unlike an
        // empty string.
        if (secrets.empty())
            return std::nullopt;
        const std::optional<QString> answer = secrets.front();
        secrets.pop_front();
        return answer;
    }
    void notify(const QString &text) override { transcript << u"notify: "_s + text; }
    void failed(const QString &text) override { transcript << u"failed: "_s + text; }

    QStringList failures() const
    {
        QStringList out;
        for (const QString &line : transcript)
            if (line.startsWith(u"failed: "))
                out << line.mid(8);
        return out;
    }

    std::deque<QString> answers;
    std::deque<std::optional<QString>> secrets;
    QStringList transcript;
};

// The fixture copied into the temporary folder, its top-level keys overlaid by the patch.
QString scenario_in(const QString &folder, const QString &fixture, const QByteArray &patch = "{}")
{
    // Both parse checks are non-fatal, so a broken fixture or patch is reported and the test goes
    // on.
    json::Document base;
    json::Document overlay;
    EXPECT_TRUE(json::parse(TempPaths::read(marlinde::testing::test_data(fixture)), base, nullptr));
    EXPECT_TRUE(json::parse(patch, overlay, nullptr));
    // Each top-level key of the patch replaces or adds the key of that name. Its value is copied
    // with base's allocator because overlay is gone once this returns.
    for (const auto &m : overlay.GetObject())
        json::set_member(base, std::string_view(m.name.GetString(), m.name.GetStringLength()),
            json::Value(m.value, base.GetAllocator()), base.GetAllocator());
    // The file is always named scenario.json in the given folder, so each call overwrites the one
    // before.
    return TempPaths::write(QDir(folder).filePath(u"scenario.json"_s), json::dump(base, 2));
}

config::Settings credentials(const QString &api_id, const QString &api_hash)
{
    // Starts from the defaults and sets both credentials as text, the form that build_client trims
    // and validates.
    config::Settings settings = config::defaults();
    settings.set_text("api_id", api_id);
    settings.set_text("api_hash", api_hash);
    return settings;
}

class Login : public ::testing::Test
{
protected:
    // A scripted client on the temporary data folder, built the way the program builds it.
    std::unique_ptr<Client> client(
        const QString &fixture = u"telegram_scenario.json"_s, const QByteArray &patch = "{}")
    {
        // Credentials here are fixed and well-formed; only the scenario varies from test to test.
        const auto factory = telegram::scripted_client_factory(scenario_in(temp.root(), fixture, patch));
        return build_client(credentials(u"12345"_s, u"0123456789abcdef"_s), temp.paths(), factory);
    }

    TempPaths temp;
};

TEST_F(Login, TheClientGetsTheParametersOfTheTable)
{
    std::optional<Parameters> given;
    // The factory only records what it was given and returns no client, so the test reads
    // Parameters without connecting.
    const account::ClientFactory factory{[&given](const Parameters &parameters) -> std::unique_ptr<Client> {
        given = parameters;
        return nullptr;
    }};
    // Surrounding spaces and a newline are trimmed from both values before they reach Parameters.
    build_client(credentials(u" 123456 "_s, u"  0123456789abcdef \n"_s), temp.paths(), factory);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->session_path, QDir(temp.paths().state_dir).filePath(u"telegram.session"_s));
    EXPECT_EQ(given->api_id, 123456);
    EXPECT_EQ(given->api_hash, u"0123456789abcdef"_s);
    EXPECT_EQ(given->device_model, u"Desktop"_s);
    EXPECT_EQ(given->system_version, u"Windows 10"_s);
    EXPECT_EQ(given->app_version, u"marlinde "_s + app_version());
    EXPECT_EQ(given->language_code, u"ru"_s);
    EXPECT_EQ(given->system_language_code, u"ru"_s);
    EXPECT_EQ(given->connection_retries, 10);
    EXPECT_EQ(given->retry_delay_seconds, 5);
    EXPECT_EQ(given->request_retries, 5);
    EXPECT_EQ(given->timeout_seconds, 20);
    // build_client creates the state folder that holds the session.
    EXPECT_TRUE(QFileInfo(temp.paths().state_dir).isDir());

    // A number stored as a JSON number is as good as its text.
    config::Settings settings = credentials({}, u"hash"_s);
    // credentials({}, ...) leaves api_id empty, then the integer overwrites it.
    settings.set_integer("api_id", 777);
    build_client(settings, temp.paths(), factory);
    EXPECT_EQ(given->api_id, 777);
}

TEST_F(Login, UnusableCredentialsFailBeforeAnyClientIsBuilt)
{
    struct Case
    {
        std::optional<QString> api_id; // none: the key is missing
        QString api_hash;
        QString message;
    };
    const QString not_a_number = u"api_id должен быть числом. Проверьте credentials.json."_s;
    const QString no_hash = u"Не заполнен api_hash. Проверьте credentials.json."_s;
    // Any text that is not a whole number gives the same message, including empty text, a space
    // inside the number and a missing key. A hash of only whitespace counts as missing.
    const std::vector<Case> cases = {
        { u"12a"_s, u"hash"_s, not_a_number },
        { u""_s, u"hash"_s, not_a_number },
        { u"12 34"_s, u"hash"_s, not_a_number },
        { std::nullopt, u"hash"_s, not_a_number },
        { u"12345"_s, u""_s, no_hash },
        { u"12345"_s, u" \t "_s, no_hash },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.api_id.value_or(u"<missing>"_s).toStdString() + " / " + c.api_hash.toStdString());
        config::Settings settings = credentials(c.api_id.value_or(QString()), c.api_hash);
        // Removing the key tests a setting that is absent rather than empty.
        if (!c.api_id)
            settings.remove("api_id");
        bool called = false;
        const account::ClientFactory factory{[&called](const Parameters &) -> std::unique_ptr<Client> {
            called = true;
            return nullptr;
        }};
        // A cancel is caught on its own, so it is reported as a test failure instead of having its
        // message compared.
        try {
            build_client(settings, temp.paths(), factory);
            ADD_FAILURE() << "no LoginFailed";
        } catch (const LoginCancelled &) {
            ADD_FAILURE() << "a cancel, not a failure";
        } catch (const LoginFailed &failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
        // Validation happens before the factory is called.
        EXPECT_FALSE(called);
    }
}

// A scripted account is built from settings without an identity, and reconnects without one.
TEST_F(Login, AClientWithoutIdentityIgnoresTheMissingKeys)
{
    std::optional<Parameters> given;
    const auto remember = [&given](const Parameters &parameters) -> std::unique_ptr<Client> {
        given = parameters;
        return nullptr;
    };
    // The second argument tells whether the factory needs credentials. With false, blank defaults
    // build a client with api_id 0 and an empty hash; with true, has_identity requires both
    // values.
    const account::ClientFactory scripted{remember, false};
    const account::ClientFactory real{remember, true};
    const config::Settings blank = config::defaults();
    build_client(blank, temp.paths(), scripted);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->api_id, 0);
    EXPECT_EQ(given->api_hash, QString());
    EXPECT_EQ(given->session_path, temp.paths().session_file());

    EXPECT_TRUE(has_identity(blank, scripted));
    // A factory from scripted_client_factory behaves like the one built with false.
    EXPECT_TRUE(has_identity(blank, telegram::scripted_client_factory(
                                        scenario_in(temp.root(), u"telegram_scenario.json"_s))));
    EXPECT_FALSE(has_identity(blank, real));
    // A hash of one space counts as none.
    EXPECT_FALSE(has_identity(credentials(u"12345"_s, u" "_s), real));
    EXPECT_TRUE(has_identity(credentials(u"12345"_s, u"hash"_s), real));
}

TEST_F(Login, TheRightCodeLogsIn)
{
    auto c = client();
    RecordingPrompts prompts;
    // Phone and code come padded, the phone with spaces and dashes inside; login still accepts
    // them.
    prompts.answers = { u" +7 999 123-45-67 "_s, u" 12345 "_s };
    ensure_authorized(*c, prompts);
    // The intro is framed by two empty notices, and the questions show only their labels, never
    // the answers.
    EXPECT_EQ(prompts.transcript,
        QStringList({
            u"notify: "_s,
            u"notify: Нужен вход в Telegram. Код придёт в само приложение Telegram,"_s,
            u"notify: в чат «Telegram». Это разовая процедура — дальше программа помнит вход."_s,
            u"notify: "_s,
            u"ask: Номер телефона в формате +79991234567"_s,
            u"ask: Код из Telegram"_s,
            u"notify: Готово, вошли как Анна"_s,
        }));
    EXPECT_TRUE(c->is_authorized());
    // The session is a folder, not a file, which is why the table test removes it recursively.
    EXPECT_TRUE(QFileInfo(temp.paths().session_file()).isDir());
}

// How a login ends: "ok", or the kind and message of the failure.
struct Outcome
{
    QString kind; // "ok", "failed", "cancelled"
    QString message;

    bool operator==(const Outcome &) const = default;
    // Lets gtest print a mismatched Outcome as kind: message.
    friend void PrintTo(const Outcome &o, std::ostream *out)
    {
        *out << o.kind.toStdString() << ": " << o.message.toStdString();
    }
};

Outcome login_outcome(Client &client, Prompts &prompts)
{
    // Only LoginCancelled and LoginFailed become outcomes. A TelegramError that login does not put
    // into words passes through, as the test after the table checks.
    try {
        ensure_authorized(client, prompts);
        return { u"ok"_s, {} };
    } catch (const LoginCancelled &cancel) {
        return { u"cancelled"_s, cancel.message() };
    } catch (const LoginFailed &failure) {
        return { u"failed"_s, failure.message() };
    }
}

TEST_F(Login, QuestionsAnswersAndFailures)
{
    // answers feed ask in order, phone first, and secrets feed ask_secret. failures are the texts
    // passed to failed(), and last_line is the final transcript line, empty when nothing was
    // shown.
    struct Case
    {
        const char *name;
        QString fixture;
        QByteArray patch;
        std::deque<QString> answers;
        std::deque<std::optional<QString>> secrets;
        Outcome outcome;
        QStringList failures;
        QString last_line;
    };
    // Filled with the attempts left, and password_left also with the error name.
    const QString code_left = u"Код неверный. Осталось попыток: %1"_s;
    const QString password_left = u"Пароль не подошёл (%1). Осталось попыток: %2"_s;
    const QString scenario = u"telegram_scenario.json"_s;
    const QString with_password = u"telegram_scenario_password.json"_s;
    // Three wrong codes or passwords end the login. The first two are reported with 2 and 1
    // attempts left, the third becomes the failure, and the answer queued after it is never asked
    // for. A password of one space counts as a wrong attempt, while an empty one cancels. A
    // FLOOD_WAIT on the first password check uses up an attempt under its own name. A flood wait
    // on the code request is shown in whole minutes: 120 s as 2 min, 59 s still as 1 min.
    const std::vector<Case> cases = {
        { "wrong code twice, then right", scenario, "{}", { PHONE, u"11111"_s, u"22222"_s, CODE }, {},
            { u"ok"_s, {} }, { code_left.arg(2), code_left.arg(1) }, u"notify: Готово, вошли как Анна"_s },
        { "three wrong codes", scenario, "{}", { PHONE, u"11111"_s, u"22222"_s, u"33333"_s, CODE }, {},
            { u"failed"_s, u"Код неверный"_s }, { code_left.arg(2), code_left.arg(1) },
            u"ask: Код из Telegram"_s },
        { "cloud password", with_password, "{}", { PHONE, u"54321"_s }, { PASSWORD }, { u"ok"_s, {} }, {},
            u"notify: Готово, вошли как Олег"_s },
        { "three wrong passwords", with_password, "{}", { PHONE, u"54321"_s },
            { u"сова"_s, u" "_s, u"🦉"_s, PASSWORD }, { u"failed"_s, u"Пароль не подошёл"_s },
            { password_left.arg(u"PASSWORD_HASH_INVALID"_s).arg(2),
                password_left.arg(u"PASSWORD_HASH_INVALID"_s).arg(1) },
            u"secret: Облачный пароль"_s },
        { "a password check that fails otherwise names the failure", with_password,
            R"({"errors": [{"operation": "check_password", "call": 1, "error": "FLOOD_WAIT", "seconds": 3}]})",
            { PHONE, u"54321"_s }, { PASSWORD, PASSWORD }, { u"ok"_s, {} },
            { password_left.arg(u"FLOOD_WAIT"_s).arg(2) }, u"notify: Готово, вошли как Олег"_s },
        { "no phone", scenario, "{}", { u"  "_s }, {}, { u"cancelled"_s, u"Номер не введён"_s }, {},
            u"ask: Номер телефона в формате +79991234567"_s },
        { "no code", scenario, "{}", { PHONE, u""_s }, {}, { u"cancelled"_s, u"Код не введён"_s }, {},
            u"ask: Код из Telegram"_s },
        { "no code after a wrong one", scenario, "{}", { PHONE, u"11111"_s }, {},
            { u"cancelled"_s, u"Код не введён"_s }, { code_left.arg(2) }, u"ask: Код из Telegram"_s },
        { "no password", with_password, "{}", { PHONE, u"54321"_s }, { u""_s },
            { u"cancelled"_s, u"Пароль не введён"_s }, {}, u"secret: Облачный пароль"_s },
        { "password input interrupted", with_password, "{}", { PHONE, u"54321"_s }, { std::nullopt },
            { u"cancelled"_s, u"Ввод пароля прерван"_s }, {}, u"secret: Облачный пароль"_s },
        { "flood wait on the code request", scenario,
            R"({"errors": [{"operation": "send_code", "call": 1, "error": "FLOOD_WAIT", "seconds": 120}]})",
            { PHONE }, {},
            { u"failed"_s, u"Слишком много попыток входа. Telegram просит подождать 2 мин."_s }, {},
            u"ask: Номер телефона в формате +79991234567"_s },
        { "a short flood wait still asks for a minute", scenario,
            R"({"errors": [{"operation": "send_code", "call": 1, "error": "FLOOD_WAIT", "seconds": 59}]})",
            { PHONE }, {},
            { u"failed"_s, u"Слишком много попыток входа. Telegram просит подождать 1 мин."_s }, {},
            u"ask: Номер телефона в формате +79991234567"_s },
        { "a number Telegram refuses", scenario, "{}", { u"+70000000000"_s }, {},
            { u"failed"_s, u"Telegram не принял этот номер"_s }, {},
            u"ask: Номер телефона в формате +79991234567"_s },
        { "api_id and api_hash do not match", scenario,
            R"({"errors": [{"operation": "send_code", "call": 1, "error": "API_ID_INVALID"}]})", { PHONE },
            {}, { u"failed"_s, u"api_id и api_hash не подходят друг к другу. Проверьте credentials.json."_s },
            {}, u"ask: Номер телефона в формате +79991234567"_s },
        { "api_id and api_hash do not match, seen on the session check", scenario,
            R"({"errors": [{"operation": "is_authorized", "call": 1, "error": "API_ID_INVALID",
                          "message": "API ID invalid"}]})",
            {}, {}, { u"failed"_s, u"api_id и api_hash не подходят друг к другу: API ID invalid"_s }, {},
            {} },
        { "expired code", scenario,
            R"({"errors": [{"operation": "sign_in", "call": 1, "error": "PHONE_CODE_EXPIRED"}]})",
            { PHONE, CODE }, {}, { u"failed"_s, u"Код истёк. Запустите вход заново."_s }, {},
            u"ask: Код из Telegram"_s },
        { "Telegram unreachable", scenario, R"({"reachable": false})", {}, {},
            { u"failed"_s, u"Нет соединения с Telegram: сервер не отвечает"_s }, {}, {} },
        { "no account after the login", scenario, R"({"account": null})", { PHONE, CODE }, {},
            { u"failed"_s, u"Вход не завершился"_s }, {}, u"ask: Код из Telegram"_s },
        { "an account without a first name", scenario,
            R"({"account": {"id": 42, "first_name": "  ", "username": "anna"}})", { PHONE, CODE }, {},
            { u"ok"_s, {} }, {}, u"notify: Готово, вошли как 42"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder with no session.
        QDir(temp.paths().session_file()).removeRecursively();
        auto scripted = client(c.fixture, c.patch);
        RecordingPrompts prompts;
        prompts.answers = c.answers;
        prompts.secrets = c.secrets;
        EXPECT_EQ(login_outcome(*scripted, prompts), c.outcome);
        EXPECT_EQ(prompts.failures(), c.failures);
        // QList::value with index -1 returns an empty string, which matches the cases that fail
        // before anything is shown.
        EXPECT_EQ(prompts.transcript.value(prompts.transcript.size() - 1), c.last_line);
        // Only a signed-in account has a session (also when Telegram then gave no account);
        // nothing shown carries a secret.
        const bool signed_in = c.outcome.kind == u"ok" || c.outcome.message == u"Вход не завершился";
        EXPECT_EQ(QFileInfo::exists(temp.paths().session_file()), signed_in);
        for (const QString &line : prompts.transcript) {
            // Question lines are exempt for the code because the phone prompt's example number
            // +79991234567 itself contains 12345.
            EXPECT_FALSE(line.contains(CODE) && !line.startsWith(u"ask: ")) << line.toStdString();
            EXPECT_FALSE(line.contains(PASSWORD)) << line.toStdString();
        }
    }
}

TEST_F(Login, FailuresWithoutWordsOfTheirOwnReachTheCaller)
{
    // PHONE_NUMBER_BANNED has no message of the login's own, so the raw TelegramError must reach
    // the caller rather than a LoginFailed.
    auto c = client(u"telegram_scenario.json"_s,
        R"({"errors": [{"operation": "send_code", "call": 1, "error": "PHONE_NUMBER_BANNED"}]})");
    RecordingPrompts prompts;
    prompts.answers = { PHONE };
    try {
        ensure_authorized(*c, prompts);
        ADD_FAILURE() << "no failure";
    } catch (const LoginFailed &) {
        ADD_FAILURE() << "a Telegram failure became a LoginFailed";
    } catch (const TelegramError &failure) {
        EXPECT_EQ(failure.name(), u"PHONE_NUMBER_BANNED"_s);
    }
}

TEST_F(Login, AnAuthorisedSessionAsksNothing)
{
    struct Case
    {
        QByteArray account;
        QString notice;
    };
    const std::vector<Case> cases = {
        { R"({"account": {"id": 1, "first_name": " Анна ", "username": "anna"}})",
            u"Вход выполнен: Анна @anna"_s },
        { R"({"account": {"id": 1, "first_name": "Анна"}})", u"Вход выполнен: Анна"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        QDir(temp.paths().session_file()).removeRecursively();
        {
            auto first = client(u"telegram_scenario.json"_s, c.account);
            RecordingPrompts prompts;
            prompts.answers = { PHONE, CODE };
            ensure_authorized(*first, prompts);
        }
        auto next = client(u"telegram_scenario.json"_s, c.account);
        RecordingPrompts prompts;
        ensure_authorized(*next, prompts);
        // With a valid session no question is asked. The single notice carries the trimmed first
        // name, plus @username when there is one.
        EXPECT_EQ(prompts.transcript, QStringList({ u"notify: "_s + c.notice }));
    }
}

TEST_F(Login, LogOutReportsWhetherItWorked)
{
    auto c = client();
    RecordingPrompts prompts;
    prompts.answers = { PHONE, CODE };
    ensure_authorized(*c, prompts);
    // logout returns true only when it ended a signed-in session, and that removes the session. A
    // second call, or one after disconnect, reports false.
    EXPECT_TRUE(logout(*c));
    EXPECT_FALSE(QFileInfo::exists(temp.paths().session_file()));
    EXPECT_FALSE(logout(*c)); // nothing left to end
    c->disconnect();
    EXPECT_FALSE(logout(*c));
}

TEST(SenderFields, ALoginFillsOnlyWhatIsEmpty)
{
    struct Case
    {
        const char *name;
        QString first_name;
        QString company;
        std::map<std::string, QString> fields;
    };
    // The gender follows the first name: Анна gives ж and Иван gives м, while an unknown name sets
    // no gender. The intro uses only the first comma-separated company, trimmed. When that company
    // is blank no intro is set, and Лютик is not used in its place.
    const std::vector<Case> cases = {
        { "female name and two companies", u"Анна"_s, u"Ромашка, Лютик"_s,
            { { "sender_gender", u"ж"_s }, { "sender_name", u"Анна"_s },
                { "sender_intro", u"организатор конференции и гендиректор Ромашка"_s } } },
        { "male name, padded", u"  Иван  "_s, u"  ООО «Ёлка» "_s,
            { { "sender_gender", u"м"_s }, { "sender_name", u"Иван"_s },
                { "sender_intro", u"организатор конференции и гендиректор ООО «Ёлка»"_s } } },
        { "unknown name, blank first company", u"Zork 🚀"_s, u" , Лютик"_s,
            { { "sender_name", u"Zork 🚀"_s } } },
        { "no name, no company", u"  "_s, u""_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        config::Settings settings = config::defaults();
        settings.set_text("openrouter_company", c.company);
        Account account;
        account.first_name = c.first_name;
        const auto fields = sender_fields(settings, account);
        EXPECT_EQ(fields, c.fields);

        // Once saved, a second login changes nothing.
        for (const auto &[key, value] : fields)
            settings.set_text(key, value);
        EXPECT_TRUE(sender_fields(settings, account).empty());
    }
}

TEST(SenderFields, FilledSettingsStay)
{
    config::Settings settings = config::defaults();
    settings.set_text("openrouter_company", u"Ромашка"_s);
    settings.set_text("sender_gender", u"м"_s);
    settings.set_text("sender_intro", u"автор"_s);
    Account account;
    account.first_name = u"Анна"_s;
    // Gender and intro are already set, so only the empty sender_name is filled, although the
    // company would allow an intro.
    EXPECT_EQ(
        sender_fields(settings, account), (std::map<std::string, QString> { { "sender_name", u"Анна"_s } }));
}

TEST(AccountLabel, FirstNameAndUsername)
{
    struct Case
    {
        QString first_name;
        QString username;
        QString label;
    };
    // The name is trimmed and the username gets @, the two joined by a space; a blank name with no
    // username gives an empty label.
    const std::vector<Case> cases = {
        { u" Анна "_s, u"anna"_s, u"Анна @anna"_s },
        { u"Анна 🌸"_s, {}, u"Анна 🌸"_s },
        { u""_s, u"anna"_s, u"@anna"_s },
        { u" "_s, {}, u""_s },
    };
    for (const Case &c : cases) {
        Account account;
        account.first_name = c.first_name;
        account.username = c.username;
        EXPECT_EQ(account_label(account), c.label);
    }
}

TEST(ConsolePromptsTest, ReadsLinesAndWritesUtf8)
{
    // The input holds a padded line ending in CR LF, a secret with spaces, an empty line, then end
    // of input.
    std::istringstream in("  +7 999 123 45 67  \r\n сова и 🦉 \n\n");
    std::ostringstream out;
    ConsolePrompts prompts(in, out);
    // ask trims the spaces and the trailing carriage return.
    EXPECT_EQ(prompts.ask(u"Номер телефона"_s), u"+7 999 123 45 67"_s);
    // ask_secret keeps the spaces around a secret, so a password may start or end with one.
    EXPECT_EQ(prompts.ask_secret(u"Облачный пароль"_s), std::optional<QString>(u" сова и 🦉 "_s));
    // An empty line is an empty secret, not an interruption.
    EXPECT_EQ(prompts.ask_secret(u"Облачный пароль"_s), std::optional<QString>(QString()));
    // End of input: an empty answer to a question, an interruption of a secret.
    EXPECT_EQ(prompts.ask(u"Код из Telegram"_s), QString());
    EXPECT_EQ(prompts.ask_secret(u"Облачный пароль"_s), std::nullopt);
    prompts.notify(u"Готово, вошли как Анна"_s);
    prompts.notify(QString());
    prompts.failed(u"Код неверный. Осталось попыток: 2"_s);
    // Each question is written as its label and ": " with no newline. A notice is its text and a
    // newline, so an empty notice is just the newline, and a failure is indented behind an x
    // marker.
    EXPECT_EQ(QString::fromStdString(out.str()),
        u"Номер телефона: Облачный пароль: Облачный пароль: Код из Telegram: Облачный пароль: "
        "Готово, вошли как Анна\n\n  x Код неверный. Осталось попыток: 2\n"_s);
}

} // namespace

TEST(BuildClient, SetsAsideASessionFileOfOlderVersions)
{
    const marlinde::testing::TempPaths temp;
    const QString session = temp.paths().session_file();
    // A plain file sits where the session folder is expected.
    marlinde::testing::TempPaths::write(session, "sqlite of another library");
    marlinde::config::Settings settings = marlinde::config::defaults();
    settings.set_text("api_id", QStringLiteral("1"));
    settings.set_text("api_hash", QStringLiteral("h"));
    QString seen;
    // The factory still receives the usual session path.
    marlinde::account::build_client(settings, temp.paths(), {[&](const marlinde::account::Parameters &p) {
        seen = p.session_path;
        return std::unique_ptr<marlinde::account::Client>();
    }});
    EXPECT_EQ(seen, session);
    // Nothing is left at the session path, and the old contents are kept unchanged under the .old
    // suffix.
    EXPECT_FALSE(QFileInfo::exists(session));
    EXPECT_EQ(marlinde::testing::TempPaths::read(session + QStringLiteral(".old")),
              QByteArray("sqlite of another library"));
}
