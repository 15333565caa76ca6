#pragma once

#include "core/account/client.h"
#include "core/common/errors.h"

#include <QString>

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marlinde {
struct Paths;
namespace config {
class Settings;
}
} // namespace marlinde

// The Telegram client built from the settings, and the login: phone number, the code Telegram
// sends into its app, and the cloud password. Questions go through a Prompts object, so the
// same login runs on a console and in the window.
namespace marlinde::account {

// What Telegram shows for this login in the account's list of active sessions.
extern const QString DEVICE_MODEL; // "Desktop"
extern const QString SYSTEM_VERSION; // "Windows 10"
extern const QString APP_VERSION; // "marlinde 2.5.7"
extern const QString LANGUAGE_CODE; // "ru", also the system language code
inline constexpr int CONNECTION_RETRIES = 10;
inline constexpr int RETRY_DELAY_SECONDS = 5;
inline constexpr int REQUEST_RETRIES = 5;
inline constexpr int TIMEOUT_SECONDS = 20;

// A login that cannot go on; the message is for the person.
class LoginFailed : public Error
{
public:
    using Error::Error;
};

// A login the person broke off: an empty answer or an interrupted input.
class LoginCancelled final : public LoginFailed
{
public:
    using LoginFailed::LoginFailed;
};

// The login's questions and notices. Called on a worker's pool thread; each question blocks
// that thread until the answer comes.
class Prompts
{
public:
    virtual ~Prompts() = default;
    // The answer to a question; an empty text when there is none.
    virtual QString ask(const QString &label) = 0;
    // The same with the typed characters hidden; nothing when the input was interrupted
    // (the console's end of input or interrupt), which is not the same as an empty answer.
    virtual std::optional<QString> ask_secret(const QString &label) = 0;
    virtual void notify(const QString &text) = 0;
    virtual void failed(const QString &text) = 0;
};

// Questions on the standard input, notices on the standard output, UTF-8, flushed per line.
class ConsolePrompts final : public Prompts
{
public:
    ConsolePrompts(); // the process's standard input and output; no echo for secrets on a terminal
    // Plain streams, never a terminal: for tests and pipes.
    ConsolePrompts(std::istream &in, std::ostream &out);

    QString ask(const QString &label) override;
    std::optional<QString> ask_secret(const QString &label) override;
    void notify(const QString &text) override;
    void failed(const QString &text) override;

private:
    void write_line(const QString &text);
    std::optional<QString> read_line(const QString &label, bool hidden);

    std::istream &m_in;
    std::ostream &m_out;
    bool m_terminal;
};

// Creates the folders and builds the client, with the settings' api_id and api_hash when the
// factory needs them; throws LoginFailed when they are unusable (the factory is not called then).
std::unique_ptr<Client> build_client(
    const config::Settings &settings, const Paths &paths, const ClientFactory &factory);

// The settings hold the identity the factory's clients need: api_id and api_hash for the real
// Telegram, nothing for a scripted account.
bool has_identity(const config::Settings &settings, const ClientFactory &factory);

// Connects and logs in when the session is not authorised yet; returns when the client is
// authorised, throws LoginFailed or LoginCancelled otherwise.
void ensure_authorized(Client &client, Prompts &prompts);
// The same with ConsolePrompts.
void ensure_authorized(Client &client);

// Ends the session on Telegram's side; true when that succeeded.
bool logout(Client &client);

// The sender's settings a login fills in, each only while it is empty: settings key -> value.
std::map<std::string, QString> sender_fields(
    const config::Settings &settings, const Account &account);

// The account line: the trimmed first name, then " @" and the username when there is one.
QString account_label(const Account &account);

} // namespace marlinde::account
