#pragma once

#include "services/updates/trust.h"
#include "support/http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Releases as the update reads them: signed archives of application folders behind a feed on a
// loopback server, and the key pair made for the test that signs them.
namespace marlinde::testing {

struct KeyPair
{
    QByteArray public_key;
    QByteArray secret_key;

    static KeyPair make();
    QByteArray sign(QByteArrayView bytes) const; // Ed25519, detached
};

struct ZipEntry
{
    enum class Kind { File, Folder, Link };

    QString path;
    QByteArray content; // a file's bytes
    Kind kind = Kind::File;
    QString target; // a link's
    int mode = 0644;

    static ZipEntry file(QString path, QByteArray content, int mode = 0644);
    static ZipEntry folder(QString path);
    static ZipEntry link(QString path, QString target);
};

// A ZIP archive of the entries, in their order.
QByteArray zip(const QList<ZipEntry> &entries);

// The files under "<name>/" with the folder's entry before them and its manifest after.
QList<ZipEntry> with_manifest(const QString &name, const QList<ZipEntry> &files);
// The entries of an application folder "<name>/" of the given version, laid out as the update
// expects where there is no macOS bundle: bin/marlinde, lib/, VERSION and the manifest. Its
// executable, when started, appends its version to the marker file.
QList<ZipEntry> release_folder(const QString &name, const QString &version, const QString &marker);
// The same entries written under a folder on disk.
void write_entries(const QString &folder, const QList<ZipEntry> &entries);

// A loopback release server: the feed at the system's feed path, the archive at /update.zip.
class ReleaseServer final
{
public:
    struct Feed
    {
        std::optional<QString> sha256; // the archive's own when none
        std::optional<QByteArray> signature; // the archive's own signature when none
        bool sized = true; // the archive is sent with its Content-Length
        qsizetype cut_after = -1; // the connection is closed after that many bytes
        std::chrono::milliseconds delay{0}; // before the archive's answer starts
        QString notes;
    };

    explicit ReleaseServer(OperatingSystem system = OperatingSystem::Other);

    // Serves the archive as the given version's release.
    void publish(const QByteArray &archive, const QString &version, const Feed &feed);
    void publish(const QByteArray &archive, const QString &version) { publish(archive, version, Feed{}); }
    // The raw feed body, for feeds no release would make.
    void publish_feed(const QByteArray &body);

    // What the update trusts to read from this server; the platform runs the given executable.
    services::updates::Trust trust(std::chrono::milliseconds timeout = services::updates::TIMEOUT) const;
    QUrl feed_url() const;
    QUrl archive_url() const { return http.url(QStringLiteral("/update.zip")); }

    HttpServer http;
    KeyPair keys = KeyPair::make();
    services::updates::Platform platform;
};

// The message of the UpdateError the step throws, or "(no error)".
template<typename Step>
QString update_failure(Step step)
{
    try {
        step();
    } catch (const services::updates::UpdateError &error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// The platform of that system, whose swap script has no process to wait for.
services::updates::Platform platform_of(OperatingSystem system);

// A process id that no longer runs: the swap script has nothing to wait for.
qint64 ended_process_id();

} // namespace marlinde::testing
