#include "telegram/tdlib_client.h"

#include "telegram/tdjson_library.h"
#include "telegram/tdlib_errors.h"
#include "telegram/tdlib_json.h"

#include <QCoreApplication>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace tdlib_json;

namespace {

constexpr int DEFAULT_TIMEOUT_SECONDS = 20;
// How long closing may take: TDLib closes locally, in well under a second.
constexpr auto CLOSE_WAIT = std::chrono::seconds(5);
// td_receive's wait; also how long the process's exit may wait for the receive thread.
constexpr double RECEIVE_TIMEOUT_SECONDS = 0.25;

constexpr QByteArrayView WAIT_PARAMETERS = "authorizationStateWaitTdlibParameters";
constexpr QByteArrayView WAIT_PHONE = "authorizationStateWaitPhoneNumber";
constexpr QByteArrayView WAIT_CODE = "authorizationStateWaitCode";
constexpr QByteArrayView WAIT_PASSWORD = "authorizationStateWaitPassword";
constexpr QByteArrayView READY = "authorizationStateReady";
constexpr QByteArrayView LOGGING_OUT = "authorizationStateLoggingOut";
constexpr QByteArrayView CLOSING = "authorizationStateClosing";
constexpr QByteArrayView CLOSED = "authorizationStateClosed";

bool can_send_basic(const json::Value *permissions)
{
    return !permissions || bool_of(*permissions, "can_send_basic_messages", true);
}

// The first active username of a user or a supergroup, without "@".
QString first_username(const json::Value &object)
{
    const json::Value *usernames = object_member(object, "usernames");
    const json::Value *active = usernames ? array_member(*usernames, "active_usernames") : nullptr;
    return active && !active->Empty() ? json::to_string((*active)[0]) : QString();
}

std::optional<qint64> last_message_date(const json::Value &holder)
{
    const json::Value *message = object_member(holder, "last_message");
    return message ? std::optional<qint64>(int_of(*message, "date")) : std::nullopt;
}

// Sets the chat's place in the list a chatPosition names; folders are not kept.
void place(TdlibCache::Chat &chat, const json::Value &position)
{
    const QByteArray list = type_of(object_member(position, "list"));
    // A place with a source is sponsored (a proxy's or an announcement's chat).
    const json::Value *source = json::member(position, "source");
    const qint64 order = source && !source->IsNull() ? 0 : int_of(position, "order");
    if (list == "chatListMain")
        chat.main_order = order;
    else if (list == "chatListArchive")
        chat.archive_order = order;
}

// Replaces all the chat's places by the holder's "positions".
void place_all(TdlibCache::Chat &chat, const json::Value &holder)
{
    chat.main_order = 0;
    chat.archive_order = 0;
    if (const json::Value *positions = array_member(holder, "positions")) {
        for (const json::Value &position : positions->GetArray()) {
            if (position.IsObject())
                place(chat, position);
        }
    }
}

TdlibCache::Chat chat_from(const json::Value &chat)
{
    TdlibCache::Chat out;
    if (const json::Value *type = object_member(chat, "type")) {
        const QByteArray name = type_of(type);
        if (name == "chatTypePrivate") {
            out.type = TdlibCache::ChatType::Private;
            out.type_id = int_of(*type, "user_id");
        } else if (name == "chatTypeBasicGroup") {
            out.type = TdlibCache::ChatType::BasicGroup;
            out.type_id = int_of(*type, "basic_group_id");
        } else if (name == "chatTypeSupergroup") {
            out.type = TdlibCache::ChatType::Supergroup;
            out.type_id = int_of(*type, "supergroup_id");
            out.is_channel = bool_of(*type, "is_channel");
        } else if (name == "chatTypeSecret") {
            out.type = TdlibCache::ChatType::Secret;
            out.type_id = int_of(*type, "user_id");
        }
    }
    out.can_send_basic_messages = can_send_basic(object_member(chat, "permissions"));
    out.blocked = type_of(object_member(chat, "block_list")) == "blockListMain";
    out.title = text_of(chat, "title");
    out.last_message_date = last_message_date(chat);
    out.unread_count = int(int_of(chat, "unread_count"));
    place_all(out, chat);
    return out;
}

TdlibCache::User user_from(const json::Value &user)
{
    TdlibCache::User out;
    out.first_name = text_of(user, "first_name");
    out.last_name = text_of(user, "last_name");
    out.username = first_username(user);
    const QByteArray type = type_of(object_member(user, "type"));
    if (type == "userTypeBot")
        out.type = TdlibCache::UserType::Bot;
    else if (type == "userTypeDeleted")
        out.type = TdlibCache::UserType::Deleted;
    else if (type == "userTypeUnknown")
        out.type = TdlibCache::UserType::Unknown;
    out.support = bool_of(user, "is_support");
    if (const json::Value *verification = object_member(user, "verification_status")) {
        out.scam = bool_of(*verification, "is_scam");
        out.fake = bool_of(*verification, "is_fake");
    }
    return out;
}

TdlibCache::Group group_from(const json::Value &group)
{
    TdlibCache::Group out;
    const json::Value *status = object_member(group, "status");
    const QByteArray name = type_of(status);
    if (name == "chatMemberStatusCreator") {
        out.role = bool_of(*status, "is_member") ? TdlibCache::Role::Owner : TdlibCache::Role::Outside;
    } else if (name == "chatMemberStatusAdministrator") {
        out.role = TdlibCache::Role::Administrator;
    } else if (name == "chatMemberStatusMember") {
        out.role = TdlibCache::Role::Member;
    } else if (name == "chatMemberStatusRestricted") {
        out.role = TdlibCache::Role::Restricted;
        out.can_send_basic_messages = can_send_basic(object_member(*status, "permissions"));
    }
    out.username = first_username(group);
    out.active = bool_of(group, "is_active", true);
    out.upgraded_to_supergroup_id = int_of(group, "upgraded_to_supergroup_id");
    return out;
}

// Building requests: every value goes through RapidJSON, never into a text by hand.

class Request
{
public:
    explicit Request(const char *type)
    {
        m_document.SetObject();
        put("@type", json::Value(rapidjson::StringRef(type)));
    }

    Request &put(const char *key, json::Value value)
    {
        m_document.AddMember(rapidjson::StringRef(key), value, m_document.GetAllocator());
        return *this;
    }
    Request &put(const char *key, const QString &text)
    {
        return put(key, json::string_value(text, m_document.GetAllocator()));
    }
    Request &put(const char *key, qint64 number) { return put(key, json::Value(int64_t(number))); }
    Request &put(const char *key, bool flag) { return put(key, json::Value(flag)); }
    Request &put_null(const char *key) { return put(key, json::Value(rapidjson::kNullType)); }

    json::Value object(const char *type)
    {
        json::Value value(rapidjson::kObjectType);
        value.AddMember("@type", json::Value(rapidjson::StringRef(type)), allocator());
        return value;
    }
    json::Allocator &allocator() { return m_document.GetAllocator(); }

    json::Document done() { return std::move(m_document); }

private:
    json::Document m_document;
};

TdlibAnswer error_answer(int code, const char *message)
{
    auto answer = std::make_shared<json::Document>();
    answer->SetObject();
    answer->AddMember("@type", "error", answer->GetAllocator());
    answer->AddMember("code", code, answer->GetAllocator());
    answer->AddMember("message", json::Value(rapidjson::StringRef(message)), answer->GetAllocator());
    return answer;
}

} // namespace

namespace tdlib_requests {

json::Document set_tdlib_parameters(const account::Parameters &parameters)
{
    return Request("setTdlibParameters")
        .put("use_test_dc", false)
        .put("database_directory", parameters.session_path)
        .put("files_directory", QString())
        .put("database_encryption_key", QString())
        .put("use_message_database", true) // offline getChat; drafts survive a restart
        .put("use_secret_chats", false)
        .put("api_id", parameters.api_id)
        .put("api_hash", parameters.api_hash)
        .put("system_language_code", parameters.system_language_code)
        .put("device_model", parameters.device_model)
        .put("system_version", parameters.system_version)
        .put("application_version", parameters.app_version)
        .done();
}

json::Document get_option(const QString &name)
{
    return Request("getOption").put("name", name).done();
}

json::Document get_me()
{
    return Request("getMe").done();
}

json::Document set_authentication_phone_number(const QString &phone)
{
    return Request("setAuthenticationPhoneNumber").put("phone_number", phone).put_null("settings").done();
}

json::Document check_authentication_code(const QString &code)
{
    return Request("checkAuthenticationCode").put("code", code).done();
}

json::Document check_authentication_password(const QString &password)
{
    return Request("checkAuthenticationPassword").put("password", password).done();
}

json::Document search_public_chat(const QString &username)
{
    return Request("searchPublicChat").put("username", username).done();
}

json::Document create_private_chat(qint64 user_id)
{
    return Request("createPrivateChat").put("user_id", user_id).put("force", false).done();
}

json::Document can_send_message_to_user(qint64 user_id)
{
    return Request("canSendMessageToUser").put("user_id", user_id).put("only_local", false).done();
}

json::Document set_chat_draft_message(qint64 chat_id, const QString &text)
{
    Request request("setChatDraftMessage");
    json::Allocator &allocator = request.allocator();

    json::Value formatted = request.object("formattedText");
    formatted.AddMember("text", json::string_value(text, allocator), allocator);
    formatted.AddMember("entities", json::Value(rapidjson::kArrayType), allocator);

    // 1.8.65 holds the text in content (draftMessageContentText); TDLib would drop an
    // unknown field silently and lay an empty draft, deleting the chat's own.
    json::Value content = request.object("draftMessageContentText");
    content.AddMember("text", formatted, allocator);
    content.AddMember("link_preview_options", json::Value(rapidjson::kNullType), allocator);

    json::Value draft = request.object("draftMessage");
    draft.AddMember("reply_to", json::Value(rapidjson::kNullType), allocator);
    draft.AddMember("date", 0, allocator);
    draft.AddMember("content", content, allocator);

    return request.put("chat_id", chat_id).put_null("topic_id").put("draft_message", std::move(draft)).done();
}

json::Document get_chat(qint64 chat_id)
{
    return Request("getChat").put("chat_id", chat_id).done();
}

json::Document load_chats(ChatList list, int limit)
{
    Request request("loadChats");
    json::Value chat_list = request.object(list == ChatList::Main ? "chatListMain" : "chatListArchive");
    return request.put("chat_list", std::move(chat_list)).put("limit", qint64(limit)).done();
}

json::Document get_blocked_message_senders(int offset, int limit)
{
    Request request("getBlockedMessageSenders");
    json::Value block_list = request.object("blockListMain");
    return request.put("block_list", std::move(block_list))
        .put("offset", qint64(offset))
        .put("limit", qint64(limit))
        .done();
}

json::Document get_chat_history(qint64 chat_id, qint64 from_message_id, int limit)
{
    return Request("getChatHistory")
        .put("chat_id", chat_id)
        .put("from_message_id", from_message_id)
        .put("offset", qint64(0))
        .put("limit", qint64(limit))
        .put("only_local", false)
        .done();
}

json::Document get_user_full_info(qint64 user_id)
{
    return Request("getUserFullInfo").put("user_id", user_id).done();
}

json::Document get_supergroup_full_info(qint64 supergroup_id)
{
    return Request("getSupergroupFullInfo").put("supergroup_id", supergroup_id).done();
}

json::Document search_messages(const QString &query, const QString &offset, int limit)
{
    return Request("searchMessages")
        .put_null("chat_list")
        .put("query", query)
        .put("offset", offset)
        .put("limit", qint64(limit))
        .put_null("filter")
        .put_null("chat_type_filter")
        .put("min_date", qint64(0))
        .put("max_date", qint64(0))
        .done();
}

json::Document log_out()
{
    return Request("logOut").done();
}

json::Document close()
{
    return Request("close").done();
}

} // namespace tdlib_requests

QByteArray tdlib_text(const json::Value &request)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// --- caches -----------------------------------------------------------------------------

void TdlibCache::apply(const json::Value &update)
{
    const QByteArray type = type_of(update);
    if (type == "updateAuthorizationState") {
        m_authorization = type_of(object_member(update, "authorization_state"));
        if (m_authorization == READY)
            m_was_ready = true;
    } else if (type == "updateConnectionState") {
        m_connection = type_of(object_member(update, "state"));
    } else if (type == "updateOption") {
        if (text_of(update, "name") == u"my_id") {
            const json::Value *value = object_member(update, "value");
            m_my_id = type_of(value) == "optionValueInteger" ? int_of(*value, "value") : 0;
        }
    } else if (type == "updateNewChat") {
        if (const json::Value *chat = object_member(update, "chat"))
            m_chats[int_of(*chat, "id")] = chat_from(*chat);
    } else if (type == "updateChatPermissions") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end())
            found->second.can_send_basic_messages = can_send_basic(object_member(update, "permissions"));
    } else if (type == "updateChatBlockList") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end())
            found->second.blocked = type_of(object_member(update, "block_list")) == "blockListMain";
    } else if (type == "updateChatTitle") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end())
            found->second.title = text_of(update, "title");
    } else if (type == "updateChatPosition") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        const json::Value *position = object_member(update, "position");
        if (found != m_chats.end() && position)
            place(found->second, *position);
    } else if (type == "updateChatLastMessage") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end()) {
            found->second.last_message_date = last_message_date(update);
            place_all(found->second, update);
        }
    } else if (type == "updateChatDraftMessage") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end())
            place_all(found->second, update);
    } else if (type == "updateChatReadInbox") {
        const auto found = m_chats.find(int_of(update, "chat_id"));
        if (found != m_chats.end())
            found->second.unread_count = int(int_of(update, "unread_count"));
    } else if (type == "updateUser") {
        if (const json::Value *user = object_member(update, "user"))
            m_users[int_of(*user, "id")] = user_from(*user);
    } else if (type == "updateSupergroup") {
        if (const json::Value *group = object_member(update, "supergroup"))
            m_supergroups[int_of(*group, "id")] = group_from(*group);
    } else if (type == "updateBasicGroup") {
        if (const json::Value *group = object_member(update, "basic_group"))
            m_basic_groups[int_of(*group, "id")] = group_from(*group);
    } else if (type == "updateFreezeState") {
        m_frozen = bool_of(update, "is_frozen");
        m_appeal_link = text_of(update, "appeal_link");
    }
}

const TdlibCache::Chat *TdlibCache::chat(qint64 chat_id) const
{
    const auto found = m_chats.find(chat_id);
    return found == m_chats.end() ? nullptr : &found->second;
}

const TdlibCache::User *TdlibCache::user(qint64 user_id) const
{
    const auto found = m_users.find(user_id);
    return found == m_users.end() ? nullptr : &found->second;
}

bool TdlibCache::user_deleted(qint64 user_id) const
{
    const User *found = user(user_id);
    return found && found->type == UserType::Deleted;
}

const TdlibCache::Group *TdlibCache::supergroup(qint64 supergroup_id) const
{
    const auto found = m_supergroups.find(supergroup_id);
    return found == m_supergroups.end() ? nullptr : &found->second;
}

const TdlibCache::Group *TdlibCache::basic_group(qint64 basic_group_id) const
{
    const auto found = m_basic_groups.find(basic_group_id);
    return found == m_basic_groups.end() ? nullptr : &found->second;
}

std::optional<account::Peer> peer_of_chat(const json::Value &chat, qint64 my_id)
{
    const TdlibCache::Chat parsed = chat_from(chat);
    const qint64 id = int_of(chat, "id");
    switch (parsed.type) {
    case TdlibCache::ChatType::Private:
        return account::Peer{id, parsed.type_id == my_id ? account::PeerKind::Self : account::PeerKind::User};
    case TdlibCache::ChatType::BasicGroup:
        return account::Peer{id, account::PeerKind::Group};
    case TdlibCache::ChatType::Supergroup:
        return account::Peer{id, parsed.is_channel ? account::PeerKind::Channel : account::PeerKind::Group};
    case TdlibCache::ChatType::Secret:
    case TdlibCache::ChatType::Other:
        break;
    }
    return std::nullopt;
}

std::optional<account::TelegramError> draft_obstacle(const TdlibCache &cache, qint64 chat_id)
{
    if (cache.frozen()) {
        QString message = u"Telegram заморозил аккаунт: черновики не сохраняются."_s;
        if (!cache.appeal_link().isEmpty())
            message += u" Обжаловать: "_s + cache.appeal_link();
        return account::TelegramError::rpc(u"FROZEN_METHOD_INVALID"_s, message);
    }
    const TdlibCache::Chat *chat = cache.chat(chat_id);
    if (!chat)
        return std::nullopt;
    if (chat->blocked)
        return account::TelegramError::rpc(u"YOU_BLOCKED_USER"_s);

    const TdlibCache::Group *group = nullptr;
    switch (chat->type) {
    case TdlibCache::ChatType::Private:
    case TdlibCache::ChatType::Secret:
        if (cache.user_deleted(chat->type_id))
            return account::TelegramError::rpc(u"INPUT_USER_DEACTIVATED"_s);
        return std::nullopt;
    case TdlibCache::ChatType::BasicGroup:
        group = cache.basic_group(chat->type_id);
        break;
    case TdlibCache::ChatType::Supergroup:
        group = cache.supergroup(chat->type_id);
        break;
    case TdlibCache::ChatType::Other:
        return std::nullopt;
    }
    const bool admin = group
                       && (group->role == TdlibCache::Role::Owner
                           || group->role == TdlibCache::Role::Administrator);
    const bool restricted = group && group->role == TdlibCache::Role::Restricted
                            && !group->can_send_basic_messages;
    if (restricted || (!admin && !chat->can_send_basic_messages))
        return account::TelegramError::rpc(u"CHAT_WRITE_FORBIDDEN"_s);
    return std::nullopt;
}

std::optional<account::TelegramError> user_obstacle(const json::Value &answer)
{
    const QByteArray type = type_of(answer);
    if (type == "canSendMessageToUserResultUserIsDeleted")
        return account::TelegramError::rpc(u"INPUT_USER_DEACTIVATED"_s);
    if (type == "canSendMessageToUserResultUserRestrictsNewChats")
        return account::TelegramError::rpc(u"USER_PRIVACY_RESTRICTED"_s);
    return std::nullopt;
}

// --- the receive thread and the instances -------------------------------------------------

namespace detail {

struct TdlibInstanceState
{
    std::mutex mutex;
    std::condition_variable changed;
    TdlibCache cache;
    uint64_t next_extra = 0;
    std::unordered_map<uint64_t, std::shared_ptr<std::promise<TdlibAnswer>>> waiting;
    bool end_expected = false;

    // On the receive thread, one object at a time in arrival order.
    void deliver(std::shared_ptr<json::Document> object)
    {
        std::shared_ptr<std::promise<TdlibAnswer>> waiter;
        {
            const std::lock_guard lock(mutex);
            const json::Value *extra = json::member(*object, "@extra");
            if (!extra) {
                cache.apply(*object);
            } else if (extra->IsUint64()) {
                const auto found = waiting.find(extra->GetUint64());
                if (found != waiting.end()) {
                    waiter = std::move(found->second);
                    waiting.erase(found);
                }
            }
        }
        changed.notify_all();
        if (waiter)
            waiter->set_value(std::move(object));
    }
};

} // namespace detail

namespace {

using detail::TdlibInstanceState;

// The one thread of the process that calls td_receive; routes by "@client_id".
class Receiver final
{
public:
    static Receiver &instance()
    {
        static Receiver receiver(TdjsonLibrary::instance());
        return receiver;
    }

    void attach(int client_id, std::shared_ptr<TdlibInstanceState> state)
    {
        const std::lock_guard lock(m_mutex);
        m_states[client_id] = std::move(state);
    }

    void detach(int client_id)
    {
        const std::lock_guard lock(m_mutex);
        m_states.erase(client_id);
    }

    const TdjsonLibrary &library() const { return m_library; }

    static bool started() { return s_started; }

    // Clients still open: TDLib aborts the process when it exits with them.
    void close_all()
    {
        std::vector<std::shared_ptr<TdlibInstanceState>> open;
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[client_id, state] : m_states) {
                const std::lock_guard state_lock(state->mutex);
                if (state->cache.authorization_state() == CLOSED)
                    continue;
                state->end_expected = true;
                m_library.send(client_id, tdlib_text(tdlib_requests::close()));
                open.push_back(state);
            }
        }
        const Deadline until = std::chrono::steady_clock::now() + CLOSE_WAIT;
        for (const auto &state : open) {
            std::unique_lock lock(state->mutex);
            state->changed.wait_until(lock, until,
                                      [&] { return state->cache.authorization_state() == CLOSED; });
        }
    }

private:
    explicit Receiver(const TdjsonLibrary &library)
        : m_library(library)
    {
        // TDLib's client manager comes to life at its first use, and the process ends static
        // objects in reverse order of their making: using it before this object is complete
        // makes the exit stop this thread before the manager goes.
        m_library.receive(0);
        m_thread = std::thread([this] { run(); });
        if (QCoreApplication::instance())
            qAddPostRoutine(&close_all_tdlib_clients);
        s_started = true;
    }

    ~Receiver()
    {
        m_stop = true;
        m_thread.join();
    }

    void run()
    {
        while (!m_stop) {
            const QByteArray text = m_library.receive(RECEIVE_TIMEOUT_SECONDS);
            if (!text.isEmpty())
                route(text);
        }
    }

    void route(const QByteArray &text)
    {
        auto object = std::make_shared<json::Document>();
        if (!json::parse(text, *object, nullptr) || !object->IsObject())
            return;
        const json::Value *client = json::member(*object, "@client_id");
        if (!client || !client->IsInt())
            return;
        std::shared_ptr<TdlibInstanceState> state;
        {
            const std::lock_guard lock(m_mutex);
            const auto found = m_states.find(client->GetInt());
            if (found != m_states.end())
                state = found->second;
        }
        if (state)
            state->deliver(std::move(object));
    }

    const TdjsonLibrary &m_library;
    std::mutex m_mutex;
    std::unordered_map<int, std::shared_ptr<TdlibInstanceState>> m_states;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
    static inline std::atomic<bool> s_started = false;
};

} // namespace

void close_all_tdlib_clients()
{
    if (Receiver::started())
        Receiver::instance().close_all();
}

TdlibInstance::TdlibInstance()
    : m_state(std::make_shared<TdlibInstanceState>())
{
    Receiver &receiver = Receiver::instance();
    m_id = receiver.library().create_client_id();
    receiver.attach(m_id, m_state);
    // The first request wakes the client; its answer is not waited for.
    json::Document wake = tdlib_requests::get_option(u"version"_s);
    receiver.library().send(m_id, tdlib_text(wake));
}

TdlibInstance::~TdlibInstance()
{
    if (authorization_state() != CLOSED)
        close(std::chrono::steady_clock::now() + CLOSE_WAIT);
    Receiver::instance().detach(m_id);
}

TdlibAnswer TdlibInstance::request(json::Document request, Deadline deadline) const
{
    auto waiter = std::make_shared<std::promise<TdlibAnswer>>();
    std::future<TdlibAnswer> answer = waiter->get_future();
    uint64_t extra = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        // A closed client id is dead: TDLib would answer only after seconds.
        if (m_state->cache.authorization_state() == CLOSED)
            return error_answer(500, "Request aborted");
        extra = ++m_state->next_extra;
        m_state->waiting.emplace(extra, waiter);
    }
    json::set_member(request, "@extra", json::Value(extra), request.GetAllocator());
    Receiver::instance().library().send(m_id, tdlib_text(request));
    if (answer.wait_until(deadline) == std::future_status::ready)
        return answer.get();
    const std::lock_guard lock(m_state->mutex);
    m_state->waiting.erase(extra);
    return {};
}

QByteArray TdlibInstance::wait_authorization(const std::function<bool(QByteArrayView)> &until,
                                             Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait_until(lock, deadline,
                                [&] { return until(m_state->cache.authorization_state()); });
    return m_state->cache.authorization_state();
}

bool TdlibInstance::wait_connected(Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    auto connected = [&] {
        const QByteArray &state = m_state->cache.connection_state();
        return state == "connectionStateReady" || state == "connectionStateUpdating";
    };
    m_state->changed.wait_until(lock, deadline, [&] {
        return connected() || m_state->cache.authorization_state() == CLOSED;
    });
    return connected() && m_state->cache.authorization_state() != CLOSED;
}

void TdlibInstance::read(const std::function<void(const TdlibCache &)> &reader) const
{
    const std::lock_guard lock(m_state->mutex);
    reader(m_state->cache);
}

QByteArray TdlibInstance::authorization_state() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->cache.authorization_state();
}

void TdlibInstance::expect_end(bool expected) const
{
    const std::lock_guard lock(m_state->mutex);
    m_state->end_expected = expected;
}

bool TdlibInstance::ended_unasked() const
{
    const std::lock_guard lock(m_state->mutex);
    const QByteArray &state = m_state->cache.authorization_state();
    const bool ending = state == LOGGING_OUT || state == CLOSING || state == CLOSED;
    return ending && m_state->cache.was_ready() && !m_state->end_expected;
}

bool TdlibInstance::close(Deadline deadline) const
{
    expect_end(true);
    // The answer is not waited for: the state says when the client is gone.
    json::Document request = tdlib_requests::close();
    Receiver::instance().library().send(m_id, tdlib_text(request));
    return wait_authorization([](QByteArrayView state) { return state == CLOSED; }, deadline) == CLOSED;
}

// --- the client ---------------------------------------------------------------------------

TdlibClient::TdlibClient(account::Parameters parameters)
    : m_parameters(std::move(parameters))
{
    TdjsonLibrary::instance();
}

TdlibClient::~TdlibClient()
{
    disconnect();
}

int TdlibClient::timeout_seconds() const
{
    return m_parameters.timeout_seconds > 0 ? m_parameters.timeout_seconds : DEFAULT_TIMEOUT_SECONDS;
}

Deadline TdlibClient::deadline() const
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds());
}

std::shared_ptr<TdlibInstance> TdlibClient::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_instance;
}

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
    QByteArray state = fresh->wait_authorization([](QByteArrayView s) { return !s.isEmpty(); }, deadline);
    if (state == WAIT_PARAMETERS) {
        call(*fresh, tdlib_requests::set_tdlib_parameters(m_parameters), deadline);
        state = fresh->wait_authorization([](QByteArrayView s) { return s != WAIT_PARAMETERS; }, deadline);
    }
    if (state.isEmpty() || state == WAIT_PARAMETERS)
        throw no_answer_error(timeout_seconds());

    const std::lock_guard lock(m_mutex);
    if (state == READY)
        m_session_lost = false;
    m_instance = fresh;
    return fresh;
}

bool TdlibClient::authorized(const TdlibInstance &instance) const
{
    const std::lock_guard lock(m_mutex);
    return m_session_lost || instance.authorization_state() == READY;
}

TdlibAnswer TdlibClient::call(const TdlibInstance &instance, json::Document request, Deadline deadline)
{
    return checked(instance, instance.request(std::move(request), deadline));
}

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

bool TdlibClient::is_connected()
{
    const std::shared_ptr<TdlibInstance> instance = current();
    if (!instance)
        return false;
    bool connected = false;
    instance->read([&](const TdlibCache &cache) {
        connected = cache.authorization_state() != CLOSED
                    && (cache.connection_state() == "connectionStateReady"
                        || cache.connection_state() == "connectionStateUpdating");
    });
    return connected;
}

void TdlibClient::connect()
{
    const Deadline until = deadline();
    if (!started(until)->wait_connected(until))
        throw no_answer_error(timeout_seconds());
}

void TdlibClient::disconnect()
{
    std::shared_ptr<TdlibInstance> instance;
    {
        const std::lock_guard lock(m_mutex);
        instance.swap(m_instance);
    }
    if (instance && instance->authorization_state() != CLOSED)
        instance->close(std::chrono::steady_clock::now() + CLOSE_WAIT);
}

bool TdlibClient::is_authorized()
{
    const QByteArray state = started(deadline())->authorization_state();
    if (state == READY)
        return true;
    if (std::optional<account::TelegramError> unsupported = unsupported_login_step(state))
        throw *unsupported;
    return false;
}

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
    account::Account account;
    account.id = int_of(*answer, "id");
    account.first_name = text_of(*answer, "first_name");
    account.last_name = text_of(*answer, "last_name");
    account.username = first_username(*answer);
    return account;
}

QString TdlibClient::send_code(const QString &phone)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    call(*instance, tdlib_requests::set_authentication_phone_number(phone), until);
    login_step_result(*instance, WAIT_PHONE, until);
    return {}; // TDLib keeps the code's hash itself
}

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
    const std::lock_guard lock(m_mutex);
    m_session_lost = false;
    if (m_instance == instance)
        m_instance.reset();
}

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

void TdlibClient::save_draft(const account::Peer &peer, const QString &text)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);

    bool known = false;
    instance->read([&](const TdlibCache &cache) { known = cache.chat(peer.id) != nullptr; });
    if (!known) {
        // A user's chat exists only once created; groups and channels are looked up locally.
        const bool user = peer.kind == account::PeerKind::User || peer.kind == account::PeerKind::Self;
        call(*instance,
             user ? tdlib_requests::create_private_chat(peer.id) : tdlib_requests::get_chat(peer.id),
             until);
    }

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

account::ClientFactory tdlib_client_factory()
{
    return {[](const account::Parameters &parameters) -> std::unique_ptr<account::Client> {
                return std::make_unique<TdlibClient>(parameters);
            },
            true};
}

} // namespace marlinde::telegram
