/*
 * Builds a local picture of a TDLib client from the updates it pushes: authorization and
 * connection state, options such as the own user id and the message length limit, chats, users,
 * basic groups, supergroups, chat folders and freeze state. apply dispatches each update by its
 * "@type". Chat updates for an id that updateNewChat has not announced are dropped, so that update
 * must come first for a chat to be tracked. The query methods join these maps: entity combines a
 * chat with its user or group record, and dialogs sorts the listed chats. Free functions turn
 * TDLib answers into the account layer's types.
 */
#include "telegram/tdlib_cache.h"

#include "telegram/tdlib_json.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace tdlib_json;
using namespace authorization_state;

namespace {

// A missing permissions object counts as allowing basic messages, and so does a missing flag,
// through the default of true passed to bool_of.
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

// nullopt when the holder has no "last_message"; dialogs puts such chats after every chat that has
// one.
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

// A draftMessage object (or null) as the chat and its draft update hold it.
std::optional<QString> draft_of(const json::Value *draft)
{
    if (!draft || !draft->IsObject())
        return std::nullopt;
    const json::Value *content = object_member(*draft, "content");
    if (type_of(content) != "draftMessageContentText")
        return account::NON_TEXT_DRAFT;
    const json::Value *formatted = object_member(*content, "text");
    const QString text = formatted ? text_of(*formatted, "text") : QString();
    // An empty text draft is no draft: TDLib clears the chat's draft that way.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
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
    out.draft = draft_of(object_member(chat, "draft_message"));
    place_all(out, chat);
    return out;
}

// A user type other than bot, deleted or unknown keeps the struct's default type.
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

// Serves both basic groups and supergroups. A creator whose "is_member" is false becomes Outside.
// Statuses other than the four handled keep the default role. Only a restricted member's own
// permissions are read; for the other roles can_send_basic_messages keeps its default.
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

// The contents whose caption is the message's text.
constexpr std::array<QByteArrayView, 6> CAPTIONED{"messagePhoto", "messageVideo", "messageDocument",
                                                  "messageAudio", "messageAnimation", "messageVoiceNote"};

// Example: messagePhoto with caption {text: "hi"} gives "hi", and messageText reads "text" the
// same way. Any other type returns empty before a member is looked up.
QString content_text(const json::Value &content)
{
    const QByteArray type = type_of(content);
    const char *key = nullptr;
    if (type == "messageText")
        key = "text";
    else if (std::find(CAPTIONED.begin(), CAPTIONED.end(), type) != CAPTIONED.end())
        key = "caption";
    else
        return {};
    const json::Value *formatted = object_member(content, key);
    return formatted ? text_of(*formatted, "text") : QString();
}

QDateTime utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

// Updates of any type not handled below are ignored.
void TdlibCache::apply(const json::Value &update)
{
    const QByteArray type = type_of(update);
    if (type == "updateAuthorizationState") {
        m_authorization = type_of(object_member(update, "authorization_state"));
        // m_was_ready records that READY was reached at least once, and nothing here resets it
        // when the state moves on.
        if (m_authorization == READY)
            m_was_ready = true;
    } else if (type == "updateConnectionState") {
        m_connection = type_of(object_member(update, "state"));
    } else if (type == "updateOption") {
        const QString name = text_of(update, "name");
        const json::Value *value = object_member(update, "value");
        const bool integer = type_of(value) == "optionValueInteger";
        // A non-integer value sets my_id to 0. For the length limit, a non-integer, zero or
        // negative value falls back to compose::DEFAULT_LETTER_LIMIT; for example, a value of 0
        // gives the default.
        if (name == u"my_id")
            m_my_id = integer ? int_of(*value, "value") : 0;
        else if (name == u"message_text_length_max")
            m_message_length_limit = integer && int_of(*value, "value") > 0 ? int_of(*value, "value")
                                                                            : compose::DEFAULT_LETTER_LIMIT;
    } else if (type == "updateNewChat") {
        // A repeated updateNewChat replaces the earlier record whole, draft and positions
        // included.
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
        // Unlike the last-message and draft updates, this one moves the chat in a single list and
        // keeps its place in the other.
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
        if (found != m_chats.end()) {
            found->second.draft = draft_of(object_member(update, "draft_message"));
            place_all(found->second, update);
        }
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
    } else if (type == "updateChatFolders") {
        // The folder list is rebuilt from scratch on each update and capped at MAX_FOLDERS.
        // Non-object entries are skipped without counting, and a folder's title sits at
        // name.text.text.
        m_folders.clear();
        if (const json::Value *folders = array_member(update, "chat_folders")) {
            for (const json::Value &info : folders->GetArray()) {
                if (m_folders.size() == MAX_FOLDERS)
                    break;
                const json::Value *name = info.IsObject() ? object_member(info, "name") : nullptr;
                const json::Value *text = name ? object_member(*name, "text") : nullptr;
                if (info.IsObject())
                    m_folders.append({int_of(info, "id"), text ? text_of(*text, "text") : QString()});
            }
        }
    } else if (type == "updateFreezeState") {
        // draft_obstacle reads this state to refuse drafts and to offer the appeal link.
        m_frozen = bool_of(update, "is_frozen");
        m_appeal_link = text_of(update, "appeal_link");
    }
}

// A closed authorization means disconnected whatever the last connection state says. Updating
// counts as connected.
bool TdlibCache::connected() const noexcept
{
    return m_authorization != CLOSED
           && (m_connection == "connectionStateReady" || m_connection == "connectionStateUpdating");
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

// Gives nullopt for an unknown chat and for secret or other chats. A private chat whose user
// record is missing still yields a User entity, but with only its id and the self flag.
std::optional<account::Entity> TdlibCache::entity(qint64 chat_id) const
{
    const Chat *found = chat(chat_id);
    if (!found)
        return std::nullopt;
    account::Entity out;
    out.id = chat_id;
    switch (found->type) {
    case ChatType::Private:
        out.kind = account::Entity::Kind::User;
        // When my_id has not arrived yet it is 0, and no user id matches it.
        out.self = found->type_id == m_my_id;
        if (const User *other = user(found->type_id)) {
            out.first_name = other->first_name;
            out.last_name = other->last_name;
            out.username = other->username;
            out.bot = other->type == UserType::Bot;
            // TDLib: a user it knows nothing about is to be handled like a deleted one.
            out.deleted = other->type == UserType::Deleted || other->type == UserType::Unknown;
            out.scam = other->scam;
            out.fake = other->fake;
            out.support = other->support;
        }
        return out;
    case ChatType::BasicGroup:
        out.kind = account::Entity::Kind::BasicGroup;
        out.title = found->title;
        if (const Group *group = basic_group(found->type_id)) {
            // An upgrade also makes the old group inactive, so a migrated group is not flagged as
            // deactivated. Example: upgraded_to_supergroup_id 5 with active false gives migrated
            // true and deactivated false.
            out.migrated = group->upgraded_to_supergroup_id != 0;
            out.deactivated = !group->active && !out.migrated;
        }
        return out;
    case ChatType::Supergroup:
        // Role decides the flags: an Owner is the creator and an Administrator is the admin. A
        // creator who left (Outside) counts as neither.
        out.kind = found->is_channel ? account::Entity::Kind::Channel : account::Entity::Kind::Supergroup;
        out.title = found->title;
        if (const Group *group = supergroup(found->type_id)) {
            out.username = group->username;
            out.creator = group->role == Role::Owner;
            out.admin = group->role == Role::Administrator;
        }
        return out;
    case ChatType::Secret:
    case ChatType::Other:
        break;
    }
    return std::nullopt;
}

// The own saved messages, secret chats and chats the cache does not know become Other. Supergroups
// map to Channel whether or not they are broadcast channels.
account::FolderPeer TdlibCache::folder_peer(qint64 chat_id) const
{
    using Type = account::FolderPeer::Type;
    const Chat *found = chat(chat_id);
    Type type = Type::Other;
    if (found && found->type == ChatType::Private && found->type_id != m_my_id)
        type = Type::User;
    else if (found && found->type == ChatType::BasicGroup)
        type = Type::BasicGroup;
    else if (found && found->type == ChatType::Supergroup)
        type = Type::Channel;
    return {type, chat_id};
}

// Skips chats in neither the main nor the archive list (a sponsored place has order 0), the own
// saved messages and chats without an entity, such as secret chats. The sort is descending by
// tuple. Example: A with date 100 and order 5, and B with date 100 and order 9, give B before A. A
// chat without a last message follows both, whatever its order.
QList<account::Dialog> TdlibCache::dialogs() const
{
    struct Listed
    {
        account::Dialog dialog;
        qint64 date;  // 0 without a last message
        qint64 order; // the list's own order breaks ties
    };
    std::vector<Listed> listed;
    for (const auto &[id, chat] : m_chats) {
        if (chat.main_order == 0 && chat.archive_order == 0)
            continue;
        if (chat.type == ChatType::Private && chat.type_id == m_my_id)
            continue; // the own saved messages
        std::optional<account::Entity> other = entity(id);
        if (!other)
            continue;
        // The empty braces leave last_date unset; it is filled just below, and only when the chat
        // has a last message. The list order is the larger of the two orders, since a chat sits in
        // at most one of them here.
        Listed item{{std::move(*other), chat.last_message_date.has_value(), {}, chat.unread_count},
                    chat.last_message_date.value_or(0), std::max(chat.main_order, chat.archive_order)};
        if (item.dialog.has_last_message)
            item.dialog.last_date = utc(*chat.last_message_date);
        listed.push_back(std::move(item));
    }
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        return std::tuple(a.dialog.has_last_message, a.date, a.order, a.dialog.entity.id)
               > std::tuple(b.dialog.has_last_message, b.date, b.order, b.dialog.entity.id);
    });
    QList<account::Dialog> out;
    out.reserve(qsizetype(listed.size()));
    for (Listed &item : listed)
        out.append(std::move(item.dialog));
    return out;
}

// The title sits at name.text.text. Pinned and included ids are each capped at MAX_FOLDER_CHATS on
// their own, and non-integer ids are skipped. Each id is classified through the cache, so a chat
// the cache does not know becomes an Other peer.
account::ChatFolder chat_folder(const json::Value &answer, const TdlibCache &cache)
{
    account::ChatFolder out;
    const json::Value *name = object_member(answer, "name");
    const json::Value *text = name ? object_member(*name, "text") : nullptr;
    out.title = text ? text_of(*text, "text") : QString();
    for (const auto &[key, chats] : {std::pair{"pinned_chat_ids", &out.pinned}, std::pair{"included_chat_ids", &out.included}}) {
        const json::Value *ids = array_member(answer, key);
        if (!ids)
            continue;
        for (const json::Value &id : ids->GetArray()) {
            if (chats->size() == MAX_FOLDER_CHATS)
                break;
            if (const std::optional<qint64> chat_id = json::integer(id))
                chats->append(cache.folder_peer(*chat_id));
        }
    }
    out.contacts = bool_of(answer, "include_contacts");
    out.non_contacts = bool_of(answer, "include_non_contacts");
    out.groups = bool_of(answer, "include_groups");
    out.broadcasts = bool_of(answer, "include_channels");
    out.bots = bool_of(answer, "include_bots");
    return out;
}

// A date of zero or less leaves time unset. A sender that is neither a user nor a chat leaves
// sender_id at its default.
account::Message tdlib_message(const json::Value &message)
{
    account::Message out;
    out.outgoing = bool_of(message, "is_outgoing");
    if (const qint64 date = int_of(message, "date"); date > 0)
        out.time = utc(date);
    if (const json::Value *content = object_member(message, "content"))
        out.text = content_text(*content);
    const json::Value *sender = object_member(message, "sender_id");
    const QByteArray sender_type = type_of(sender);
    if (sender_type == "messageSenderUser")
        out.sender_id = int_of(*sender, "user_id");
    else if (sender_type == "messageSenderChat")
        out.sender_id = int_of(*sender, "chat_id");
    return out;
}

// Only the first active username is kept (see first_username).
account::Account tdlib_account(const json::Value &user)
{
    account::Account out;
    out.id = int_of(user, "id");
    out.first_name = text_of(user, "first_name");
    out.last_name = text_of(user, "last_name");
    out.username = first_username(user);
    return out;
}

// Parses the whole chat only for its type. A private chat with the own user is Self. Basic groups
// and non-broadcast supergroups both become Group. Secret and other chats give nullopt.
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

// The freeze is checked before the chat lookup, so a frozen account refuses drafts for every chat,
// even one the cache does not know. Otherwise an unknown chat gives nullopt.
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

    // Owners and administrators ignore the chat's permissions, but a restricted member without
    // basic send rights is refused. Example: in a chat whose permissions forbid basic messages, a
    // Member gets CHAT_WRITE_FORBIDDEN and an Administrator gets nullopt. Without a group record,
    // admin and restricted are both false and the chat's permissions alone decide.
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

// Maps two canSendMessageToUser results to RPC-style codes. Every other answer, including success
// and an error object, gives nullopt.
std::optional<account::TelegramError> user_obstacle(const json::Value &answer)
{
    const QByteArray type = type_of(answer);
    if (type == "canSendMessageToUserResultUserIsDeleted")
        return account::TelegramError::rpc(u"INPUT_USER_DEACTIVATED"_s);
    if (type == "canSendMessageToUserResultUserRestrictsNewChats")
        return account::TelegramError::rpc(u"USER_PRIVACY_RESTRICTED"_s);
    return std::nullopt;
}

} // namespace marlinde::telegram
