#include "app/run_gui.h"

#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <grp.h>
#include <unistd.h>
#endif

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {
GuardedApplication *application = nullptr;
} // namespace

TEST(GuardedApplication, ExceptionInAnEventHandlerEndsTheLoopWithItsFailure)
{
    QTimer::singleShot(0, [] { throw std::runtime_error("сбой в обработчике"); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(0); }); // never reached when it works
    EXPECT_EQ(QCoreApplication::exec(), 1);
    ASSERT_TRUE(application->failure());
    EXPECT_EQ(failure_description(application->failure()), u"runtime_error: сбой в обработчике\n"_s);
}

TEST(Whoami, VersionSystemAndBundle)
{
    EXPECT_EQ(whoami(u"/Users/ann/Apps/Marlinde.app/Contents/MacOS/Marlinde"_s),
              u"Версия 2.5.7\nmacOS ?\n/Users/ann/Apps/Marlinde.app"_s);
    EXPECT_EQ(whoami(u"/opt/marlinde/bin/Marlinde"_s), u"Версия 2.5.7\nmacOS ?\n/opt/marlinde/bin/Marlinde"_s);
    EXPECT_EQ(whoami({}), u"Версия 2.5.7\nmacOS ?"_s);
}

TEST(Report, AppendsOneBlockPerCrash)
{
    const TempPaths temp;
    const auto failure = std::make_exception_ptr(std::runtime_error("диск полон"));
    report(failure, temp.paths(), u"/opt/Marlinde"_s);
    report(failure, temp.paths(), u"/opt/Marlinde"_s);

    const QString crash = QString::fromUtf8(TempPaths::read(temp.paths().crash_path()));
    static const QRegularExpression block(
        u"^\\n=== \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ===\\n"
        u"Версия 2\\.5\\.7\\nmacOS \\?\\n/opt/Marlinde\\nruntime_error: диск полон\\n$"_s);
    const qsizetype second = crash.indexOf(u"\n==="_s, 1);
    ASSERT_GT(second, 0) << crash.toStdString();
    EXPECT_TRUE(block.match(crash.left(second)).hasMatch()) << crash.toStdString();
    EXPECT_TRUE(block.match(crash.mid(second)).hasMatch()) << crash.toStdString();
}

TEST(Report, UnwritableStateFolderStillReports)
{
    const TempPaths temp;
    const QString blocker = TempPaths::write(temp.root() + u"/file"_s, "x");
    const Paths impossible = Paths::under(blocker + u"/data"_s, temp.root(), temp.root());
    report(std::make_exception_ptr(std::logic_error("x")), impossible, {});
    EXPECT_FALSE(QFileInfo::exists(impossible.crash_path()));
}

namespace {

QProcessEnvironment program_environment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return environment;
}

// Starts the real program on the home and waits until its window has written to the log.
void start_until_it_logs(QProcess &program, const QString &home)
{
    program.setProcessEnvironment(program_environment(home));
    program.start(QStringLiteral(MARLINDE_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + u"/.marlinde/state/log.txt"_s), 20000);
}

} // namespace

// The real program, started with an empty home and no display.
TEST(Program, StartsWithAnEmptyHomeAndKeepsRunning)
{
    const TempPaths temp;
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(start_until_it_logs(program, temp.root()));
    const QString data = temp.root() + u"/.marlinde"_s;
    EXPECT_FALSE(program.waitForFinished(1000)) << "the program ended by itself";
    EXPECT_EQ(program.state(), QProcess::Running);

    EXPECT_TRUE(QFileInfo(data + u"/contacts"_s).isDir());
    EXPECT_TRUE(QFileInfo(data + u"/templates"_s).isDir());
    EXPECT_EQ(QFileInfo(data + u"/state"_s).permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(TempPaths::read(data + u"/template.txt"_s).startsWith("Привет, {NAME}!"));
    EXPECT_TRUE(TempPaths::read(data + u"/state/log.txt"_s).contains("[warn] Ключа OpenRouter нет"));

    // A second copy on the same data folder says so and leaves.
    QProcess second;
    second.setProcessEnvironment(program_environment(temp.root()));
    second.start(QStringLiteral(MARLINDE_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(u"Marlinde уже запущена"_s));
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// Copies left by a save that a kill cut short are removed at start, but only by the copy that
// holds the data folder: a second start must not delete the file a running save is writing.
TEST(Program, LeftoversOfSavesGoOnlyUnderTheOneCopyLock)
{
    const TempPaths temp;
    const QString data = temp.root() + u"/.marlinde"_s;
    const QString old_copy = TempPaths::write(data + u"/state/contacts.json.ieqXul"_s, "{}");
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(start_until_it_logs(program, temp.root()));
    EXPECT_FALSE(QFileInfo::exists(old_copy));

    const QString saving = TempPaths::write(data + u"/credentials.json.FDDtlT"_s, "{\"api_id\"");
    QProcess second;
    second.setProcessEnvironment(program_environment(temp.root()));
    second.start(QStringLiteral(MARLINDE_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(u"Marlinde уже запущена"_s));
    EXPECT_TRUE(QFileInfo::exists(saving));

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// A settings file nested too deep for any reader is refused in words, never a crash at start.
TEST(Program, DeeplyNestedSettingsAreRefusedWithoutACrash)
{
    const TempPaths temp;
    const QString data = temp.root() + u"/.marlinde"_s;
    const QByteArray nested = "{\"api_id\": \"1\", \"deep\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    TempPaths::write(data + u"/credentials.json"_s, nested);
    QProcess program;
    program.setProcessEnvironment(program_environment(temp.root()));
    program.start(QStringLiteral(MARLINDE_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The file is set aside before the error box, which nobody closes here.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(data).entryList({u"credentials.json.broken-*"_s}).isEmpty(), 20000);
    EXPECT_FALSE(program.waitForFinished(1000)) << "the program ended by itself";
    EXPECT_FALSE(QFileInfo::exists(data + u"/state/crash.txt"_s));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

#if defined(Q_OS_UNIX)
// A crash by a signal leaves its report, and the program still ends by that signal.
TEST(Program, CrashBySignalLeavesAReport)
{
    const TempPaths temp;
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(start_until_it_logs(program, temp.root()));
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSEGV), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), SIGSEGV);
    const QString crash = QString::fromUtf8(TempPaths::read(temp.root() + u"/.marlinde/state/crash.txt"_s));
    EXPECT_TRUE(crash.startsWith(u"\n=== "_s)) << crash.toStdString();
    EXPECT_TRUE(crash.contains(u" ===\nВерсия 2.5.7\nmacOS ?\n"_s)) << crash.toStdString();
    EXPECT_TRUE(crash.endsWith(u"\nСигнал SIGSEGV (%1): обращение к недоступной памяти\n"_s.arg(SIGSEGV)))
        << crash.toStdString();
}
#endif

// The data folder under a regular file can be neither made nor written, whoever runs the test.
TEST(Program, DataFolderThatCannotBeMadeIsNamedWithoutWaiting)
{
    const TempPaths temp;
    const QString blocker = TempPaths::write(temp.root() + u"/not-a-folder"_s, "x");
    QProcess program;
    program.setProcessEnvironment(program_environment(blocker));
    program.start(QStringLiteral(MARLINDE_BINARY), {});
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program waited for someone";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(u"Не получается записать в папку данных Marlinde:\n"_s
                                + QDir::toNativeSeparators(blocker + u"/.marlinde"_s) + u'\n'))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"FileError"_s)) << errors.toStdString();
}

namespace {

constexpr QFile::Permissions READ_ONLY{QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                       | QFile::ReadOther | QFile::ExeOther};

// Folders read-only for as long as the object lives, so that they can be removed afterwards.
class ReadOnlyFolders
{
public:
    explicit ReadOnlyFolders(QStringList folders) : m_folders(std::move(folders))
    {
        for (const QString &folder : std::as_const(m_folders))
            QFile::setPermissions(folder, READ_ONLY);
    }
    ~ReadOnlyFolders()
    {
        for (const QString &folder : std::as_const(m_folders))
            QFile::setPermissions(folder, READ_ONLY | QFile::WriteOwner);
    }
    Q_DISABLE_COPY_MOVE(ReadOnlyFolders)

private:
    QStringList m_folders;
};

constexpr int COULD_NOT_DROP_ROOT = 97;

// Root writes into any folder whatever its permissions, so as root the program is started as the
// user "nobody", for whom the folders are read-only as they are for their owner otherwise. This is
// what a read-only disk looks like to the program: the folders are there and nothing can be
// created in them.
void start_as_an_ordinary_user(QProcess &program, const QString &home)
{
#if defined(Q_OS_UNIX)
    if (::geteuid() == 0) {
        QFile::setPermissions(home, READ_ONLY | QFile::WriteOwner); // nobody must reach the home
        program.setChildProcessModifier([] {
            constexpr uid_t NOBODY = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
                ::_exit(COULD_NOT_DROP_ROOT);
        });
    }
#endif
    program.setProcessEnvironment(program_environment(home));
    program.start(QStringLiteral(MARLINDE_BINARY), {});
}

} // namespace

TEST(Program, ReadOnlyDataFolderIsNamedNotTakenForAnotherCopy)
{
    struct Case
    {
        const char *what;
        bool lock_left_behind;
    };
    const Case cases[] = {{"no lock file", false}, {"the lock of a copy killed before", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TempPaths temp;
        const Paths paths = Paths::under(temp.root() + u"/.marlinde"_s, temp.root(), temp.root());
        ensure_dirs(paths);
        if (c.lock_left_behind)
            TempPaths::write(paths.state_dir + u"/marlinde.lock"_s, "999999\nmarlinde\nelsewhere\n");
        const ReadOnlyFolders read_only({paths.data_dir, paths.contacts_dir, paths.state_dir, paths.templates_dir});

        QProcess program;
        start_as_an_ordinary_user(program, temp.root());
        ASSERT_TRUE(program.waitForFinished(20000)) << "the program waited for someone";
        if (program.exitCode() == COULD_NOT_DROP_ROOT)
            GTEST_SKIP() << "root here cannot become the user nobody, so no folder is read-only to it";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(errors.contains(u"Не получается записать в папку данных Marlinde:\n"_s
                                    + QDir::toNativeSeparators(paths.data_dir) + u'\n'))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(u"уже запущена"_s)) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(paths.crash_path()));
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    application = &app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
