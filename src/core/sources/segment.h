#pragma once

#include "core/sources/contact.h"

#include <QList>
#include <QString>

namespace marlinde::account {
class Client;
class Record;
}

// The segment source: all people of one type from the classified dialogs, with their peers from
// the session's cache.
namespace marlinde::sources {

// A stored dialog as a segment recipient is made from; taken under the store's lock, so the
// Telegram calls that follow run without it.
struct SegmentItem
{
    QString id;
    QString username;
    QString name; // the greeting name
    QString kind;
};
SegmentItem segment_item(const account::Record &record);

struct SegmentRecipients
{
    QList<Contact> contacts;
    int missed = 0; // peers the session's cache does not know, or ids that are not numbers
};

// The recipients of a segment with their peers from the session's cache; no request for a
// peer. A failure other than a peer missing from the cache throws.
SegmentRecipients contacts_for(account::Client &client, const QList<SegmentItem> &items, const QString &segment);

} // namespace marlinde::sources
