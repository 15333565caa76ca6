// Saves cut short. A helper process saves one of the program's files again and again with the
// program's own code; it is killed at random moments, or its files are held to a size as on a
// full disk. Each time the file on disk must be a whole version, old or new, never a mix or a
// piece, and no temporary file may stay.
#include "reliability/saved_files.h"
#include "support/temp_paths.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

using namespace marlinde;
using namespace marlinde::testing;
using namespace Qt::StringLiterals;

namespace {

// The helper, started on a data folder; it has loaded the file and saved once when ready() gives.
class SaveLoop final
{
public:
    SaveLoop(FileKind kind, const QString &data_dir, std::optional<qint64> size_limit = std::nullopt)
    {
        QStringList arguments{kind_name(kind), data_dir};
        if (size_limit)
            arguments << QString::number(*size_limit);
        m_process.start(QStringLiteral(MARLINDE_SAVE_LOOP), arguments);
    }
    ~SaveLoop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Q_DISABLE_COPY_MOVE(SaveLoop)

    // The version saved at start; none when the helper said something else.
    std::optional<int> ready()
    {
        const QString line = next_line();
        bool ok = false;
        const int version = line.startsWith(u"ready "_s) ? line.sliced(6).toInt(&ok) : 0;
        if (!ok)
            m_said = line;
        return ok ? std::optional(version) : std::nullopt;
    }

    void go()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten();
    }

    // SIGKILL where the system has it; false when the helper had stopped on its own already.
    bool kill()
    {
        m_process.kill();
        m_process.waitForFinished();
        return m_process.exitStatus() == QProcess::CrashExit;
    }

    // The next line it prints, without its break; empty when none comes in time.
    QString next_line()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        QByteArray line = m_process.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        return QString::fromUtf8(line);
    }

    // What it said instead of being ready, and on its error output.
    std::string said()
    {
        return QString(m_said + u'\n' + QString::fromUtf8(m_process.readAllStandardError())).toStdString();
    }

private:
    QProcess m_process;
    QString m_said;
};

// A data folder for the helper, with the paths the program derives from it.
class DataFolder final
{
public:
    DataFolder() : m_paths(Paths::under(m_dir.filePath(u"data"_s), QString(), QString())) {}

    const Paths &paths() const { return m_paths; }
    const QString &path() const { return m_paths.data_dir; }

private:
    QTemporaryDir m_dir{memory_temp_dir() + u"/saves-XXXXXX"_s};
    Paths m_paths;
};

} // namespace

namespace marlinde::testing {

void PrintTo(FileKind kind, std::ostream *out)
{
    *out << kind_name(kind).toStdString();
}

} // namespace marlinde::testing

namespace {

std::string kind_label(const ::testing::TestParamInfo<FileKind> &info)
{
    return kind_name(info.param).toStdString();
}

class KillDuringSave : public ::testing::TestWithParam<FileKind>
{
};

} // namespace

// A kill a round, each followed by the program's next start: the start must load what the kill
// left and keep no leftover of the killed save.
TEST_P(KillDuringSave, LeavesAWholeVersionAndNoLeftoverAfterTheNextStart)
{
    constexpr int KILLS = 250;
    // Long enough for many saves: the kill falls anywhere in one of them.
    constexpr int LONGEST_WAIT_US = 20000;

    const FileKind kind = GetParam();
    const DataFolder folder;
    const std::unique_ptr<SavedFile> file = saved_file(kind, folder.paths());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> wait_us(0, LONGEST_WAIT_US);

    QElapsedTimer timer;
    timer.start();
    int on_disk = -1;
    int kills = 0;
    int corrupt = 0;
    int in_first_save = 0; // kills before the loop's first save was through
    int leftovers = 0;     // kills that left a temporary file for the next start to remove
    for (;;) {
        SaveLoop loop(kind, folder.path());
        const std::optional<int> started = loop.ready();
        ASSERT_TRUE(started) << loop.said();
        if (on_disk >= 0) {
            ASSERT_EQ(*started, on_disk + 1) << "the start did not load what the kill left";
        }
        ASSERT_EQ(files_under(folder.path()), QStringList{file->path()}) << "a leftover survived the start";
        if (kills == KILLS)
            break;

        loop.go();
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
        ASSERT_TRUE(loop.kill()) << "the save loop stopped on its own: " << loop.next_line().toStdString();
        ++kills;

        if (files_under(folder.path()).size() > 1)
            ++leftovers;
        const QByteArray bytes = TempPaths::read(file->path());
        const std::optional<int> version = file->read();
        if (!version || *version < *started || bytes != version_bytes(kind, *version)) {
            ++corrupt;
            ADD_FAILURE() << "kill " << kills << ": not a whole version at or after " << *started << ", "
                          << bytes.size() << " bytes:\n"
                          << bytes.left(300).toStdString();
            break;
        }
        if (*version == *started)
            ++in_first_save;
        on_disk = *version;
    }
    std::printf("%s: %d kills (seed %u) over %d versions, %d in the first save, %d leaving a temporary file; "
                "%d corrupt files; %lld ms\n",
                qPrintable(kind_name(kind)), kills, seed, on_disk, in_first_save, leftovers, corrupt,
                static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(corrupt, 0);
    // The kills must fall among saves under way, or the test proves nothing.
    EXPECT_LT(in_first_save, kills);
}

INSTANTIATE_TEST_SUITE_P(Files, KillDuringSave, ::testing::ValuesIn(FILE_KINDS), kind_label);

namespace {

// A save that cannot be completed for lack of room, from the version given.
struct FullDisk
{
    const char *name;
    FileKind kind;
    int start; // the helper saves start + 1 freely, then start + 2 held to the size
};

// The done list is appended to (odd versions) and rewritten (even ones).
const FullDisk FULL_DISKS[] = {
    {"settings", FileKind::Settings, 0},
    {"store", FileKind::Store, 0},
    {"done_rewrite", FileKind::DoneList, 0},
    {"done_append", FileKind::DoneList, 1},
    {"daily", FileKind::DailyCounter, 0},
};

void PrintTo(const FullDisk &disk, std::ostream *out)
{
    *out << disk.name;
}

class OutOfSpace : public ::testing::TestWithParam<FullDisk>
{
};

} // namespace

// The program's own message names the file; the old file stays byte for byte and no piece of the
// new one is left, however much of it was written.
TEST_P(OutOfSpace, KeepsTheOldFileAndSaysWhy)
{
#if defined(Q_OS_UNIX)
    const FullDisk disk = GetParam();
    const qint64 new_size = version_bytes(disk.kind, disk.start + 2).size();
    for (const qint64 limit : {qint64(0), new_size / 2, new_size - 1}) {
        SCOPED_TRACE("files held to " + std::to_string(limit) + " bytes");
        const DataFolder folder;
        const std::unique_ptr<SavedFile> file = saved_file(disk.kind, folder.paths());
        file->create(disk.start);
        SaveLoop loop(disk.kind, folder.path(), limit);
        ASSERT_EQ(loop.ready(), disk.start + 1) << loop.said();
        const QByteArray old = TempPaths::read(file->path());

        loop.go();
        const QString said = loop.next_line();
        std::printf("%s, %lld bytes: %s\n", disk.name, static_cast<long long>(limit), qPrintable(said));
        EXPECT_TRUE(said.startsWith(u"failed\tНе удалось записать "_s + file->path() + u": "_s))
            << said.toStdString();
        EXPECT_FALSE(said.endsWith(QIODevice::tr("Unknown error"))) << "a cause is given";
        EXPECT_EQ(TempPaths::read(file->path()), old);
        EXPECT_EQ(files_under(folder.path()), QStringList{file->path()});
        EXPECT_EQ(file->read(), disk.start + 1);
    }
#else
    GTEST_SKIP() << "a file size limit stands in for a full disk on POSIX systems only";
#endif
}

INSTANTIATE_TEST_SUITE_P(Saves, OutOfSpace, ::testing::ValuesIn(FULL_DISKS),
                         [](const ::testing::TestParamInfo<FullDisk> &info) { return std::string(info.param.name); });
