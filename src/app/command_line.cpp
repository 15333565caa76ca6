/*
 * Handles options before any window opens. When "--version" is among the arguments, it prints the
 * program's version and the loaded TDLib's version and path, then exits with 0. Otherwise it
 * returns no code, and the caller starts the window.
 */
#include "app/command_line.h"

#include "core/common/version.h"
#include "telegram/tdjson_library.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace marlinde {

namespace {

void print(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
}

int print_version(int argc, char **argv)
{
    // No window and no data folder: this runs on a machine without a display too.
    QCoreApplication application(argc, argv);
    print(u"Marlinde "_s + app_version());
    try {
        const telegram::TdjsonLibrary &library = telegram::TdjsonLibrary::instance();
        print(u"TDLib "_s + library.version() + u" ("_s + library.path() + u')');
    } catch (const telegram::TdlibUnavailable &error) {
        // If the library cannot be loaded, its message is printed instead of the version, and the
        // exit code stays 0.
        print(u"TDLib: "_s + error.message());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

std::optional<int> run_command_line(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return print_version(argc, argv);
    }
    return std::nullopt;
}

} // namespace marlinde
