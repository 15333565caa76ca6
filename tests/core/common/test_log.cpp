/*
 * Checks how append_log adds a record to a log file and when it first moves the current log aside
 * to a ".1" file. Each test builds files under a fresh TempPaths root, calls append_log with an
 * explicit or default limit, and reads both files back through read_logs. The cases pin the
 * boundary: a record that brings the log exactly to the limit is appended, one byte more starts a
 * new log, an empty log takes any record, and a failed rename still keeps the record.
 */
#include "core/common/log.h"

#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {

// previous stays empty when there is no ".1" file, so a test can tell "no rotation" apart from an
// empty rotated log.
struct Logs
{
    QByteArray current;
    std::optional<QByteArray> previous;
};

Logs read_logs(const QString &path)
{
    Logs logs{TempPaths::read(path), std::nullopt};
    if (QFileInfo::exists(path + u".1"_s))
        logs.previous = TempPaths::read(path + u".1"_s);
    return logs;
}

} // namespace

TEST(AppendLog, StartsANewLogOnlyWhenTheRecordWouldPassTheLimit)
{
    struct Case
    {
        const char *what;
        // An empty optional means no file is written at all, while an empty array writes an empty
        // file; the "no log yet" and "a long record in an empty log stays" cases depend on that
        // difference.
        std::optional<QByteArray> current;
        std::optional<QByteArray> previous;
        QByteArray record;
        QByteArray current_after;
        std::optional<QByteArray> previous_after;
    };
    // A limit of 10 bytes.
    const Case cases[] = {
        {"no log yet", std::nullopt, std::nullopt, "abc\n", "abc\n", std::nullopt},
        {"room left", "12345\n", std::nullopt, "abc\n", "12345\nabc\n", std::nullopt},
        {"filled to the limit exactly", "12345\n", std::nullopt, "abc\n", "12345\nabc\n", std::nullopt},
        {"one byte over", "123456\n", std::nullopt, "abc\n", "abc\n", QByteArray("123456\n")},
        {"the older previous log goes", "123456\n", QByteArray("old\n"), "abc\n", "abc\n", QByteArray("123456\n")},
        {"a long record in an empty log stays", "", std::nullopt, "0123456789abc\n", "0123456789abc\n", std::nullopt},
        {"a long record after others", "1\n", std::nullopt, "0123456789abc\n", "0123456789abc\n", QByteArray("1\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TempPaths temp;
        const QString path = temp.root() + u"/log.txt"_s;
        if (c.current)
            TempPaths::write(path, *c.current);
        if (c.previous)
            TempPaths::write(path + u".1"_s, *c.previous);

        // With limit 10, 6 + 4 = 10 bytes stays in one log, while 7 + 4 = 11 moves the old log to
        // ".1" and replaces any older ".1".
        append_log(path, c.record, 10);

        const Logs logs = read_logs(path);
        EXPECT_EQ(logs.current, c.current_after);
        EXPECT_EQ(logs.previous, c.previous_after);
    }
}

TEST(AppendLog, TheLimitIsFiveMegabytes)
{
    const TempPaths temp;
    const QString path = temp.root() + u"/log.txt"_s;
    // Four bytes short of the limit, so the 4-byte record lands exactly on it and the following
    // 2-byte record passes it.
    const QByteArray filled(LOG_SIZE_LIMIT - 4, 'x');
    TempPaths::write(path, filled);

    append_log(path, "abc\n");
    EXPECT_FALSE(QFileInfo::exists(path + u".1"_s));
    EXPECT_EQ(QFileInfo(path).size(), LOG_SIZE_LIMIT);

    append_log(path, "d\n");
    EXPECT_EQ(read_logs(path).previous, filled + "abc\n");
    EXPECT_EQ(read_logs(path).current, "d\n");
}

// A folder in the way of the rename (root may write anywhere, but not rename a file onto a folder
// that holds something): the record still reaches the log.
TEST(AppendLog, RecordIsKeptWhenTheLogCannotBeRenamed)
{
    const TempPaths temp;
    const QString path = temp.root() + u"/log.txt"_s;
    TempPaths::write(path, "123456\n");
    TempPaths::write(path + u".1/inside"_s, "x");

    append_log(path, "abc\n", 10);

    EXPECT_EQ(TempPaths::read(path), "123456\nabc\n");
    EXPECT_TRUE(QFileInfo(path + u".1"_s).isDir());
}
