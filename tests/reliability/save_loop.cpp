// Saves one of the program's files again and again, as the program does, until it is killed:
//
//   save_loop <settings|store|done|daily> <data folder> [<file size limit in bytes>]
//
// It starts as the program starts: it removes what an interrupted save left, then loads the file
// (writing version 0 when there is none), saves the next version and prints "ready <version>".
// After a line on its input it saves the following versions for ever; given a limit, it saves
// just one more with files held to that size, as on a full disk, and prints "saved" or
// "failed\t<the message the save gave>".
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "reliability/saved_files.h"
#include "support/file_size_limit.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

using namespace marlinde;
using namespace marlinde::testing;
using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<FileKind> kind = argc >= 3 ? kind_named(QString::fromLocal8Bit(argv[1])) : std::nullopt;
    if (!kind || argc > 4) {
        std::fputs("usage: save_loop <settings|store|done|daily> <data folder> [<size limit>]\n", stderr);
        return 2;
    }
    std::optional<qint64> limit;
    if (argc == 4)
        limit = QByteArray(argv[3]).toLongLong();

    const Paths paths = Paths::under(QString::fromLocal8Bit(argv[2]), QString(), QString());
    ensure_dirs(paths);
    remove_save_leftovers(paths);
    const std::unique_ptr<SavedFile> file = saved_file(*kind, paths);
    try {
        std::optional<int> version = file->read();
        if (!version && !QFileInfo::exists(file->path())) {
            file->create(0);
            version = file->read();
        }
        if (!version) {
            say(u"unreadable\t"_s + file->path());
            return 3;
        }
        file->save_next(*version);
        say(u"ready "_s + QString::number(++*version));

        std::string go;
        std::getline(std::cin, go);
        if (!limit) {
            for (;; ++*version)
                file->save_next(*version);
        }
        const FileSizeLimit full_disk(*limit);
        if (!full_disk.is_held()) {
            say(u"no limit"_s);
            return 4;
        }
        file->save_next(*version);
        say(u"saved"_s);
    } catch (const std::exception &failure) {
        say(u"failed\t"_s + failure_text(failure));
    }
    return 0;
}
