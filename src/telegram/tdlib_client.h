#pragma once

#include "core/account/client.h"
#include "core/account/session_key.h"
#include "core/common/json.h"
#include "telegram/tdlib_instance.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The Telegram client on TDLib's JSON interface (libtdjson, TDLib 1.8.65).
//
// Threads: any thread but the receive thread may call any method, several threads at once.
// Each call blocks its thread until TDLib answers or our deadline passes: without a network
// TDLib never answers some requests. The destructor and disconnect wait a few seconds at
// most for TDLib to close.
namespace marlinde::telegram {

// The TDLib implementation of the client interface.
class TdlibClient final : public account::Client
{
public:
    // Loads libtdjson now, so that a missing or wrong library shows before any login:
    // throws TdlibUnavailable. No TDLib client exists until the first call needs it; each one
    // opens the session with the key keys gives it.
    TdlibClient(account::Parameters parameters, std::shared_ptr<account::SessionKeys> keys);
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
    // From the chat as TDLib keeps it; an unknown chat is made known first, locally.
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
    // From the caches; a chat they lack is read from the local database.
    QList<account::Entity> entities(const QList<qint64> &dialog_ids) override;
    QStringList take_notices() override;
    qsizetype message_length_limit() override;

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
    // A user's chat exists only once created; groups and channels are looked up locally.
    void make_known(const TdlibInstance &instance, const account::Peer &peer, Deadline deadline);
    // The answer of a request sent, or the mapped failure (also for none before the deadline).
    TdlibAnswer checked(const TdlibInstance &instance, TdlibAnswer answer);
    // After a login request's "ok": waits until the state leaves from, then judges it.
    QByteArray login_step_result(const TdlibInstance &instance, QByteArrayView from,
                                 Deadline deadline);

    account::Parameters m_parameters;
    std::shared_ptr<account::SessionKeys> m_keys;
    mutable std::mutex m_mutex; // guards m_instance and m_session_lost
    std::mutex m_start_mutex;   // one instance is started at a time
    std::shared_ptr<TdlibInstance> m_instance;
    bool m_session_lost = false; // an authorised instance was ended by Telegram
};

// Builds TDLib clients: the real Telegram, its sessions encrypted with the keys' keys.
account::ClientFactory tdlib_client_factory(std::shared_ptr<account::SessionKeys> keys);

} // namespace marlinde::telegram
