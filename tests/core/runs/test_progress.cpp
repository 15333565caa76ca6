#include "core/runs/progress.h"

#include "core/common/files.h"

#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClock;
using marlinde::testing::TempPaths;

namespace {

class ProgressTest : public ::testing::Test
{
protected:
    QString state_file(const QString &name) const
    {
        return QDir(temp.paths().state_dir).filePath(name);
    }
    QByteArray daily() const { return TempPaths::read(temp.paths().daily_path()); }
    void write_daily(const QByteArray &content) const
    {
        TempPaths::write(temp.paths().daily_path(), content);
    }

    TempPaths temp;
    FakeClock clock; // 2026-12-16 10:00 local
    runs::Progress progress{temp.paths(), clock};
};

} // namespace

TEST(DoneStem, LastComponentWithoutSuffixMadeSafe)
{
    struct Case
    {
        QString source;
        OperatingSystem system;
        QString stem;
    };
    const Case cases[] = {
        {u"таблица · Спикеры"_s, OperatingSystem::Other, u"таблица_·_спикеры"_s},
        {u"сегмент · клиент"_s, OperatingSystem::Other, u"сегмент_·_клиент"_s},
        {u"telegram-папка Работа"_s, OperatingSystem::Other, u"telegram-папка_работа"_s},
        {u"таблица · Итоги 1.5"_s, OperatingSystem::Other, u"таблица_·_итоги_1"_s},
        {u"таблица · Итоги 1.6"_s, OperatingSystem::Other, u"таблица_·_итоги_1"_s},
        {u"exports/Гости.csv"_s, OperatingSystem::Other, u"гости"_s},
        {u"a.b.c"_s, OperatingSystem::Other, u"a.b"_s},
        // A leading dot is no suffix; safe_filename then drops it.
        {u".hidden"_s, OperatingSystem::Other, u"hidden"_s},
        // Nor is a trailing one.
        {u"Итоги."_s, OperatingSystem::Other, u"итоги"_s},
        {u"папка/"_s, OperatingSystem::Other, u"без_названия"_s},
        {u"C:\\данные\\Гости.csv"_s, OperatingSystem::Windows, u"гости"_s},
        {u"C:\\данные\\Гости.csv"_s, OperatingSystem::Other, u"c__данные_гости"_s},
        {u"a\\b/c.txt"_s, OperatingSystem::Windows, u"c"_s},
        {u"a/b\\c.txt"_s, OperatingSystem::Windows, u"c"_s},
        {u"  "_s, OperatingSystem::Other, u"без_названия"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(runs::done_stem(c.source, c.system), c.stem);
    }
}

TEST_F(ProgressTest, DonePathIsInTheStateFolder)
{
    EXPECT_EQ(progress.done_path(u"таблица · Спикеры"_s), state_file(u"done_таблица_·_спикеры.txt"_s));
}

TEST_F(ProgressTest, SourcesDifferingAfterTheLastDotShareOneList)
{
    progress.mark_done(u"таблица · Итоги 1.5"_s, u"anna"_s);
    EXPECT_EQ(progress.load_done(u"таблица · Итоги 1.6"_s), QSet<QString>{u"anna"_s});
    EXPECT_TRUE(QFileInfo::exists(state_file(u"done_таблица_·_итоги_1.txt"_s)));
}

TEST_F(ProgressTest, LoadDoneTrimsLowersAndDropsBlankLines)
{
    EXPECT_TRUE(progress.load_done(u"src"_s).isEmpty()); // no list yet

    TempPaths::write(progress.done_path(u"src"_s), "Oleg \noleg\n\n   \n\xd0\x98\xd1\x80\xd0\xb8\xd0\xbd\xd0\xb0\r\nid42");
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"oleg"_s, u"ирина"_s, u"id42"_s}));
}

TEST_F(ProgressTest, MarkDoneCreatesTheFoldersAndAppends)
{
    ASSERT_FALSE(QFileInfo::exists(temp.paths().state_dir));
    progress.mark_done(u"src"_s, u"  Oleg "_s);
    progress.mark_done(u"src"_s, u"Ирина"_s);
    progress.mark_done(u"src"_s, u"oleg"_s);
    EXPECT_EQ(TempPaths::read(progress.done_path(u"src"_s)), QByteArray("oleg\nирина\noleg\n"));
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"oleg"_s, u"ирина"_s}));
}

// A list whose last line has no break (written by hand, or cut by a crash) gets one first:
// otherwise the new key would be glued to the last and both people resolved again.
TEST_F(ProgressTest, MarkDoneNeverGluesToALastLineWithoutBreak)
{
    const struct
    {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"anna_k\npyotr", "anna_k\npyotr\nnew_user\n"},
        {"anna_k\npyotr\n", "anna_k\npyotr\nnew_user\n"},
        {"pyotr\r", "pyotr\r\nnew_user\n"},
        {"", "new_user\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        const QString path = TempPaths::write(progress.done_path(u"src"_s), c.before);
        progress.mark_done(u"src"_s, u"New_User"_s);
        EXPECT_EQ(TempPaths::read(path), c.after);
        EXPECT_TRUE(progress.load_done(u"src"_s).contains(u"new_user"_s));
    }
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"new_user"_s}));
}

// A key is data: a U+FEFF it starts with survives the list, also as its first line.
TEST_F(ProgressTest, KeysKeepALeadingZeroWidthNoBreakSpace)
{
    progress.mark_done(u"src"_s, u"\uFEFFanna"_s);
    progress.mark_done(u"src"_s, u"pyotr"_s);
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"\uFEFFanna"_s, u"pyotr"_s}));
    EXPECT_TRUE(progress.unmark_done(u"src"_s, u"\uFEFFanna"_s));
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"pyotr"_s}));
}

TEST_F(ProgressTest, MarkDoneFailureIsNotSwallowed)
{
    // A folder where the list should be: the append cannot open it.
    QDir().mkpath(progress.done_path(u"src"_s));
    EXPECT_THROW(progress.mark_done(u"src"_s, u"oleg"_s), files::FileError);
}

TEST_F(ProgressTest, UnmarkDoneRemovesEveryMatchingLine)
{
    const QString path = TempPaths::write(progress.done_path(u"src"_s), "Oleg \nanna\noleg\n\nboris\n");
    EXPECT_TRUE(progress.unmark_done(u"src"_s, u"OLEG"_s));
    EXPECT_EQ(TempPaths::read(path), QByteArray("anna\n\nboris\n"));
    EXPECT_EQ(progress.load_done(u"src"_s), (QSet<QString>{u"anna"_s, u"boris"_s}));

    // Nothing to remove still counts as done.
    EXPECT_TRUE(progress.unmark_done(u"src"_s, u"ghost"_s));
    EXPECT_EQ(TempPaths::read(path), QByteArray("anna\n\nboris\n"));

    EXPECT_FALSE(progress.unmark_done(u"other"_s, u"anna"_s)); // no list
}

TEST_F(ProgressTest, UnmarkDoneKeepsALastLineWithoutBreak)
{
    const QString path = TempPaths::write(progress.done_path(u"src"_s), "oleg\nanna");
    EXPECT_TRUE(progress.unmark_done(u"src"_s, u"oleg"_s));
    EXPECT_EQ(TempPaths::read(path), QByteArray("anna\n"));
    EXPECT_TRUE(progress.unmark_done(u"src"_s, u"anna"_s));
    EXPECT_EQ(TempPaths::read(path), QByteArray(""));
}

// A list that cannot be rewritten is no success: the person would see a mark removed that stays.
TEST_F(ProgressTest, UnmarkDoneFailsWhenTheListCannotBeWritten)
{
#if defined(Q_OS_LINUX)
    // A list that reads but cannot be replaced, even by root: a link to a file of /proc.
    ensure_dirs(temp.paths());
    ASSERT_TRUE(QFile::link(u"/proc/version"_s, progress.done_path(u"src"_s)));
    const QByteArray before = TempPaths::read(progress.done_path(u"src"_s));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_THROW(progress.unmark_done(u"src"_s, u"linux"_s), files::FileError);
    EXPECT_EQ(TempPaths::read(progress.done_path(u"src"_s)), before);
#else
    GTEST_SKIP() << "needs a file that reads but cannot be replaced";
#endif
}

// The day is the local day: in a zone far from UTC, 09:00 in the morning is still yesterday in
// UTC. The test binary runs in Asia/Vladivostok (UTC+10) for this.
TEST_F(ProgressTest, TheCountIsForTheLocalDay)
{
    const QDateTime morning(QDate(2026, 12, 16), QTime(9, 0));
    ASSERT_NE(morning.offsetFromUtc(), 0) << "run this binary with TZ set far from UTC";
    clock.set(morning);
    EXPECT_EQ(progress.bump_today(), 1);
    EXPECT_EQ(daily(), QByteArray("{\n  \"2026-12-16\": 1\n}"));
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(23, 59)));
    EXPECT_EQ(progress.today_count(), 1);
}

TEST_F(ProgressTest, ResetDoneDeletesTheList)
{
    progress.mark_done(u"таблица · Спикеры"_s, u"oleg"_s);
    EXPECT_TRUE(progress.reset_done(u"таблица · Спикеры"_s));
    EXPECT_FALSE(QFileInfo::exists(progress.done_path(u"таблица · Спикеры"_s)));
    EXPECT_TRUE(progress.load_done(u"таблица · Спикеры"_s).isEmpty());
    EXPECT_FALSE(progress.reset_done(u"таблица · Спикеры"_s));
}

TEST_F(ProgressTest, TodayCountReadsOnlyWholeNumbersOfToday)
{
    EXPECT_EQ(progress.today_count(), 0); // no file

    struct Case
    {
        QByteArray file;
        int count;
    };
    const Case cases[] = {
        {R"({"2026-12-16": 7})", 7},
        {R"({"2026-12-16": 7e0})", 0},
        {R"({"2026-12-16": 99999999999})", 2147483647},
        {R"({"2026-12-16": -5})", 0},
        {R"({"2026-12-16": -99999999999})", 0},
        {R"({"2026-12-16": 1e400})", 0},
        {"{\"2026-12-16\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", 0},
        {R"({"2026-12-15": 7})", 0},
        {R"({"2026-12-16": "7"})", 0},
        {R"({"2026-12-16": 2.0})", 0},
        {R"({"2026-12-16": true})", 0},
        {R"({"2026-12-16": null})", 0},
        {R"([1, 2])", 0},
        {"{broken", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        write_daily(c.file);
        EXPECT_EQ(progress.today_count(), c.count);
    }
}

TEST_F(ProgressTest, BumpTodayStartsACounterAndAddsToIt)
{
    EXPECT_EQ(progress.bump_today(), 1);
    EXPECT_EQ(daily(), QByteArray("{\n  \"2026-12-16\": 1\n}"));
    EXPECT_EQ(progress.bump_today(3), 4);
    EXPECT_EQ(progress.today_count(), 4);

    // The local date of the clock decides the day.
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59)));
    EXPECT_EQ(progress.bump_today(), 5);
    clock.advance(1);
    EXPECT_EQ(progress.today_count(), 0);
    EXPECT_EQ(progress.bump_today(), 1);
    EXPECT_EQ(daily(), QByteArray("{\n  \"2026-12-16\": 5,\n  \"2026-12-17\": 1\n}"));
}

TEST_F(ProgressTest, BumpTodayWritesWhatPythonWrites)
{
    // Keys keep their places, a non-number counts as 0, non-ASCII is written as is, a repeated
    // key keeps its first place and its last value.
    write_daily(R"({"2026-12-15": 3, "2026-12-16": "много", "заметка": "x", "2026-12-14": 2, "2026-12-14": 9})");
    EXPECT_EQ(progress.bump_today(), 1);
    EXPECT_EQ(daily(), QByteArray("{\n"
                                  "  \"2026-12-15\": 3,\n"
                                  "  \"2026-12-16\": 1,\n"
                                  "  \"заметка\": \"x\",\n"
                                  "  \"2026-12-14\": 9\n"
                                  "}"));
}

TEST_F(ProgressTest, BumpTodayStartsAfreshOverAnUnreadableCounter)
{
    const QByteArray deep = "{\"2026-12-16\": 5, \"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    for (const QByteArray &file : {QByteArray("{broken"), QByteArray("[3]"), QByteArray("\"text\""), deep}) {
        SCOPED_TRACE(file.toStdString());
        write_daily(file);
        EXPECT_EQ(progress.bump_today(), 1);
        EXPECT_EQ(daily(), QByteArray("{\n  \"2026-12-16\": 1\n}"));
    }
}

// A count that wrapped round to a negative one would never reach the daily limit again.
TEST_F(ProgressTest, BumpTodayHoldsAtTheLargestCount)
{
    const struct
    {
        QByteArray stored;
        int amount;
        int count;
    } cases[] = {
        {R"({"2026-12-16": 2147483647})", 1, 2147483647},
        {R"({"2026-12-16": 2147483640})", 100, 2147483647},
        {R"({"2026-12-16": 99999999999})", 1, 2147483647},
        {R"({"2026-12-16": 2147483646})", 1, 2147483647},
        // A count below zero would lift the daily limit: it counts as none.
        {R"({"2026-12-16": -5})", 1, 1},
        {R"({"2026-12-16": -2147483648})", 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        write_daily(c.stored);
        EXPECT_EQ(progress.bump_today(c.amount), c.count);
        EXPECT_EQ(progress.today_count(), c.count);
    }
}

// Numbers the counter does not use are written back as they were.
TEST_F(ProgressTest, BumpTodayKeepsOtherDaysAsWritten)
{
    write_daily(R"({"2026-12-14": 1E1, "2026-12-15": 0E47, "2026-12-16": 3})");
    EXPECT_EQ(progress.bump_today(), 4);
    EXPECT_EQ(daily(), QByteArray("{\n  \"2026-12-14\": 1E1,\n  \"2026-12-15\": 0E47,\n  \"2026-12-16\": 4\n}"));
}

TEST_F(ProgressTest, BumpTodayKeepsTheThirtyMostRecentDays)
{
    // 31 earlier days, oldest first but written in a shuffled order.
    QStringList days;
    for (int back = 31; back >= 1; --back)
        days << QDate(2026, 12, 16).addDays(-back).toString(u"yyyy-MM-dd"_s);
    QStringList written = days;
    std::swap(written[0], written[15]); // 2026-11-15 in the middle of the file
    QByteArray file = "{";
    for (const QString &day : written)
        file += (file.size() > 1 ? ", \"" : "\"") + day.toUtf8() + "\": 1";
    write_daily(file + "}");

    EXPECT_EQ(progress.bump_today(), 1);

    // The two oldest go, the others keep their order, today comes last.
    QStringList kept;
    for (const QString &day : written)
        if (day != days[0] && day != days[1])
            kept << day;
    kept << u"2026-12-16"_s;
    ASSERT_EQ(kept.size(), 30);
    QByteArray expected = "{\n";
    for (const QString &day : kept)
        expected += "  \"" + day.toUtf8() + "\": 1" + (day == kept.last() ? "\n" : ",\n");
    expected += "}";
    EXPECT_EQ(daily(), expected);
}

// Thirty later days, counted while the clock was wrong, must not push today's count out: it
// would read as 0 at once and the daily limit would never be reached.
TEST_F(ProgressTest, BumpTodayKeepsTodayAmongLaterDays)
{
    QByteArray file = "{";
    for (int ahead = 1; ahead <= 30; ++ahead)
        file += (ahead > 1 ? ", \"" : "\"") + QDate(2026, 12, 16).addDays(ahead).toString(u"yyyy-MM-dd"_s).toUtf8()
                + "\": 1";
    write_daily(file + "}");

    EXPECT_EQ(progress.bump_today(), 1);
    EXPECT_EQ(progress.today_count(), 1);
    EXPECT_EQ(progress.bump_today(), 2);

    // Today and the 29 greatest of the others: the nearest later day goes.
    const QByteArray kept = daily();
    EXPECT_FALSE(kept.contains("\"2026-12-17\""));
    EXPECT_TRUE(kept.contains("\"2026-12-18\": 1"));
    EXPECT_TRUE(kept.contains("\"2027-01-15\": 1"));
    EXPECT_TRUE(kept.endsWith("\"2026-12-16\": 2\n}"));
    EXPECT_EQ(kept.count(": "), 30);
}

TEST_F(ProgressTest, BumpTodayFailureIsNotSwallowed)
{
    QDir().mkpath(temp.paths().daily_path()); // a folder where the file should be
    EXPECT_THROW(progress.bump_today(), files::FileError);
}
