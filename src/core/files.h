#pragma once

#include "core/errors.h"

#include <QByteArray>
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

// Copies a file keeping its permission bits and times; throws FileError.
void copy_preserving(const QString &from, const QString &to);

// The whole file, or nothing when it is missing or unreadable.
std::optional<QByteArray> read_all(const QString &path);

} // namespace marlinde::files
