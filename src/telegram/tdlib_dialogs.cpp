// The dialog reads of the TDLib adapter: the listing from the chat caches, histories,
// profiles, the global search and peers from the local database.
#include "telegram/tdlib_client.h"

#include "telegram/tdlib_json.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace tdlib_json;

namespace {

using tdlib_requests::ChatList;

constexpr int LOAD_CHATS_LIMIT = 100;
// The most messages TDLib hands out per page of a history or a search.
constexpr int PAGE_LIMIT = 100;

// The contents whose caption is the message's text.
constexpr std::array<QByteArrayView, 6> CAPTIONED{"messagePhoto", "messageVideo", "messageDocument",
                                                  "messageAudio", "messageAnimation", "messageVoiceNote"};

// getChat's local answers for a chat the database does not hold (or holds without the access
// to it) and for an id that is no chat.
constexpr std::array<QStringView, 3> NOT_CACHED{u"Chat not found", u"Invalid chat identifier specified",
                                                u"Can't access the chat"};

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

bool is_error(const TdlibAnswer &answer, int code)
{
    return answer && type_of(*answer) == "error" && int_of(*answer, "code") == code;
}

// The objects of an array member; null elements (TDLib's unavailable messages) left out.
std::vector<const json::Value *> objects_of(const json::Value &holder, std::string_view key)
{
    std::vector<const json::Value *> out;
    if (const json::Value *array = array_member(holder, key)) {
        for (const json::Value &element : array->GetArray()) {
            if (element.IsObject())
                out.push_back(&element);
        }
    }
    return out;
}

account::TelegramError not_cached(const QString &message)
{
    return account::TelegramError(account::TelegramError::Category::BadPeer, u"PEER_ID_INVALID"_s, message);
}

} // namespace

QList<account::Message> read_history(const HistoryPages &page, int limit)
{
    QList<account::Message> out;
    qint64 from = 0; // the oldest message so far
    while (out.size() < limit) {
        const TdlibAnswer answer = page(from, int(std::min<qsizetype>(limit - out.size(), PAGE_LIMIT)));
        bool older = false;
        for (const json::Value *message : objects_of(*answer, "messages")) {
            const qint64 id = int_of(*message, "id");
            if (from != 0 && id >= from)
                continue; // a page may begin with the message it was asked from
            out.append(tdlib_message(*message));
            from = id;
            older = true;
            if (out.size() == limit)
                break;
        }
        if (!older)
            break;
    }
    return out;
}

QList<account::Message> read_search(const SearchPages &page, int limit)
{
    QList<account::Message> out;
    QString offset;
    while (out.size() < limit) {
        const TdlibAnswer answer = page(offset, int(std::min<qsizetype>(limit - out.size(), PAGE_LIMIT)));
        const std::vector<const json::Value *> messages = objects_of(*answer, "messages");
        for (const json::Value *message : messages) {
            out.append(tdlib_message(*message));
            if (out.size() == limit)
                break;
        }
        const QString next = text_of(*answer, "next_offset");
        if (messages.empty() || next.isEmpty() || next == offset)
            break;
        offset = next;
    }
    return out;
}

std::optional<account::TelegramError> uncached_chat(const json::Value &answer)
{
    if (type_of(answer) != "error" || int_of(answer, "code") != 400)
        return std::nullopt;
    const QString message = text_of(answer, "message");
    if (std::find(NOT_CACHED.begin(), NOT_CACHED.end(), message) == NOT_CACHED.end())
        return std::nullopt;
    return not_cached(message);
}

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
            out.migrated = group->upgraded_to_supergroup_id != 0;
            out.deactivated = !group->active && !out.migrated;
        }
        return out;
    case ChatType::Supergroup:
        out.kind = found->is_channel ? account::Entity::Kind::Channel : account::Entity::Kind::Supergroup;
        out.title = found->title;
        if (const Group *group = supergroup(found->type_id))
            out.username = group->username;
        return out;
    case ChatType::Secret:
    case ChatType::Other:
        break;
    }
    return std::nullopt;
}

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

void TdlibClient::list_dialogs(const std::function<bool(const account::Dialog &)> &visit)
{
    const std::shared_ptr<TdlibInstance> instance = started(deadline());
    // Each batch comes as updates before its "ok"; 404 says the list is complete.
    for (const ChatList list : {ChatList::Main, ChatList::Archive}) {
        for (;;) {
            TdlibAnswer answer =
                instance->request(tdlib_requests::load_chats(list, LOAD_CHATS_LIMIT), deadline());
            if (is_error(answer, 404))
                break;
            checked(*instance, std::move(answer));
        }
    }
    QList<account::Dialog> dialogs;
    instance->read([&](const TdlibCache &cache) { dialogs = cache.dialogs(); });
    for (const account::Dialog &dialog : std::as_const(dialogs)) {
        if (!visit(dialog))
            return;
    }
}

account::BlockedPage TdlibClient::blocked(int offset, int limit)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    const TdlibAnswer answer =
        call(*instance, tdlib_requests::get_blocked_message_senders(offset, limit), until);
    account::BlockedPage page;
    for (const json::Value *sender : objects_of(*answer, "senders")) {
        const QByteArray type = type_of(*sender);
        if (type == "messageSenderUser")
            page.user_ids.append(int_of(*sender, "user_id"));
        else if (type == "messageSenderChat")
            page.chat_ids.append(int_of(*sender, "chat_id"));
    }
    return page;
}

QList<account::Message> TdlibClient::history(qint64 dialog_id, int limit)
{
    if (limit <= 0)
        return {};
    const std::shared_ptr<TdlibInstance> instance = started(deadline());
    // TDLib reads only the history of a chat it knows: "Chat not found" otherwise.
    call(*instance, tdlib_requests::get_chat(dialog_id), deadline());

    return read_history(
        [&](qint64 from, int wanted) {
            return call(*instance, tdlib_requests::get_chat_history(dialog_id, from, wanted), deadline());
        },
        limit);
}

account::Entity TdlibClient::entity(qint64 dialog_id)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    call(*instance, tdlib_requests::get_chat(dialog_id), until);
    std::optional<account::Entity> out;
    instance->read([&](const TdlibCache &cache) { out = cache.entity(dialog_id); });
    if (!out)
        throw account::TelegramError::rpc(u"PEER_ID_INVALID"_s); // a secret chat has no entity of its own
    return *out;
}

QString TdlibClient::user_about(qint64 user_id)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    const TdlibAnswer answer = call(*instance, tdlib_requests::get_user_full_info(user_id), until);
    const json::Value *bio = object_member(*answer, "bio");
    return bio ? text_of(*bio, "text") : QString();
}

QString TdlibClient::channel_about(qint64 dialog_id)
{
    const std::shared_ptr<TdlibInstance> instance = started(deadline());
    const TdlibAnswer chat = call(*instance, tdlib_requests::get_chat(dialog_id), deadline());
    const json::Value *type = object_member(*chat, "type");
    if (type_of(type) != "chatTypeSupergroup")
        return {}; // basic groups and people have no channel description
    const TdlibAnswer full = call(
        *instance, tdlib_requests::get_supergroup_full_info(int_of(*type, "supergroup_id")), deadline());
    return text_of(*full, "description");
}

QList<account::Message> TdlibClient::search_global(const QString &query, int limit)
{
    if (limit <= 0)
        return {};
    const std::shared_ptr<TdlibInstance> instance = started(deadline());
    return read_search(
        [&](const QString &offset, int wanted) {
            return call(*instance, tdlib_requests::search_messages(query, offset, wanted), deadline());
        },
        limit);
}

account::Peer TdlibClient::cached_peer(qint64 dialog_id)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    // getChat reads memory and the local database only: no request reaches Telegram.
    TdlibAnswer chat = instance->request(tdlib_requests::get_chat(dialog_id), until);
    if (chat) {
        if (std::optional<account::TelegramError> missing = uncached_chat(*chat))
            throw *missing;
    }
    chat = checked(*instance, std::move(chat));
    qint64 my_id = 0;
    instance->read([&](const TdlibCache &cache) { my_id = cache.my_id(); });
    if (std::optional<account::Peer> peer = peer_of_chat(*chat, my_id))
        return *peer;
    throw not_cached(u"секретный чат не может быть получателем"_s);
}

} // namespace marlinde::telegram
