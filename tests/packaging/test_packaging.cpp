// The program as a person installs it: the install layout, the .deb with its declared
// dependencies, the macOS Info.plist and the icons, each checked on the built files.
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {

// The result of a finished command; code stays -1 when the command was killed for running too long
// or ended by a crash, so a check against 0 fails in both cases.
struct Ran
{
    int code = -1;
    QString out;
    // Holds the command's standard error, or, after a timeout, a "did not end" line that names the
    // command and its arguments.
    QString errors;
};

// A command run to its end in `folder` with `environment`.
Ran run(const QString &program, const QStringList &arguments, const QString &folder,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int timeout_ms = 240000)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ran ran;
    // The default wait is 240000 ms (four minutes); on timeout the process is killed and waited
    // for again so it has ended before the QProcess goes out of scope.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        ran.errors = u"did not end: "_s + program + u' ' + arguments.join(u' ');
        return ran;
    }
    // After a crash exitCode() carries no meaning, so a CrashExit is reported as -1 instead.
    ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.errors = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

// The environment of a person's session: nothing that points into the build or the checkout.
QProcessEnvironment clean_environment(const QString &home)
{
    // Starts from the test's own environment and removes only the three named variables, so the
    // installed program has to find its library by its own layout and not through a path the build
    // set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"MARLINDE_TDJSON"_s, u"LD_LIBRARY_PATH"_s, u"MARLINDE_SCENARIO"_s})
        environment.remove(name);
    // HOME is moved into the test's folder, so the program's data folder is made there
    // (home/.marlinde), where the checks below look for it.
    environment.insert(u"HOME"_s, home);
    // The offscreen platform lets the window open without a display.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // The update check at start goes to a closed port of this machine, never outside.
    environment.insert(u"MARLINDE_RELEASES_URL"_s, u"http://127.0.0.1:9"_s);
    return environment;
}

// An installed program, run from a folder far from the checkout: it reports TDLib found in
// its own lib folder, then starts with a fresh home and keeps running.
void expect_installed_program_works(const QString &prefix, const QString &elsewhere)
{
    const QString program = prefix + u"/bin/marlinde"_s;
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString home = elsewhere + u"/home"_s;
    QDir().mkpath(home);

    // Run with a 60 s limit and from `elsewhere`, so a path relative to the working folder cannot
    // make the library lookup pass.
    const Ran version = run(program, {u"--version"_s}, elsewhere, clean_environment(home), 60000);
    EXPECT_EQ(version.code, 0) << version.errors.toStdString();
    EXPECT_TRUE(version.out.startsWith(u"Marlinde 2.5.7\n"_s)) << version.out.toStdString();
    const QString library = QFileInfo(prefix + u"/lib/libtdjson.so"_s).canonicalFilePath();
    // cleanPath works on the text only: for prefix "/tmp/t/prefix" it gives "/tmp/t/prefix/lib"
    // without resolving links, so the program must report the lib folder beside its bin folder;
    // the canonical path is computed only for the failure message.
    EXPECT_TRUE(version.out.contains(u"TDLib 1.8.65 ("_s + QDir::cleanPath(prefix + u"/bin/../lib"_s)))
        << version.out.toStdString() << " expected the library at " << library.toStdString();
    // Printing the version must not create the data folder in the fresh home.
    EXPECT_FALSE(QDir(home).exists(u".marlinde"_s)) << "--version made the data folder";

    QProcess started;
    started.setWorkingDirectory(elsewhere);
    started.setProcessEnvironment(clean_environment(home));
    started.start(program, {});
    ASSERT_TRUE(started.waitForStarted(10000));
    // The log file under home/.marlinde/state shows that start-up got as far as making its data
    // folder; the wait is retried for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + u"/.marlinde/state/log.txt"_s), 30000);
    // waitForFinished returns false when the process is still running after one second, which is
    // what this expects.
    EXPECT_FALSE(started.waitForFinished(1000)) << "the program ended by itself: "
                                                << started.readAllStandardError().toStdString();
    // terminate() asks the program to end (SIGTERM on Unix), and it is given 10 s to do so.
    started.terminate();
    EXPECT_TRUE(started.waitForFinished(10000));
}

// The libraries a file names itself (not those of its libraries: their packages bring them), as
// the loader resolves them.
QStringList linked_libraries(const QString &file, const QString &folder)
{
    // Two steps: readelf lists the sonames the file itself names, then ldd is read only for those,
    // so libraries pulled in by other libraries are left out.
    QSet<QString> needed;
    // For a line such as "0x...01 (NEEDED) Shared library: [libQt6Core.so.6]" this captures
    // "libQt6Core.so.6".
    static const QRegularExpression needed_line(u"\\(NEEDED\\).*\\[(.+)\\]"_s);
    for (const QString &line : run(u"readelf"_s, {u"-d"_s, file}, folder).out.split(u'\n')) {
        const QRegularExpressionMatch match = needed_line.match(line);
        if (match.hasMatch())
            needed.insert(match.captured(1));
    }
    // An empty set means readelf failed or the file is not a dynamic ELF file; EXPECT is used
    // because ASSERT cannot stop a function that returns a value.
    EXPECT_FALSE(needed.isEmpty()) << "readelf found no libraries in " << file.toStdString();
    QStringList libraries;
    // For "libQt6Core.so.6 => /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 (0x...)" this captures the
    // name and the absolute path; "not found" lines and entries without a path do not match and
    // are dropped.
    static const QRegularExpression resolved(u"^\\s*(\\S+)\\s+=>\\s+(/\\S+)"_s);
    for (const QString &line : run(u"ldd"_s, {file}, folder).out.split(u'\n')) {
        const QRegularExpressionMatch match = resolved.match(line);
        if (match.hasMatch() && needed.contains(match.captured(1)))
            libraries << match.captured(2);
    }
    return libraries;
}

// The Debian package that owns a file, "" when none does.
QString owning_package(const QString &file, const QString &folder)
{
    // dpkg knows the path it installed, which may differ from the resolved one by /usr.
    for (const QString &path : {file, QFileInfo(file).canonicalFilePath()}) {
        // dpkg -S prints "package: /path" or "package:arch: /path"; the first section before ':'
        // is the package name without its architecture.
        const Ran owner = run(u"dpkg"_s, {u"-S"_s, path}, folder);
        if (owner.code == 0)
            return owner.out.section(u':', 0, 0).trimmed();
    }
    // Files no package owns, such as a Qt built by hand, give "" and are skipped by the caller.
    return {};
}

// Reads a Depends field such as "libc6 (>= 2.34), libfoo1 | libfoo1t64": splits on commas and then
// on '|', keeps the first word of each entry and drops any ":arch", giving {libc6, libfoo1,
// libfoo1t64}; every alternative counts as declared.
QSet<QString> declared_packages(const QString &depends)
{
    QSet<QString> names;
    for (const QString &alternatives : depends.split(u',', Qt::SkipEmptyParts))
        for (const QString &entry : alternatives.split(u'|'))
            names.insert(entry.trimmed().section(u' ', 0, 0).section(u':', 0, 0));
    return names;
}

} // namespace

TEST(Install, IntoAPrefixGivesAWorkingProgramWithItsDesktopEntry)
{
#if !defined(Q_OS_LINUX)
    // GTEST_SKIP returns from the test body, so on other systems nothing below runs even though it
    // is compiled.
    GTEST_SKIP() << "the install layout with bin, lib and share is the Linux one";
#endif
    const TempPaths temp;
    const QString prefix = temp.root() + u"/prefix"_s;
    // MARLINDE_CMAKE and MARLINDE_BUILD_DIR are set by the build; --strip installs the binaries as
    // a package would ship them.
    const Ran install = run(QStringLiteral(MARLINDE_CMAKE),
                            {u"--install"_s, QStringLiteral(MARLINDE_BUILD_DIR), u"--prefix"_s, prefix, u"--strip"_s},
                            temp.root());
    ASSERT_EQ(install.code, 0) << install.errors.toStdString() << install.out.toStdString();

    const QFileInfo library(prefix + u"/lib/libtdjson.so"_s);
    // Both conditions must hold: a missing file fails the same way as a link.
    EXPECT_TRUE(library.isFile() && !library.isSymLink()) << "the library itself, not a link into a checkout";
    const QByteArray binary = TempPaths::read(prefix + u"/bin/marlinde"_s);
    // The installed binary's bytes are searched, so a path into the checkout embedded anywhere in
    // it fails the test.
    EXPECT_FALSE(binary.contains("node_modules")) << "the installed program names the checkout's npm folder";

    const QString desktop = QString::fromUtf8(TempPaths::read(prefix + u"/share/applications/marlinde.desktop"_s));
    // Each entry must match a whole line of the file exactly, so "Name=Marlinde X" would not count
    // as "Name=Marlinde".
    for (const QString &line : {u"[Desktop Entry]"_s, u"Type=Application"_s, u"Name=Marlinde"_s, u"Exec=marlinde"_s,
                                u"Icon=marlinde"_s, u"Terminal=false"_s})
        EXPECT_TRUE(desktop.split(u'\n').contains(line)) << line.toStdString();
    EXPECT_TRUE(QFileInfo::exists(prefix + u"/share/icons/hicolor/scalable/apps/marlinde.svg"_s));
    // Both %1 take the same size, e.g. 48 gives hicolor/48x48/apps/marlinde.png; a missing or
    // unreadable file loads as a null image of size 0×0 and fails the comparison.
    for (const int size : {16, 32, 48, 64, 128, 256, 512}) {
        const QString icon = prefix + u"/share/icons/hicolor/%1x%1/apps/marlinde.png"_s.arg(size);
        const QImage image(icon);
        EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
    }
    expect_installed_program_works(prefix, temp.root());
}

TEST(Deb, HoldsTheProgramAndDeclaresEveryPackageItLoads)
{
    // Both tools are needed: dpkg-deb to unpack and read the package, and dpkg-shlibdeps, which
    // the package step relies on.
    if (QStandardPaths::findExecutable(u"dpkg-deb"_s).isEmpty() || QStandardPaths::findExecutable(u"dpkg-shlibdeps"_s).isEmpty())
        GTEST_SKIP() << "dpkg-deb is not on this system: the .deb is made on Debian and its kin";
    const TempPaths temp;
    const Ran pack = run(QStringLiteral(MARLINDE_CPACK),
                         {u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(MARLINDE_BUILD_DIR) + u"/CPackConfig.cmake"_s,
                          u"-B"_s, temp.root() + u"/out"_s},
                         temp.root());
    ASSERT_EQ(pack.code, 0) << pack.errors.toStdString() << pack.out.toStdString();
    const QStringList debs = QDir(temp.root() + u"/out"_s).entryList({u"*.deb"_s});
    // Exactly one .deb is expected in the output folder, so a second generated package would make
    // the choice ambiguous.
    ASSERT_EQ(debs.size(), 1) << pack.out.toStdString();
    const QString deb = temp.root() + u"/out/"_s + debs.first();

    // Unpacked into a folder of the test, never into this machine's /usr.
    const QString root = temp.root() + u"/root"_s;
    // -x unpacks only the files, without running any install scripts.
    const Ran unpack = run(u"dpkg-deb"_s, {u"-x"_s, deb, root}, temp.root());
    ASSERT_EQ(unpack.code, 0) << unpack.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + u"/usr/share/applications/marlinde.desktop"_s));
    // The unpacked usr folder serves as the prefix, so the program runs from root/usr/bin and must
    // find root/usr/lib on its own.
    expect_installed_program_works(root + u"/usr"_s, temp.root());

    // dpkg-deb -f prints just the value of the Depends field.
    const Ran depends = run(u"dpkg-deb"_s, {u"-f"_s, deb, u"Depends"_s}, temp.root());
    ASSERT_EQ(depends.code, 0) << depends.errors.toStdString();
    const QSet<QString> declared = declared_packages(depends.out);
    // What the program and its library link, and what Qt loads for it at run time: the
    // platform plugins and the Russian texts of its own dialogs (whose own libraries come with
    // the packages that hold them).
    QStringList files = linked_libraries(root + u"/usr/bin/marlinde"_s, temp.root())
                        + linked_libraries(root + u"/usr/lib/libtdjson.so"_s, temp.root());
    // These paths belong to the Qt that this test was built against, and owning_package maps them
    // to the packages of this machine.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    files << plugins + u"/platforms/libqxcb.so"_s << plugins + u"/platforms/libqoffscreen.so"_s
          << QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ru.qm"_s;
    QSet<QString> needed;
    for (const QString &file : std::as_const(files)) {
        const QString package = owning_package(file, temp.root());
        if (!package.isEmpty())
            needed.insert(package);
    }
    // If the widgets package is not among them, this machine's Qt does not come from packages, and
    // the comparison below would prove nothing.
    EXPECT_TRUE(needed.contains(u"libqt6widgets6"_s)) << "the Qt packages were not found at all";
    // Every package that owns a loaded file must appear in Depends, either alone or as one of the
    // alternatives.
    for (const QString &package : std::as_const(needed))
        EXPECT_TRUE(declared.contains(package)) << package.toStdString() << " is loaded but not declared in "
                                                << depends.out.toStdString();
}

namespace {

// The top-level dictionary of a property list, each value as text ("true" for <true/>).
QHash<QString, QString> plist_values(const QByteArray &xml)
{
    QHash<QString, QString> values;
    QXmlStreamReader reader(xml);
    QString key;
    // Depth 1 is <plist>, 2 its top dictionary and 3 that dictionary's keys and values; elements
    // at any other depth are passed over.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const QStringView name = reader.name();
            if (depth != 3)
                continue;
            // The key is kept until the next value element at depth 3, which is stored under it.
            if (name == u"key")
                key = reader.readElementText();
            else if (name == u"true" || name == u"false")
                values.insert(key, name.toString());
            else
                values.insert(key, reader.readElementText());
            --depth; // readElementText consumed the end; <true/> ends below
            if (name == u"true" || name == u"false")
                ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // An XML error ends the loop early; EXPECT is used here because the function returns a value.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return values;
}

} // namespace

TEST(Bundle, InfoPlistNamesTheOneVersionAndWhatMacOSAsks)
{
    // The plist is read from the build files with no platform check, so these checks run on every
    // system.
    const QHash<QString, QString> plist = plist_values(TempPaths::read(QStringLiteral(MARLINDE_INFO_PLIST)));
    EXPECT_EQ(plist.value(u"CFBundleShortVersionString"_s), u"2.5.7"_s);
    EXPECT_EQ(plist.value(u"CFBundleVersion"_s), u"2.5.7"_s);
    EXPECT_EQ(plist.value(u"CFBundleIdentifier"_s), u"app.marlinde.Marlinde"_s);
    EXPECT_EQ(plist.value(u"CFBundleExecutable"_s), u"Marlinde"_s);
    EXPECT_EQ(plist.value(u"CFBundlePackageType"_s), u"APPL"_s);
    EXPECT_EQ(plist.value(u"CFBundleDevelopmentRegion"_s), u"ru"_s);
    EXPECT_EQ(plist.value(u"CFBundleIconFile"_s), u"marlinde.icns"_s);
    EXPECT_EQ(plist.value(u"NSHighResolutionCapable"_s), u"true"_s);
    // Accepts 10.14, 10.15 or a major version from 11 to 19 with a minor part: "13.3" matches,
    // while "10.13" and a bare "11" do not.
    static const QRegularExpression macos(u"^(10\\.1[4-5]|1[1-9]\\.\\d+)$"_s);
    EXPECT_TRUE(macos.match(plist.value(u"LSMinimumSystemVersion"_s)).hasMatch())
        << plist.value(u"LSMinimumSystemVersion"_s).toStdString();
}

namespace {

// Writes a zip as ditto -c -k --keepParent lays out a bundle, with `extra` entries (name, text,
// or "->target" for a symbolic link), then asks the release check about it.
Ran check_archive(const QString &folder, const QByteArray &plist_version, const QStringList &left_out,
                  const QList<std::pair<QString, QString>> &extra)
{
    QString entries;
    const auto add = [&](const QString &name, const QString &content) {
        // Builds the text of a Python list of (name, content) tuples, each value in single quotes;
        // the trailing comma is allowed in Python.
        entries += u"(%1, %2),"_s.arg(u"'"_s + name + u"'"_s, u"'"_s + content + u"'"_s);
    };
    QByteArray plist = TempPaths::read(QStringLiteral(MARLINDE_INFO_PLIST));
    // Every "2.5.7" in the real plist becomes the case's version, so a case's plist differs from
    // the build's only in its version.
    plist.replace("2.5.7", plist_version);
    TempPaths::write(folder + u"/Info.plist"_s, plist);
    // The three files of the bundle are added with content "x", except those the case leaves out.
    for (const QString &name : {u"Contents/MacOS/Marlinde"_s, u"Contents/Frameworks/libtdjson.dylib"_s,
                                u"Contents/Resources/marlinde.icns"_s})
        if (!left_out.contains(name))
            add(u"Marlinde.app/"_s + name, u"x"_s);
    for (const auto &[name, content] : extra)
        add(name, content);
    // The plist is copied in as a file, and each other entry is written with its Unix mode in the
    // upper 16 bits of external_attr; content starting with "->" makes a symbolic link whose
    // target is the rest of the text.
    const QString script = uR"(
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.write(sys.argv[2], 'Marlinde.app/Contents/Info.plist')
    for name, content in [%1]:
        info = zipfile.ZipInfo(name)
        if content.startswith('->'):
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            content = content[2:]
        else:
            info.external_attr = (stat.S_IFREG | 0o755) << 16
        z.writestr(info, content)
)"_s.arg(entries);
    // The archive name and --version both say 2.6.0, so a case fails on version only when the
    // plist inside differs.
    const QString archive = folder + u"/Marlinde-2.6.0-macos.zip"_s;
    const Ran made = run(u"python3"_s, {u"-c"_s, script, archive, folder + u"/Info.plist"_s}, folder);
    EXPECT_EQ(made.code, 0) << made.errors.toStdString();
    return run(u"python3"_s, {QStringLiteral(MARLINDE_SOURCE_DIR) + u"/scripts/check_bundle_archive.py"_s, archive,
                              u"--version"_s, u"2.6.0"_s},
               folder);
}

} // namespace

// The release archive's layout is checked before it is published; the cases a broken build or
// a hostile archive would bring are refused with the reason.
TEST(Bundle, ReleaseArchiveCheckAcceptsTheBundleAndNamesWhatIsWrong)
{
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        GTEST_SKIP() << "python3 runs the release scripts";
    struct Case
    {
        const char *what;
        QByteArray version;
        QStringList left_out;
        QList<std::pair<QString, QString>> extra;
        QString complaint; // empty: accepted
    };
    // The first case includes a link that resolves inside the framework folder, so links as such
    // are allowed; each other case changes one thing and names the complaint it must bring.
    const QList<Case> cases{
        {"the bundle as made", "2.6.0", {}, {{u"Marlinde.app/Contents/Frameworks/QtCore.framework/QtCore"_s,
                                              u"->Versions/A/QtCore"_s}}, {}},
        {"another version inside", "2.5.9", {}, {}, u"Info.plist has version '2.5.9', not '2.6.0'"_s},
        {"no libtdjson", "2.6.0", {u"Contents/Frameworks/libtdjson.dylib"_s}, {},
         u"missing: Marlinde.app/Contents/Frameworks/libtdjson.dylib"_s},
        {"a way out", "2.6.0", {}, {{u"Marlinde.app/../../evil"_s, u"x"_s}}, u"leaves the unpacking folder"_s},
        {"a link out", "2.6.0", {}, {{u"Marlinde.app/Contents/link"_s, u"->../../../etc/passwd"_s}},
         u"a link points outside the bundle"_s},
        {"something beside the bundle", "2.6.0", {}, {{u"readme.txt"_s, u"x"_s}}, u"an entry outside Marlinde.app"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so one case's archive or plist cannot affect the next.
        const TempPaths temp;
        const Ran checked = check_archive(temp.root(), c.version, c.left_out, c.extra);
        if (c.complaint.isEmpty()) {
            EXPECT_EQ(checked.code, 0) << checked.errors.toStdString();
        } else {
            // A refused archive must exit with code 1 and name the reason on standard error, not
            // only fail.
            EXPECT_EQ(checked.code, 1);
            EXPECT_TRUE(checked.errors.contains(c.complaint)) << checked.errors.toStdString();
        }
    }
}
