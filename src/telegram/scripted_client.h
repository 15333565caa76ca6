#pragma once

#include "core/account/client.h"
#include "core/common/clock.h"
#include "core/common/errors.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

// A scripted Telegram account read from a scenario file: the account, its login, the
// usernames it knows, its dialogs with their histories, its chat folders, its block list, what a
// global search finds and the failures to inject. It keeps its session as a folder, as TDLib does, so the
// real program can log in once and reconnect silently on the next start, and it appends every
// laid draft to a file next to the scenario. Used by tests and demos.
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
    ChatDraft,
    ListDialogs,
    Blocked,
    History,
    Entity,
    About, // user_about and channel_about count together
    Search,
    CachedPeer,
    ChatFolders,
    Entities,
};

// A failure a call throws instead of its work.
struct InjectedError
{
    account::TelegramError error;
    // list_dialogs only: how many dialogs the walk hands out before it throws.
    int after = 0;
};

// What the owner does with a draft the program lays into a chat, seen from the second read of
// the chat's draft on (the first is the program's own read-back right after laying it).
enum class OwnerAction {
    None,
    Edits,  // the draft stays, changed by hand
    Sends,  // the draft goes out as the newest outgoing message
    Clears, // the draft is deleted
};

// A dialog of the scripted account with what reading it gives.
struct ScriptedDialog
{
    account::Dialog dialog;
    QString about; // a person's profile text, a group's or channel's description
    QList<account::Message> history; // newest first
    bool cached = true; // whether the session's peer cache knows it
    QString draft;      // the owner's own draft before the program lays any
    OwnerAction then = OwnerAction::None;
};

// The draft the owner's edit turns a laid one into.
QString edited_by_owner(const QString &laid);

struct Scenario
{
    QString path;
    std::optional<account::Account> account; // none: get_me() gives nothing even after a login
    QString phone; // empty: any well-formed number is accepted
    QString code;
    QString password; // empty: no cloud password
    bool reachable = true;
    // What the account says of message_text_length_max once logged in.
    qsizetype message_length_limit = compose::DEFAULT_LETTER_LIMIT;
    // Lower-cased username -> its peer, or the error resolving it gives.
    QHash<QString, std::variant<account::Peer, account::TelegramError>> peers;
    // The listing, most recent first; dialog_index maps a marked id to its place.
    std::vector<ScriptedDialog> dialogs;
    QHash<qint64, qsizetype> dialog_index;
    account::BlockedPage blocked; // the whole block list
    // Lower-cased query -> the messages a global search finds, newest first.
    QHash<QString, QList<account::Message>> search;
    // The chat folders; each chat is one of the dialogs or the account's own saved messages.
    QList<account::ChatFolder> folders;
    // (operation, call number from 1) -> the error that call throws instead of its work.
    std::map<std::pair<Operation, int>, InjectedError> errors;

    // The dialog with this marked id, or nullptr.
    const ScriptedDialog *dialog(qint64 id) const;
};

// Reads a scenario; a date written relative ("-30d", "-6h", "-45m", "-30d 10:00") counts back
// from the clock's now, so a scenario means the same on any day. Throws ScenarioError.
Scenario load_scenario(const QString &path, const Clock &clock = SystemClock());

// Where the drafts of a scenario go: "<folder>/<name without the last suffix>.drafts.jsonl".
QString drafts_path(const QString &scenario_path);

// Thread-safe: every call holds one lock, so pool threads may share a client.
class ScriptedClient final : public account::Client
{
public:
    ScriptedClient(std::shared_ptr<const Scenario> scenario, account::Parameters parameters);

    bool is_connected() override;
    void connect() override;
    void disconnect() override;

    // True when the session folder holds the marker a scripted login leaves.
    bool is_authorized() override;
    std::optional<account::Account> get_me() override;
    QString send_code(const QString &phone) override;
    void sign_in(const QString &phone, const QString &code, const QString &code_hash) override;
    void check_password(const QString &password) override;
    // Removes the marker, and the session folder when nothing else is in it.
    void log_out() override;

    // A dialog's username resolves too, so a draft can be laid into it.
    account::Peer resolve_username(const QString &username) override;
    // Appends {"chat_id": ..., "text": ...} as one line to the drafts file.
    void save_draft(const account::Peer &peer, const QString &text) override;
    // The last draft the drafts file holds for the chat, changed by the dialog's owner action,
    // else the dialog's own draft.
    std::optional<QString> chat_draft(const account::Peer &peer) override;

    // visit runs without the lock held, so it may call the client.
    void list_dialogs(const std::function<bool(const account::Dialog &)> &visit) override;
    account::BlockedPage blocked(int offset, int limit) override;
    // A laid draft the owner sent is the newest message.
    QList<account::Message> history(qint64 dialog_id, int limit) override;
    account::Entity entity(qint64 dialog_id) override;
    QString user_about(qint64 user_id) override;
    QString channel_about(qint64 dialog_id) override;
    QList<account::Message> search_global(const QString &query, int limit) override;
    // Needs no connection: the cache is local.
    account::Peer cached_peer(qint64 dialog_id) override;
    QList<account::ChatFolder> chat_folders() override;
    // The dialogs' entities; an id that is no dialog fails the whole lookup.
    QList<account::Entity> entities(const QList<qint64> &dialog_ids) override;
    qsizetype message_length_limit() override;

private:
    // Counts the call, throws its injected error, then requires a connection if asked to.
    // An error that waits for `after` dialogs is handed back instead of thrown.
    const InjectedError *begin(Operation operation, bool needs_connection = true);
    // The dialog for a read by marked id; PEER_ID_INVALID when the account has none.
    const ScriptedDialog &readable(qint64 dialog_id) const;
    void require_authorized() const;
    QString marker_path() const;
    void authorize();
    // The last draft of the drafts file for the chat, if any; the caller holds the lock.
    std::optional<QString> laid_draft(qint64 chat_id) const;
    // Whether the owner has acted on the chat's laid draft yet; the caller holds the lock.
    bool owner_acted(qint64 chat_id) const;

    const std::shared_ptr<const Scenario> m_scenario;
    const account::Parameters m_parameters;
    mutable std::mutex m_mutex;
    bool m_connected = false;
    std::map<Operation, int> m_calls;
    QString m_phone; // the number the last code was sent to
    QString m_code_hash; // empty until a code was sent
    bool m_awaiting_password = false;
    // Chats whose draft this client laid and has not read back yet.
    QSet<qint64> m_unread_laid;
};

// Builds scripted clients over one scenario, read now; throws ScenarioError. A scripted
// account needs no api_id or api_hash.
account::ClientFactory scripted_client_factory(const QString &scenario_path, const Clock &clock = SystemClock());

} // namespace marlinde::telegram
