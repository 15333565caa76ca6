/*
 * Unpacks a downloaded update archive and checks what it holds before it may replace the installed
 * program. unpack first reads every zip entry through entry_fault and the entry limit, then
 * extracts with ditto on macOS or with libarchive elsewhere. It then checks that no link leads
 * outside the folder and returns the first bundle folder it finds. verify checks that bundle: on
 * macOS the code signature and the Info.plist version, and elsewhere the digest manifest, the
 * executable and the version file. It refuses any version that is not newer. installed_bundle and
 * managed_by_system locate the running program's own bundle.
 */
#include "services/updates/bundle.h"

#include "core/common/text.h"
#include "core/updates/archive_entry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::StringLiterals;

namespace marlinde::services::updates {

using marlinde::updates::ArchiveEntry;
using marlinde::updates::EntryKind;

namespace {

// Tool output and error details shown to the person are cut to this many code points.
constexpr qsizetype SHOWN_TOOL_OUTPUT = 200;
// Far beyond any release, small enough that no archive fills the disk or the memory.
constexpr qsizetype MAX_ENTRIES = 100'000;
// 8 GiB, counted across all entries of one extraction.
constexpr qint64 MAX_UNPACKED_BYTES = qint64(8) << 30;
// 8 MiB for the manifest; the version file may take 1 KiB and the plist 1 MiB.
constexpr qint64 MAX_MANIFEST_BYTES = 8 << 20;
constexpr qint64 MAX_VERSION_BYTES = 1024;
constexpr qint64 MAX_PLIST_BYTES = 1 << 20;
// Ten minutes for ditto or codesign before either one counts as failed.
constexpr int TOOL_WAIT_MS = 10 * 60 * 1000;

const QString DAMAGED_APP = u"Подпись скачанного приложения повреждена — обновление отменено."_s;
const QString NO_VERSION = u"В приложении нет номера версии."_s;

// Each unpacking failure becomes an UpdateError, with the detail trimmed and cut to
// SHOWN_TOOL_OUTPUT.
[[noreturn]] void fail_unpacking(const QString &detail)
{
    throw UpdateError(
        u"Архив не распаковался: "_s + text::first_code_points(detail.trimmed(), SHOWN_TOOL_OUTPUT));
}

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

QString archive_error(archive *a)
{
    const char *error = archive_error_string(a);
    // libarchive may give no message for an error, so a fixed text stands in.
    return error ? QString::fromUtf8(error) : u"неизвестная ошибка"_s;
}

ReadArchive open_archive(const QString &path)
{
    ReadArchive reader(archive_read_new(), &archive_read_free);
    // Only the zip format is enabled, so an archive in any other format fails to open or to read.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), CHUNK) != ARCHIVE_OK)
        fail_unpacking(archive_error(reader.get()));
    return reader;
}

QString utf8_or_raw(const char *utf8, const char *raw)
{
    // The UTF-8 form of a name is preferred, and the raw bytes are decoded as a local file name
    // otherwise; an entry with neither gives an empty string.
    return utf8 ? QString::fromUtf8(utf8) : raw ? QFile::decodeName(raw) : QString();
}

ArchiveEntry entry_of(archive_entry *entry)
{
    ArchiveEntry read;
    read.path = utf8_or_raw(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
    // A hard link is recognised by its target before the file type is looked at, so it never
    // counts as a plain file.
    if (archive_entry_hardlink(entry)) {
        read.kind = EntryKind::HardLink;
        read.target = utf8_or_raw(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry));
        return read;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        read.kind = EntryKind::File;
        break;
    case AE_IFDIR:
        read.kind = EntryKind::Folder;
        break;
    case AE_IFLNK:
        read.kind = EntryKind::SymbolicLink;
        read.target = utf8_or_raw(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
        break;
    // Devices, fifos, sockets and any other type become Other, for entry_fault to judge.
    default:
        read.kind = EntryKind::Other;
        break;
    }
    return read;
}

// Calls visit for every entry of the archive, after checking it; stops at the first refused one.
void for_each_entry(archive *reader, const std::function<void(archive_entry *, const ArchiveEntry &)> &visit)
{
    archive_entry *entry = nullptr;
    qsizetype count = 0;
    for (;;) {
        // ARCHIVE_OK and ARCHIVE_WARN both go on; only statuses below ARCHIVE_WARN stop the walk.
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return;
        if (status < ARCHIVE_WARN)
            fail_unpacking(archive_error(reader));
        // The count comes before the entry is judged, so the 100,001st header fails even when it
        // is sound.
        if (++count > MAX_ENTRIES)
            fail_unpacking(u"в архиве больше %1 файлов"_s.arg(MAX_ENTRIES));
        const ArchiveEntry read = entry_of(entry);
        if (const QString fault = marlinde::updates::entry_fault(read); !fault.isEmpty())
            fail_unpacking(fault);
        visit(entry, read);
    }
}

void check_entries(const QString &archive_path)
{
    const ReadArchive reader = open_archive(archive_path);
    // A dry pass reads and judges every header but writes nothing, so one bad entry fails the
    // whole archive before extraction.
    for_each_entry(reader.get(), [](archive_entry *, const ArchiveEntry &) {});
}

void copy_data(archive *reader, archive *writer, qint64 &written)
{
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status < ARCHIVE_WARN)
            fail_unpacking(archive_error(reader));
        // The running total spans every entry of one extraction, so many small files also reach
        // the 8 GiB limit.
        written += qint64(size);
        if (written > MAX_UNPACKED_BYTES)
            fail_unpacking(u"распакованное больше %1 ГиБ"_s.arg(MAX_UNPACKED_BYTES >> 30));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            fail_unpacking(archive_error(writer));
    }
}

// The checked entries written under the folder by libarchive, which itself refuses to write
// through a link or to a ".." path.
void extract(const QString &archive_path, const QString &folder)
{
    const ReadArchive reader = open_archive(archive_path);
    WriteArchive writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS
            | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Entry paths are made absolute under the folder, so libarchive writes there and not in the
    // working directory.
    const QString root = QDir(folder).absolutePath() + u'/';
    qint64 written = 0;
    for_each_entry(reader.get(), [&](archive_entry *entry, const ArchiveEntry &read) {
        // The path written is the one that entry_fault checked, joined to the root; a hard link's
        // target is rebased the same way.
        archive_entry_set_pathname_utf8(entry, (root + read.path).toUtf8().constData());
        if (read.kind == EntryKind::HardLink)
            archive_entry_set_hardlink_utf8(entry, (root + read.target).toUtf8().constData());
        // Plain permissions only: nothing unpacked runs as another user.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            fail_unpacking(archive_error(writer.get()));
        // Entries with no data, such as folders and links, skip the data copy.
        if (archive_entry_size(entry) > 0)
            copy_data(reader.get(), writer.get(), written);
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            fail_unpacking(archive_error(writer.get()));
    });
    // Closing also applies attributes that libarchive holds back, such as folder times and
    // permissions, so a failure there still fails the unpacking.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail_unpacking(archive_error(writer.get()));
}

void extract_with_ditto(const QString &archive_path, const QString &folder, const Platform &platform)
{
    QProcess ditto;
    // -x extracts and -k reads the archive as zip; the entries were already judged by
    // check_entries.
    ditto.start(platform.ditto, { u"-xk"_s, archive_path, folder });
    const bool finished = ditto.waitForFinished(TOOL_WAIT_MS);
    if (!finished || ditto.exitStatus() != QProcess::NormalExit || ditto.exitCode() != 0)
        fail_unpacking(finished ? QString::fromUtf8(ditto.readAllStandardError()) : ditto.errorString());
}

// Whatever the tool made of the entries, no link may lead outside the folder.
void check_links_stay_inside(const QString &folder)
{
    // The root is canonical too, so it compares like for like with each link's resolved target.
    const QString root = QFileInfo(folder).canonicalFilePath();
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink())
            continue;
        // canonicalFilePath follows the link to its final target. A link into /etc resolves
        // outside the root and is refused, and a dangling link resolves to an empty path, which is
        // refused as well.
        const QString place = info.canonicalFilePath();
        if (place != root && !place.startsWith(root + u'/'))
            fail_unpacking(u"ссылка «%1» ведёт наружу"_s.arg(QDir(folder).relativeFilePath(info.filePath())));
    }
}

bool is_bundle(const QFileInfo &folder, OperatingSystem system)
{
    // On macOS any folder named *.app counts; elsewhere a folder counts only if it holds the
    // manifest file.
    if (system == OperatingSystem::MacOS)
        return folder.fileName().endsWith(u".app"_s);
    return QFileInfo(QDir(folder.filePath()).filePath(QLatin1String(MANIFEST_FILE))).isFile();
}

QByteArray read_bounded(const QString &path, qint64 limit, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly) && file.size() <= limit;
    return *ok ? file.read(limit) : QByteArray();
}

std::optional<QByteArray> file_digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // A failed open or read gives no digest, which never equals a listed one.
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return std::nullopt;
    return digest.result().toHex();
}

// The manifest's paths and digests; none when it is unreadable or names a path outside the folder.
std::optional<QHash<QString, QByteArray>> read_manifest(const QString &bundle)
{
    bool ok = false;
    const QByteArray text
        = read_bounded(QDir(bundle).filePath(QLatin1String(MANIFEST_FILE)), MAX_MANIFEST_BYTES, &ok);
    if (!ok)
        return std::nullopt;
    // Each line is a 64-hex-digit SHA-256, a space, then a space or an asterisk, then the path, in
    // the form sha256sum writes.
    static const QRegularExpression line_form(u"^([0-9a-fA-F]{64}) [ *](.+)$"_s);
    QHash<QString, QByteArray> listed;
    for (const QByteArray &line : text.split('\n')) {
        // Carriage returns are dropped, so a manifest with CRLF line ends still matches.
        const QString written = QString::fromUtf8(line).remove(u'\r');
        if (written.isEmpty())
            continue;
        const QRegularExpressionMatch match = line_form.match(written);
        if (!match.hasMatch())
            return std::nullopt;
        // cleanPath folds ./ and a/../ forms, so one file can't be listed twice under different
        // spellings.
        const QString path = QDir::cleanPath(match.captured(2));
        // A path that entry_fault refuses, the folder itself, or a repeated path makes the whole
        // manifest unreadable.
        if (!marlinde::updates::entry_fault({ path, EntryKind::File, {} }).isEmpty() || path == u"."
            || listed.contains(path))
            return std::nullopt;
        // Digests are stored in lower case to match QCryptographicHash's hex output.
        listed.insert(path, match.captured(1).toLower().toLatin1());
    }
    return listed;
}

// Every regular file is listed with its digest, every listed file is there.
bool matches_manifest(const QString &bundle)
{
    const std::optional<QHash<QString, QByteArray>> listed = read_manifest(bundle);
    if (!listed)
        return false;
    const QDir root(bundle);
    QSet<QString> seen;
    QDirIterator it(bundle, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links were checked to stay inside; folders hold nothing of their own.
        if (info.isSymLink() || info.isDir())
            continue;
        const QString path = root.relativeFilePath(info.filePath());
        // The manifest can't list its own digest, so it is left out.
        if (path == QLatin1String(MANIFEST_FILE))
            continue;
        // Anything that is not a regular file fails here, as does a file that is not listed or
        // whose digest differs.
        if (!info.isFile() || !listed->contains(path) || file_digest(info.filePath()) != listed->value(path))
            return false;
        seen.insert(path);
        // Stops the hashing of a folder with more than 100,000 files.
        if (seen.size() > MAX_ENTRIES)
            return false;
    }
    // Every path seen was listed, and listed paths are unique, so equal counts mean no listed file
    // is missing.
    return seen.size() == listed->size();
}

QString folder_version(const QString &bundle)
{
    bool ok = false;
    const QByteArray text
        = read_bounded(QDir(bundle).filePath(QLatin1String(VERSION_FILE)), MAX_VERSION_BYTES, &ok);
    // Only the first line counts, trimmed; an empty or oversized version file means there is no
    // version.
    const QString version = QString::fromUtf8(text).section(u'\n', 0, 0).trimmed();
    if (!ok || version.isEmpty())
        throw UpdateError(NO_VERSION);
    return version;
}

QString plist_version(const QString &bundle)
{
    bool ok = false;
    const QByteArray text
        = read_bounded(QDir(bundle).filePath(u"Contents/Info.plist"_s), MAX_PLIST_BYTES, &ok);
    if (!ok)
        throw UpdateError(NO_VERSION);
    QXmlStreamReader xml(text);
    QString version;
    bool is_wanted_key = false;
    while (!xml.atEnd()) {
        // A key element arms is_wanted_key when it names CFBundleShortVersionString. The next
        // element gives the version only if it is a string, and any other element disarms the key.
        // A plist without that key returns an empty version instead of throwing.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"key") {
            is_wanted_key = xml.readElementText() == u"CFBundleShortVersionString";
            continue;
        }
        if (is_wanted_key && version.isEmpty() && xml.name() == u"string")
            version = xml.readElementText();
        is_wanted_key = false;
    }
    if (xml.hasError())
        throw UpdateError(NO_VERSION);
    return version;
}

void check_code_signature(const QString &bundle, const Platform &platform)
{
    QProcess codesign;
    // Any time-out, crash or nonzero exit from the strict verify counts as a damaged signature.
    codesign.start(platform.codesign, { u"--verify"_s, u"--strict"_s, bundle });
    if (!codesign.waitForFinished(TOOL_WAIT_MS) || codesign.exitStatus() != QProcess::NormalExit
        || codesign.exitCode() != 0)
        throw UpdateError(DAMAGED_APP);
}

void check_folder(const QString &bundle)
{
    if (!matches_manifest(bundle))
        throw UpdateError(DAMAGED_APP);
    const QFileInfo executable(QDir(bundle).filePath(QLatin1String(EXECUTABLE_PATH)));
    // The executable must exist and carry execute permission, which extract keeps within the 0777
    // bits.
    if (!executable.isFile() || !executable.isExecutable())
        throw UpdateError(u"В приложении нет исполняемого файла %1."_s.arg(QLatin1String(EXECUTABLE_PATH)));
}

QString resolved(const QString &executable)
{
    const QFileInfo info(executable);
    const QString canonical = info.canonicalFilePath();
    // A path that does not exist has no canonical form, so its absolute form is used instead.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

QString unpack(const QString &archive, const Platform &platform)
{
    // Checked on every system before any tool sees the archive.
    check_entries(archive);
    // The unpacked folder sits beside the archive under a fixed name; mkpath also succeeds when
    // the folder already exists.
    const QString folder = QFileInfo(archive).dir().filePath(QLatin1String(UNPACKED_NAME));
    if (!QDir().mkpath(folder))
        fail_unpacking(u"не удалось создать папку "_s + folder);
    if (platform.system == OperatingSystem::MacOS)
        extract_with_ditto(archive, folder, platform);
    else
        extract(archive, folder);
    // Runs after either extractor, so links made by ditto are checked too.
    check_links_stay_inside(folder);

    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && is_bundle(entry, platform.system))
            return entry.absoluteFilePath();
    throw UpdateError(u"В архиве нет приложения."_s);
}

QString verify(const QString &bundle, const Platform &platform)
{
    QString version;
    // On macOS the signature covers the bundle's files; elsewhere the manifest check does that.
    if (platform.system == OperatingSystem::MacOS) {
        check_code_signature(bundle, platform);
        version = plist_version(bundle);
    } else {
        check_folder(bundle);
        version = folder_version(bundle);
    }
    // An equal or older version is refused, so no downgrade can come in as an update.
    if (!marlinde::updates::is_newer(version))
        throw UpdateError(u"Скачалась версия %1, а у нас уже %2."_s.arg(version, app_version()));
    return version;
}

bool managed_by_system(const Platform &platform)
{
    // Outside macOS, an executable that resolves under /usr/, such as /usr/bin/…, counts as
    // belonging to the system; on macOS this never holds.
    return platform.system != OperatingSystem::MacOS && resolved(platform.executable).startsWith(u"/usr/"_s);
}

std::optional<QString> installed_bundle(const Platform &platform)
{
    const QString executable = resolved(platform.executable);
    if (platform.system == OperatingSystem::MacOS) {
        const QStringList parts = executable.split(u'/');
        // The search runs from the end, so the innermost .app wins:
        // /Applications/M.app/Contents/MacOS/m gives /Applications/M.app.
        for (qsizetype i = parts.size() - 1; i >= 1; --i)
            if (parts[i].endsWith(u".app"_s))
                return parts.first(i + 1).join(u'/');
        return std::nullopt;
    }
    // Elsewhere the layout must be bundle/bin/executable: /opt/m/bin/m gives /opt/m, but only if
    // that folder holds the manifest and the program is not under /usr/.
    const QFileInfo bin(QFileInfo(executable).absolutePath());
    const QFileInfo folder(bin.absolutePath());
    if (managed_by_system(platform) || bin.fileName() != u"bin" || !is_bundle(folder, platform.system))
        return std::nullopt;
    return folder.absoluteFilePath();
}

} // namespace marlinde::services::updates
