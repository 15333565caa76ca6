#pragma once

#include "services/updates/trust.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace marlinde::services::updates {

class WorkFolder;

// The release the feed offers when it is newer than the program, otherwise none; never fails:
// an unreachable, slow, oversized or unreadable feed offers nothing, and so does any feed of a
// program the system's package manager installed.
std::optional<Release> check(const Trust &trust);

using DownloadProgress = std::function<void(qint64 done, qint64 total)>;

// Downloads the release's archive into a new temporary folder ("marlinde-update-…/update.zip"),
// checks its SHA-256 and its signature, and returns its path. The total passed to progress is the
// Content-Length, or 0 without one. On any failure the folder is removed and UpdateError thrown.
// The folder is registered in `work` when one is given: cancelling it ends the download within a
// moment, with UpdateCancelled.
QString download(const Release &release, const Trust &trust, const DownloadProgress &progress,
                 WorkFolder *work = nullptr);

// Whether the signature is the key's Ed25519 signature of exactly these bytes.
bool signature_matches(QByteArrayView bytes, const QByteArray &signature, const QByteArray &public_key);

} // namespace marlinde::services::updates
