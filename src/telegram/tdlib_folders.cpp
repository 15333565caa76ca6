// The chat folders of the TDLib adapter: their list comes with the folders' update, each folder's
// chats from getChatFolder, and the chats themselves from the caches, which TDLib fills before it
// names a chat.
#include "telegram/tdlib_client.h"
#include "telegram/tdlib_requests.h"

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

QList<account::ChatFolder> TdlibClient::chat_folders()
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    QList<TdlibCache::Folder> listed;
    instance->read([&](const TdlibCache &cache) { listed = cache.folders(); });
    QList<account::ChatFolder> folders;
    for (const TdlibCache::Folder &folder : std::as_const(listed)) {
        const TdlibAnswer answer = call(*instance, tdlib_requests::get_chat_folder(folder.id), until);
        instance->read([&](const TdlibCache &cache) { folders << chat_folder(*answer, cache); });
    }
    return folders;
}

QList<account::Entity> TdlibClient::entities(const QList<qint64> &dialog_ids)
{
    const Deadline until = deadline();
    const std::shared_ptr<TdlibInstance> instance = started(until);
    QList<account::Entity> out;
    for (const qint64 id : dialog_ids) {
        std::optional<account::Entity> entity;
        instance->read([&](const TdlibCache &cache) { entity = cache.entity(id); });
        if (!entity) {
            // Read from the local database, which brings the chat into the caches.
            call(*instance, tdlib_requests::get_chat(id), until);
            instance->read([&](const TdlibCache &cache) { entity = cache.entity(id); });
        }
        if (!entity)
            throw account::TelegramError::rpc(u"PEER_ID_INVALID"_s); // a secret chat is no recipient
        out << *entity;
    }
    return out;
}

} // namespace marlinde::telegram
