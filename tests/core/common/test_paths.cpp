/*
 * Tests the folder layout helpers: the per-system data folder, the folder an executable lies in
 * (looking through ".app" bundles), folder creation with an owner-only state folder, the one-time
 * copy from the legacy folder, file name stems, and the cleanup of files left by an interrupted
 * save. Each test works under a fresh TempPaths root, whose paths() gives the data, state,
 * contacts, templates, legacy and bundled folders. Migration tests write legacy files first, run
 * migrate_from_legacy, and then check both the returned labels and the copied bytes.
 */
#include "core/common/paths.h"

#include "core/common/files.h"
#include "support/qt_printers.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

TEST(Paths, DataFolderPerSystem)
{
    EXPECT_EQ(user_data_dir(OperatingSystem::MacOS, u"/Users/ann"_s, {}),
              u"/Users/ann/Library/Application Support/Marlinde"_s);
    EXPECT_EQ(user_data_dir(OperatingSystem::Windows, u"C:/Users/ann"_s, u"C:/Users/ann/AppData/Roaming"_s),
              u"C:/Users/ann/AppData/Roaming/Marlinde"_s);
    // An empty roaming folder makes Windows fall back to the home folder.
    EXPECT_EQ(user_data_dir(OperatingSystem::Windows, u"C:/Users/ann"_s, {}), u"C:/Users/ann/Marlinde"_s);
    // Any other system ignores the roaming argument and uses a hidden folder under home.
    EXPECT_EQ(user_data_dir(OperatingSystem::Other, u"/home/ann"_s, u"/ignored"_s), u"/home/ann/.marlinde"_s);
}

TEST(Paths, LegacyFolderIsWhereTheBundleLies)
{
    const TempPaths temp;
    const QString bundle_exe = TempPaths::write(
        temp.root() + u"/Apps/Marlinde.app/Contents/MacOS/Marlinde"_s, "");
    // The expected folders are canonical paths, so app_dir has to resolve links in the temporary
    // root too; app_dir is the folder holding the bundle, and bundled_dir is the bundle's
    // Contents/Resources.
    EXPECT_EQ(app_dir(bundle_exe), QFileInfo(temp.root() + u"/Apps"_s).canonicalFilePath());
    EXPECT_EQ(bundled_dir(bundle_exe),
              QFileInfo(temp.root()).canonicalFilePath() + u"/Apps/Marlinde.app/Contents/Resources"_s);

    const QString plain_exe = TempPaths::write(temp.root() + u"/bin/marlinde"_s, "");
    // Without any ".app" ancestor, app_dir is simply the executable's own folder.
    EXPECT_EQ(app_dir(plain_exe), QFileInfo(temp.root() + u"/bin"_s).canonicalFilePath());
    // Only the innermost ".app" counts, walking from the executable outwards.
    const QString nested = TempPaths::write(temp.root() + u"/x.app/y/Inner.app/Contents/MacOS/M"_s, "");
    EXPECT_EQ(app_dir(nested), QFileInfo(temp.root() + u"/x.app/y"_s).canonicalFilePath());
}

TEST(Paths, EnsureDirsMakesOwnerOnlyStateFolder)
{
    const TempPaths temp;
    ensure_dirs(temp.paths());
    for (const QString &dir : {temp.paths().data_dir, temp.paths().contacts_dir, temp.paths().state_dir,
                               temp.paths().templates_dir})
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
#ifdef Q_OS_UNIX
    // All group and other permission bits; the state folder must have none of them.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(temp.paths().state_dir).permissions() & others, QFile::Permissions());
#endif
    ensure_dirs(temp.paths()); // a second time is harmless
}

TEST(Paths, EnsureDirsFailsInWords)
{
    const TempPaths temp;
    // A plain file where a folder is needed makes every folder below it impossible to create.
    const QString blocker = TempPaths::write(temp.root() + u"/file"_s, "x");
    const Paths impossible = Paths::under(blocker + u"/data"_s, temp.root(), temp.root());
    try {
        ensure_dirs(impossible);
        FAIL() << "no failure";
    } catch (const files::FileError &error) {
        // The failure reaches the caller as a FileError whose message is Russian text that starts
        // by naming the folder.
        EXPECT_TRUE(error.message().startsWith(u"Не удалось создать папку "_s));
    }
}

TEST(Migration, FirstStartWithEmptyLegacyFolderCopiesNothing)
{
    const TempPaths temp;
    // An empty list means nothing was copied, but the state folder is created anyway.
    EXPECT_TRUE(migrate_from_legacy(temp.paths()).isEmpty());
    EXPECT_TRUE(QFileInfo(temp.paths().state_dir).isDir());
}

TEST(Migration, CopiesOlderFilesOnceAndReportsWhat)
{
    const TempPaths temp;
    const QString legacy = temp.paths().legacy_dir;
    TempPaths::write(legacy + u"/credentials.json"_s, "{\"api_id\": \"1\"}");
    TempPaths::write(legacy + u"/state/telegram.session"_s, "session");
    TempPaths::write(legacy + u"/state/telegram.session-journal"_s, "journal");
    TempPaths::write(legacy + u"/state/done_таблица_·_спикеры.txt"_s, "oleg\n");
    TempPaths::write(legacy + u"/state/daily.json"_s, "{}");
    TempPaths::write(legacy + u"/state/other.bin"_s, "no");
    TempPaths::write(legacy + u"/template.txt"_s, "Привет");
    TempPaths::write(legacy + u"/templates/second.txt"_s, "Ещё");
    TempPaths::write(legacy + u"/templates/image.png"_s, "no");
    QFile::setPermissions(legacy + u"/credentials.json"_s, QFile::ReadOwner | QFile::WriteOwner);
    const QDateTime old_time(QDate(2020, 1, 2), QTime(3, 4, 5));
    {
        QFile file(legacy + u"/template.txt"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(old_time, QFileDevice::FileModificationTime);
    }

    const Paths &p = temp.paths();
    // The labels come back in this order: keys, the sign-in session (session file and its
    // journal), and the invitation text. Only files the migration knows are copied: other.bin and
    // image.png stay behind, while done_*.txt, daily.json and .txt templates follow.
    EXPECT_EQ(migrate_from_legacy(p), (QStringList{u"ключи"_s, u"вход в Telegram"_s, u"текст приглашения"_s}));
    EXPECT_EQ(TempPaths::read(p.credentials_path()), QByteArray("{\"api_id\": \"1\"}"));
    EXPECT_EQ(TempPaths::read(p.session_file()), QByteArray("session"));
    EXPECT_EQ(TempPaths::read(p.state_dir + u"/telegram.session-journal"_s), QByteArray("journal"));
    EXPECT_EQ(TempPaths::read(p.state_dir + u"/done_таблица_·_спикеры.txt"_s), QByteArray("oleg\n"));
    EXPECT_TRUE(QFileInfo::exists(p.daily_path()));
    EXPECT_FALSE(QFileInfo::exists(p.state_dir + u"/other.bin"_s));
    EXPECT_EQ(TempPaths::read(p.templates_dir + u"/second.txt"_s), QByteArray("Ещё"));
    EXPECT_FALSE(QFileInfo::exists(p.templates_dir + u"/image.png"_s));
    // The copy keeps the source's modification time.
    EXPECT_EQ(QFileInfo(p.template_path()).lastModified(), old_time);
    // The copied credentials are not readable by group or others.
    EXPECT_EQ(QFileInfo(p.credentials_path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());

    // Both the settings and the session are here now: nothing more to do.
    EXPECT_TRUE(migrate_from_legacy(p).isEmpty());
}

TEST(Migration, ExistingFilesAreNeverReplaced)
{
    const TempPaths temp;
    const Paths &p = temp.paths();
    TempPaths::write(p.legacy_dir + u"/state/done_x.txt"_s, "legacy\n");
    TempPaths::write(p.legacy_dir + u"/credentials.json"_s, "legacy");
    TempPaths::write(p.state_dir + u"/done_x.txt"_s, "new\n");
    TempPaths::write(p.credentials_path(), "new");
    // Each legacy file already has a counterpart, so nothing is copied, the list is empty and the
    // newer contents stay.
    EXPECT_TRUE(migrate_from_legacy(p).isEmpty());
    EXPECT_EQ(TempPaths::read(p.state_dir + u"/done_x.txt"_s), QByteArray("new\n"));
    EXPECT_EQ(TempPaths::read(p.credentials_path()), QByteArray("new"));
}

TEST(Migration, NothingWhenSettingsAndSessionAreHereEvenIfLegacyIsNewer)
{
    const TempPaths temp;
    const Paths &p = temp.paths();
    TempPaths::write(p.credentials_path(), "here");
    TempPaths::write(p.session_file(), "here");
    TempPaths::write(p.legacy_dir + u"/template.txt"_s, "newer");
    // The newer legacy template is still not copied, because settings and session both being
    // present stops the whole migration.
    EXPECT_TRUE(migrate_from_legacy(p).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(p.template_path()));
}

TEST(Migration, LegacyFolderThatIsTheDataFolderIsLeftAlone)
{
    const TempPaths temp;
    // A legacy folder that is the data folder itself would copy files onto themselves, so
    // migration does nothing.
    const Paths same = Paths::under(temp.paths().data_dir, temp.paths().data_dir, temp.paths().bundled_dir);
    TempPaths::write(same.data_dir + u"/template.txt"_s, "x");
    EXPECT_TRUE(migrate_from_legacy(same).isEmpty());
}

TEST(SafeFilename, Cases)
{
    struct Case { QString text; QString stem; };
    // Stems are lower-cased, characters unfit for file names, blanks and controls become '_',
    // dots, underscores and blanks are trimmed at both ends, and an empty result becomes
    // "без_названия". The cap is 50 code points, not UTF-16 units: "Кот😀" plus 49 letters is 53
    // code points, so it keeps "кот😀" plus 46 letters even though the emoji takes two units.
    const Case cases[] = {
        {u"  ..Привет / мир..  "_s, u"привет___мир"_s},
        {u"???"_s, u"без_названия"_s},
        {u""_s, u"без_названия"_s},
        {u"таблица · Спикеры"_s, u"таблица_·_спикеры"_s},
        {QString(60, u'Я'), QString(50, u'я')},
        {u"a<b>c:d\"e\\f|g*h\ti\u0001j"_s, u"a_b_c_d_e_f_g_h_i_j"_s},
        {u"_._x_._"_s, u"x"_s},
        {u"Кот😀"_s + QString(49, u'ж'), u"кот😀"_s + QString(46, u'ж')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(safe_filename(c.text), c.stem);
    }
}

// What a kill during a save leaves is removed: copies of the program's own files in their own
// folders, named as the atomic writer names them, and nothing else.
TEST(SaveLeftovers, OnlyTheWritersCopiesOfTheProgramsFilesGo)
{
    const TempPaths temp;
    const Paths &paths = temp.paths();
    ensure_dirs(paths);
    const auto in = [](const QString &folder, const QString &name) { return QDir(folder).filePath(name); };
    // A leftover is a known file name in its own folder followed by a dot and exactly six letters,
    // as with credentials.json.FDDtlT.
    const QStringList gone = {
        in(paths.data_dir, u"credentials.json.FDDtlT"_s),
        in(paths.data_dir, u"template.txt.aBcDeF"_s),
        in(paths.data_dir, u"people.csv.XyZabc"_s),
        in(paths.state_dir, u"contacts.json.ieqXul"_s),
        in(paths.state_dir, u"daily.json.QWERTY"_s),
        in(paths.state_dir, u"event_talk.json.zzzzzz"_s),
        in(paths.state_dir, u"done_таблица_·_спикеры.txt.AbCdEf"_s),
    };
    // Seven letters, a digit, a trailing newline, an unknown name, a known name in another folder,
    // or the log all keep a file.
    const QStringList kept = {
        in(paths.data_dir, u"credentials.json"_s),
        in(paths.data_dir, u"credentials.json.broken-20261216-093005"_s),
        in(paths.data_dir, u"credentials.json.ABCDEFG"_s),
        in(paths.data_dir, u"credentials.json.ABC12D"_s),
        in(paths.data_dir, u"credentials.json.ABCDE\n"_s),
        in(paths.data_dir, u"notes.txt.ABCDEF"_s),
        in(paths.data_dir, u"people.csv"_s),
        in(paths.data_dir, u"peopleXcsv.ABCDEF"_s), // the dot of a name is no wildcard
        in(paths.data_dir, u"contacts.json.ABCDEF"_s), // not the store's folder
        in(paths.state_dir, u"log.txt.ABCDEF"_s),      // appended to, never saved whole
        in(paths.state_dir, u"contacts.json.broken-20261216-093005"_s),
        in(paths.contacts_dir, u"contacts.json.ABCDEF"_s),
        in(paths.templates_dir, u"template.txt.ABCDEF"_s),
    };
    for (const QString &path : gone + kept)
        TempPaths::write(path, "{}");
    // A folder named like a leftover is never removed.
    ASSERT_TRUE(QDir().mkpath(in(paths.state_dir, u"daily.json.FOLDER"_s)));

    // people.csv is passed in as an extra data-folder name, so its leftover goes while notes.txt's
    // leftover stays.
    QStringList removed = remove_save_leftovers(paths, {u"people.csv"_s});
    removed.sort();
    QStringList expected = gone;
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const QString &path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(in(paths.state_dir, u"daily.json.FOLDER"_s)).isDir());
}
