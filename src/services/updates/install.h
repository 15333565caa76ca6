#pragma once

#include "services/updates/trust.h"

#include <QByteArray>
#include <QString>

namespace marlinde::services::updates {

// Writes SCRIPT_NAME into the work folder (the one holding "unpacked" with the new application) and
// starts it detached, in a session of its own: it waits for the program to exit, puts the new
// application in place of the target (the installed one when empty) and opens it. Returns the
// script's path; the program must then exit. Throws UpdateError, before any script is written when
// the target's folder is not writable.
QString install(const QString &new_bundle, const QString &target, const Platform &platform);

// The swap script. Its arguments: the program's process id, the new application, the target and
// the work folder; the paths are never part of its text.
QByteArray swap_script();

} // namespace marlinde::services::updates
