// TDLib's folder update and getChatFolder's answer, as the adapter reads them. Each element of the
// input's array is applied to a cache that knows a person, the account, a group, a supergroup and a
// channel, and read as a folder too: the cache keeps at most MAX_FOLDERS folders, a folder at most
// MAX_FOLDER_CHATS chats per list, each typed as the cache knows its chat; the folder record made
// of it counts each chat once and its kinds add up to its total.
#include "core/common/json.h"
#include "core/sources/folders.h"
#include "fuzz_support.h"
#include "telegram/tdlib_cache.h"

#include <QSet>

using namespace marlinde;
using fuzz::require;
using Type = account::FolderPeer::Type;

namespace {

constexpr qsizetype MAX_ELEMENTS = 64;

// The chats the updates of a real account would have brought first.
constexpr const char *KNOWN[] = {
    R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueInteger","value":"100"}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":100,"type":{"@type":"chatTypePrivate","user_id":100}}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200}}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-302,"type":{"@type":"chatTypeBasicGroup","basic_group_id":302}}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false}}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true}}})",
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1999999999000,"type":{"@type":"chatTypeSecret","secret_chat_id":1000,"user_id":200}}})",
};

Type expected_type(const telegram::TdlibCache &cache, qint64 id)
{
    const telegram::TdlibCache::Chat *chat = cache.chat(id);
    if (!chat)
        return Type::Other;
    switch (chat->type) {
    case telegram::TdlibCache::ChatType::Private: return chat->type_id == cache.my_id() ? Type::Other : Type::User;
    case telegram::TdlibCache::ChatType::BasicGroup: return Type::BasicGroup;
    case telegram::TdlibCache::ChatType::Supergroup: return Type::Channel;
    case telegram::TdlibCache::ChatType::Secret:
    case telegram::TdlibCache::ChatType::Other: break;
    }
    return Type::Other;
}

void check_folder(const json::Value &answer, const telegram::TdlibCache &cache)
{
    const account::ChatFolder folder = telegram::chat_folder(answer, cache);
    for (const QList<account::FolderPeer> *list : {&folder.pinned, &folder.included}) {
        require(list->size() <= telegram::MAX_FOLDER_CHATS, "a folder's list is cut at its limit");
        for (const account::FolderPeer &peer : *list)
            require(peer.type == expected_type(cache, peer.id), "a chat is typed as the cache knows it");
    }
    const sources::Folder record = sources::make_folder(folder);
    require(record.people + record.groups + record.channels == record.total(), "the kinds add up to the total");
    require(!record.title.isEmpty(), "a folder has a title to show");
    QSet<std::pair<int, qint64>> seen;
    for (const sources::FolderChat &chat : record.peers) {
        require(chat.peer.type != Type::Other, "a kept chat is a person, a group or a channel");
        require(!seen.contains({int(chat.peer.type), chat.peer.id}), "each chat is kept once");
        seen.insert({int(chat.peer.type), chat.peer.id});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    json::Document input;
    if (!json::parse(fuzz::bytes(data, size), input, nullptr) || !input.IsArray())
        return 0;
    telegram::TdlibCache cache;
    for (const char *update : KNOWN) {
        json::Document known;
        json::parse(QByteArrayView(update), known, nullptr);
        cache.apply(known);
    }
    qsizetype read = 0;
    for (const json::Value &element : input.GetArray()) {
        if (++read > MAX_ELEMENTS)
            break;
        cache.apply(element);
        require(cache.folders().size() <= telegram::MAX_FOLDERS, "the folders are cut at their limit");
        check_folder(element, cache);
    }
    return 0;
}
