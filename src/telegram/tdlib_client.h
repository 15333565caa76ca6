#pragma once

#include "core/account/client.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

// The Telegram client on TDLib's JSON interface (libtdjson, TDLib 1.8.65).
//
// Threads: one receive thread per process owns td_receive and routes each object by its
// client id. Requests go out with td_send from the calling thread, which then waits on its
// own promise until our deadline: without a network TDLib never answers some requests.
namespace marlinde::telegram {

using Deadline = std::chrono::steady_clock::time_point;

// The requests the adapter sends, in TDLib 1.8.65's shape (the shape changes between
// versions, and TDLib ignores fields it does not know).
namespace tdlib_requests {
json::Document set_tdlib_parameters(const account::Parameters &parameters);
json::Document get_option(const QString &name);
json::Document get_me();
json::Document set_authentication_phone_number(const QString &phone);
json::Document check_authentication_code(const QString &code);
json::Document check_authentication_password(const QString &password);
json::Document search_public_chat(const QString &username);
json::Document create_private_chat(qint64 user_id);
json::Document can_send_message_to_user(qint64 user_id);
// Link previews on, no formatting.
json::Document set_chat_draft_message(qint64 chat_id, const QString &text);
json::Document get_chat(qint64 chat_id);
enum class ChatList { Main, Archive };
json::Document load_chats(ChatList list, int limit);
json::Document get_blocked_message_senders(int offset, int limit);
// The messages from from_message_id back, newest first (0: from the last one).
json::Document get_chat_history(qint64 chat_id, qint64 from_message_id, int limit);
json::Document get_user_full_info(qint64 user_id);
json::Document get_supergroup_full_info(qint64 supergroup_id);
// All chats of every list, any message kind; offset "" for the first page.
json::Document search_messages(const QString &query, const QString &offset, int limit);
json::Document log_out();
json::Document close();
} // namespace tdlib_requests

// A request as td_send takes it: compact JSON, UTF-8.
QByteArray tdlib_text(const json::Value &request);

// What TDLib's updates told about the account; applied in arrival order.
class TdlibCache
{
public:
    enum class ChatType { Private, BasicGroup, Supergroup, Secret, Other };
    enum class Role { Owner, Administrator, Member, Restricted, Outside };
    enum class UserType { Regular, Bot, Deleted, Unknown };

    struct Chat
    {
        ChatType type = ChatType::Other;
        qint64 type_id = 0; // the user of a private or secret chat, the group of a group
        bool is_channel = false;
        bool can_send_basic_messages = true; // the chat's permissions for members
        bool blocked = false;                // in the main block list
        QString title;
        std::optional<qint64> last_message_date; // Unix seconds; none without a last message
        int unread_count = 0;
        // The chat's order in the main and in the archive list; 0 when it has no place of
        // its own there (a sponsored place does not count).
        qint64 main_order = 0;
        qint64 archive_order = 0;
    };
    struct User
    {
        QString first_name;
        QString last_name;
        QString username; // the first active one, without "@"
        UserType type = UserType::Regular;
        bool support = false;
        bool scam = false;
        bool fake = false;
    };
    struct Group
    {
        Role role = Role::Outside;
        bool can_send_basic_messages = true; // the own restrictions of a restricted member
        QString username;                     // supergroups: the first active one
        bool active = true;                   // basic groups
        qint64 upgraded_to_supergroup_id = 0; // basic groups
    };

    // One update: an object without "@extra". Others are left alone.
    void apply(const json::Value &update);

    const QByteArray &authorization_state() const noexcept { return m_authorization; }
    const QByteArray &connection_state() const noexcept { return m_connection; }
    // The state has been authorizationStateReady in this instance.
    bool was_ready() const noexcept { return m_was_ready; }
    qint64 my_id() const noexcept { return m_my_id; }
    bool frozen() const noexcept { return m_frozen; }
    const QString &appeal_link() const noexcept { return m_appeal_link; }

    const Chat *chat(qint64 chat_id) const;
    const User *user(qint64 user_id) const;
    bool user_deleted(qint64 user_id) const;
    const Group *supergroup(qint64 supergroup_id) const;
    const Group *basic_group(qint64 basic_group_id) const;

    // The other side of a chat as the listing shows it; none for secret and unknown chats.
    std::optional<account::Entity> entity(qint64 chat_id) const;
    // The chats placed in the main or the archive list, the most recent last message first
    // and chats without messages last. Secret chats and the own saved messages are no
    // dialogs of the listing.
    QList<account::Dialog> dialogs() const;

private:
    QByteArray m_authorization;
    QByteArray m_connection;
    bool m_was_ready = false;
    qint64 m_my_id = 0;
    bool m_frozen = false;
    QString m_appeal_link;
    std::unordered_map<qint64, Chat> m_chats;
    std::unordered_map<qint64, User> m_users;
    std::unordered_map<qint64, Group> m_supergroups;
    std::unordered_map<qint64, Group> m_basic_groups;
};

// A TDLib message object as reads and searches give it.
account::Message tdlib_message(const json::Value &message);

// The recipient a TDLib chat object stands for; none for secret and unknown chats.
std::optional<account::Peer> peer_of_chat(const json::Value &chat, qint64 my_id);

// What Telegram would refuse a draft in the chat for, as far as the caches tell. TDLib
// answers "ok" to a draft at once and only logs the server's refusal, so these are checked
// before laying it.
std::optional<account::TelegramError> draft_obstacle(const TdlibCache &cache, qint64 chat_id);
// The same for canSendMessageToUser's answer.
std::optional<account::TelegramError> user_obstacle(const json::Value &answer);

namespace detail {
struct TdlibInstanceState;
}

// Closes every TDLib client still open, waiting a few seconds at most. TDLib aborts the
// process when it exits with open clients, so this runs when the QCoreApplication ends.
void close_all_tdlib_clients();

// TDLib's answer to one request; null when none came before the deadline.
using TdlibAnswer = std::shared_ptr<const json::Document>;

// Paging of the reads, apart from sending: each page is TDLib's (successful) answer.
// A page of a history: messages from from_message_id back (0: from the newest), newest first.
using HistoryPages = std::function<TdlibAnswer(qint64 from_message_id, int limit)>;
// The newest `limit` messages, newest first, each once.
QList<account::Message> read_history(const HistoryPages &page, int limit);
// A page of a global search; offset "" for the first.
using SearchPages = std::function<TdlibAnswer(const QString &offset, int limit)>;
// At most `limit` found messages, in TDLib's order.
QList<account::Message> read_search(const SearchPages &page, int limit);

// getChat's error answer for a chat the local database does not hold, as a peer not in the
// cache (Category::BadPeer); none for other answers.
std::optional<account::TelegramError> uncached_chat(const json::Value &answer);

// One TDLib client (one client id) with its caches. Its methods may be called from any
// thread. A closed instance is dead for good: a new login needs a new one.
class TdlibInstance final
{
public:
    // Creates the client in the process's libtdjson and wakes it (TDLib sends nothing
    // before a first request). Throws TdlibUnavailable.
    TdlibInstance();
    // Closes the client unless it is closed, waiting a few seconds at most.
    ~TdlibInstance();
    TdlibInstance(const TdlibInstance &) = delete;
    TdlibInstance &operator=(const TdlibInstance &) = delete;

    int id() const noexcept { return m_id; }

    // Sends the request (it gets a fresh "@extra") and waits for the answer.
    TdlibAnswer request(json::Document request, Deadline deadline) const;

    // Waits until the authorisation state satisfies until (or the deadline); the state then.
    QByteArray wait_authorization(const std::function<bool(QByteArrayView)> &until,
                                  Deadline deadline) const;
    // Waits for connectionStateReady or Updating; false at the deadline or once closed.
    bool wait_connected(Deadline deadline) const;
    // Reads the caches under their lock; reader must not call back into the instance.
    void read(const std::function<void(const TdlibCache &)> &reader) const;
    QByteArray authorization_state() const;

    // Tells that a close or log-out of ours follows (or, false, that it failed), so the
    // end of the instance is not taken for a session revoked elsewhere.
    void expect_end(bool expected) const;
    // The instance was authorised and is ending or ended without our asking.
    bool ended_unasked() const;
    // Sends close and waits for authorizationStateClosed; true once closed.
    bool close(Deadline deadline) const;

private:
    std::shared_ptr<detail::TdlibInstanceState> m_state;
    int m_id = 0;
};

// The TDLib implementation of the client interface.
class TdlibClient final : public account::Client
{
public:
    // Loads libtdjson now, so that a missing or wrong library shows before any login:
    // throws TdlibUnavailable. No TDLib client exists until the first call needs it.
    explicit TdlibClient(account::Parameters parameters);
    ~TdlibClient() override;
    TdlibClient(const TdlibClient &) = delete;
    TdlibClient &operator=(const TdlibClient &) = delete;

    bool is_connected() override;
    void connect() override;
    void disconnect() override;

    bool is_authorized() override;
    std::optional<account::Account> get_me() override;
    QString send_code(const QString &phone) override;
    void sign_in(const QString &phone, const QString &code, const QString &code_hash) override;
    void check_password(const QString &password) override;
    void log_out() override;

    account::Peer resolve_username(const QString &username) override;
    void save_draft(const account::Peer &peer, const QString &text) override;

    void list_dialogs(const std::function<bool(const account::Dialog &)> &visit) override;
    account::BlockedPage blocked(int offset, int limit) override;
    QList<account::Message> history(qint64 dialog_id, int limit) override;
    account::Entity entity(qint64 dialog_id) override;
    QString user_about(qint64 user_id) override;
    QString channel_about(qint64 dialog_id) override;
    QList<account::Message> search_global(const QString &query, int limit) override;
    account::Peer cached_peer(qint64 dialog_id) override;

private:
    int timeout_seconds() const;
    Deadline deadline() const;
    std::shared_ptr<TdlibInstance> current() const;
    // The instance with its parameters accepted, created when there is none or it is closed.
    std::shared_ptr<TdlibInstance> started(Deadline deadline);
    // Whether a 401 now means a session lost on Telegram's side.
    bool authorized(const TdlibInstance &instance) const;
    // The answer, or the mapped failure.
    TdlibAnswer call(const TdlibInstance &instance, json::Document request, Deadline deadline);
    // The answer of a request sent, or the mapped failure (also for none before the deadline).
    TdlibAnswer checked(const TdlibInstance &instance, TdlibAnswer answer);
    // After a login request's "ok": waits until the state leaves from, then judges it.
    QByteArray login_step_result(const TdlibInstance &instance, QByteArrayView from,
                                 Deadline deadline);

    account::Parameters m_parameters;
    mutable std::mutex m_mutex; // guards m_instance and m_session_lost
    std::mutex m_start_mutex;   // one instance is started at a time
    std::shared_ptr<TdlibInstance> m_instance;
    bool m_session_lost = false; // an authorised instance was ended by Telegram
};

// Builds TDLib clients: the real Telegram.
account::ClientFactory tdlib_client_factory();

} // namespace marlinde::telegram
