#pragma once

#include "core/common/paths.h"
#include "core/common/version.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What the release feed offers and how it is judged, without any network or process.
namespace marlinde::updates {

// A feed is a few hundred bytes; anything far larger is not one.
inline constexpr qsizetype MAX_FEED_BYTES = 256 * 1024;
inline constexpr qsizetype SIGNATURE_BYTES = 64; // Ed25519, detached
inline constexpr qsizetype SHA256_HEX_CHARS = 64;

// The version split at dots, at most four pieces, each piece's digits read as a number (0 when it
// has none), padded with zeros to three numbers: "ver 2.6" is 2, 6, 0. A piece too long for 64
// bits reads as the largest number, which no real version comes near.
QList<quint64> as_numbers(const QString &version);
// Compared number by number; when one list starts the other, the longer one is newer, so 2.5.7.0
// is newer than 2.5.7.
bool is_newer(const QString &there, const QString &here = app_version());

// A release the feed offers. Only a feed that names the archive's digest and carries its
// signature offers anything: downloaded code is checked before it runs.
struct Release
{
    QString version;
    QUrl url; // the archive, http or https
    QString sha256; // lower-case hexadecimal
    QByteArray signature; // Ed25519 over the archive's bytes
    QString notes; // trimmed, may be empty
};

// The release a feed body offers when it is newer than `here`, otherwise none: a body over
// MAX_FEED_BYTES, not JSON, not an object, without a non-empty http(s) `url`, with a `version`
// that is not newer, without a 64-digit hexadecimal `sha256` or without a base64 `signature` of
// 64 bytes offers nothing.
std::optional<Release> read_feed(QByteArrayView body, const QString &here = app_version());

// Each system reads its own feed: one archive cannot serve all.
QString feed_path(OperatingSystem system = current_operating_system());
// The feed's address under the release server's base address.
QUrl feed_url(const QUrl &base, OperatingSystem system = current_operating_system());

// Which download percentages are worth a log line: once the total is known, the first at 19 % or
// more, each next at least 20 points after the last shown. Without a total, none.
class ProgressLines final
{
public:
    // The percentage to show now, or none.
    std::optional<int> next(qint64 done, qint64 total);

private:
    int m_last_shown = -1;
};

} // namespace marlinde::updates
