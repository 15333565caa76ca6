/*
 * Checks the warmth score and what feeds it. stats reads history rows into WarmStats: counts per
 * side, whole days between dated rows, and shares of short, emoji, formal and loose messages
 * rounded to two places. freshness, density, frequency and informality turn a date or statistics
 * into values from 0 to 1. score weighs these into points out of 100, and label turns points into
 * a three-dot mark. The last test runs the whole path from rows to a score.
 */
#include "core/warmth/priority.h"

#include "support/qt_printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace marlinde;
using namespace marlinde::warmth;
using namespace Qt::StringLiterals;

namespace marlinde::warmth {

// gtest looks up PrintTo in the type's namespace, so a failed WarmStats comparison prints every
// field.
void PrintTo(const WarmStats &w, std::ostream *out)
{
    *out << "{msgs " << w.msgs << ", mine " << w.mine << ", theirs " << w.theirs << ", span " << w.span
         << ", short " << w.short_ << ", emoji " << w.emoji << ", formal " << w.formal << ", loose " << w.loose
         << "}";
}

} // namespace marlinde::warmth

namespace {

const QDate TODAY(2026, 6, 15);

QString months_back(int months)
{
    return TODAY.addMonths(-months).toString(u"yyyy-MM-dd"_s);
}

account::HistoryRow row(const QString &text, bool outgoing = false, std::optional<QDateTime> time = std::nullopt)
{
    // Rows default to incoming and undated.
    return account::HistoryRow{outgoing, std::move(time), text};
}

QDateTime at(int day, int hour = 12, int minute = 0)
{
    // Times fall in May 2026 in UTC, so day differences are exact and no clock change shifts a
    // span.
    return QDateTime(QDate(2026, 5, day), QTime(hour, minute), QTimeZone::utc());
}

// Statistics of the worked example: 30 messages over 60 days, half of them the owner's.
WarmStats worked_warm()
{
    WarmStats warm;
    warm.msgs = 30;
    warm.mine = 15;
    warm.theirs = 15;
    warm.span = 60;
    warm.short_ = 0.5;
    warm.emoji = 0.1;
    warm.loose = 0.2;
    warm.formal = 0.0;
    return warm;
}

} // namespace

TEST(WarmthScore, WorkedValues)
{
    // Worked parts: two months back is within freshness's first step. 30 messages over 60 days is
    // 15 a month, above the 8 density needs. Frequency is ln(2·15+1)/ln 51 ≈ 0.873, and
    // informality with "ты" is 0.5 plus 0.21 from the text marks.
    const Parts worked = parts(months_back(2), worked_warm(), u"ты"_s, TODAY);
    EXPECT_EQ(worked.freshness, 1.0);
    EXPECT_EQ(worked.density, 1.0);
    EXPECT_NEAR(worked.frequency, 0.873, 0.0005);
    EXPECT_NEAR(worked.informality, 0.71, 1e-12);

    struct Case { const char *what; QString date; std::optional<WarmStats> warm; QString address; int points; QString mark; };
    // The score is 100 times 0.3·freshness + 0.25·density + 0.2·frequency + 0.25·informality. The
    // worked case gives 90.2, so 90. Five months back with nothing else gives 0.8·0.3, so 24.
    // Forty months back gives 0.03·0.3, which is 0.9 and rounds to 1.
    const Case cases[] = {
        {"warm talk two months ago", months_back(2), worked_warm(), u"ты"_s, 90, u"●●●"_s},
        {"only a date five months back", months_back(5), std::nullopt, {}, 24, u"●○○"_s},
        {"empty record", {}, std::nullopt, {}, 0, u"○○○"_s},
        // 100 · (0.3 + 0.125) is exactly 42.5 and 100 · (0.24 + 0.125) exactly 36.5: halves go
        // to the even neighbour, never up.
        {"half, one month, ты", months_back(1), std::nullopt, u"ты"_s, 42, u"●●○"_s},
        {"half, five months, ты", months_back(5), std::nullopt, u"ты"_s, 36, u"●○○"_s},
        {"no warm scores at most 30 from the date", months_back(0), std::nullopt, u"вы"_s, 30, u"●○○"_s},
        {"measured but empty talk", months_back(40), WarmStats{}, u"вы"_s, 1, u"○○○"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int points = score(c.date, c.warm, c.address, TODAY);
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(label(points), c.mark);
    }
}

TEST(WarmthScore, EmptyRecordHasNoShares)
{
    // With no date, statistics or address every part is zero, equal to a default Parts.
    EXPECT_EQ(parts({}, std::nullopt, {}, TODAY), Parts{});
}

TEST(MonthsSince, WholeCalendarMonthsFromYearAndMonth)
{
    struct Case { QString text; std::optional<int> months; };
    // Only the year and month count: 2026-05-31 is one month back from 2026-06-15 though only 15
    // days old, and 2023-05-01 is 37. The text needs three dash-separated parts with digit-only
    // year and month; the day text and anything after it are not checked. Future dates, even a
    // ten-digit year, give 0 rather than a negative count.
    const Case cases[] = {
        {u"2026-06-15"_s, 0},
        {u"2026-06-01"_s, 0},
        {u"2026-05-31"_s, 1},  // the day plays no part
        {u"2026-03-01"_s, 3},
        {u"2025-06-30"_s, 12},
        {u"2023-05-01"_s, 37},
        {u"2026-6-1"_s, 0},
        {u"2026-06-"_s, 0},    // three parts, the third empty
        {u"2026-03-01T10:00:00"_s, 3},
        {u"2026-07-01"_s, 0},  // in the future
        {u"2031-01-01"_s, 0},
        {u"9999999999-01-01"_s, 0},
        {u"2026-06"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"2026/06/01"_s, std::nullopt},
        {u"abcd-06-01"_s, std::nullopt},
        {u"2026-июнь-01"_s, std::nullopt},
        {u"2026.5-06-01"_s, std::nullopt},
        {u"-06-01"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(months_since(c.text, TODAY), c.months);
    }
}

TEST(Freshness, StepsByMonthsAndTail)
{
    struct Case { QString text; double share; };
    // Steps: up to 3 months gives 1.0, then 0.8 to 6, 0.5 to 12, 0.25 to 24, 0.1 to 36 and 0.03
    // beyond. An unreadable date gives 0, below every real date.
    const Case cases[] = {
        {months_back(0), 1.0},  {months_back(3), 1.0},  {months_back(4), 0.8},  {months_back(6), 0.8},
        {months_back(7), 0.5},  {months_back(12), 0.5}, {months_back(13), 0.25}, {months_back(24), 0.25},
        {months_back(25), 0.1}, {months_back(36), 0.1}, {months_back(37), 0.03}, {months_back(120), 0.03},
        {u"2027-01-01"_s, 1.0}, // a date in the future counts as 0 months
        {u"2026-03"_s, 0.0},    // year and month only
        {u""_s, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(freshness(c.text, TODAY), c.share);
    }
}

TEST(Stats, EachMessageByItsText)
{
    struct Case { QString text; bool short_; bool emoji; bool formal; bool loose; };
    // Short means at most 60 code points after trimming. Loose words must stand alone, so
    // "Привет!" is not loose, while formal phrases may carry punctuation: "коллеги" counts only
    // with its comma. Case does not matter, and tab or no-break space also separates words. Emoji
    // are judged by ranges: U+2600 to U+27BF and U+1F300 to U+1FAFF count, and their neighbours do
    // not.
    const Case cases[] = {
        {u"Привет!"_s, true, false, false, false}, // the word carries the mark
        {u"Привет как дела"_s, true, false, false, true},
        {u"ПРИВЕТ"_s, true, false, false, true},
        {u"ну ок"_s, true, false, false, true},
        {u"ок\tпонял"_s, true, false, false, true},
        {u"ага\u00a0ясно"_s, true, false, false, true},
        {u"окей"_s, true, false, false, false},
        {u"Коллеги, добрый день"_s, true, false, true, false},
        {u"КОЛЛЕГИ, всем"_s, true, false, true, false},
        {u"коллеги без запятой"_s, true, false, false, false},
        {u"Здравствуйте!"_s, true, false, true, false},
        {u"спасибо, с уважением, Пётр"_s, true, false, true, false},
        {u"Добрый день, привет"_s, true, false, true, true},
        {u"ок 👍"_s, true, true, false, true},
        {u"☀"_s, true, true, false, false},    // U+2600
        {u"➿"_s, true, true, false, false},    // U+27BF
        {u"⟀"_s, true, false, false, false},   // U+27C0
        {u"🌀"_s, true, true, false, false},    // U+1F300
        {u"\U0001F2FF"_s, true, false, false, false},
        {u"\U0001FAFF"_s, true, true, false, false},
        {u"\U0001FB00"_s, true, false, false, false},
        {u"™ ©"_s, true, false, false, false},
        {QString(60, u'ж'), true, false, false, false},
        {QString(61, u'ж'), false, false, false, false},
        {u"  "_s + QString(60, u'ж') + u"\n"_s, true, false, false, false}, // measured after trimming
        {u"😀"_s.repeated(60), true, true, false, false}, // 60 characters, 120 UTF-16 units
        {u"😀"_s.repeated(61), false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const WarmStats warm = stats({row(c.text)});
        EXPECT_EQ(warm.msgs, 1);
        EXPECT_EQ(warm.short_, c.short_ ? 1.0 : 0.0);
        EXPECT_EQ(warm.emoji, c.emoji ? 1.0 : 0.0);
        EXPECT_EQ(warm.formal, c.formal ? 1.0 : 0.0);
        EXPECT_EQ(warm.loose, c.loose ? 1.0 : 0.0);
    }
}

TEST(Stats, CountsSidesAndSkipsBlankRows)
{
    // Newest first, as a history comes.
    const QList<account::HistoryRow> rows{
        row(u"   "_s, false, at(31)),       // blank: neither counted nor dated
        row(u"ага 🙂"_s, true, at(20, 18)),
        row(u""_s, true, at(1)),
        row(u"Добрый день! Пришлю программу."_s, false, at(10, 9)),
        row(u"привет"_s, true),              // undated
        row(QString(80, u'а'), false, at(5, 20)),
    };
    // Dropping the blank and empty rows leaves four: two outgoing, two incoming. The dated
    // survivors run from May 5 20:00 to May 20 18:00, and the blank rows' dates of May 1 and May
    // 31 play no part. Three are short, since 80 letters is not. One has an emoji, one a formal
    // greeting and two are loose.
    WarmStats expected;
    expected.msgs = 4;
    expected.mine = 2;
    expected.theirs = 2;
    expected.span = 14; // 14 days 22 hours, rounded down
    expected.short_ = 0.75;
    expected.emoji = 0.25;
    expected.formal = 0.25;
    expected.loose = 0.5;
    EXPECT_EQ(stats(rows), expected);
}

TEST(Stats, NothingToCountGivesZeros)
{
    EXPECT_EQ(stats({}), WarmStats{});
    // Rows that trim to nothing are dropped before anything is counted, so even their dates leave
    // the span at zero.
    EXPECT_EQ(stats({row({}, true, at(1)), row(u" \n "_s, false, at(20))}), WarmStats{});
}

TEST(Stats, SpanNeedsTwoDatedMessages)
{
    struct Case { const char *what; QList<account::HistoryRow> rows; int span; };
    // The span is whole days between the earliest and latest dated non-blank rows, wherever they
    // sit in the list. For example, May 4 11:00 minus May 1 12:00 is 2 days 23 hours, so 2.
    const Case cases[] = {
        {"no dates", {row(u"а"_s), row(u"б"_s)}, 0},
        {"one dated", {row(u"а"_s, false, at(20)), row(u"б"_s)}, 0},
        {"second date on a blank row", {row(u"а"_s, false, at(20)), row(u" "_s, false, at(1))}, 0},
        {"under a day", {row(u"а"_s, false, at(2, 11, 59)), row(u"б"_s, false, at(1, 12))}, 0},
        {"exactly a day", {row(u"а"_s, false, at(2, 12)), row(u"б"_s, false, at(1, 12))}, 1},
        {"rounded down", {row(u"а"_s, false, at(4, 11)), row(u"б"_s, false, at(1, 12))}, 2},
        {"out of order", {row(u"а"_s, false, at(3)), row(u"б"_s, false, at(9)), row(u"в"_s, false, at(1))}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stats(c.rows).span, c.span);
    }
}

TEST(Stats, SharesRoundByTheirExactBinaryValue)
{
    // 1/8 and 3/8 are exact ties and go to the even digit; 1/40 lies a hair above 0.025 and
    // 3/40 a hair below 0.075.
    struct Case { int total; int hits; double share; };
    // Each hit row is short, loose and has an emoji; the 68-character letter is none of these. So
    // the three shares all equal hits over total.
    const Case cases[] = {{8, 1, 0.12}, {8, 3, 0.38}, {40, 1, 0.03}, {40, 3, 0.07}, {3, 2, 0.67}, {6, 1, 0.17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hits) + "/" + std::to_string(c.total));
        QList<account::HistoryRow> rows;
        for (int i = 0; i < c.total; ++i)
            rows << row(i < c.hits ? u"ок 🙂"_s : u"Здравствуйте, это длинное письмо о программе конференции и докладах."_s);
        const WarmStats warm = stats(rows);
        EXPECT_EQ(warm.emoji, c.share);
        EXPECT_EQ(warm.loose, c.share);
        EXPECT_EQ(warm.short_, c.share);
    }
}

TEST(Density, MessagesPerMonthAgainstEight)
{
    struct Case { const char *what; std::optional<WarmStats> warm; double share; };
    const auto warm = [](int msgs, int span) {
        WarmStats w;
        w.msgs = msgs;
        w.mine = msgs;
        w.span = span;
        return w;
    };
    // Density is messages per month over 8, with span/30 months and anything under a month taken
    // as one: 6 in 45 days is 4 a month, 0.5. Which side wrote them plays no part.
    const Case cases[] = {
        {"not measured", std::nullopt, 0.0},
        {"no messages", warm(0, 90), 0.0},
        {"five within one day", warm(5, 0), 0.625},
        {"under a month counts as one", warm(5, 29), 0.625},
        {"a month and a half", warm(6, 45), 0.5},
        {"owner only, five months", warm(20, 150), 0.5},
        {"dense", warm(30, 60), 1.0},
        {"clamped", warm(100, 30), 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(density(c.warm), c.share);
    }
}

TEST(Frequency, OnlyMutualMessagesCount)
{
    struct Case { const char *what; int mine; int theirs; double share; };
    // Frequency is ln(2·m + 1)/ln 51 for m the smaller side, clamped to 1, so 25 each reaches
    // exactly 1. One-sided talk, and negative counts, give 0.
    const Case cases[] = {
        {"twenty unanswered", 20, 0, 0.0},
        {"only theirs", 0, 7, 0.0},
        {"one each", 1, 1, std::log(3.0) / std::log(51.0)},
        {"worked example", 15, 15, std::log(31.0) / std::log(51.0)},
        {"uneven takes the smaller side", 40, 15, std::log(31.0) / std::log(51.0)},
        {"full", 25, 25, 1.0},
        {"clamped", 40, 30, 1.0},
        // Counts as large as a damaged store can hold: twice the smaller side must not wrap.
        {"largest counts", std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1.0},
        {"smallest counts", std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WarmStats warm;
        warm.mine = c.mine;
        warm.theirs = c.theirs;
        EXPECT_DOUBLE_EQ(frequency(warm), c.share);
    }
    EXPECT_EQ(frequency(std::nullopt), 0.0);
}

TEST(Informality, AddressFormThenTextShares)
{
    const auto warm = [](double short_, double emoji, double loose, double formal) {
        WarmStats w;
        w.msgs = 10;
        w.short_ = short_;
        w.emoji = emoji;
        w.loose = loose;
        w.formal = formal;
        return w;
    };
    struct Case { const char *what; std::optional<WarmStats> warm; QString address; double share; };
    // Informality starts at 0.5 for exactly "ты" and 0 otherwise. It adds clamped terms for the
    // short, emoji and loose shares, subtracts a clamped formal term, and stays between 0 and 1.
    // The worked example adds the same 0.21 to either base.
    const Case cases[] = {
        {"ты without statistics", std::nullopt, u"ты"_s, 0.5},
        {"вы without statistics", std::nullopt, u"вы"_s, 0.0},
        {"no address", std::nullopt, {}, 0.0},
        {"ты in capitals is not ты", std::nullopt, u"Ты"_s, 0.0},
        {"worked example, ты", worked_warm(), u"ты"_s, 0.71},
        {"worked example, вы", worked_warm(), u"вы"_s, 0.21},
        {"each term is clamped before weighting", warm(0.0, 0.5, 0.0, 0.0), u"вы"_s, 0.1},
        {"all informal", warm(1.0, 1.0, 1.0, 0.0), u"ты"_s, 1.0},
        {"formal pulls down", warm(0.0, 0.0, 0.0, 0.25), u"ты"_s, 0.4},
        {"never below 0", warm(0.0, 0.0, 0.0, 1.0), u"вы"_s, 0.0},
        {"the formal term is clamped too", warm(0.0, 0.0, 0.0, 0.9), u"ты"_s, 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(informality(c.warm, c.address), c.share, 1e-12);
    }
}

TEST(WarmthScore, FromReadRows)
{
    // The path of a warmth run: rows read, statistics stored, score shown.
    QList<account::HistoryRow> rows;
    // Days alternate: odd days are incoming with the greeting and emoji, even days outgoing with
    // "ага норм". That makes 8 a side from May 1 to May 16, and so the ln 17 in the frequency
    // term.
    for (int day = 1; day <= 16; ++day)
        rows << row(day % 2 ? u"привет, ок, давай 🙂"_s : u"ага норм"_s, day % 2 == 0, at(day));
    const WarmStats warm = stats(rows);
    EXPECT_EQ(warm.msgs, 16);
    // Noon to noon over 15 days is under a month, so 16 messages give full density.
    EXPECT_EQ(warm.span, 15);
    EXPECT_EQ(warm.loose, 1.0);
    EXPECT_EQ(warm.emoji, 0.5);
    // 0.3 + 0.25 + 0.2 · ln 17 / ln 51 + 0.25 · 1.0
    EXPECT_EQ(score(u"2026-05-16"_s, warm, u"ты"_s, TODAY), 94);
}
