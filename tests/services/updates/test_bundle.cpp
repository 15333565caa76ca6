/*
 * Tests unpack and verify, the two checks an update applies to a downloaded zip. unpack extracts
 * the zip under work/unpacked and returns the application folder inside it. verify checks that
 * folder against its MANIFEST.sha256, or on macOS asks codesign, and returns the version.
 * release_folder supplies a release with bin/marlinde, a library symlink and a manifest, and
 * update_failure returns the message an update step throws. Later tests find the installed
 * application from an executable path and tell system packages apart.
 */
#include "services/updates/bundle.h"
#include "support/qt_printers.h"
#include "support/release_server.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::services::updates;
using namespace Qt::StringLiterals;
using marlinde::testing::platform_of;
using marlinde::testing::release_folder;
using marlinde::testing::TempPaths;
using marlinde::testing::update_failure;
using marlinde::testing::ZipEntry;

namespace {

const QString DAMAGED_APP = u"Подпись скачанного приложения повреждена — обновление отменено."_s;

class Bundle : public ::testing::Test
{
protected:
    QString archive_of(const QList<ZipEntry> &entries) const
    {
        // Every archive goes to the same path in work, next to the folder it is unpacked into.
        return TempPaths::write(work() + u"/update.zip"_s, marlinde::testing::zip(entries));
    }
    QString work() const { return temp.root() + u"/work"_s; }
    QString unpacked() const { return work() + u"/unpacked"_s; }
    // Releases are built with this marker path, but these tests never open them.
    QString marker() const { return temp.root() + u"/opened"_s; }
    QList<ZipEntry> release(const QString &version = u"9.0.0"_s, const QString &name = u"marlinde"_s) const
    {
        return release_folder(name, version, marker());
    }

    TempPaths temp;
    // Most tests use the non-macOS platform; the macOS steps are checked separately with /bin/true
    // and /bin/false as their tools.
    Platform linux_platform = platform_of(OperatingSystem::Other);
};

} // namespace

TEST_F(Bundle, UnpacksTheApplicationFolderWithItsLinksAndModes)
{
    // The result is the application folder inside unpacked, not unpacked itself.
    const QString bundle = unpack(archive_of(release()), linux_platform);
    EXPECT_EQ(bundle, unpacked() + u"/marlinde"_s);
    EXPECT_TRUE(QFileInfo(bundle + u"/bin/marlinde"_s).isExecutable());
    EXPECT_EQ(
        QFileInfo(bundle + u"/lib/libmarlinde.so"_s).symLinkTarget(), bundle + u"/lib/libmarlinde.so.1"_s);
    EXPECT_EQ(verify(bundle, linux_platform), u"9.0.0"_s);
}

TEST_F(Bundle, OfTwoApplicationsTheFirstByNameIsTaken)
{
    QList<ZipEntry> entries = release(u"9.0.1"_s, u"marlinde-b"_s);
    entries += release(u"9.0.0"_s, u"marlinde-a"_s);
    entries.append(ZipEntry::file(u"aaa-not-an-app/readme"_s, "text"));
    // Folders are chosen by name: marlinde-a wins over marlinde-b although it is listed second and
    // holds the older version. A folder with no application is passed over even though it sorts
    // first.
    EXPECT_EQ(unpack(archive_of(entries), linux_platform), unpacked() + u"/marlinde-a"_s);
}

TEST_F(Bundle, RefusesEntriesLeadingOutsideBeforeWritingAnything)
{
    struct Case
    {
        const char *what;
        ZipEntry entry;
    };
    // Each case adds one bad entry to a good release. The whole archive is refused and unpacked
    // never appears, so the checks run before anything is written.
    const Case cases[] = {
        {"dot-dot", ZipEntry::file(u"marlinde/../../escaped"_s, "x")},
        {"absolute", ZipEntry::file(temp.root() + u"/escaped"_s, "x")},
        {"link outside", ZipEntry::link(u"marlinde/lib/escaped"_s, u"../../../escaped"_s)},
        {"absolute link", ZipEntry::link(u"marlinde/lib/escaped"_s, temp.root())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<ZipEntry> entries = release();
        entries.append(c.entry);
        EXPECT_TRUE(update_failure([&] {
            unpack(archive_of(entries), linux_platform);
        }).startsWith(u"Архив не распаковался: "_s));
        EXPECT_FALSE(QFileInfo::exists(unpacked())) << "nothing is unpacked from a refused archive";
        EXPECT_FALSE(QFileInfo::exists(temp.root() + u"/escaped"_s));
    }
}

TEST_F(Bundle, LinksThatLeadOutsideTogetherAreFoundAfterUnpacking)
{
    // Each link alone stays inside by its name, but "out/.." goes through "out", which is the
    // unpacking folder itself through "up".
    QList<ZipEntry> entries = release();
    entries.append(ZipEntry::link(u"marlinde/up"_s, u"."_s));
    entries.append(ZipEntry::link(u"marlinde/out"_s, u"up/.."_s));
    entries.append(ZipEntry::link(u"marlinde/far"_s, u"out/.."_s));
    // Each link's own target stays inside, and only following the chain shows that far leads
    // outside. The message names that last link.
    EXPECT_EQ(update_failure([&] { unpack(archive_of(entries), linux_platform); }),
        u"Архив не распаковался: ссылка «marlinde/far» ведёт наружу"_s);
}

TEST_F(Bundle, AnArchiveWithoutAnApplicationOrUnreadableIsRefused)
{
    EXPECT_EQ(update_failure([&] {
        // A lone executable is not enough for the folder to count as an application.
        unpack(archive_of({ZipEntry::file(u"marlinde/bin/marlinde"_s, "x")}), linux_platform);
    }),
        u"В архиве нет приложения."_s);
    const QString junk = TempPaths::write(work() + u"/update.zip"_s, "not a zip at all");
    // A file that is not a zip fails with the same prefix as any other unpacking failure.
    EXPECT_TRUE(update_failure([&] { unpack(junk, linux_platform); }).startsWith(u"Архив не распаковался: "_s));
}

TEST_F(Bundle, VerifyFindsEveryChangeToTheFolder)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> change;
        QString message;
    };
    // Each change is made after a good unpack, and verify must catch it. Every content or manifest
    // change gives the same message.
    const Case cases[] = {
        { "a file changed",
            [](const QString &b) { TempPaths::write(b + u"/lib/libmarlinde.so.1"_s, "evil"); }, DAMAGED_APP },
        { "a file added", [](const QString &b) { TempPaths::write(b + u"/lib/extra.so"_s, "x"); },
            DAMAGED_APP },
        { "a file removed", [](const QString &b) { QFile::remove(b + u"/lib/libmarlinde.so.1"_s); },
            DAMAGED_APP },
        { "no manifest", [](const QString &b) { QFile::remove(b + u"/MANIFEST.sha256"_s); }, DAMAGED_APP },
        { "a manifest line unreadable",
            [](const QString &b) {
                // One unreadable line spoils the whole manifest, not only that entry.
                TempPaths::write(
                    b + u"/MANIFEST.sha256"_s, TempPaths::read(b + u"/MANIFEST.sha256"_s) + "junk\n");
            },
            DAMAGED_APP },
        { "not executable",
            [](const QString &b) {
                // The contents are unchanged, so only the executable check can fail.
                QFile::setPermissions(b + u"/bin/marlinde"_s, QFile::ReadOwner | QFile::WriteOwner);
            },
            u"В приложении нет исполняемого файла bin/marlinde."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty work folder, because unpack writes to the same place
        // every time.
        QDir(work()).removeRecursively();
        const QString bundle = unpack(archive_of(release()), linux_platform);
        c.change(bundle);
        EXPECT_EQ(update_failure([&] { verify(bundle, linux_platform); }), c.message);
    }
}

TEST_F(Bundle, VerifyWantsANewerVersion)
{
    // A version equal to app_version() is refused.
    const QString same = unpack(archive_of(release(app_version())), linux_platform);
    EXPECT_EQ(update_failure([&] { verify(same, linux_platform); }),
        u"Скачалась версия %1, а у нас уже %1."_s.arg(app_version()));

    QDir(work()).removeRecursively();
    const QString unnumbered
        = unpack(archive_of(marlinde::testing::with_manifest(
                     u"marlinde"_s, {ZipEntry::file(u"marlinde/bin/marlinde"_s, "#!/bin/sh\n", 0755)})),
            linux_platform);
    EXPECT_EQ(update_failure([&] { verify(unnumbered, linux_platform); }), u"В приложении нет номера версии."_s);
}

TEST_F(Bundle, OnMacOSTheSystemToolsDecide)
{
    Platform mac = platform_of(OperatingSystem::MacOS);
    mac.ditto = u"/bin/false"_s;
    // A failing ditto is reported with the unpacking prefix and nothing after it.
    EXPECT_EQ(update_failure([&] { unpack(archive_of(release()), mac); }), u"Архив не распаковался: "_s);

    const QString bundle = temp.root() + u"/Marlinde.app"_s;
    // On macOS the version is read from CFBundleShortVersionString, not CFBundleVersion.
    TempPaths::write(bundle + u"/Contents/Info.plist"_s,
        R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleVersion</key><string>1</string>
<key>CFBundleShortVersionString</key><string>9.1.0</string>
</dict></plist>)");
    mac.codesign = u"/bin/false"_s;
    // codesign's exit status alone decides whether the bundle counts as damaged.
    EXPECT_EQ(update_failure([&] { verify(bundle, mac); }), DAMAGED_APP);
    mac.codesign = u"/bin/true"_s;
    EXPECT_EQ(verify(bundle, mac), u"9.1.0"_s);
    // A truncated plist yields no version.
    TempPaths::write(bundle + u"/Contents/Info.plist"_s, "<plist><dict><key>");
    EXPECT_EQ(update_failure([&] { verify(bundle, mac); }), u"В приложении нет номера версии."_s);
}

TEST_F(Bundle, TheInstalledApplicationIsFoundFromTheExecutable)
{
    const QString folder = temp.root() + u"/Marlinde"_s;
    marlinde::testing::write_entries(temp.root(), release(u"2.5.7"_s, u"Marlinde"_s));
    const QString bare = temp.root() + u"/built/bin/marlinde"_s;
    TempPaths::write(bare, "x");
    struct Case
    {
        OperatingSystem system;
        QString executable;
        std::optional<QString> bundle;
    };
    // On macOS the innermost enclosing .app is the bundle. Elsewhere the bundle is the folder
    // above bin, but only where a release was written; the built tree and the /usr/lib path give
    // nothing.
    const Case cases[] = {
        { OperatingSystem::MacOS, u"/Applications/Marlinde.app/Contents/MacOS/marlinde"_s,
            u"/Applications/Marlinde.app"_s },
        { OperatingSystem::MacOS, u"/A.app/Contents/Helpers/B.app/Contents/MacOS/b"_s,
            u"/A.app/Contents/Helpers/B.app"_s },
        {OperatingSystem::MacOS, u"/usr/local/bin/marlinde"_s, std::nullopt},
        {OperatingSystem::Other, folder + u"/bin/marlinde"_s, folder},
        {OperatingSystem::Other, bare, std::nullopt},
        {OperatingSystem::Other, u"/usr/lib/marlinde/bin/marlinde"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        Platform platform = platform_of(c.system);
        platform.executable = c.executable;
        EXPECT_EQ(installed_bundle(platform), c.bundle);
    }
}

TEST_F(Bundle, TheSystemsPackagesAreItsOwn)
{
    Platform platform = platform_of(OperatingSystem::Other);
    platform.executable = u"/usr/bin/marlinde"_s;
    EXPECT_TRUE(managed_by_system(platform));
    platform.executable = temp.root() + u"/Marlinde/bin/marlinde"_s;
    EXPECT_FALSE(managed_by_system(platform));
    platform = platform_of(OperatingSystem::MacOS);
    platform.executable = u"/usr/bin/marlinde"_s;
    // The same /usr/bin path counts as a system package on other systems but not on macOS.
    EXPECT_FALSE(managed_by_system(platform));
}
