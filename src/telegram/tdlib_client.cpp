/*
 * Runs the account client on a TDLib instance that is started lazily and replaced once it closes.
 * Each operation takes one deadline and gets the instance from started(), which, for a fresh
 * instance, opens the session database through the session keys with a TdlibDatabase before the
 * instance is published. Requests go through call(), and checked() turns missing answers and error
 * objects into TelegramError. Login steps send their request and then wait, in
 * login_step_result(), for the authorisation state to move on. m_mutex guards m_instance and
 * m_session_lost, while m_start_mutex lets only one thread start or replace an instance at a time.
 */
#include "telegram/tdlib_client.h"

#include "telegram/tdjson_library.h"
#include "telegram/tdlib_errors.h"
#include "telegram/tdlib_json.h"
#include "telegram/tdlib_requests.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace tdlib_json;
using namespace authorization_state;

namespace {

// Used whenever the parameters give no positive timeout.
constexpr int DEFAULT_TIMEOUT_SECONDS = 20;

// TDLib's database in the session folder, until its parameters are accepted.
class TdlibDatabase final : public account::SessionDatabase
{
public:
    using Call = std::function<void(json::Document)>;

    // Keeps references to the parameters and the instance, so it must not outlive either;
    // started() keeps it as a local for exactly that span.
    TdlibDatabase(const account::Parameters &parameters, const TdlibInstance &instance, Deadline deadline,
                  Call call)
        : m_parameters(parameters)
        , m_instance(instance)
        , m_deadline(deadline)
        , m_call(std::move(call))
    {
    }

    // Static, so log_out can check the folder after the instance has closed.
    static bool exists_at(const QString &session_path)
    {
        return QFileInfo::exists(session_path + u"/td.binlog"_s);
    }

    bool exists() override { return exists_at(m_parameters.session_path); }

    // A WRONG_DATABASE_KEY failure returns WrongKey so the session keys can react, and any other
    // failure propagates. The wait's result is not checked here: started() reads the state
    // afterwards and throws if it is still WAIT_PARAMETERS.
    Opening open(const QByteArray &key) override
    {
        try {
            m_call(tdlib_requests::set_tdlib_parameters(m_parameters, key));
        } catch (const account::TelegramError &failure) {
            if (failure.name() == account::WRONG_DATABASE_KEY)
                return Opening::WrongKey;
            throw;
        }
        m_instance.wait_authorization([](QByteArrayView s) { return s != WAIT_PARAMETERS; }, m_deadline);
        return Opening::Opened;
    }

    // Returning false tells the caller the key was left unchanged.
    bool change_key(const QByteArray &key) override
    {
        // TDLib refuses a new key with 401 until the session is logged in.
        if (m_instance.authorization_state() != READY)
            return false;
        m_call(tdlib_requests::set_database_encryption_key(key));
        return true;
    }

private:
    const account::Parameters &m_parameters;
    const TdlibInstance &m_instance;
    Deadline m_deadline;
    Call m_call;
};

} // namespace

TdlibClient::TdlibClient(account::Parameters parameters, std::shared_ptr<account::SessionKeys> keys)
    : m_parameters(std::move(parameters))
    , m_keys(std::move(keys))
{
    TdjsonLibrary::instance();
}

// Closes the instance unless it has already reached CLOSED.
TdlibClient::~TdlibClient()
{
    disconnect();
}

// For example, a timeout of 0 or -5 gives 20 seconds, and 45 stays 45.
int TdlibClient::timeout_seconds() const
{
    return m_parameters.timeout_seconds > 0 ? m_parameters.timeout_seconds : DEFAULT_TIMEOUT_SECONDS;
}

// Taken once per operation, so every request and wait of that operation shares the same time
// budget.
Deadline TdlibClient::deadline() const
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds());
}

// Returns a copy of the shared pointer, so the caller keeps the instance alive even if
// disconnect() drops it meanwhile.
std::shared_ptr<TdlibInstance> TdlibClient::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_instance;
}

// A live instance is reused, and one that is logging out or closing is first waited for until
// CLOSED. A closed instance that ended without being asked marks the session lost and is dropped.
// The fresh instance is stored only after its database is open, so current() never returns one
// still waiting for parameters.
std::shared_ptr<TdlibInstance> TdlibClient::started(Deadline deadline)
{
    const std::lock_guard start(m_start_mutex);
    if (std::shared_ptr<TdlibInstance> instance = current()) {
        QByteArray state = instance->authorization_state();
        if (state == LOGGING_OUT || state == CLOSING)
            state = instance->wait_authorization([](QByteArrayView s) { return s == CLOSED; }, deadline);
        if (state != CLOSED)
            return instance;
        const std::lock_guard lock(m_mutex);
        if (instance->ended_unasked())
            m_session_lost = true;
        m_instance.reset();
    }

    auto fresh = std::make_shared<TdlibInstance>();
    // An empty state means TDLib has sent no authorisation update yet.
    QByteArray state = fresh->wait_authorization([](QByteArrayView s) { return !s.isEmpty(); }, deadline);
    if (state == WAIT_PARAMETERS) {
        TdlibDatabase database(m_parameters, *fresh, deadline,
                               [&](json::Document request) { call(*fresh, std::move(request), deadline); });
        m_keys->open(database, m_parameters.session_path);
        state = fresh->authorization_state();
    }
    // An empty state means no first update arrived before the deadline; WAIT_PARAMETERS means the
    // database did not open in time.
    if (state.isEmpty() || state == WAIT_PARAMETERS)
        throw no_answer_error(timeout_seconds());

    const std::lock_guard lock(m_mutex);
    if (state == READY)
        m_session_lost = false;
    m_instance = fresh;
    return fresh;
}

// Tells tdlib_error whether the session is, or was until it was lost, authorised.
bool TdlibClient::authorized(const TdlibInstance &instance) const
{
    const std::lock_guard lock(m_mutex);
    return m_session_lost || instance.authorization_state() == READY;
}

TdlibAnswer TdlibClient::call(const TdlibInstance &instance, json::Document request, Deadline deadline)
{
    return checked(instance, instance.request(std::move(request), deadline));
}

// The order matters. Any failure after an unrequested end is reported as AUTH_KEY_UNREGISTERED,
// even a missing answer. Otherwise a missing answer is a timeout, and an error object is mapped by
// its code and message.
TdlibAnswer TdlibClient::checked(const TdlibInstance &instance, TdlibAnswer answer)
{
    const bool failed = !answer || type_of(*answer) == "error";
    if (failed && instance.ended_unasked()) {
        const std::lock_guard lock(m_mutex);
        m_session_lost = true;
        throw account::TelegramError::rpc(u"AUTH_KEY_UNREGISTERED"_s);
    }
    if (!answer)
        throw no_answer_error(timeout_seconds());
    if (failed)
        throw tdlib_error(int(int_of(*answer, "code")), text_of(*answer, "message"), authorized(instance));
    return answer;
}

// Returns the state after from. If it is still from, the deadline passed; states the client cannot
// handle are thrown. Reaching READY clears the lost-session mark.
QByteArray TdlibClient::login_step_result(const TdlibInstance &instance, QByteArrayView from,
                                          Deadline deadline)
{
    const QByteArray state = instance.wait_authorization([from](QByteArrayView s) { return s != from; },
                                                         deadline);
    if (state == from)
        throw no_answer_error(timeout_seconds());
    if (std::optional<account::TelegramError> unsupported = unsupported_login_step(state))
        throw *unsupported;
    if (state == READY) {
        const std::lock_guard lock(m_mutex);
        m_session_lost = false;
    }
    return state;
}

// Starts no instance: without one, the default limit is returned.
qsizetype TdlibClient::message_length_limit()
{
    qsizetype limit = compose::DEFAULT_LETTER_LIMIT;
    if (const std::shared_ptr<TdlibInstance> instance = current())
        instance->read([&](const TdlibCache &cache) { limit = cache.message_length_limit(); });
    return limit;
}

QStringList TdlibClient::take_notices()
{
    return m_keys->take_notices();
}

// Also starts nothing and reports false when there is no instance.
bool TdlibClient::is_connected()
{
    const std::shared_ptr<TdlibInstance> instance = current();
    if (!instance)
        return false;
    bool connected = false;
    instance->read([&](const TdlibCache &cache) { connected = cache.connected(); });
    return connected;
}

// Start-up and the wait for the connection share one deadline.
void TdlibClient::connect()
{
    const Deadline until = deadline();
    if (!started(until)->wait_connected(until))
        throw no_answer_error(timeout_seconds());
}

// Swaps the instance out under the lock, so close() runs without holding m_mutex and later calls
// to current() see none.
void TdlibClient::disconnect()
{
    std::shared_ptr<TdlibInstance> instance;
    {
        const std::lock_guard lock(m_mutex);
        instance.swap(m_instance);
    }
    if (instance && instance->authorization_state() != CLOSED)
        instance->close();
}

// Any other state that is not refused as unsupported, such as waiting for a phone number, means
// not yet authorised.
bool TdlibClient::is_authorized()
{
    const QByteArray state = started(deadline())->authorization_state();
    if (state == READY)
        return true;
    if (std::optional<account::TelegramError> unsupported = unsupported_login_step(state))
        throw *unsupported;
    return false;
}

// Both an UNAUTHORIZED error and an answer that is not a user object read as having no account.
std::optional<account::Account> TdlibClient::get_me()
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    TdlibAnswer answer;
    try {
        answer = call(*instance, tdlib_requests::get_me(), until);
    } catch (const account::TelegramError &error) {
        if (error.name() == u"UNAUTHORIZED")
            return std::nullopt;
        throw;
    }
    if (type_of(*answer) != "user")
        return std::nullopt;
    return tdlib_account(*answer);
}

QString TdlibClient::send_code(const QString &phone)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    call(*instance, tdlib_requests::set_authentication_phone_number(phone), until);
    login_step_result(*instance, WAIT_PHONE, until);
    return {}; // TDLib keeps the code's hash itself
}

// The phone and the code's hash are not needed because TDLib keeps that state itself. Landing in
// WAIT_PASSWORD is thrown as SESSION_PASSWORD_NEEDED so the caller moves on to check_password.
void TdlibClient::sign_in(const QString &, const QString &code, const QString &)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    call(*instance, tdlib_requests::check_authentication_code(code), until);
    if (login_step_result(*instance, WAIT_CODE, until) == WAIT_PASSWORD)
        throw account::TelegramError::rpc(u"SESSION_PASSWORD_NEEDED"_s);
}

void TdlibClient::check_password(const QString &password)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    call(*instance, tdlib_requests::check_authentication_password(password), until);
    login_step_result(*instance, WAIT_PASSWORD, until);
}

// expect_end(true) is set before the request so the closing that follows is not taken as a lost
// session, and it is undone if the request fails. The instance is dropped only if it is still the
// current one, since another thread may have replaced it.
void TdlibClient::log_out()
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    instance->expect_end(true);
    try {
        call(*instance, tdlib_requests::log_out(), until);
    } catch (const account::TelegramError &) {
        instance->expect_end(false);
        throw;
    }
    // Offline an authorised session stays LoggingOut; TDLib finishes at its next start.
    if (instance->wait_authorization([](QByteArrayView s) { return s == CLOSED; }, until) != CLOSED)
        throw no_answer_error(timeout_seconds());
    // TDLib wiped the session as it closed; a database still there would still need its key.
    if (!TdlibDatabase::exists_at(m_parameters.session_path))
        m_keys->forget(m_parameters.session_path);
    const std::lock_guard lock(m_mutex);
    m_session_lost = false;
    if (m_instance == instance)
        m_instance.reset();
}

// my_id is read under the instance's lock and handed to peer_of_chat.
account::Peer TdlibClient::resolve_username(const QString &username)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    const TdlibAnswer chat = call(*instance, tdlib_requests::search_public_chat(username), until);
    qint64 my_id = 0;
    instance->read([&](const TdlibCache &cache) { my_id = cache.my_id(); });
    if (std::optional<account::Peer> peer = peer_of_chat(*chat, my_id))
        return *peer;
    throw account::TelegramError(account::TelegramError::Category::BadPeer, u"BAD_PEER"_s,
                        u"по этому username нашёлся чат, в который нельзя положить черновик"_s);
}

// make_known runs first so the caches hold the chat that draft_obstacle and the private-chat check
// read. Only a private chat with another user needs canSendMessageToUser; the own saved messages
// skip it. The draft is set only after every check has passed.
void TdlibClient::save_draft(const account::Peer &peer, const QString &text)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);

    make_known(*instance, peer, until);

    std::optional<account::TelegramError> obstacle;
    qint64 ask_user = 0; // whose privacy settings Telegram has to be asked about
    instance->read([&](const TdlibCache &cache) {
        obstacle = draft_obstacle(cache, peer.id);
        const TdlibCache::Chat *chat = cache.chat(peer.id);
        if (chat && chat->type == TdlibCache::ChatType::Private && chat->type_id != cache.my_id())
            ask_user = chat->type_id;
    });
    if (obstacle)
        throw *obstacle;
    if (ask_user != 0) {
        const TdlibAnswer answer = call(*instance, tdlib_requests::can_send_message_to_user(ask_user), until);
        if (std::optional<account::TelegramError> refused = user_obstacle(*answer))
            throw *refused;
    }
    call(*instance, tdlib_requests::set_chat_draft_message(peer.id, text), until);
}

// Gives none both for an unknown chat and for a chat without a draft.
std::optional<QString> TdlibClient::chat_draft(const account::Peer &peer)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    make_known(*instance, peer, until);
    std::optional<QString> draft;
    instance->read([&](const TdlibCache &cache) {
        if (const TdlibCache::Chat *chat = cache.chat(peer.id))
            draft = chat->draft;
    });
    return draft;
}

// Users and the own account are reached through createPrivateChat, and other peers through
// getChat. The answer itself is not read; only the errors checked() throws reach the caller.
void TdlibClient::make_known(const TdlibInstance &instance, const account::Peer &peer, Deadline deadline)
{
    bool known = false;
    instance.read([&](const TdlibCache &cache) { known = cache.chat(peer.id) != nullptr; });
    if (known)
        return;
    const bool user = peer.kind == account::PeerKind::User || peer.kind == account::PeerKind::Self;
    call(instance, user ? tdlib_requests::create_private_chat(peer.id) : tdlib_requests::get_chat(peer.id),
         deadline);
}

// Every client this factory makes shares the same session keys.
account::ClientFactory tdlib_client_factory(std::shared_ptr<account::SessionKeys> keys)
{
    return {[keys](const account::Parameters &parameters) -> std::unique_ptr<account::Client> {
                return std::make_unique<TdlibClient>(parameters, keys);
            },
            true};
}

} // namespace marlinde::telegram
