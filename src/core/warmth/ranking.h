#pragma once

#include "core/sources/contact.h"

#include <QList>
#include <QString>

#include <vector>

namespace marlinde::warmth {

// What a recipient is ranked by: the warmth score of its dialog, the date of its last message
// (year-month-day, empty when unknown) and the title of its dialog (empty when unknown).
struct RankKey
{
    int score = 0;
    QString date;
    QString title;
};

// The recipients in ranked order: higher score first, then the later last message (an empty
// date before any date), then the title (or the label without one) in lower case; recipients
// equal in all three keep their order. keys[i] is the key of items[i]; there are as many.
QList<sources::Contact> rank(QList<sources::Contact> items, std::vector<RankKey> keys);

} // namespace marlinde::warmth
