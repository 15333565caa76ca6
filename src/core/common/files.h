#pragma once

#include "core/common/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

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
// The same with the content written piece by piece by `write` (which may throw FileError);
// nothing replaces the old file unless every piece was written.
void write_atomically(const QString &path, const std::function<void(QIODevice &)> &write,
                      Access access = Access::Default);

// Waits until the folder holding the file has its entries on the disk: after write_atomically,
// the new name survives a power cut too, not only the bytes. Throws FileError.
void sync_folder_of(const QString &path);

// What tells one version of a file from another: its size and the time of its last change, to
// the nanosecond where the system keeps it.
struct Stamp
{
    qint64 size = 0;
    qint64 modified = 0;

    bool operator==(const Stamp &) const = default;
};
// The file's stamp; none when it cannot be read.
std::optional<Stamp> stamp(const QString &path);

// Appends bytes and writes them at once; when that fails (a full disk) the file is cut back to
// what it held, and FileError is thrown.
void append(const QString &path, const QByteArray &content);
// Appends one line and its break, first ending the file's last line when it has no break of its
// own, so the new line is never glued to an old one.
void append_line(const QString &path, const QByteArray &line);

// Moves a file that cannot be used out of the way of the next save, to
// "<path>.broken-YYYYMMDD-HHMMSS" (with "-2", "-3"... when taken), or copies it there when it
// cannot be moved. Returns the new path, or an empty text when neither worked.
QString set_aside(const QString &path, const QDateTime &now);

// A file mapped into memory for reading, for a large file read once from front to back. It must
// not shrink while mapped; the program's own files never do, as they are replaced whole.
class MappedFile final
{
public:
    explicit MappedFile(const QString &path);
    ~MappedFile();
    Q_DISABLE_COPY_MOVE(MappedFile)

    // False when the file could not be opened or mapped.
    bool is_open() const { return m_open; }
    QByteArrayView bytes() const { return {m_data, m_size}; }
    // What lies before `until` has been read for good: its memory may go back to the system. A
    // place outside the file is ignored.
    void forget_before(const char *until);

private:
    QFile m_file;
    const char *m_data = nullptr;
    qint64 m_size = 0;
    bool m_open = false;
    const char *m_forgotten = nullptr;
};

// Copies a file keeping its permission bits and times; throws FileError.
void copy_preserving(const QString &from, const QString &to);

// The whole file, or nothing when it is missing or unreadable.
std::optional<QByteArray> read_all(const QString &path);

} // namespace marlinde::files
