#pragma once

#include "core/sources/sheets.h"

#include <QMap>
#include <QString>

#include <chrono>

// The spreadsheet over the network: the CSV export of a shared link, read anew every time.
namespace marlinde::services {

// Fixed: the export host sees the same agent whatever the program's version.
inline constexpr char USER_AGENT[] = "Mozilla/5.0 (compatible; marlinde/2.0)";
inline constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT = std::chrono::seconds(30);

// The decoded CSV export of the sheet behind the link, from the host of
// services::Service::SheetExport. Blocks the calling thread (a worker, never the window
// thread) in an event loop of its own. Throws SheetError.
QString download(const QString &sheet_url, std::chrono::milliseconds timeout = DOWNLOAD_TIMEOUT);

// Downloads and parses the sheet; columns are the settings' fallback indices. Throws SheetError.
sources::SheetContacts from_sheet(const QString &sheet_url, const QMap<QString, int> &columns);

} // namespace marlinde::services
