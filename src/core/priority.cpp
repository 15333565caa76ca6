/*
 * Maps a score to a three-dot mark, checking thresholds from the highest down, so 45 gives "●●○".
 */
#include "core/priority.h"

using namespace Qt::StringLiterals;

namespace marlinde::priority {

QString label(int points)
{
    if (points >= 60)
        return u"●●●"_s;
    if (points >= 40)
        return u"●●○"_s;
    if (points >= 20)
        return u"●○○"_s;
    return u"○○○"_s;
}

} // namespace marlinde::priority
