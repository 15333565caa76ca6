#pragma once

#include "core/account/store.h"

#include <QHash>
#include <QString>

namespace marlinde::account {

// The records of a store by username, as recipients name them: trimmed and lower-cased. Built
// on the worker with the store it indexes, so the first ranking of a sheet does not pay for
// reading a hundred thousand usernames. It holds while that store does: usernames change only
// with a download, which brings a new store and a new index.
class UsernameIndex final
{
public:
    UsernameIndex() = default;

    // Reads only the usernames; the caller holds the store's lock. Of records that share a
    // username the first one in the store's order wins.
    static UsernameIndex of(const Store::Access &records);

    // The record whose username is this one in any case; null when none has it.
    Record *find(const QString &username) const;

private:
    QHash<QString, Record *> m_records;
};

} // namespace marlinde::account
