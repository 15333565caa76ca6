#include "core/common/files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <filesystem>
#include <functional>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace marlinde::files {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw FileError(u"Не удалось записать "_s + path + u": "_s + reason);
}

// Qt keeps no reason for a write the system cut short, and on a disk that means it is full.
QString reason_of(const QIODevice &file)
{
    const QString reason = file.errorString();
    if (reason == QIODevice::tr("Unknown error"))
        return u"записалось не всё — вероятно, на диске нет места"_s;
    return reason;
}

[[noreturn]] void fail(const QString &path, const QIODevice &file)
{
    fail(path, reason_of(file));
}

// Unbuffered: bytes that could not be written must not wait in a buffer to be written later.
void open_to_append(QFile &file, QIODevice::OpenMode mode)
{
    if (!file.open(mode | QIODevice::Append | QIODevice::Unbuffered))
        fail(file.fileName(), file);
}

// A write cut short (a full disk) is cut off again: no piece of it stays to be read as data.
void append_whole(QFile &file, const QByteArray &content, qint64 end)
{
    if (file.write(content) == content.size())
        return;
    const QString reason = reason_of(file);
    file.resize(end);
    fail(file.fileName(), reason);
}

} // namespace

void write_atomically(const QString &path, const QByteArray &content, Access access)
{
    write_atomically(
        path,
        [&](QIODevice &file) {
            if (file.write(content) != content.size())
                fail(path, file);
        },
        access);
}

void write_atomically(const QString &path, const std::function<void(QIODevice &)> &write, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file);
    if (access == Access::OwnerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(path, file);
    // A failure leaves the temporary file behind: QSaveFile removes it when it goes unsaved.
    write(file);
    // What is still buffered is written here: commit() writes it too but does not check it, and
    // a full disk would then put the cut file in place of the old one.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        fail(path, file);
    if (!file.commit())
        fail(path, file);
}

void sync_folder_of(const QString &path)
{
#if defined(Q_OS_UNIX)
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        fail(path, QString::fromLocal8Bit(std::strerror(error)));
#else
    Q_UNUSED(path)
#endif
}

std::optional<Stamp> stamp(const QString &path)
{
    std::error_code error;
    const std::filesystem::path where = QFileInfo(path).filesystemFilePath();
    const auto size = std::filesystem::file_size(where, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(where, error);
    if (error)
        return std::nullopt;
    return Stamp{qint64(size),
                 qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
}

void append(const QString &path, const QByteArray &content)
{
    QFile file(path);
    open_to_append(file, QIODevice::WriteOnly);
    append_whole(file, content, file.size());
}

void append_line(const QString &path, const QByteArray &line)
{
    QFile file(path);
    open_to_append(file, QIODevice::ReadWrite);
    QByteArray content;
    const qint64 size = file.size();
    if (size > 0) {
        char last = '\n';
        if (!file.seek(size - 1) || !file.getChar(&last))
            fail(path, file);
        if (last != '\n')
            content += '\n';
    }
    content += line;
    content += '\n';
    append_whole(file, content, size);
}

QString set_aside(const QString &path, const QDateTime &now)
{
    const QString stem = path + u".broken-"_s + now.toString(u"yyyyMMdd-HHmmss"_s);
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + u'-' + QString::number(n);
    if (QFile::rename(path, target))
        return target;
    // A file that cannot be moved may still be copied; either way it must not be overwritten
    // unseen by the next save.
    try {
        copy_preserving(path, target);
        return target;
    } catch (const FileError &) {
        return {};
    }
}

MappedFile::MappedFile(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        return;
    m_size = m_file.size();
    if (m_size == 0) {
        m_open = true;
        return;
    }
    m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
    m_open = m_data != nullptr;
    m_forgotten = m_data;
}

MappedFile::~MappedFile()
{
    if (m_data)
        m_file.unmap(reinterpret_cast<uchar *>(const_cast<char *>(m_data)));
}

void MappedFile::forget_before(const char *until)
{
#if defined(Q_OS_UNIX)
    // A place outside the file would drop pages of whatever lies between.
    if (!m_data || std::less<>()(until, m_forgotten) || std::less<>()(m_data + m_size, until))
        return;
    // Whole pages only; the pages stay in the system's file cache, out of this process's memory.
    static const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr from = (quintptr(m_forgotten) + page - 1) / page * page;
    const quintptr to = quintptr(until) / page * page;
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
        m_forgotten = reinterpret_cast<const char *>(to);
#else
    Q_UNUSED(until);
#endif
}

void copy_preserving(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.copy(to))
        throw FileError(u"Не удалось скопировать "_s + from + u" в "_s + to + u": "_s + source.errorString());
    // Times first: a read-only copy could not be opened for them afterwards.
    const QFileInfo info(from);
    QFile target(to);
    if (target.open(QIODevice::ReadOnly)) {
        target.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        target.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        target.close();
    }
    // The "User" flags describe whoever runs the program, not the file's mode bits.
    constexpr QFileDevice::Permissions runner
        = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    target.setPermissions(source.permissions() & ~runner);
}

std::optional<QByteArray> read_all(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace marlinde::files
