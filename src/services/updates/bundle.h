#pragma once

#include "services/updates/trust.h"

#include <QString>

#include <optional>

namespace marlinde::services::updates {

// Unpacks the archive into "unpacked" beside it and returns the application in it: on macOS the
// first folder by name ending in ".app", elsewhere the first folder by name holding MANIFEST_FILE.
// Every entry is checked before anything is written (no "..", no absolute path, no link leading
// outside), and after unpacking no link may lead outside the folder. Throws UpdateError.
QString unpack(const QString &archive, const Platform &platform);

// Checks the unpacked application and returns its version, which must be newer than the program's.
// On macOS: its code signature and Info.plist. Elsewhere: every regular file is listed in
// MANIFEST_FILE with its SHA-256 ("<hex>  <path>", as sha256sum writes it) and matches it, nothing
// is there that is not listed, bin/marlinde is executable, and the version is the first line of
// VERSION. Throws UpdateError.
QString verify(const QString &bundle, const Platform &platform);

// The application the program runs from. On macOS the ".app" folder around the executable. Elsewhere
// the folder above the executable's "bin" when it holds MANIFEST_FILE, as a release folder does;
// a program built from source has none, and one under /usr belongs to the package manager.
std::optional<QString> installed_bundle(const Platform &platform);

// Whether the system's package manager owns the program (it runs from under /usr, not on macOS).
bool managed_by_system(const Platform &platform);

} // namespace marlinde::services::updates
