#pragma once

#include "core/account/client.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace marlinde::testing {

// A scripted Telegram account: usernames resolve to the peers or errors set up front,
// failures can be queued per operation, connect() follows a script, a login can be required,
// and every call and every laid draft is recorded. Deterministic.
class FakeClient final : public account::Client
{
public:
    enum class Op { Resolve, SaveDraft, ChatDraft, Connect, ListDialogs, Blocked, History, Entity, About, Search, CachedPeer, Folders,
                    Entities };
    enum class ConnectOutcome { Connects, StaysDown, Throws };

    struct Draft
    {
        account::Peer peer;
        QString text;
    };

    // What a login asks for.
    struct Login
    {
        QString phone;
        QString code;
        QString password; // empty: no cloud password
    };

    // A username (any letter case) that resolves to a new peer of the kind; ids count up
    // from 1001.
    account::Peer add_peer(const QString &username,
                            account::PeerKind kind = account::PeerKind::User);
    // A username that resolves to this peer.
    void add_peer(const QString &username, const account::Peer &peer);
    // A username whose resolution always fails with this error. Unknown usernames fail with
    // a NotFound error.
    void fail_resolve(const QString &username, const account::TelegramError &error);

    // Signs the account out until a login with these passes, as Telegram answers it; calls
    // that need an account fail with AUTH_KEY_UNREGISTERED meanwhile. Without this the
    // account is always signed in and the login calls are only recorded.
    void require_login(Login login);

    // The next call of the operation throws this instead of doing its work. A connection
    // failure also takes the connection down.
    template<typename Failure>
    void inject(Op op, const Failure &failure) { m_injected[op].push_back(std::make_exception_ptr(failure)); }

    void set_connected(bool connected) { m_connected = connected; }
    // What the next connect() calls do, in order; once the script is used up, connect() connects.
    void script_connects(std::vector<ConnectOutcome> outcomes);

    bool is_connected() override { return m_connected; }
    void connect() override;
    void disconnect() override { m_connected = false; }
    bool is_authorized() override;
    std::optional<account::Account> get_me() override;
    QString send_code(const QString &phone) override;
    void sign_in(const QString &phone, const QString &code, const QString &code_hash) override;
    void check_password(const QString &password) override;
    void log_out() override;
    account::Peer resolve_username(const QString &username) override;
    // Also makes the text (normalised, when a normalisation is set) the chat's draft.
    void save_draft(const account::Peer &peer, const QString &text) override;
    std::optional<QString> chat_draft(const account::Peer &peer) override;

    void list_dialogs(const std::function<bool(const account::Dialog &)> &visit) override;
    account::BlockedPage blocked(int offset, int limit) override;
    QList<account::Message> history(qint64 dialog_id, int limit) override;
    account::Entity entity(qint64 dialog_id) override;
    QString user_about(qint64 user_id) override;
    QString channel_about(qint64 dialog_id) override;
    QList<account::Message> search_global(const QString &query, int limit) override;
    account::Peer cached_peer(qint64 dialog_id) override;
    QList<account::ChatFolder> chat_folders() override;
    // From known_entities; an unknown id fails the whole lookup with PEER_ID_INVALID.
    QList<account::Entity> entities(const QList<qint64> &dialog_ids) override;

    // The account get_me() gives once signed in.
    std::optional<account::Account> me =
        account::Account{1, QStringLiteral("Тест"), {}, QStringLiteral("test")};
    // The account's dialogs, most recent first. A failure injected for ListDialogs is thrown
    // when the walk reaches the dialog at fail_listing_at (0: before the first).
    std::vector<account::Dialog> dialogs;
    int fail_listing_at = 0;
    QList<qint64> blocked_users;
    QList<qint64> blocked_chats;
    // Histories by dialog id, newest first; an unknown dialog reads as PEER_ID_INVALID.
    QHash<qint64, QList<account::Message>> histories;
    QHash<qint64, account::Entity> known_entities; // an unknown id reads as PEER_ID_INVALID
    QHash<qint64, QString> abouts;            // by user id or channel dialog id
    QHash<QString, QList<account::Message>> found; // by query
    // Dialog ids the session's cache knows; their kind comes from known_entities, else from the id
    // (a user when positive, a group when negative).
    QSet<qint64> cached;
    QList<account::ChatFolder> folders;
    // The chats' current drafts by peer id; a chat without one has none.
    QHash<qint64, QString> chat_drafts;
    // What the chat keeps of a laid text, as a client library may normalise it.
    std::function<QString(const QString &)> normalise;
    // Called once a draft is in the chat; a test may throw from it to cut the run short there.
    std::function<void(const account::Peer &)> after_save;

    // "connect", "resolve {username}", "draft {peer id}", "read_draft {peer id}", "list", "blocked {offset}",
    // "history {id}", "entity {id}", "user_about {id}", "channel_about {id}", "search {query}",
    // "cached {id}", "folders", "entities {id,id,...}", in call order.
    QStringList calls() const;
    const std::vector<Draft> &drafts() const { return m_drafts; }

private:
    void throw_injected(Op op);
    void record(const QString &call);
    bool signed_in() const { return !m_login || m_signed_in; }
    // AUTH_KEY_UNREGISTERED while a required login has not passed.
    void require_signed_in() const;
    account::PeerKind cached_kind(qint64 dialog_id) const;

    // By the lower-cased username.
    QHash<QString, std::variant<account::Peer, account::TelegramError>> m_usernames;
    std::map<Op, std::deque<std::exception_ptr>> m_injected;
    std::deque<ConnectOutcome> m_connects;
    bool m_connected = true;
    std::optional<Login> m_login;
    bool m_code_sent = false;
    bool m_awaiting_password = false;
    bool m_signed_in = false;
    qint64 m_next_id = 1001;
    mutable std::mutex m_mutex; // reads may come from several threads
    QStringList m_calls;
    std::vector<Draft> m_drafts;
};

} // namespace marlinde::testing
