/*
 * Gives the fuzz targets their shared harness: a report-and-trap for broken properties, one
 * temporary folder made on first use and reused for the whole run, whole-file reads and writes,
 * and a clock that never moves.
 */
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace marlinde::fuzz {

void violated(const char *property)
{
    std::fprintf(stderr, "property violated: %s\n", property);
    std::fflush(stderr);
    __builtin_trap();
}

namespace {

struct Scratch
{
    QTemporaryDir root;
    Paths paths = Paths::under(root.filePath(QStringLiteral("data")), root.filePath(QStringLiteral("legacy")),
                               root.filePath(QStringLiteral("resources")));
};

Scratch &scratch()
{
    // A function-local static makes the folder once per process; its QTemporaryDir removes it when
    // the process ends.
    static Scratch folder;
    require(folder.root.isValid(), "the temporary folder can be made");
    return folder;
}

} // namespace

const Paths &scratch_paths()
{
    return scratch().paths;
}

void empty_data_folder()
{
    const Paths &paths = scratch_paths();
    QDir(paths.data_dir).removeRecursively();
    // Recreates the folders just removed, so later writes find their folder.
    ensure_dirs(paths);
}

void write_file(const QString &path, QByteArrayView content)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(content.data(), content.size()) == content.size(),
            "the harness can write its input");
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "the file is there to read");
    return file.readAll();
}

QDateTime StillClock::now() const
{
    return QDateTime(QDate(2026, 12, 16), QTime(10, 0));
}

} // namespace marlinde::fuzz
