/*
 * Returns the version string the build supplies as MARLINDE_VERSION.
 */
#include "core/common/version.h"

namespace marlinde {

QString app_version()
{
    return QStringLiteral(MARLINDE_VERSION);
}

} // namespace marlinde
