/*
 * Turns the stored dialogs of one segment into recipients without network lookups. segment_item
 * copies out of a record what a recipient needs, and contacts_for attaches each item's peer from
 * the client's cache, counting the items it cannot resolve.
 */
#include "core/sources/segment.h"

#include "core/account/client.h"
#include "core/account/conversation.h"
#include "core/account/store.h"

using namespace Qt::StringLiterals;

namespace marlinde::sources {

SegmentItem segment_item(const account::Record &record)
{
    const QString kind = record.kind();
    // A record without a kind is treated as a person.
    return {record.id(), record.username().trimmed(), account::greeting_name(record), kind.isEmpty() ? account::PERSON : kind};
}

SegmentRecipients contacts_for(account::Client &client, const QList<SegmentItem> &items, const QString &segment)
{
    SegmentRecipients out;
    const QString source = u"сегмент · "_s + segment;
    for (const SegmentItem &item : items) {
        bool number = false;
        const qint64 id = item.id.toLongLong(&number);
        // Ids are stored as text; one that does not parse as a 64-bit number counts as missed.
        if (!number) {
            ++out.missed;
            continue;
        }
        account::Peer peer;
        try {
            peer = client.cached_peer(id);
        } catch (const account::TelegramError &error) {
            // Only a peer unknown to the cache is passed over; any other Telegram error stops the
            // whole segment.
            if (error.category() != account::TelegramError::Category::BadPeer)
                throw;
            ++out.missed;
            continue;
        }
        Contact contact;
        contact.username = item.username;
        contact.name = item.name;
        contact.source = source;
        contact.peer = peer;
        // Keyed by item_key from the username and id, not by Contact::make, so it can match the
        // keys the store uses.
        contact.key = account::item_key(item.username, item.id);
        contact.kind = item.kind;
        out.contacts << contact;
    }
    return out;
}

} // namespace marlinde::sources
