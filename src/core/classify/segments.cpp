/*
 * Gives each person type and group fit the coloured square shown beside it, and a middle dot for
 * any other value.
 */
#include "core/classify/segments.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

const QHash<QString, QString> SEGMENT_MARKS = {
    {u"ит и digital"_s, u"\U0001F7E6"_s},
    {u"клиент"_s, u"\U0001F7E9"_s},
    {u"подрядчик"_s, u"\U0001F7E7"_s},
    {u"коллеги"_s, u"\U0001F7EA"_s},
    {u"соискатель"_s, u"\U0001F7EB"_s},
    {u"близкие"_s, u"\U0001F7E8"_s},
    {u"спам"_s, u"\U0001F7E5"_s},
    {u"другое"_s, u"\u2B1C"_s},
    {u"можно"_s, u"\U0001F7E9"_s},
    {u"осторожно"_s, u"\U0001F7E8"_s},
    {u"нельзя"_s, u"\U0001F7E5"_s},
};

} // namespace

QString segment_mark(const QString &type)
{
    // The lookup is exact and case-sensitive, so a value not written in lower case gets the dot.
    return SEGMENT_MARKS.value(type, u"·"_s);
}

} // namespace marlinde::classify
