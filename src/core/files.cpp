/*
 * Writes, appends and reads whole files through Qt. Each write failure becomes a FileError whose
 * message joins the path and the device's own error text, while a failed read only yields no
 * value.
 */
#include "core/files.h"

#include <QFile>
#include <QSaveFile>

namespace marlinde::files {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw FileError(u"Не удалось записать " + path + u": " + reason);
}

} // namespace

void write_atomically(const QString &path, const QByteArray &content, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    // Owner-only access is requested right after opening and before any content is written; if it
    // cannot be set, the write stops there.
    if (access == Access::OwnerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(path, file.errorString());
    if (file.write(content) != content.size())
        fail(path, file.errorString());
    // Until commit succeeds the target keeps its old content; a failed commit raises FileError.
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

std::optional<QByteArray> read_all(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace marlinde::files
