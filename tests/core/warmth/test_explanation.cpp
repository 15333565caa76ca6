/*
 * Checks explain, which splits a dialog's warmth score into weighted shares, each with points, the
 * raw value from parts, and a Russian phrase. explanation_text writes the score and its dot mark,
 * then one line per share. The worked cases repeat those of the score, so each Explanation is
 * checked against fixed numbers and against score(). talk sets the message counts and span, marks
 * sets the text shares, and expect_words checks one share's phrase against a table. TODAY fixes
 * the reference date, so month distances do not depend on the clock.
 */
#include "core/account/store.h"
#include "core/warmth/explanation.h"
#include "core/warmth/measure.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using namespace marlinde;
using namespace marlinde::warmth;
using namespace Qt::StringLiterals;

namespace {

const QDate TODAY(2026, 6, 15);

QString months_back(int months)
{
    // Formatted as yyyy-MM-dd, the form the date parser reads. QDate::addMonths clamps the day
    // when the target month is shorter.
    return TODAY.addMonths(-months).toString(u"yyyy-MM-dd"_s);
}

WarmStats talk(int msgs, int mine, int theirs, int span)
{
    WarmStats warm;
    warm.msgs = msgs;
    warm.mine = mine;
    warm.theirs = theirs;
    warm.span = span;
    return warm;
}

// The worked example of the score: 30 messages over 60 days, half of them the owner's.
WarmStats worked_warm()
{
    WarmStats warm = talk(30, 15, 15, 60);
    warm.short_ = 0.5;
    warm.emoji = 0.1;
    warm.loose = 0.2;
    return warm;
}

WarmStats marks(double short_, double emoji, double formal, double loose)
{
    // Fixes 10 messages, 5 a side, over 30 days, so only the four text shares differ between
    // informality cases.
    WarmStats warm = talk(10, 5, 5, 30);
    warm.short_ = short_;
    warm.emoji = emoji;
    warm.formal = formal;
    warm.loose = loose;
    return warm;
}

QString words_of(const Explanation &explanation, std::size_t share)
{
    // shares.at throws on a bad index, so a wrong share number fails the test instead of reading
    // past the vector.
    return explanation.shares.at(share).words;
}

// Statistics (and an address form) and the words one share gives them.
struct Worded
{
    WarmStats warm;
    QString words;
    // Defaults to an empty address, which the phrases call undetermined.
    QString address = {};
};

void expect_words(std::size_t share, const std::vector<Worded> &cases)
{
    for (const Worded &c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        // The date is empty, so only the statistics and the address shape the phrase of the
        // checked share.
        EXPECT_EQ(words_of(explain({}, c.warm, c.address, TODAY), share), c.words);
    }
}

int points_of(const Explanation &explanation)
{
    // Sums the rounded points of all shares. The tests require the sum to equal the score, so the
    // shares' rounding must absorb the score's own rounding.
    return std::accumulate(explanation.shares.begin(), explanation.shares.end(), 0,
                           [](int sum, const Share &share) { return sum + share.points; });
}

} // namespace

// The score's own cases: the words of each share, and points that add up to the score even where
// the sum was an exact half rounded to the even neighbour.
TEST(Explanation, WorkedScoresInWords)
{
    struct Case
    {
        const char *what;
        QString date;
        std::optional<WarmStats> warm;
        QString address;
        int score;
        std::array<int, 4> points;
        QStringList words;
    };
    // Worked sums for the first case: full freshness 30 and density 25, frequency 0.873·20 ≈ 17.5
    // and informality 0.71·25 = 17.75. The raw total is 90.2, giving a score of 90, and the shown
    // 30+25+17+18 adds to it.
    const Case cases[] = {
        {"warm talk two months ago", months_back(2), worked_warm(), u"ты"_s, 90, {30, 25, 17, 18},
         {u"последнее сообщение 2 месяца назад"_s, u"30 сообщений за 2 месяца, пишете друг другу раз в 2 дня"_s,
          u"всего 30 сообщений, из них ваших 15"_s,
          u"на «ты», немного неформальных слов и эмодзи, в основном короткие сообщения"_s}},
        {"only a date five months back", months_back(5), std::nullopt, {}, 24, {24, 0, 0, 0},
         {u"последнее сообщение 5 месяцев назад"_s, u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s,
          u"не измерена"_s, u"обращение не определено, переписка не измерена"_s}},
        {"empty record", {}, std::nullopt, {}, 0, {0, 0, 0, 0},
         {u"дата последнего сообщения неизвестна"_s, u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s,
          u"не измерена"_s, u"обращение не определено, переписка не измерена"_s}},
        // 42.5 and 36.5 go to the even neighbour: informality keeps 12 of its 12.5.
        {"half, one month, ты", months_back(1), std::nullopt, u"ты"_s, 42, {30, 0, 0, 12},
         {u"последнее сообщение месяц назад"_s, u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s,
          u"не измерена"_s, u"на «ты», переписка не измерена"_s}},
        {"half, five months, ты", months_back(5), std::nullopt, u"ты"_s, 36, {24, 0, 0, 12},
         {u"последнее сообщение 5 месяцев назад"_s, u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s,
          u"не измерена"_s, u"на «ты», переписка не измерена"_s}},
        {"no warm, today, вы", months_back(0), std::nullopt, u"вы"_s, 30, {30, 0, 0, 0},
         {u"последнее сообщение сегодня"_s, u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s,
          u"не измерена"_s, u"на «вы», переписка не измерена"_s}},
        // 0.9 of a point rounds up to the one point of the score.
        {"measured but empty talk", months_back(40), WarmStats{}, u"вы"_s, 1, {1, 0, 0, 0},
         {u"последнее сообщение 3 года и 4 месяца назад"_s, u"сообщений с текстом нет"_s,
          u"сообщений с текстом нет"_s, u"на «вы», ни неформальных слов, ни эмодзи"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Explanation explanation = explain(c.date, c.warm, c.address, TODAY);
        EXPECT_EQ(explanation.score, c.score);
        // explain must agree with score(), so the shares never contradict the number shown
        // elsewhere.
        EXPECT_EQ(explanation.score, score(c.date, c.warm, c.address, TODAY));
        QStringList words;
        for (std::size_t i = 0; i < explanation.shares.size(); ++i) {
            EXPECT_EQ(explanation.shares[i].points, c.points[i]) << i;
            // Names and weights come from WEIGHTS in order, so the index alone decides which share
            // is which.
            EXPECT_EQ(explanation.shares[i].name, WEIGHTS[i].name);
            EXPECT_EQ(explanation.shares[i].weight, WEIGHTS[i].weight);
            words << explanation.shares[i].words;
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(points_of(explanation), c.score);
    }
}

TEST(Explanation, ShareValuesAreTheScoresParts)
{
    const Explanation explanation = explain(months_back(2), worked_warm(), u"ты"_s, TODAY);
    const Parts shares = parts(months_back(2), worked_warm(), u"ты"_s, TODAY);
    EXPECT_EQ(explanation.shares[0].value, shares.freshness);
    EXPECT_EQ(explanation.shares[1].value, shares.density);
    EXPECT_EQ(explanation.shares[2].value, shares.frequency);
    EXPECT_EQ(explanation.shares[3].value, shares.informality);
}

TEST(Explanation, TextHasTheMarkAndALinePerShare)
{
    // The first line holds the score and its mark. Each later line gives a share's name, its
    // points, its maximum in points and its phrase, and the noun agrees in number, as "1 балл"
    // shows.
    EXPECT_EQ(explanation_text(explain(months_back(2), worked_warm(), u"ты"_s, TODAY)),
              u"Шанс 90 из 100 (●●●)\n"
              u"свежесть 30 баллов из 30: последнее сообщение 2 месяца назад\n"
              u"плотность 25 баллов из 25: 30 сообщений за 2 месяца, пишете друг другу раз в 2 дня\n"
              u"частота 17 баллов из 20: всего 30 сообщений, из них ваших 15\n"
              u"неформальность 18 баллов из 25: на «ты», немного неформальных слов и эмодзи, "
              u"в основном короткие сообщения"_s);
    // Splitting at newlines gives the headline and one line per share, five lines in all.
    const QStringList half = explanation_text(explain(months_back(1), std::nullopt, u"ты"_s, TODAY)).split(u'\n');
    ASSERT_EQ(half.size(), 5);
    EXPECT_EQ(half[0], u"Шанс 42 из 100 (●●○)"_s);
    EXPECT_EQ(half[2], u"плотность 0 баллов из 25: теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s);
    EXPECT_EQ(explanation_text(explain(months_back(40), WarmStats{}, u"вы"_s, TODAY)).split(u'\n').value(1),
              u"свежесть 1 балл из 30: последнее сообщение 3 года и 4 месяца назад"_s);
    // no_dialog_explanation needs no record and still starts with a zero score and an empty mark.
    EXPECT_EQ(no_dialog_explanation().split(u'\n').first(), u"Шанс 0 из 100 (○○○)"_s);
}

// Days and weeks in the first month, then the calendar months that freshness counts.
TEST(Explanation, LastMessageInPluralForms)
{
    struct Case { QString date; QString words; };
    const Case cases[] = {
        {u"2026-06-15"_s, u"последнее сообщение сегодня"_s},
        {u"2026-06-14"_s, u"последнее сообщение вчера"_s},
        {u"2026-06-13"_s, u"последнее сообщение 2 дня назад"_s},
        {u"2026-06-10"_s, u"последнее сообщение 5 дней назад"_s},
        {u"2026-06-08"_s, u"последнее сообщение неделю назад"_s},
        {u"2026-06-01"_s, u"последнее сообщение 2 недели назад"_s},
        {u"2026-05-31"_s, u"последнее сообщение 2 недели назад"_s}, // the calendar month before
        {u"2026-05-18"_s, u"последнее сообщение 4 недели назад"_s},
        {u"2026-05-15"_s, u"последнее сообщение месяц назад"_s},
        {u"2026-04-15"_s, u"последнее сообщение 2 месяца назад"_s},
        {u"2026-03-31"_s, u"последнее сообщение 3 месяца назад"_s},
        {u"2026-02-01"_s, u"последнее сообщение 4 месяца назад"_s},
        {u"2026-01-15"_s, u"последнее сообщение 5 месяцев назад"_s},
        {u"2025-07-01"_s, u"последнее сообщение 11 месяцев назад"_s},
        {u"2025-06-15"_s, u"последнее сообщение год назад"_s},
        {u"2025-05-01"_s, u"последнее сообщение год и 1 месяц назад"_s},
        {u"2024-04-01"_s, u"последнее сообщение 2 года и 2 месяца назад"_s},
        {u"2021-06-01"_s, u"последнее сообщение 5 лет назад"_s},
        {u"2026-6-1"_s, u"последнее сообщение 2 недели назад"_s},
        {u"2026-03-01T10:00:00"_s, u"последнее сообщение 3 месяца назад"_s},
        {u"2026-06-"_s, u"последнее сообщение в этом месяце"_s},
        {u"2026-05-??"_s, u"последнее сообщение месяц назад"_s},
        {u"2026-07-01"_s, u"дата последнего сообщения в будущем — считается свежей"_s},
        {u"2026-06"_s, u"дата последнего сообщения неизвестна"_s},
        {u""_s, u"дата последнего сообщения неизвестна"_s},
        {u"вчера-06-01"_s, u"дата последнего сообщения неизвестна"_s},
        {u"1-01-01"_s, u"последнее сообщение 2025 лет и 5 месяцев назад"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date.toStdString());
        EXPECT_EQ(words_of(explain(c.date, std::nullopt, {}, TODAY), 0), c.words);
    }
}

// Density in words: how many messages over how long, and how often that is.
TEST(Explanation, DensityAsMessagesOverTime)
{
    // The rate phrase comes from span over messages: 5 in 10 days is once in 2 days, and 12 in 168
    // days is once in 2 weeks. If one side wrote nothing, the phrase says "в среднем" instead of
    // "пишете друг другу". A zero span gives only the count and one day.
    expect_words(1, {
        {talk(0, 0, 0, 0), u"сообщений с текстом нет"_s},
        {talk(1, 1, 0, 0), u"всего одно сообщение"_s},
        {talk(5, 2, 3, 0), u"5 сообщений за один день"_s},
        {talk(2, 1, 1, 1), u"2 сообщения за день, пишете друг другу раз в день"_s},
        {talk(60, 30, 30, 10), u"60 сообщений за 10 дней, пишете друг другу несколько раз в день"_s},
        {talk(5, 2, 3, 10), u"5 сообщений за 10 дней, пишете друг другу раз в 2 дня"_s},
        {talk(21, 20, 1, 13), u"21 сообщение за 13 дней, пишете друг другу раз в день"_s},
        {talk(3, 1, 2, 35), u"3 сообщения за 5 недель, пишете друг другу раз в 2 недели"_s},
        {talk(12, 5, 7, 168), u"12 сообщений за 6 месяцев, пишете друг другу раз в 2 недели"_s},
        {talk(20, 20, 0, 20), u"20 сообщений за 3 недели, в среднем раз в день"_s},
        {talk(2, 0, 2, 60), u"2 сообщения за 2 месяца, в среднем раз в месяц"_s},
        {talk(4, 2, 2, 400), u"4 сообщения за 13 месяцев, пишете друг другу раз в 3 месяца"_s},
        {talk(2, 1, 1, 1000), u"2 сообщения за 3 года, пишете друг другу реже раза в год"_s},
        {talk(30, 15, 15, 365), u"30 сообщений за 12 месяцев, пишете друг другу раз в 2 недели"_s},
    });
}

// Frequency counts what both sides wrote: the words say who wrote how much.
TEST(Explanation, FrequencyAsWhoWrote)
{
    // The total counts both sides; with no replies, or no own messages, the phrase says so instead
    // of giving the split.
    expect_words(2, {
        {talk(12, 5, 7, 30), u"всего 12 сообщений, из них ваших 5"_s},
        {talk(1, 1, 0, 0), u"всего 1 сообщение, все ваши — ответов нет"_s},
        {talk(20, 20, 0, 30), u"всего 20 сообщений, все ваши — ответов нет"_s},
        {talk(3, 0, 3, 30), u"всего 3 сообщения, ваших нет"_s},
        {talk(0, 0, 0, 0), u"сообщений с текстом нет"_s},
    });
}

// "Много" once a mark gives at least half of what it can; the address is named only when it is
// one of the two forms.
TEST(Explanation, InformalityAsAddressAndMarks)
{
    // The last case passes the address with markup and a capital, which matches neither form, so
    // it reads as undetermined.
    expect_words(3, {
        {marks(0.0, 0.0, 0.0, 0.5), u"на «ты», много неформальных слов"_s, u"ты"_s},
        {marks(0.2, 0.0, 0.5, 0.0), u"на «вы», много формальных фраз"_s, u"вы"_s},
        {marks(0.5, 0.2, 0.1, 0.3), u"обращение не определено, много неформальных слов и эмодзи, "
                                    u"немного формальных фраз, в основном короткие сообщения"_s},
        {marks(0.0, 0.1, 0.1, 0.1), u"на «ты», немного неформальных слов, эмодзи и формальных фраз"_s, u"ты"_s},
        {marks(0.0, 0.0, 0.0, 0.0), u"на «ты», ни неформальных слов, ни эмодзи"_s, u"ты"_s},
        {marks(1.0, 0.0, 0.0, 0.0), u"обращение не определено, в основном короткие сообщения"_s, u"<b>Ты</b>"_s},
    });
}

// Whatever the shares, the points of each stay within its weight and add up to the score.
TEST(Explanation, PointsAlwaysAddUpToTheScore)
{
    // Starts with the unmeasured, the measured-but-empty and the worked statistics, then adds a
    // grid of counts, spans and shares. Each is tried at 0 to 40 months back and with three
    // address values.
    std::vector<std::optional<WarmStats>> warms{std::nullopt, WarmStats{}, worked_warm()};
    for (int msgs : {1, 3, 7, 16, 33, 50})
        for (int span : {0, 9, 45, 200})
            for (double share : {0.0, 0.13, 0.25, 0.38, 0.5, 0.67, 1.0})
                warms.push_back([&] {
                    WarmStats warm = marks(share, share / 2, share / 3, share);
                    warm.msgs = msgs;
                    warm.mine = msgs / 3;
                    warm.theirs = msgs - msgs / 3;
                    warm.span = span;
                    return warm;
                }());
    for (int months = 0; months <= 40; ++months) {
        for (const QString &address : {u"ты"_s, u"вы"_s, QString()}) {
            for (const std::optional<WarmStats> &warm : warms) {
                const Explanation explanation = explain(months_back(months), warm, address, TODAY);
                // ASSERT ends the test at the first failing combination and prints its whole text,
                // so one fault does not repeat thousands of times.
                ASSERT_EQ(points_of(explanation), explanation.score) << explanation_text(explanation).toStdString();
                for (const Share &share : explanation.shares) {
                    ASSERT_GE(share.points, 0);
                    // lround turns weight times 100 into whole points, since a weight such as 0.3
                    // times 100 is not exactly 30 in binary.
                    ASSERT_LE(share.points, std::lround(share.weight * 100));
                }
            }
        }
    }
}

// A damaged store can hold any numbers: the words stay words and the points still add up.
TEST(Explanation, OutlandishStatisticsStillExplain)
{
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    constexpr double infinite = std::numeric_limits<double>::infinity();
    WarmStats huge = talk(most, most, most, most);
    huge.short_ = infinite;
    huge.emoji = infinite;
    huge.loose = infinite;
    huge.formal = -infinite;
    WarmStats negative = talk(least, least, least, least);
    negative.short_ = -1.0;
    negative.formal = 5.0;
    for (const WarmStats &warm : {huge, negative, talk(most, 1, 1, 0), talk(2, 1, 1, most)}) {
        // The ten-digit year reads as a future date, so freshness stays full and only the
        // statistics vary.
        const Explanation explanation = explain(u"9999999999-01-01"_s, warm, u"ты"_s, TODAY);
        EXPECT_EQ(points_of(explanation), explanation.score);
        for (const Share &share : explanation.shares)
            EXPECT_FALSE(share.words.isEmpty());
    }
    EXPECT_EQ(words_of(explain({}, talk(2, 1, 1, most), {}, TODAY), 1),
              u"2 сообщения за 5883517 лет, пишете друг другу реже раза в год"_s);
    // Negative counts are treated as no messages with text.
    EXPECT_EQ(words_of(explain({}, negative, {}, TODAY), 2), u"сообщений с текстом нет"_s);
}

TEST(Explanation, OfAStoredDialog)
{
    account::Store store;
    // A record starts with no stored statistics, so the first explanation matches an unmeasured
    // one.
    account::Record &record = store.access().add(u"7"_s);
    record.set_date(months_back(2));
    record.set_address(u"ты"_s);
    EXPECT_EQ(explanation_of(record, TODAY), explanation_text(explain(months_back(2), std::nullopt, u"ты"_s, TODAY)));
    // Once set_warm stores the worked statistics, the record's explanation becomes the worked one
    // with score 90.
    set_warm(record, worked_warm());
    EXPECT_EQ(explanation_of(record, TODAY), explanation_text(explain(months_back(2), worked_warm(), u"ты"_s, TODAY)));
    EXPECT_TRUE(explanation_of(record, TODAY).startsWith(u"Шанс 90 из 100 (●●●)\n"_s));
}
