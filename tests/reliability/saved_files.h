#pragma once

#include "core/common/paths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace marlinde::testing {

// The program's files that are saved again and again while it runs.
enum class FileKind { Settings, Store, DoneList, DailyCounter };

inline constexpr FileKind FILE_KINDS[] = {FileKind::Settings, FileKind::Store, FileKind::DoneList,
                                          FileKind::DailyCounter};

// "settings", "store", "done", "daily": the helper's argument and the test's name.
QString kind_name(FileKind kind);
std::optional<FileKind> kind_named(const QString &name);

// One of those files in numbered versions, each written with the program's own save and always
// the same bytes: a reader tells an old version from a new one, and either from a mix.
class SavedFile
{
public:
    virtual ~SavedFile() = default;

    virtual QString path() const = 0;
    // The version the file holds, read with the program's own reader; none when it holds none.
    virtual std::optional<int> read() const = 0;
    // Writes the version into a folder that has no such file yet.
    virtual void create(int version) = 0;
    // Saves the version after the one the file holds now. Throws files::FileError.
    virtual void save_next(int version) = 0;
};

std::unique_ptr<SavedFile> saved_file(FileKind kind, const Paths &paths);

// A folder for temporary folders, in memory where the system has one (/dev/shm): a save there
// costs no flush to disk. A killed process loses nothing the kernel already holds, so a kill
// leaves the same files there as on a disk; a power cut is another matter, not tested here.
QString memory_temp_dir();

// The bytes of a version, written afresh in a folder of its own.
QByteArray version_bytes(FileKind kind, int version);

// Every file under the data folder, by path.
QStringList files_under(const QString &folder);

} // namespace marlinde::testing
