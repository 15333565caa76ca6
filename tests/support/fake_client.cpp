/*
 * A scripted client for tests: peers, drafts, dialogs, histories and entities come from maps and
 * lists the test fills, and each call is recorded by name in calls(). Most account calls first
 * require the signed-in state, then pop any failure injected for their Op, and only then answer
 * from the scripted data. Once require_login has set a login, send_code, sign_in and
 * check_password move through m_code_sent and m_awaiting_password; without a login, sign_in and
 * check_password do nothing. The mutex guards the call log and the injected-failure queues, and
 * other state is used without it.
 */
#include "fake_client.h"

using namespace Qt::StringLiterals;

namespace marlinde::testing {

using account::Peer;
using account::PeerKind;
using account::TelegramError;

namespace {

TelegramError invalid_peer()
{
    return TelegramError::rpc(u"PEER_ID_INVALID"_s, u"Chat not found"_s);
}

QString digits_of(const QString &phone)
{
    // Keeps only the digits, so "+7 (900) 1" and "79001" compare equal.
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

} // namespace

Peer FakeClient::add_peer(const QString &username, PeerKind kind)
{
    // Ids come from m_next_id, which counts up, so each added peer gets a fresh id.
    const Peer peer{m_next_id++, kind};
    add_peer(username, peer);
    return peer;
}

void FakeClient::add_peer(const QString &username, const Peer &peer)
{
    // Keys are stored in lower case so that resolve_username ignores case.
    m_usernames.insert(username.toLower(), peer);
}

void FakeClient::fail_resolve(const QString &username, const TelegramError &error)
{
    // Puts the error in the same slot as a peer would go, replacing any peer of that name;
    // resolve_username then throws it.
    m_usernames.insert(username.toLower(), error);
}

void FakeClient::require_login(Login login)
{
    m_login = std::move(login);
    // Requiring a login signs the client out until the scripted sign-in completes.
    m_signed_in = false;
}

void FakeClient::require_signed_in() const
{
    if (!signed_in())
        throw TelegramError::rpc(u"AUTH_KEY_UNREGISTERED"_s);
}

void FakeClient::script_connects(std::vector<ConnectOutcome> outcomes)
{
    // Each connect pops one outcome; once none are left, connect simply connects.
    m_connects.assign(outcomes.begin(), outcomes.end());
}

void FakeClient::record(const QString &call)
{
    const std::lock_guard lock(m_mutex);
    m_calls << call;
}

QStringList FakeClient::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeClient::throw_injected(Op op)
{
    std::unique_lock lock(m_mutex);
    auto &queue = m_injected[op];
    if (queue.empty())
        return;
    const std::exception_ptr failure = queue.front();
    queue.pop_front();
    // The lock is released before rethrowing, so the catch block and the caller run without
    // holding the mutex.
    lock.unlock();
    try {
        std::rethrow_exception(failure);
    } catch (const TelegramError &error) {
        // A connection-category failure also marks the client as disconnected.
        if (error.category() == TelegramError::Category::Connection)
            m_connected = false;
        throw;
    }
}

void FakeClient::connect()
{
    record(u"connect"_s);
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
    case ConnectOutcome::Throws:
        throw TelegramError::connection(u"Connection refused"_s);
    }
}

bool FakeClient::is_authorized()
{
    return signed_in();
}

Peer FakeClient::resolve_username(const QString &username)
{
    record(u"resolve "_s + username);
    require_signed_in();
    throw_injected(Op::Resolve);
    // Looks up the lower-cased name to match add_peer. An unknown name throws NotFound, and a
    // stored error is thrown as it is.
    const auto found = m_usernames.constFind(username.toLower());
    if (found == m_usernames.cend())
        throw TelegramError(TelegramError::Category::NotFound, u"ValueError"_s,
                            u"No user has \"%1\" as username"_s.arg(username));
    if (const auto *error = std::get_if<TelegramError>(&*found))
        throw *error;
    return std::get<Peer>(*found);
}

void FakeClient::save_draft(const Peer &peer, const QString &text)
{
    record(u"draft "_s + QString::number(peer.id));
    require_signed_in();
    throw_injected(Op::SaveDraft);
    m_drafts.push_back({peer, text});
    // The readable draft goes through normalise when one is set, while m_drafts keeps the text as
    // sent; after_save runs last.
    chat_drafts.insert(peer.id, normalise ? normalise(text) : text);
    if (after_save)
        after_save(peer);
}

std::optional<QString> FakeClient::chat_draft(const Peer &peer)
{
    record(u"read_draft "_s + QString::number(peer.id));
    require_signed_in();
    throw_injected(Op::ChatDraft);
    const auto found = chat_drafts.constFind(peer.id);
    return found == chat_drafts.cend() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<account::Account> FakeClient::get_me()
{
    return signed_in() ? me : std::nullopt;
}

// The login answers as the scripted account does, once a login is required.
QString FakeClient::send_code(const QString &phone)
{
    record(QStringLiteral("send_code ") + phone);
    // Only the digits are compared, so the phone's formatting does not matter; without a scripted
    // login, any phone is accepted.
    if (m_login && digits_of(phone) != digits_of(m_login->phone))
        throw TelegramError::rpc(u"PHONE_NUMBER_INVALID"_s);
    m_code_sent = true;
    m_awaiting_password = false;
    return {};
}

void FakeClient::sign_in(const QString &, const QString &code, const QString &)
{
    record(QStringLiteral("sign_in ") + code);
    if (!m_login)
        return;
    if (!m_code_sent)
        throw TelegramError::rpc(u"PHONE_CODE_HASH_EMPTY"_s);
    // The code is trimmed before it is compared. A correct code clears m_code_sent, so the same
    // code cannot be used twice.
    if (code.trimmed() != m_login->code)
        throw TelegramError::rpc(u"PHONE_CODE_INVALID"_s);
    m_code_sent = false;
    // When a password is scripted, sign_in throws SESSION_PASSWORD_NEEDED and check_password must
    // follow.
    if (!m_login->password.isEmpty()) {
        m_awaiting_password = true;
        throw TelegramError::rpc(u"SESSION_PASSWORD_NEEDED"_s);
    }
    m_signed_in = true;
}

void FakeClient::check_password(const QString &password)
{
    record(QStringLiteral("check_password"));
    if (!m_login)
        return;
    // Without a prior sign_in that asked for a password, the password step reports AUTH_RESTART.
    if (!m_awaiting_password)
        throw TelegramError::rpc(u"AUTH_RESTART"_s);
    if (password != m_login->password)
        throw TelegramError::rpc(u"PASSWORD_HASH_INVALID"_s);
    m_awaiting_password = false;
    m_signed_in = true;
}

void FakeClient::log_out()
{
    record(QStringLiteral("log_out"));
    m_signed_in = false;
}

void FakeClient::list_dialogs(const std::function<bool(const account::Dialog &)> &visit)
{
    record(u"list"_s);
    require_signed_in();
    for (int i = 0; i < int(dialogs.size()); ++i) {
        // An injected failure fires before the dialog at index fail_listing_at, or after all
        // dialogs if the index is at or past the end. For example, with 3 dialogs and
        // fail_listing_at 1, dialog 0 is visited and then the failure is thrown. A visit that
        // returns false stops early and skips a failure set to fire at the end.
        if (i == fail_listing_at)
            throw_injected(Op::ListDialogs);
        if (!visit(dialogs[std::size_t(i)]))
            return;
    }
    if (fail_listing_at >= int(dialogs.size()))
        throw_injected(Op::ListDialogs);
}

account::BlockedPage FakeClient::blocked(int offset, int limit)
{
    record(u"blocked "_s + QString::number(offset));
    require_signed_in();
    throw_injected(Op::Blocked);
    account::BlockedPage page;
    int index = 0;
    // Users and chats share one index range, users first. With 2 users, 2 chats, offset 1 and
    // limit 2, the page gets the second user and the first chat.
    for (const QList<qint64> *ids : {&blocked_users, &blocked_chats}) {
        for (const qint64 id : *ids) {
            if (index >= offset && index < offset + limit)
                (ids == &blocked_users ? page.user_ids : page.chat_ids) << id;
            ++index;
        }
    }
    return page;
}

QList<account::Message> FakeClient::history(qint64 dialog_id, int limit)
{
    record(u"history "_s + QString::number(dialog_id));
    require_signed_in();
    throw_injected(Op::History);
    const auto found_history = histories.constFind(dialog_id);
    if (found_history == histories.cend())
        throw invalid_peer();
    // An unknown dialog throws PEER_ID_INVALID; a known one returns at most limit messages from
    // the front.
    return found_history->mid(0, limit);
}

account::Entity FakeClient::entity(qint64 dialog_id)
{
    record(u"entity "_s + QString::number(dialog_id));
    require_signed_in();
    throw_injected(Op::Entity);
    const auto known = known_entities.constFind(dialog_id);
    if (known == known_entities.cend())
        throw invalid_peer();
    return *known;
}

QString FakeClient::user_about(qint64 user_id)
{
    record(u"user_about "_s + QString::number(user_id));
    require_signed_in();
    throw_injected(Op::About);
    // An unknown id gives an empty text instead of an error.
    return abouts.value(user_id);
}

QString FakeClient::channel_about(qint64 dialog_id)
{
    record(u"channel_about "_s + QString::number(dialog_id));
    require_signed_in();
    throw_injected(Op::About);
    return abouts.value(dialog_id);
}

QList<account::Message> FakeClient::search_global(const QString &query, int limit)
{
    record(u"search "_s + query);
    require_signed_in();
    throw_injected(Op::Search);
    // An unknown query gives an empty list; a known one is cut to limit results.
    return found.value(query).mid(0, limit);
}

Peer FakeClient::cached_peer(qint64 dialog_id)
{
    record(u"cached "_s + QString::number(dialog_id));
    require_signed_in();
    throw_injected(Op::CachedPeer);
    // Only ids in cached resolve. The kind comes from known_entities or, when no entity is known,
    // from the sign of the id.
    if (!cached.contains(dialog_id))
        throw TelegramError(TelegramError::Category::BadPeer, u"PEER_ID_INVALID"_s, u"Chat not found"_s);
    return Peer{dialog_id, cached_kind(dialog_id)};
}

PeerKind FakeClient::cached_kind(qint64 dialog_id) const
{
    const auto known = known_entities.constFind(dialog_id);
    if (known == known_entities.cend())
        return dialog_id > 0 ? PeerKind::User : PeerKind::Group;
    return account::peer_of(*known).kind;
}

QList<account::ChatFolder> FakeClient::chat_folders()
{
    record(u"folders"_s);
    require_signed_in();
    throw_injected(Op::Folders);
    return folders;
}

QList<account::Entity> FakeClient::entities(const QList<qint64> &dialog_ids)
{
    QStringList ids;
    for (const qint64 id : dialog_ids)
        ids << QString::number(id);
    record(u"entities "_s + ids.join(u','));
    require_signed_in();
    throw_injected(Op::Entities);
    QList<account::Entity> out;
    for (const qint64 id : dialog_ids) {
        const auto known = known_entities.constFind(id);
        // Fails as a whole at the first unknown id and returns none of the entities already found.
        if (known == known_entities.cend())
            throw invalid_peer();
        out << *known;
    }
    return out;
}

} // namespace marlinde::testing
