#pragma once

#include "telegram/client.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <map>
#include <variant>
#include <vector>

namespace marlinde::testing {

// A scripted Telegram account: usernames resolve to the peers or errors set up front,
// failures can be queued per operation, connect() follows a script, and every call and every
// laid draft is recorded. Deterministic.
class FakeClient final : public telegram::Client
{
public:
    enum class Op { Resolve, SaveDraft, Connect };
    enum class ConnectOutcome { Connects, StaysDown, Throws };

    struct Draft
    {
        telegram::Peer peer;
        QString text;
    };

    // A username that resolves to a new peer of the kind; ids count up from 1001.
    telegram::Peer add_peer(const QString &username,
                            telegram::PeerKind kind = telegram::PeerKind::User);
    // A username whose resolution always fails with this error. Unknown usernames fail with
    // a NotFound error.
    void fail_resolve(const QString &username, const telegram::TelegramError &error);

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
    // The engine needs no login: the account is always signed in.
    bool is_authorized() override { return true; }
    std::optional<telegram::Account> get_me() override;
    QString send_code(const QString &phone) override;
    void sign_in(const QString &phone, const QString &code, const QString &code_hash) override;
    void check_password(const QString &password) override;
    void log_out() override;
    telegram::Peer resolve_username(const QString &username) override;
    void save_draft(const telegram::Peer &peer, const QString &text) override;

    // "connect", "resolve {username}", "draft {peer id}", in call order.
    const QStringList &calls() const { return m_calls; }
    const std::vector<Draft> &drafts() const { return m_drafts; }

private:
    void throw_injected(Op op);

    QHash<QString, std::variant<telegram::Peer, telegram::TelegramError>> m_usernames;
    std::map<Op, std::deque<std::exception_ptr>> m_injected;
    std::deque<ConnectOutcome> m_connects;
    bool m_connected = true;
    qint64 m_next_id = 1001;
    QStringList m_calls;
    std::vector<Draft> m_drafts;
};

} // namespace marlinde::testing
