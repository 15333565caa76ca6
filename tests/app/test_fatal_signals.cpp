/*
 * Tests fatal_signals. format_local_time is checked against fixed calendar cases and against Qt
 * over two centuries, and zone_offsets against zones given by rule. On Unix, install is checked by
 * death tests that raise each fatal signal or overflow the stack in a child process. The children
 * append to one crash.txt, which crashes_in splits into checked report blocks, so the order of the
 * cases is the order of the reports.
 */
#include "app/fatal_signals.h"

#include "support/temp_paths.h"

#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#if defined(Q_OS_UNIX)
#include <csignal>

#include <sys/resource.h>
#endif

using namespace marlinde;
using namespace marlinde::fatal_signals;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {

std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

// The buffer is read by its full length, so format_local_time is not expected to end it with a
// zero.
QString formatted(std::int64_t utc_seconds, const ZoneOffsets &zone)
{
    char out[LOCAL_TIME_LENGTH];
    format_local_time(utc_seconds, zone, out);
    return QString::fromLatin1(out, LOCAL_TIME_LENGTH);
}

// 5 h 45 min = 20700 s and -(9 h 30 min) = -34200 s: offsets that are not whole hours, one on each
// side of UTC.
constexpr std::int64_t KATHMANDU = 5 * 3600 + 45 * 60;
constexpr std::int64_t MARQUESAS = -(9 * 3600 + 30 * 60);

} // namespace

TEST(FormatLocalTime, CalendarEdgesAndOffsets)
{
    struct Case
    {
        std::int64_t utc;
        ZoneOffsets zone;
        QString local;
    };
    // Kathmandu: 18:20 UTC plus 5:45 is 24:05, which rolls over to 00:05 the next day. The last
    // two cases straddle change_at: the old 3600 gives 01:59:59 one second before it, and the new
    // 7200 gives 03:00:00 at it.
    const Case cases[] = {
        {0, {}, u"1970-01-01 00:00:00"_s},
        {utc(2000, 2, 29, 23, 59, 59), {}, u"2000-02-29 23:59:59"_s},
        {utc(2100, 2, 28, 23, 59, 59) + 1, {}, u"2100-03-01 00:00:00"_s}, // not a leap year
        {utc(2024, 12, 31, 23, 30), {3600}, u"2025-01-01 00:30:00"_s},
        {utc(2025, 1, 1, 0, 30), {-3600}, u"2024-12-31 23:30:00"_s},
        {utc(2026, 3, 1, 18, 20), {KATHMANDU}, u"2026-03-02 00:05:00"_s},
        // Berlin going to summer time at 01:00 UTC.
        {utc(2024, 3, 31, 0, 59, 59), {3600, utc(2024, 3, 31, 1), 7200}, u"2024-03-31 01:59:59"_s},
        {utc(2024, 3, 31, 1), {3600, utc(2024, 3, 31, 1), 7200}, u"2024-03-31 03:00:00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatted(c.utc, c.zone), c.local) << c.utc;
}

TEST(FormatLocalTime, AgreesWithQtOverTwoCenturies)
{
    for (const std::int64_t offset : {std::int64_t(0), KATHMANDU, MARQUESAS}) {
        const ZoneOffsets zone{offset};
        // An odd step, so every month, day and time of day comes up.
        for (std::int64_t t = utc(1970, 1, 1) - offset; t < utc(2200, 1, 1); t += 3 * 86400 + 3671) {
            const QString qt = QDateTime::fromSecsSinceEpoch(t, Qt::OffsetFromUTC, int(offset))
                                   .toString(u"yyyy-MM-dd HH:mm:ss"_s);
            // ASSERT ends the test at the first difference, so a wrong formula reports one time
            // instead of thousands.
            ASSERT_EQ(formatted(t, zone), qt) << t << " at offset " << offset;
        }
    }
}

// Zones given by rule, so no zone files are needed.
TEST(ZoneOffsets, KnowTheNextChange)
{
    const QDateTime march = QDateTime::fromSecsSinceEpoch(utc(2024, 3, 1), Qt::UTC);
    // A rule zone one hour east with summer time from the last Sunday of March. Seen from 1 March
    // 2024, the next change is at 01:00 UTC on the 31st.
    const ZoneOffsets berlin = zone_offsets(QTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"), march);
    EXPECT_EQ(berlin.offset, 3600);
    EXPECT_EQ(berlin.change_at, utc(2024, 3, 31, 1));
    EXPECT_EQ(berlin.offset_after, 7200);

    const ZoneOffsets kathmandu = zone_offsets(QTimeZone(int(KATHMANDU)), march);
    EXPECT_EQ(kathmandu.offset, KATHMANDU);
    EXPECT_EQ(kathmandu.change_at, std::numeric_limits<std::int64_t>::max());
}

#if defined(Q_OS_UNIX) // the handlers are POSIX only

namespace {

const QString IDENTITY = u"Версия 2.5.7\nmacOS ?\n/opt/Marlinde"_s;

// Deep enough to pass any stack; the limit is read at run time so the recursion is not infinite
// to the compiler's eye.
volatile int recursion_limit = std::numeric_limits<int>::max();

// Each frame holds a 4096-byte volatile array and adds to the result after the call returns, so
// the call cannot become a loop and every level keeps its stack.
int overflow_the_stack(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth >= recursion_limit)
        return frame[0];
    return overflow_the_stack(depth + 1) + frame[0];
}

struct Crash
{
    QString signal_line;
    QDateTime at;
};

// The blocks of crash.txt, each checked to stand exactly as a crash report's block does.
std::vector<Crash> crashes_in(const QString &crash_path)
{
    const QString text = QString::fromUtf8(TempPaths::read(crash_path));
    // A newline, a "=== time ===" line, the IDENTITY lines and the signal line. Capture 1 is the
    // time and capture 2 the signal line.
    static const QRegularExpression block(
        u"\\n=== (\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ===\\n"
        u"Версия 2\\.5\\.7\\nmacOS \\?\\n/opt/Marlinde\\n(Сигнал [^\\n]*)\\n"_s);
    std::vector<Crash> crashes;
    qsizetype at = 0;
    // Each match is anchored at at, the end of the previous block, so the blocks must follow one
    // another with nothing between them.
    for (QRegularExpressionMatch match = block.match(text, at, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
         match.hasMatch();
         match = block.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)) {
        crashes.push_back({match.captured(2), QDateTime::fromString(match.captured(1), u"yyyy-MM-dd HH:mm:ss"_s)});
        at = match.capturedEnd();
    }
    EXPECT_EQ(at, text.size()) << "not a report block: " << text.mid(at).toStdString();
    return crashes;
}

} // namespace

// Each signal in a forked child that installs the handlers and raises it. This executable runs in
// a zone far from UTC (see CMakeLists.txt), so the time proves to be local.
TEST(FatalSignals, EachSignalAppendsAReportAndStillEndsTheProcess)
{
    struct Case
    {
        int number;
        QString line;
    };
    const Case cases[] = {
        {SIGSEGV, u"Сигнал SIGSEGV (%1): обращение к недоступной памяти"_s},
        {SIGBUS, u"Сигнал SIGBUS (%1): обращение к памяти, которой нет (например, к отображённому файлу, который укоротили)"_s},
        {SIGILL, u"Сигнал SIGILL (%1): недопустимая инструкция процессора"_s},
        {SIGFPE, u"Сигнал SIGFPE (%1): арифметическая ошибка (например, целочисленное деление на ноль)"_s},
        {SIGABRT, u"Сигнал SIGABRT (%1): аварийное завершение (abort)"_s},
    };
    const TempPaths temp;
    const QString crash_path = temp.root() + u"/crash.txt"_s;
    // Report times have whole seconds, so a second of slack on each side keeps them between before
    // and after.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const Case &c : cases) {
        const std::string line = c.line.arg(c.number).toStdString();
        // The child must die by the same signal it raised and print the report's signal line to
        // stderr, while its report is appended to the shared crash_path.
        EXPECT_EXIT(
            {
                install(crash_path, IDENTITY);
                std::raise(c.number);
            },
            ::testing::KilledBySignal(c.number), ::testing::HasSubstr(line));
    }
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const std::vector<Crash> crashes = crashes_in(crash_path);
    ASSERT_EQ(crashes.size(), std::size(cases));
    for (std::size_t i = 0; i < crashes.size(); ++i) {
        EXPECT_EQ(crashes[i].signal_line, cases[i].line.arg(cases[i].number));
        EXPECT_TRUE(before <= crashes[i].at && crashes[i].at <= after)
            << crashes[i].at.toString(Qt::ISODate).toStdString() << " is not the local time now";
    }
}

// The handler runs on a stack of its own: the overflowed one has no room left for it.
TEST(FatalSignals, StackOverflowIsReported)
{
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur == RLIM_INFINITY)
        GTEST_SKIP() << "the stack has no limit here, so it cannot overflow";
    const TempPaths temp;
    const QString crash_path = temp.root() + u"/crash.txt"_s;
    EXPECT_EXIT(
        {
            install(crash_path, IDENTITY);
            overflow_the_stack(0);
        },
        ::testing::KilledBySignal(SIGSEGV), ::testing::HasSubstr("SIGSEGV"));
    const std::vector<Crash> crashes = crashes_in(crash_path);
    ASSERT_EQ(crashes.size(), 1U);
    EXPECT_TRUE(crashes[0].signal_line.startsWith(u"Сигнал SIGSEGV"_s));
}

#endif
