#pragma once

#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/updates/release.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

// The self-update's steps: check the feed, download and check the archive, unpack, verify,
// install. Each takes what the update trusts, so tests bring their own feed, key and tools.
namespace marlinde::services::updates {

using marlinde::updates::Release;

// Every network operation gives up after this long without progress.
inline constexpr std::chrono::milliseconds TIMEOUT = std::chrono::seconds(20);
inline constexpr qsizetype CHUNK = 65536;
inline constexpr char WORK_PREFIX[] = "marlinde-update-";
inline constexpr char ARCHIVE_NAME[] = "update.zip";
inline constexpr char UNPACKED_NAME[] = "unpacked";
inline constexpr char SCRIPT_NAME[] = "swap.sh";
// A release is tens of megabytes; far more is no release.
inline constexpr qint64 MAX_ARCHIVE_BYTES = qint64(2) << 30;

// Where the program is not a macOS bundle it is a folder of this layout (see installed_bundle):
// the executable, the libraries beside it, the version and a manifest of every file's SHA-256.
inline constexpr char EXECUTABLE_PATH[] = "bin/marlinde";
inline constexpr char VERSION_FILE[] = "VERSION";
inline constexpr char MANIFEST_FILE[] = "MANIFEST.sha256";

// An update step that failed, with a message for the person.
class UpdateError final : public Error
{
public:
    using Error::Error;
};

// The update was called off as the window closed; nobody is left to be told.
class UpdateCancelled final : public Error
{
public:
    using Error::Error;
};

// The system the steps run on and the tools they use there.
struct Platform
{
    OperatingSystem system = current_operating_system();
    QString executable; // the running program
    qint64 process_id = 0; // the process the swap script waits for
    QString shell = QStringLiteral("/bin/sh");
    QString ditto = QStringLiteral("/usr/bin/ditto"); // macOS
    QString codesign = QStringLiteral("/usr/bin/codesign"); // macOS

    static Platform this_program();
};

// What an update trusts: the feed it reads, the key its archives are signed with, the system.
struct Trust
{
    QUrl feed;
    QByteArray public_key; // Ed25519, 32 bytes
    Platform platform;
    std::chrono::milliseconds timeout = TIMEOUT;

    // The release server's feed for this system, the key built into the program, this program.
    // Throws EndpointError when MARLINDE_RELEASES_URL is not a usable address.
    static Trust built_in();
};

// The public half of the key releases are signed with; the private half never leaves the release
// machine.
QByteArray release_public_key();

} // namespace marlinde::services::updates
