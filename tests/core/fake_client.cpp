/*
 * Implements the scripted Telegram fake. Usernames map to a peer or an error. Failures are queued
 * per operation as exception pointers and thrown before the operation does its work. connect()
 * follows a script of outcomes. Every call is appended to m_calls and every laid draft to
 * m_drafts, so tests can compare whole sequences.
 */
#include "fake_client.h"

using namespace Qt::StringLiterals;

namespace marlinde::testing {

using telegram::Peer;
using telegram::PeerKind;
using telegram::TelegramError;

// Ids come from m_next_id and rise by one per call. Adding the same username again replaces its
// earlier entry.
Peer FakeClient::add_peer(const QString &username, PeerKind kind)
{
    const Peer peer{m_next_id++, kind};
    m_usernames.insert(username, peer);
    return peer;
}

// Stores the error where a peer would be, so every later resolve of this username throws a copy of
// it.
void FakeClient::fail_resolve(const QString &username, const TelegramError &error)
{
    m_usernames.insert(username, error);
}

// Replaces whatever remains of an earlier script.
void FakeClient::script_connects(std::vector<ConnectOutcome> outcomes)
{
    m_connects.assign(outcomes.begin(), outcomes.end());
}

// Takes one queued failure per call, so each inject affects exactly one later call of that
// operation. It rethrows only to look at the failure: a TelegramError of the Connection category
// also marks the client disconnected, and every failure leaves unchanged.
void FakeClient::throw_injected(Op op)
{
    auto &queue = m_injected[op];
    if (queue.empty())
        return;
    const std::exception_ptr failure = queue.front();
    queue.pop_front();
    try {
        std::rethrow_exception(failure);
    } catch (const TelegramError &error) {
        if (error.category() == TelegramError::Category::Connection)
            m_connected = false;
        throw;
    }
}

// The call is recorded before the outcome is applied, so failed attempts appear in calls() too;
// once the script is used up, the outcome is Connects.
void FakeClient::connect()
{
    m_calls << u"connect"_s;
    ConnectOutcome outcome = ConnectOutcome::Connects;
    if (!m_connects.empty()) {
        outcome = m_connects.front();
        m_connects.pop_front();
    }
    switch (outcome) {
    case ConnectOutcome::Connects:
        m_connected = true;
        return;
    case ConnectOutcome::StaysDown:
        return;
    // A throwing attempt leaves the connected flag as it was.
    case ConnectOutcome::Throws:
        throw TelegramError::connection(u"Connection refused"_s);
    }
}

Peer FakeClient::resolve_username(const QString &username)
{
    // The call is recorded and any injected failure is thrown before the lookup, so failed
    // resolves still show in calls().
    m_calls << u"resolve "_s + username;
    throw_injected(Op::Resolve);
    const auto found = m_usernames.constFind(username);
    if (found == m_usernames.cend())
        throw TelegramError(TelegramError::Category::NotFound, u"ValueError"_s,
                            u"No user has \"%1\" as username"_s.arg(username));
    if (const auto *error = std::get_if<TelegramError>(&*found))
        throw *error;
    return std::get<Peer>(*found);
}

// The injected failure is checked before the draft is stored, so a failed save is listed in
// calls() but leaves nothing in drafts().
void FakeClient::save_draft(const Peer &peer, const QString &text)
{
    m_calls << u"draft "_s + QString::number(peer.id);
    throw_injected(Op::SaveDraft);
    m_drafts.push_back({peer, text});
}

std::optional<telegram::Account> FakeClient::get_me()
{
    return telegram::Account{1, QStringLiteral("Тест"), {}, QStringLiteral("test")};
}

// Login is not the engine's business: these only record that they were called.
QString FakeClient::send_code(const QString &phone)
{
    m_calls << QStringLiteral("send_code ") + phone;
    return {};
}

void FakeClient::sign_in(const QString &, const QString &code, const QString &)
{
    m_calls << QStringLiteral("sign_in ") + code;
}

void FakeClient::check_password(const QString &)
{
    m_calls << QStringLiteral("check_password");
}

void FakeClient::log_out()
{
    m_calls << QStringLiteral("log_out");
}

} // namespace marlinde::testing
