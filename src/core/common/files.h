#pragma once

#include "core/common/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace marlinde::files {

// A file that could not be written; the message names the file and the cause.
class FileError final : public Error
{
public:
    using Error::Error;
};

enum class Access { Default, OwnerOnly };

// Replaces the file in one step: a temporary file in the same folder is written, flushed
// and renamed over the old one, so a crash never leaves half a file.
void write_atomically(const QString &path, const QByteArray &content, Access access = Access::Default);

// Appends bytes and flushes them at once.
void append(const QString &path, const QByteArray &content);
// Appends one line and its break, first ending the file's last line when it has no break of its
// own, so the new line is never glued to an old one.
void append_line(const QString &path, const QByteArray &line);

// Moves a file that cannot be used out of the way of the next save, to
// "<path>.broken-YYYYMMDD-HHMMSS" (with "-2", "-3"... when taken), or copies it there when it
// cannot be moved. Returns the new path, or an empty text when neither worked.
QString set_aside(const QString &path, const QDateTime &now);

// Copies a file keeping its permission bits and times; throws FileError.
void copy_preserving(const QString &from, const QString &to);

// The whole file, or nothing when it is missing or unreadable.
std::optional<QByteArray> read_all(const QString &path);

} // namespace marlinde::files
