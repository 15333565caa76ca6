/*
 * Tests install, which writes a swap script into the work folder and starts it. The script
 * replaces the installed program with the unpacked new one, then opens the result. Each test lays
 * out an old release named Marlinde and a new one under work/unpacked. run_swap runs the script by
 * hand with /bin/sh, so tests control its arguments and environment and read its exit code. The
 * program opened afterwards writes its version to the marker file, which tells opened_version
 * which release was started.
 */
#include "services/updates/install.h"
#include "support/qt_printers.h"
#include "support/release_server.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::services::updates;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;
using marlinde::testing::update_failure;

namespace {

// A generous bound for the script to finish and for the opened program to write; a hang fails
// instead of blocking.
constexpr int SWAP_WAIT_MS = 20'000;
const QString OLD = u"2.5.0"_s;
const QString NEW = u"9.0.0"_s;

// An installed program and a new one unpacked in a work folder, all under one folder whose name
// may be hostile.
class Install : public ::testing::Test
{
protected:
    void lay_out(const QString &under)
    {
        // base must be set before target, work and new_bundle are used.
        base = under;
        marlinde::testing::write_entries(
            base, marlinde::testing::release_folder(u"Marlinde"_s, OLD, marker()));
        marlinde::testing::write_entries(
            base + u"/work/unpacked"_s, marlinde::testing::release_folder(u"marlinde"_s, NEW, marker()));
    }
    QString target() const { return base + u"/Marlinde"_s; }
    QString work() const { return base + u"/work"_s; }
    QString new_bundle() const { return work() + u"/unpacked/marlinde"_s; }
    QString marker() const { return temp.root() + u"/opened"_s; }
    QString version_in_place() const
    {
        return QString::fromUtf8(TempPaths::read(target() + u"/VERSION"_s)).trimmed();
    }

    // Runs the script in the foreground as install starts it, from the temporary folder.
    int run_swap(const QStringList &paths,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        // Written outside work, which the script removes when it succeeds.
        const QString script = TempPaths::write(temp.root() + u"/swap.sh"_s, swap_script());
        QProcess swap;
        swap.setWorkingDirectory(temp.root());
        swap.setProcessEnvironment(environment);
        swap.start(u"/bin/sh"_s,
            QStringList { script, QString::number(marlinde::testing::ended_process_id()) } + paths);
        EXPECT_TRUE(swap.waitForFinished(SWAP_WAIT_MS));
        return swap.exitCode();
    }

    // Waits until the program in place was opened and wrote its version.
    QString opened_version() const
    {
        // The program writes a whole line; the file may be there a moment before it.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return TempPaths::read(marker()).endsWith('\n'); }, SWAP_WAIT_MS));
        return QString::fromUtf8(TempPaths::read(marker())).trimmed();
    }

    TempPaths temp;
    QString base;
    Platform platform = marlinde::testing::platform_of(OperatingSystem::Other);
};

} // namespace

TEST_F(Install, TheScriptSwapsTheProgramAndOpensTheNewOne)
{
    lay_out(temp.root() + u"/apps"_s);
    // install both writes the script and starts it, so the test only waits for its effects.
    const QString script = install(new_bundle(), target(), platform);
    EXPECT_EQ(script, work() + u"/swap.sh"_s);
    EXPECT_TRUE(QFileInfo(script).isExecutable());
    EXPECT_EQ(opened_version(), NEW);
    EXPECT_EQ(version_in_place(), NEW);
    // After a good swap, work is gone and neither a .old nor a .new folder is left beside the
    // target.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !QFileInfo::exists(work()); }, SWAP_WAIT_MS));
    EXPECT_FALSE(QFileInfo::exists(target() + u".old"_s));
    EXPECT_FALSE(QFileInfo::exists(target() + u".new"_s));
}

TEST_F(Install, HostilePathsRunNothing)
{
    // Relative, so the first argument of every tool starts with a dash.
    const QString hostile = u"-rf a b'c\"d $(touch pwned1) `touch pwned2`; touch pwned3 && touch pwned4 |"_s;
    lay_out(temp.root() + u'/' + hostile);
    const QString relative = hostile;
    // The paths stay relative to temp.root(), the working directory, so each one starts with the
    // hostile name.
    EXPECT_EQ(run_swap({ relative + u"/work/unpacked/marlinde"_s, relative + u"/Marlinde"_s,
                  relative + u"/work"_s }),
        0);
    // The swap still happened, and no pwned file appears in either folder, so the name was only
    // ever treated as data.
    EXPECT_EQ(version_in_place(), NEW);
    EXPECT_EQ(opened_version(), NEW);
    EXPECT_FALSE(QFileInfo::exists(work()));
    for (const QString &folder : { temp.root(), base })
        EXPECT_EQ(QDir(folder).entryList({u"pwned*"_s}), QStringList()) << folder.toStdString();
}

TEST_F(Install, AFailedRenamePutsTheOldVersionBackAndOpensIt)
{
    lay_out(temp.root() + u"/apps"_s);
    const QString real_mv = QStandardPaths::findExecutable(u"mv"_s);
    ASSERT_FALSE(real_mv.isEmpty());
    // Moves everything but the new copy into place.
    const QString tools = temp.root() + u"/tools"_s;
    // The wrapper drops a leading "--", fails any move whose first path ends in .new, and passes
    // every other move to the real mv. Putting its folder first on PATH makes the script use it.
    TempPaths::write(tools + u"/mv"_s,
        "#!/bin/sh\n[ \"$1\" = -- ] && shift\ncase $1 in *.new) exit 1 ;; esac\nexec '" + real_mv.toUtf8()
            + "' -- \"$@\"\n");
    QFile::setPermissions(tools + u"/mv"_s, QFile::ReadOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, tools + u':' + environment.value(u"PATH"_s));

    // The script exits with 1, the old version is back in place and is the one opened, and no .old
    // copy is left.
    EXPECT_EQ(run_swap({new_bundle(), target(), work()}, environment), 1);
    EXPECT_EQ(version_in_place(), OLD);
    EXPECT_EQ(opened_version(), OLD);
    EXPECT_FALSE(QFileInfo::exists(target() + u".old"_s));
}

TEST_F(Install, WithoutTheNewCopyNothingIsTouched)
{
    lay_out(temp.root() + u"/apps"_s);
    // When the new copy is missing, the script stops before it touches the target or work.
    EXPECT_EQ(run_swap({work() + u"/unpacked/gone"_s, target(), work()}), 1);
    EXPECT_EQ(version_in_place(), OLD);
    EXPECT_TRUE(QFileInfo::exists(work()));
}

TEST_F(Install, AnUnwritableFolderFailsBeforeAnyScriptIsWritten)
{
    lay_out(temp.root() + u"/apps"_s);
    const QString missing = temp.root() + u"/missing"_s;
    // A target whose parent folder does not exist is refused, with advice that differs on macOS.
    EXPECT_EQ(update_failure([&] { install(new_bundle(), missing + u"/Marlinde"_s, platform); }),
        u"Нет прав на запись в %1. Перенесите папку программы туда, где у вас есть права на запись, "
        u"например в домашнюю папку."_s.arg(missing));
    Platform mac = platform;
    mac.system = OperatingSystem::MacOS;
    EXPECT_EQ(update_failure([&] { install(new_bundle(), missing + u"/Marlinde.app"_s, mac); }),
        u"Нет прав на запись в %1. Перенесите приложение в «Программы» внутри домашней папки."_s.arg(
            missing));

    const QString locked = temp.root() + u"/locked"_s;
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Root writes into any folder; the case holds for everyone else.
    if (!QFileInfo::exists(TempPaths::write(locked + u"/probe"_s, "x"))) {
        EXPECT_TRUE(update_failure([&] {
            install(new_bundle(), locked + u"/Marlinde"_s, platform);
        }).startsWith(u"Нет прав на запись в "_s));
    }
    // Write permission is restored so the temporary folder can be removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // None of the refused calls left a swap script behind.
    EXPECT_FALSE(QFileInfo::exists(work() + u"/swap.sh"_s));
}

TEST_F(Install, OnlyAReleaseFolderOutsideThePackageManagerIsReplaced)
{
    lay_out(temp.root() + u"/apps"_s);
    platform.executable = temp.root() + u"/built/bin/marlinde"_s;
    // With no target given, install works from platform.executable. A built tree with no release
    // folder, and a path under /usr/bin, are each refused with their own message.
    EXPECT_EQ(update_failure([&] { install(new_bundle(), {}, platform); }),
        u"Обновление работает только для собранного приложения, а не для запуска из исходников."_s);
    platform.executable = u"/usr/bin/marlinde"_s;
    EXPECT_EQ(update_failure([&] { install(new_bundle(), {}, platform); }),
        u"Программу установил менеджер пакетов системы — обновите её через него."_s);
    EXPECT_FALSE(QFileInfo::exists(work() + u"/swap.sh"_s));
}
