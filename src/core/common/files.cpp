#include "core/common/files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace marlinde::files {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw FileError(u"Не удалось записать "_s + path + u": "_s + reason);
}

} // namespace

void write_atomically(const QString &path, const QByteArray &content, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    if (access == Access::OwnerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(path, file.errorString());
    if (file.write(content) != content.size())
        fail(path, file.errorString());
    if (!file.commit())
        fail(path, file.errorString());
}

void append(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(path, file.errorString());
    if (file.write(content) != content.size() || !file.flush())
        fail(path, file.errorString());
}

void append_line(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        fail(path, file.errorString());
    QByteArray content;
    const qint64 size = file.size();
    if (size > 0) {
        char last = '\n';
        if (!file.seek(size - 1) || !file.getChar(&last))
            fail(path, file.errorString());
        if (last != '\n')
            content += '\n';
    }
    content += line;
    content += '\n';
    if (file.write(content) != content.size() || !file.flush())
        fail(path, file.errorString());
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
