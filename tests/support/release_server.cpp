/*
 * Builds signed update releases for tests and serves them through an HttpServer. KeyPair makes
 * libsodium signing keys and detached signatures. zip() packs ZipEntry items into an in-memory zip
 * with libarchive; with_manifest() and release_folder() assemble a release tree with a SHA-256
 * manifest, and write_entries() lays the same entries out on disk. publish() serves an archive at
 * /update.zip together with a JSON feed naming it, and trust() gives the feed URL, public key and
 * platform that match.
 */
#include "support/release_server.h"

#include "core/updates/release.h"
#include "support/temp_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace marlinde::testing {

KeyPair KeyPair::make()
{
    // A negative result means libsodium cannot be used, so the test process stops.
    if (sodium_init() < 0)
        qFatal("libsodium did not start");
    KeyPair pair;
    pair.public_key.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.public_key.data()),
        reinterpret_cast<unsigned char *>(pair.secret_key.data()));
    return pair;
}

QByteArray KeyPair::sign(QByteArrayView bytes) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The signature is detached and crypto_sign_BYTES long; the length output is not needed, hence
    // nullptr.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(bytes.data()), size_t(bytes.size()),
        reinterpret_cast<const unsigned char *>(secret_key.constData()));
    return signature;
}

ZipEntry ZipEntry::file(QString path, QByteArray content, int mode)
{
    return ZipEntry{std::move(path), std::move(content), Kind::File, {}, mode};
}

ZipEntry ZipEntry::folder(QString path)
{
    return ZipEntry{std::move(path), {}, Kind::Folder, {}, 0755};
}

ZipEntry ZipEntry::link(QString path, QString target)
{
    return ZipEntry{std::move(path), {}, Kind::Link, std::move(target), 0777};
}

QByteArray zip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(
        archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(writer.get());
    // The write callback appends each block libarchive produces to out, so the whole zip is built
    // in memory.
    archive_write_open(
        writer.get(), &out, nullptr,
        [](archive *, void *sink, const void *bytes, size_t size) -> la_ssize_t {
            static_cast<QByteArray *>(sink)->append(static_cast<const char *>(bytes), qsizetype(size));
            return la_ssize_t(size);
        },
        nullptr);
    for (const ZipEntry &item : entries) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), item.path.toUtf8().constData());
        archive_entry_set_perm(entry.get(), item.mode);
        switch (item.kind) {
        case ZipEntry::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), item.content.size());
            break;
        case ZipEntry::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Kind::Link:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), item.target.toUtf8().constData());
            break;
        }
        archive_write_header(writer.get(), entry.get());
        // Folders, links and empty files have no data to write after their header.
        if (!item.content.isEmpty())
            archive_write_data(writer.get(), item.content.constData(), size_t(item.content.size()));
    }
    archive_write_close(writer.get());
    return out;
}

QList<ZipEntry> with_manifest(const QString &name, const QList<ZipEntry> &files)
{
    const QString root = name + u'/';
    QByteArray manifest;
    // Only files are listed, each as hex SHA-256, two spaces and its path with the "name/" prefix
    // cut: for name app, app/VERSION is listed as VERSION. Each path must therefore start with
    // that prefix.
    for (const ZipEntry &file : files)
        if (file.kind == ZipEntry::Kind::File)
            manifest += QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex() + "  "
                + file.path.mid(root.size()).toUtf8() + '\n';
    // The root folder comes first and the manifest last, so the manifest does not list itself.
    QList<ZipEntry> entries = {ZipEntry::folder(root)};
    entries += files;
    entries.append(ZipEntry::file(root + u"MANIFEST.sha256"_s, manifest));
    return entries;
}

QList<ZipEntry> release_folder(const QString &name, const QString &version, const QString &marker)
{
    const QString root = name + u'/';
    // bin/marlinde appends the installed VERSION file's text to the marker file, so a test can
    // tell which release ran; the .so link points at its sibling by a relative name.
    return with_manifest(
        name, {
                  ZipEntry::file(root + u"bin/marlinde"_s,
                                 "#!/bin/sh\ncat \"$(dirname -- \"$0\")/../VERSION\" >> '" + marker.toUtf8() + "'\n",
                                 0755),
                  ZipEntry::file(root + u"lib/libmarlinde.so.1"_s, "library " + version.toUtf8()),
                  ZipEntry::link(root + u"lib/libmarlinde.so"_s, u"libmarlinde.so.1"_s),
                  ZipEntry::file(root + u"VERSION"_s, version.toUtf8() + '\n'),
              });
}

void write_entries(const QString &folder, const QList<ZipEntry> &entries)
{
    const QDir root(folder);
    for (const ZipEntry &entry : entries) {
        // Entry paths are taken relative to folder, so a tree made by release_folder lands under
        // folder/name.
        const QString path = root.filePath(entry.path);
        switch (entry.kind) {
        case ZipEntry::Kind::Folder:
            QDir().mkpath(path);
            break;
        case ZipEntry::Kind::Link:
            QDir().mkpath(QFileInfo(path).absolutePath());
            // The link target is stored as given, so a relative target resolves from the link's
            // own folder.
            QFile::link(entry.target, path);
            break;
        case ZipEntry::Kind::File:
            TempPaths::write(path, entry.content);
            // Only the owner-execute bit of mode carries over to the written file.
            if (entry.mode & 0100)
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
            break;
        }
    }
}

ReleaseServer::ReleaseServer(OperatingSystem system)
    : platform(platform_of(system))
{}

void ReleaseServer::publish(const QByteArray &archive, const QString &version, const Feed &feed)
{
    // feed.sha256 and feed.signature, when set, replace what is computed from the archive, which
    // lets a feed disagree with its archive.
    const QString digest = feed.sha256.value_or(
        QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    publish_feed(QJsonDocument(
        QJsonObject {
            {u"version"_s, version},
            {u"url"_s, archive_url().toString()},
            {u"sha256"_s, digest},
            {u"signature"_s, QString::fromLatin1(feed.signature.value_or(keys.sign(archive)).toBase64())},
            {u"notes"_s, feed.notes},
        })
                     .toJson());
    HttpServer::Response response = HttpServer::Response::text(200, archive, "application/zip");
    // The archive's transfer follows the feed: sized or not, cut short, delayed.
    response.unsized = !feed.sized;
    response.cut_after = feed.cut_after;
    response.delay = feed.delay;
    // A second publish replaces the first, since routes are keyed by path.
    http.answer("/update.zip", response);
}

void ReleaseServer::publish_feed(const QByteArray &body)
{
    // The route uses only the path of feed_url(), which is what HttpServer matches on.
    http.answer(feed_url().path().toUtf8(), HttpServer::Response::text(200, body, "application/json"));
}

QUrl ReleaseServer::feed_url() const
{
    return updates::feed_url(http.url(), platform.system);
}

services::updates::Trust ReleaseServer::trust(std::chrono::milliseconds timeout) const
{
    return services::updates::Trust{feed_url(), keys.public_key, platform, timeout};
}

services::updates::Platform platform_of(OperatingSystem system)
{
    services::updates::Platform platform;
    platform.system = system;
    platform.process_id = ended_process_id();
    return platform;
}

qint64 ended_process_id()
{
    // Starts /bin/true and waits for it to exit, so the returned id belongs to a process that has
    // ended.
    QProcess ended;
    ended.start(u"/bin/true"_s);
    ended.waitForStarted();
    const qint64 id = ended.processId();
    ended.waitForFinished();
    return id;
}

} // namespace marlinde::testing
