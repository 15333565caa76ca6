// The dialog reads of the TDLib adapter: the listing from the chat caches, histories,
// profiles, the global search and peers from the local database.
#include "telegram/tdlib_dialogs.h"

#include "telegram/tdlib_client.h"
#include "telegram/tdlib_json.h"
#include "telegram/tdlib_requests.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace tdlib_json;

namespace {

using tdlib_requests::ChatList;

constexpr int LOAD_CHATS_LIMIT = 100;
// The most messages TDLib hands out per page of a history or a search.
constexpr int PAGE_LIMIT = 100;

// getChat's local answers for a chat the database does not hold (or holds without the access
// to it) and for an id that is no chat.
constexpr std::array<QStringView, 3> NOT_CACHED{u"Chat not found", u"Invalid chat identifier specified",
                                                u"Can't access the chat"};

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
