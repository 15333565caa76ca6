/*
 * Builds the Telegram client from the settings and brings it to an authorised session, asking for
 * phone, code and cloud password through a Prompts object. build_client checks the identity, moves
 * aside a stale session file and hands the fixed parameters to the factory. ensure_authorized
 * connects, greets an account that is already logged in, and otherwise runs interactive_login,
 * which calls ask_password when Telegram asks for one. ConsolePrompts answers those questions on
 * the standard streams, turning the terminal echo off for secrets. sender_fields and account_label
 * turn the logged-in Account into settings values and a display line.
 */
#include "core/account/session.h"

#include "core/common/config.h"
#include "core/common/paths.h"
#include "core/common/text.h"
#include "core/common/version.h"
#include "core/compose/names.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iostream>
#include <string>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace marlinde::account {


// Sent with every login through build_client, so these strings are what the account's list of
// active sessions shows.
const QString DEVICE_MODEL = u"Desktop"_s;
const QString SYSTEM_VERSION = u"Windows 10"_s;
const QString APP_VERSION = u"marlinde "_s + app_version();
const QString LANGUAGE_CODE = u"ru"_s;

namespace {

// Tries for a code and for the cloud password each.
constexpr int ATTEMPTS = 3;

// Both must hold: a non-Rpc error carrying the same name does not match.
bool is_rpc(const TelegramError &failure, QLatin1StringView name)
{
    return failure.category() == TelegramError::Category::Rpc && failure.name() == name;
}

#if defined(Q_OS_WIN)

// GetConsoleMode fails on a redirected handle, so a pipe or file on standard input counts as no
// terminal.
bool input_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The console's echo is off while a secret is typed.
class HiddenInput
{
public:
    HiddenInput()
        : m_handle(GetStdHandle(STD_INPUT_HANDLE))
    {
        // True only when the mode was read and the echo bit cleared, so the destructor restores
        // only what it changed.
        m_changed
            = GetConsoleMode(m_handle, &m_mode) && SetConsoleMode(m_handle, m_mode & ~ENABLE_ECHO_INPUT);
    }
    ~HiddenInput()
    {
        if (m_changed)
            SetConsoleMode(m_handle, m_mode);
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

private:
    HANDLE m_handle;
    DWORD m_mode = 0;
    bool m_changed = false;
};

#else

// A pipe or file is not a tty, so secrets read from it never touch terminal attributes.
bool input_is_terminal()
{
    return isatty(STDIN_FILENO) == 1;
}

// Read by the signal handler, so plain globals: a secret is typed on one thread at a time.
struct termios saved_terminal;
// Holds the SIGINT disposition that was in place before the echo went off; both the handler and
// the destructor put it back.
struct sigaction previous_interrupt;

// Ctrl+C while the echo is off: give the terminal its echo back, then let the signal do
// what it would have done.
void restore_and_reraise(int signal_number)
{
    // Echo comes back first, so the terminal is usable whatever the re-raised signal does next.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    sigaction(signal_number, &previous_interrupt, nullptr);
    // With the previous disposition back in place, the raised signal ends the process or reaches
    // the earlier handler as it would have without hidden input.
    raise(signal_number);
}

// The terminal's echo is off while a secret is typed.
class HiddenInput
{
public:
    HiddenInput()
    {
        // Fails when standard input is not a terminal; m_changed stays false and nothing is
        // restored later.
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
            return;
        struct sigaction handler = {};
        handler.sa_handler = restore_and_reraise;
        sigemptyset(&handler.sa_mask);
        // Installed before the echo goes off, so no Ctrl+C can arrive while echo is hidden and the
        // restoring handler is not yet there.
        sigaction(SIGINT, &handler, &previous_interrupt);
        struct termios hidden = saved_terminal;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        m_changed = tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0;
        // Echo could not be turned off, so the handler is taken back and SIGINT behaves as before.
        if (!m_changed)
            sigaction(SIGINT, &previous_interrupt, nullptr);
    }
    ~HiddenInput()
    {
        if (!m_changed)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        sigaction(SIGINT, &previous_interrupt, nullptr);
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

private:
    bool m_changed = false;
};

#endif

// The password step: three tries; an interrupted input or an empty answer cancels.
void ask_password(Client &client, Prompts &prompts)
{
    prompts.notify(u"У аккаунта включён облачный пароль (двухфакторная защита)."_s);
    // Attempts count from 1: a wrong password on tries 1 and 2 reports 2 and then 1 tries left; on
    // try 3 it throws LoginFailed.
    for (int attempt = 1;; ++attempt) {
        const std::optional<QString> password = prompts.ask_secret(u"Облачный пароль"_s);
        // Checked before the try block, so these LoginCancelled throws are not caught by the retry
        // handler below.
        if (!password)
            throw LoginCancelled(u"Ввод пароля прерван"_s);
        if (password->isEmpty())
            throw LoginCancelled(u"Пароль не введён"_s);
        try {
            client.check_password(*password);
            return;
        } catch (const std::exception &failure) {
            if (attempt == ATTEMPTS)
                throw LoginFailed(u"Пароль не подошёл"_s);
            // Shows Telegram's error name when the failure is a TelegramError, otherwise the
            // generic description of the exception.
            const auto *telegram = dynamic_cast<const TelegramError *>(&failure);
            prompts.failed(u"Пароль не подошёл (%1). Осталось попыток: %2"_s
                               .arg(telegram ? telegram->name() : describe_failure(failure))
                               .arg(ATTEMPTS - attempt));
        }
    }
}

// The phone number, the code (three tries) and, when the account has one, the cloud password.
void interactive_login(Client &client, Prompts &prompts)
{
    prompts.notify(QString());
    prompts.notify(u"Нужен вход в Telegram. Код придёт в само приложение Telegram,"_s);
    prompts.notify(u"в чат «Telegram». Это разовая процедура — дальше программа помнит вход."_s);
    prompts.notify(QString());

    // Trimmed here as well because other Prompts implementations need not trim.
    const QString phone = prompts.ask(u"Номер телефона в формате +79991234567"_s).trimmed();
    if (phone.isEmpty())
        throw LoginCancelled(u"Номер не введён"_s);

    QString code_hash;
    try {
        // The returned hash ties the code to this request and must be passed back to sign_in.
        code_hash = client.send_code(phone);
    } catch (const TelegramError &failure) {
        if (is_rpc(failure, "PHONE_NUMBER_INVALID"_L1))
            throw LoginFailed(u"Telegram не принял этот номер"_s);
        if (is_rpc(failure, "API_ID_INVALID"_L1))
            throw LoginFailed(u"api_id и api_hash не подходят друг к другу. Проверьте credentials.json."_s);
        // Seconds become whole minutes, never below one: 600 s shows 10, 90 s shows 1, and 30 s
        // would give 0 and shows 1.
        if (failure.is_flood_wait())
            throw LoginFailed(u"Слишком много попыток входа. Telegram просит подождать %1 мин."_s.arg(
                std::max(1, failure.seconds() / 60)));
        // Any other Telegram error reaches the caller unchanged.
        throw;
    }

    // Only PHONE_CODE_INVALID is retried; an expired code ends the login, and
    // SESSION_PASSWORD_NEEDED hands over to the password step, after which the loop ends.
    for (int attempt = 1;; ++attempt) {
        const QString code = prompts.ask(u"Код из Telegram"_s).trimmed();
        if (code.isEmpty())
            throw LoginCancelled(u"Код не введён"_s);
        try {
            client.sign_in(phone, code, code_hash);
            break;
        } catch (const TelegramError &failure) {
            if (is_rpc(failure, "PHONE_CODE_INVALID"_L1)) {
                if (attempt == ATTEMPTS)
                    throw LoginFailed(u"Код неверный"_s);
                prompts.failed(u"Код неверный. Осталось попыток: %1"_s.arg(ATTEMPTS - attempt));
                continue;
            }
            if (is_rpc(failure, "PHONE_CODE_EXPIRED"_L1))
                throw LoginFailed(u"Код истёк. Запустите вход заново."_s);
            if (is_rpc(failure, "SESSION_PASSWORD_NEEDED"_L1)) {
                ask_password(client, prompts);
                break;
            }
            throw;
        }
    }

    // A login that did not yield an Account is treated as failed even though sign_in returned.
    const std::optional<Account> me = client.get_me();
    if (!me)
        throw LoginFailed(u"Вход не завершился"_s);
    const QString first_name = me->first_name.trimmed();
    // Falls back to the numeric id when the first name is blank.
    prompts.notify(u"Готово, вошли как "_s + (first_name.isEmpty() ? QString::number(me->id) : first_name));
}

} // namespace

// On Windows both console code pages are set to UTF-8, so the UTF-8 bytes written here display as
// text and typed input arrives as UTF-8.
ConsolePrompts::ConsolePrompts()
    : m_in(std::cin)
    , m_out(std::cout)
    , m_terminal(input_is_terminal())
{
#if defined(Q_OS_WIN)
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
}

// m_terminal is false, so secrets read from these streams never change echo.
ConsolePrompts::ConsolePrompts(std::istream &in, std::ostream &out)
    : m_in(in)
    , m_out(out)
    , m_terminal(false)
{ }

QString ConsolePrompts::ask(const QString &label)
{
    // An interrupted read becomes an empty answer, which the login treats as a cancellation.
    return read_line(label, false).value_or(QString()).trimmed();
}

std::optional<QString> ConsolePrompts::ask_secret(const QString &label)
{
    return read_line(label, true);
}

void ConsolePrompts::notify(const QString &text)
{
    write_line(text);
}

void ConsolePrompts::failed(const QString &text)
{
    write_line(u"  x "_s + text);
}

void ConsolePrompts::write_line(const QString &text)
{
    // Always UTF-8 bytes, and flushed so each notice appears before the next blocking read.
    const QByteArray utf8 = text.toUtf8() + '\n';
    m_out.write(utf8.constData(), std::streamsize(utf8.size()));
    m_out.flush();
}

std::optional<QString> ConsolePrompts::read_line(const QString &label, bool hidden)
{
    // The label has no newline, and the flush puts it on screen before getline blocks.
    const QByteArray prompt = label.toUtf8() + ": ";
    m_out.write(prompt.constData(), std::streamsize(prompt.size()));
    m_out.flush();

    std::string line;
    bool got = false;
    if (hidden && m_terminal) {
        // The echo is off only for this getline; the destructor restores it even when getline
        // throws.
        const HiddenInput no_echo;
        got = bool(std::getline(m_in, line));
        // The Enter was not echoed either.
        m_out << '\n' << std::flush;
    } else {
        got = bool(std::getline(m_in, line));
    }
    if (!got) {
        // End of input on a terminal (Ctrl+D) ends this answer only; the next question reads again.
        m_in.clear();
        return std::nullopt;
    }
    // Drops the carriage return left by CRLF line ends, as from a Windows pipe.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

namespace {

// Very old versions kept the session as a single file of another client library; the
// migration copies it to where the session folder belongs now, where it would stop every
// login. It is renamed, never deleted: a new login then starts a fresh session.
void set_aside_foreign_session(const QString &session_path)
{
    // Only a regular file is moved; the session folder, or nothing at all, passes untouched.
    if (!QFileInfo(session_path).isFile())
        return;
    QString aside = session_path + u".old"_s;
    // Picks the first free name: with "session.old" taken it tries "session.old2", then
    // "session.old3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = session_path + u".old"_s + QString::number(n);
    if (!QFile::rename(session_path, aside))
        throw LoginFailed(u"Файл "_s + session_path
                          + u" мешает входу: переименуйте или удалите его и войдите заново."_s);
}

} // namespace

// Identity is checked before the file is moved or the factory is called, so unusable settings
// leave everything as it was.
std::unique_ptr<Client> build_client(
    const config::Settings &settings, const Paths &paths, const ClientFactory &factory)
{
    ensure_dirs(paths);
    Parameters parameters;
    if (factory.needs_identity) {
        const std::optional<int> api_id = settings.integer("api_id");
        if (!api_id)
            throw LoginFailed(u"api_id должен быть числом. Проверьте credentials.json."_s);
        parameters.api_id = *api_id;
        parameters.api_hash = settings.text("api_hash").trimmed();
        if (parameters.api_hash.isEmpty())
            throw LoginFailed(u"Не заполнен api_hash. Проверьте credentials.json."_s);
    }

    // Runs before the path is handed to the factory, so the client never opens the stale file.
    set_aside_foreign_session(paths.session_file());

    parameters.session_path = paths.session_file();
    parameters.device_model = DEVICE_MODEL;
    parameters.system_version = SYSTEM_VERSION;
    parameters.app_version = APP_VERSION;
    parameters.language_code = LANGUAGE_CODE;
    parameters.system_language_code = LANGUAGE_CODE;
    parameters.connection_retries = CONNECTION_RETRIES;
    parameters.retry_delay_seconds = RETRY_DELAY_SECONDS;
    parameters.request_retries = REQUEST_RETRIES;
    parameters.timeout_seconds = TIMEOUT_SECONDS;
    return factory.build(parameters);
}

bool has_identity(const config::Settings &settings, const ClientFactory &factory)
{
    // A factory that needs no identity is always satisfied, whatever the settings hold.
    return !factory.needs_identity || config::is_complete(settings);
}

// Only connection errors from connect become LoginFailed; errors of other categories propagate
// unchanged.
void ensure_authorized(Client &client, Prompts &prompts)
{
    try {
        client.connect();
    } catch (const TelegramError &failure) {
        if (failure.category() != TelegramError::Category::Connection)
            throw;
        throw LoginFailed(u"Нет соединения с Telegram: "_s + failure.message());
    }

    try {
        if (client.is_authorized()) {
            const std::optional<Account> me = client.get_me();
            const QString first_name = me ? me->first_name.trimmed() : QString();
            const QString handle = me && !me->username.isEmpty() ? u"@"_s + me->username : QString();
            // Trimmed so a missing first name or username leaves no stray space.
            prompts.notify(QString(u"Вход выполнен: "_s + first_name + u' ' + handle).trimmed());
            return;
        }
    } catch (const TelegramError &failure) {
        if (is_rpc(failure, "API_ID_INVALID"_L1))
            throw LoginFailed(u"api_id и api_hash не подходят друг к другу: "_s + failure.message());
        throw;
    }
    // Outside the try block, so errors of the interactive login are not remapped here.
    interactive_login(client, prompts);
}

void ensure_authorized(Client &client)
{
    ConsolePrompts prompts;
    ensure_authorized(client, prompts);
}

// Any std::exception from log_out is reported as false rather than passed on.
bool logout(Client &client)
{
    try {
        client.log_out();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::map<std::string, QString> sender_fields(
    const config::Settings &settings, const Account &account)
{
    std::map<std::string, QString> fields;
    const QString first_name = account.first_name.trimmed();
    // Each field is filled only while its setting is blank, so values the person already set are
    // never replaced.
    if (text::is_blank(settings.text("sender_gender"))) {
        const QString gender = compose::gender(first_name);
        if (!gender.isEmpty())
            fields["sender_gender"] = gender;
    }
    if (text::is_blank(settings.text("sender_name")) && !first_name.isEmpty())
        fields["sender_name"] = first_name;
    if (text::is_blank(settings.text("sender_intro"))) {
        // Only the text before the first comma is used: "Alpha, Beta" gives "Alpha".
        const QString company = settings.text("openrouter_company").section(u',', 0, 0).trimmed();
        if (!company.isEmpty())
            fields["sender_intro"] = u"организатор конференции и гендиректор "_s + company;
    }
    return fields;
}

QString account_label(const Account &account)
{
    QString label = account.first_name.trimmed();
    if (!account.username.isEmpty())
        label += u" @"_s + account.username;
    // The final trim removes the leading space when the first name is empty: a blank name with
    // username "x" gives "@x".
    return label.trimmed();
}

} // namespace marlinde::account
