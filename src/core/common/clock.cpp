/*
 * Reads the real local time for code that takes a Clock.
 */
#include "core/common/clock.h"

namespace marlinde {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace marlinde
