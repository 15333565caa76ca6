#pragma once

#include "core/errors.h"
#include "telegram/client.h"

#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

// A scripted Telegram account read from a scenario file: the account, its login, the
// usernames it knows and the failures to inject. It keeps its session as a folder, as TDLib
// does, so the real program can log in once and reconnect silently on the next start, and it
// appends every laid draft to a file next to the scenario. Used by tests and demos.
namespace marlinde::telegram {

// The environment variable that names a scenario file; when set, the program talks to the
// scripted account instead of Telegram.
inline constexpr char SCENARIO_ENV[] = "MARLINDE_TELEGRAM_SCENARIO";

// A scenario file that cannot be read or is not a valid scenario; the message names the file.
class ScenarioError final : public Error
{
public:
    using Error::Error;
};

enum class Operation {
    Connect,
    IsAuthorized,
    GetMe,
    SendCode,
    SignIn,
    CheckPassword,
    LogOut,
    Resolve,
    SaveDraft,
};

struct Scenario
{
    QString path;
    std::optional<Account> account; // none: get_me() gives nothing even after a login
    QString phone; // empty: any well-formed number is accepted
    QString code;
    QString password; // empty: no cloud password
    bool reachable = true;
    // Lower-cased username -> its peer, or the error resolving it gives.
    QHash<QString, std::variant<Peer, TelegramError>> peers;
    // (operation, call number from 1) -> the error that call throws instead of its work.
    std::map<std::pair<Operation, int>, TelegramError> errors;
};

// Reads a scenario; throws ScenarioError.
Scenario load_scenario(const QString &path);

// Where the drafts of a scenario go: "<folder>/<name without the last suffix>.drafts.jsonl".
QString drafts_path(const QString &scenario_path);

// Thread-safe: every call holds one lock, so pool threads may share a client.
class ScriptedClient final : public Client
{
public:
    ScriptedClient(std::shared_ptr<const Scenario> scenario, Parameters parameters);

    bool is_connected() override;
    void connect() override;
    void disconnect() override;

    // True when the session folder holds the marker a scripted login leaves.
    bool is_authorized() override;
    std::optional<Account> get_me() override;
    QString send_code(const QString &phone) override;
    void sign_in(const QString &phone, const QString &code, const QString &code_hash) override;
    void check_password(const QString &password) override;
    // Removes the marker, and the session folder when nothing else is in it.
    void log_out() override;

    Peer resolve_username(const QString &username) override;
    // Appends {"chat_id": ..., "text": ...} as one line to the drafts file.
    void save_draft(const Peer &peer, const QString &text) override;

private:
    // Counts the call, throws its injected error, then requires a connection if asked to.
    void begin(Operation operation, bool needs_connection = true);
    void require_authorized() const;
    QString marker_path() const;
    void authorize();

    const std::shared_ptr<const Scenario> m_scenario;
    const Parameters m_parameters;
    mutable std::mutex m_mutex;
    bool m_connected = false;
    std::map<Operation, int> m_calls;
    QString m_phone; // the number the last code was sent to
    QString m_code_hash; // empty until a code was sent
    bool m_awaiting_password = false;
};

// Builds scripted clients over one scenario, read now; throws ScenarioError.
ClientFactory scripted_client_factory(const QString &scenario_path);

} // namespace marlinde::telegram
