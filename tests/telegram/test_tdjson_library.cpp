// libtdjson as the adapter loads it: the pinned library of the source tree's npm set-up,
// where it is looked for, and any other library or version refused with a message.
#include "telegram/tdjson_library.h"

#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "support/temp_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using marlinde::testing::parsed;
using marlinde::testing::summary;

TEST(TdjsonLibrary, LoadsThePinnedVersionOnce)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    EXPECT_EQ(library.version(), u"1.8.65"_s);
    EXPECT_EQ(QFileInfo(library.path()).fileName(), u"libtdjson.so"_s);
    // A second call to instance() must hand back the very same object, so the library is loaded
    // once per process and shared.
    EXPECT_EQ(&TdjsonLibrary::instance(), &library);
    // A synchronous request through the loaded library must answer with an option value, showing
    // that execute reaches TDLib's functions and not just the file.
    EXPECT_EQ(summary(parsed(library.execute(R"({"@type":"getOption","name":"version"})"))),
              u"optionValueString"_s);
}

TEST(TdjsonLibrary, SearchesBundleInstallExecutableEnvironmentThenSystem)
{
    // The variable is set only while for_this_process runs and unset right after, so the search
    // keeps the environment path it captured at construction.
    qputenv("MARLINDE_TDJSON", "/nowhere/libtdjson.so");
    const TdjsonSearch search = TdjsonSearch::for_this_process();
    qunsetenv("MARLINDE_TDJSON");

    const QString executable_dir = QCoreApplication::applicationDirPath();
    const QString file = u"/"_s + tdjson_file_name();
#if defined(Q_OS_MACOS)
    // On macOS the bundled copy is looked for in the Frameworks folder beside the executable's
    // folder; elsewhere it is looked for in lib below it and lib beside it.
    const QStringList bundled{QDir::cleanPath(executable_dir + u"/../Frameworks"_s) + file};
#else
    const QStringList bundled{executable_dir + u"/lib"_s + file, QDir::cleanPath(executable_dir + u"/../lib"_s) + file};
#endif
    // The expected order is bundled folders, then the executable's own folder, then the
    // environment path, then the bare name tdjson, which stands for a lookup by the system loader.
    EXPECT_EQ(tdjson_candidates(search),
              bundled + QStringList({executable_dir + file, u"/nowhere/libtdjson.so"_s, u"tdjson"_s}));
    // Nothing of the source tree is searched: an installed copy must not depend on a checkout.
    for (const QString &candidate : tdjson_candidates(search))
        EXPECT_FALSE(candidate.contains(u"node_modules"_s)) << candidate.toStdString();
}

TEST(TdjsonLibrary, NothingFoundIsARussianError)
{
    QTemporaryDir dir;
    const QString not_a_library =
        marlinde::testing::TempPaths::write(dir.filePath(u"libtdjson.so"_s), "not a library");
    const QString elsewhere = QDir(dir.filePath(u"empty"_s)).absolutePath();
    QDir().mkpath(elsewhere);

    qputenv("MARLINDE_TDJSON", "/nowhere/libtdjson.so");
    TdjsonSearch nowhere = TdjsonSearch::for_this_process();
    qunsetenv("MARLINDE_TDJSON");
    // With folders cleared and system lookup off, the only candidate left is the environment path,
    // which does not exist.
    nowhere.folders.clear();
    nowhere.system = false;

    // Braced entries fill folders, env_path and system in that order, so the second entry searches
    // nothing at all.
    std::vector<TdjsonSearch> searches = {
        nowhere,
        {{}, {}, false},                      // nothing to search
        {{elsewhere}, elsewhere, false},      // folders without it
        {{dir.path()}, not_a_library, false}, // a file that is not a library
    };
#if defined(Q_OS_LINUX)
    // A real library without TDLib's functions.
    searches.push_back({{}, QLibraryInfo::path(QLibraryInfo::LibrariesPath) + u"/libQt6Core.so.6"_s, false});
    // Guards the case, so that a missing Qt file cannot pass as a library lacking TDLib's
    // functions.
    EXPECT_TRUE(QFileInfo::exists(searches.back().env_path));
#endif
    // Every failure kind must raise TdlibUnavailable with one and the same message; any other
    // exception escapes the catch and fails the test.
    for (const TdjsonSearch &search : searches) {
        SCOPED_TRACE(tdjson_candidates(search).join(u", ").toStdString());
        try {
            TdjsonLibrary::load(search);
            ADD_FAILURE() << "loaded";
        } catch (const TdlibUnavailable &error) {
            EXPECT_EQ(error.message(),
                      u"Не найдена библиотека TDLib (libtdjson). Запустите установку из README: ./scripts/run.sh"_s);
        }
    }
}

TEST(TdjsonLibrary, EnvironmentPathFindsTheLibrary)
{
    const QString path = TdjsonLibrary::instance().path();
    // The environment path is accepted either as the library file itself or as the folder that
    // holds it.
    for (const QString &env_path : {path, QFileInfo(path).absolutePath()}) {
        SCOPED_TRACE(env_path.toStdString());
        const std::unique_ptr<TdjsonLibrary> library = TdjsonLibrary::load({{}, env_path, false});
        EXPECT_EQ(library->version(), u"1.8.65"_s);
        // Canonical paths are compared because the loaded path may differ in form, such as a
        // folder-relative or symlinked spelling.
        EXPECT_EQ(QFileInfo(library->path()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    }
}

TEST(TdjsonLibrary, RefusesAnyOtherVersion)
{
    EXPECT_EQ(checked_tdjson_version(R"({"@type":"optionValueString","value":"1.8.65"})", u"/l"_s),
              u"1.8.65"_s);
    // 1.8.67 is a newer patch and 1.8.6 is a prefix of the pinned 1.8.65, so versions must match
    // exactly; an error reply, an empty option and an empty answer all count as no version
    // reported.
    const struct
    {
        QByteArray answer;
        QString message;
    } refused[] = {
        {R"({"@type":"optionValueString","value":"1.8.67"})",
         u"Библиотека TDLib версии 1.8.67 не подходит: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"optionValueString","value":"1.8.6"})",
         u"Библиотека TDLib версии 1.8.6 не подходит: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"error","code":400,"message":"The option can't be get synchronously"})",
         u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"optionValueEmpty"})",
         u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
        {"", u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.answer.toStdString());
        try {
            checked_tdjson_version(c.answer, u"/l"_s);
            ADD_FAILURE() << "accepted";
        } catch (const TdlibUnavailable &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

} // namespace
} // namespace marlinde::telegram
