#pragma once

#include "core/account/client.h"

#include <QString>

#include <optional>

namespace marlinde::sources {

// One recipient of a run.
struct Contact
{
    QString username;                      // without "@", may be empty
    QString name;                          // display name, may be empty
    int row_num = 0;                       // the row in the source
    QString source;                        // where it came from; names its done list
    std::optional<account::Peer> peer;    // already resolved, or none
    QString key;                           // identity for ticks and done marks
    QString message;                       // the recipient's own text from the sheet
    QString kind = QStringLiteral("человек"); // "человек", "группа" or "канал"

    // A contact whose key is the given one, else the lower-cased username.
    static Contact make(QString username, QString name, int row_num, QString source,
                        QString key = {}, QString message = {});

    // "@username", else the name, else the key: how every message names the recipient.
    QString label() const;
};

} // namespace marlinde::sources
