/*
 * Tests warmth::rank, which orders contacts by a vector of RankKey values given index for index
 * with them, and warmth::label, which turns points into a three-mark string. Each rank test builds
 * a contact list and a key vector of the same length, then compares the ranked usernames or keys
 * with an expected order. The last rank test works out that order on its own with a stable sort
 * over 3000 pseudo-random contacts, following the rule as written out in its comment.
 */
#include "core/warmth/priority.h"
#include "core/warmth/ranking.h"

#include "support/qt_printers.h"

#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// Collects usernames in ranked order, so a whole ordering is checked by one EXPECT_EQ that prints
// both lists when they differ.
QStringList usernames(const QList<sources::Contact> &contacts)
{
    QStringList names;
    for (const sources::Contact &c : contacts)
        names << c.username;
    return names;
}

} // namespace

TEST(Rank, ScoreThenLaterDateThenTitle)
{
    // Five keys share score 50, so dates and titles decide among them: "nodate" leads with its
    // empty date, then the three dated 2026-11-30 go by lower-cased title, "@anna" before "борис"
    // before "новый", since '@' and Latin code units sit below Cyrillic ones. "old" follows with
    // its earlier date, and "low" is last on score.
    const QHash<QString, warmth::RankKey> keys{
        {u"low"_s, {10, u"2026-12-01"_s, u"Ноль"_s}},
        {u"old"_s, {50, u"2025-01-01"_s, u"Старый"_s}},
        {u"new"_s, {50, u"2026-11-30"_s, u"Новый"_s}},
        {u"nodate"_s, {50, QString(), u"Без даты"_s}},
        {u"boris"_s, {50, u"2026-11-30"_s, u"борис"_s}},
        {u"Anna"_s, {50, u"2026-11-30"_s, QString()}},
    };
    QList<sources::Contact> items;
    for (const QString &name : {u"low"_s, u"old"_s, u"new"_s, u"nodate"_s, u"boris"_s, u"Anna"_s})
        items << sources::Contact::make(name, {}, 0, u"таблица · x"_s);
    // Keys are pushed in item order, so key i belongs to item i, which is the pairing rank reads.
    std::vector<warmth::RankKey> ordered;
    for (const sources::Contact &item : items)
        ordered.push_back(keys.value(item.username));
    const auto ranked = warmth::rank(items, ordered);
    // An empty date comes before any date; titles compare in lower case; without a title the
    // label ("@Anna") counts.
    EXPECT_EQ(usernames(ranked),
              (QStringList{u"nodate"_s, u"Anna"_s, u"boris"_s, u"new"_s, u"old"_s, u"low"_s}));
}

TEST(Rank, UnknownRecipientsSortByLabelAndTiesKeepTheirOrder)
{
    QList<sources::Contact> items{sources::Contact::make(u"zoe"_s, {}, 2, {}), sources::Contact::make(u"adam"_s, {}, 3, {}),
                         sources::Contact::make({}, u"Same"_s, 4, {}, u"k1"_s), sources::Contact::make({}, u"same"_s, 5, {}, u"k2"_s)};
    // Default keys tie on score, date and title, so labels decide: "adam" before "zoe". The last
    // two labels differ only in case, tie once lower-cased, and keep their given order, k1 then
    // k2.
    const auto ranked = warmth::rank(items, std::vector<warmth::RankKey>(size_t(items.size())));
    ASSERT_EQ(ranked.size(), 4);
    EXPECT_EQ(ranked[0].username, u"adam"_s);
    EXPECT_EQ(ranked[1].username, u"zoe"_s);
    EXPECT_EQ(ranked[2].key, u"k1"_s);
    EXPECT_EQ(ranked[3].key, u"k2"_s);
}

// Many recipients against the rule spelled out plainly: higher score, then the later date (an
// empty one, and a date's own beginning, before it), then the lower-cased title or label by code
// units, then the order given. Scores at the ends of int, titles sharing long beginnings.
TEST(Rank, ManyRecipientsFollowThePlainRule)
{
    // Scores sit at both ends of int, so only a direct comparison orders every pair correctly.
    const int scores[] = {std::numeric_limits<int>::min(), -1, 0, 1, 42, std::numeric_limits<int>::max()};
    // "2026-01-0" and "2026-01-011" are a prefix and an extension of "2026-01-01", to test that a
    // shorter beginning sorts first; "вчера" is not a date at all.
    const QString dates[] = {QString(), u"2026-01-01"_s, u"2026-01-0"_s, u"2026-01-011"_s, u"2025-12-31"_s,
                             u"2026-11-30"_s, u"вчера"_s};
    // Titles cover case variants, prefix pairs, a trailing NUL after "Ann", Ё, which lies outside
    // the а–я run, and Latin against Cyrillic.
    const QString titles[] = {QString(), u"Анна"_s, u"анна"_s, u"Анна Петрова"_s, u"Анна Петров"_s, u"Ann"_s,
                              u"Ann\u0000"_s, u"Ёлка"_s, u"Zed"_s, u"анна петрова (2)"_s};
    QList<sources::Contact> items;
    std::vector<warmth::RankKey> keys;
    // A fixed seed makes each run draw the same sequence.
    std::uint32_t seed = 7;
    const auto next = [&](std::uint32_t bound) {
        // Linear congruential step mod 2^32; the shift by 8 drops the low bits, whose periods are
        // short.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int i = 0; i < 3000; ++i) {
        // Only 40 distinct usernames, so labels repeat; the key "k<i>" is unique and identifies
        // each contact in the output.
        items << sources::Contact::make(u"u%1"_s.arg(next(40)), {}, i, u"таблица · x"_s, u"k%1"_s.arg(i));
        keys.push_back({scores[next(std::size(scores))], dates[next(std::size(dates))], titles[next(std::size(titles))]});
    }

    // Orders by code units: the first differing unit that is larger comes first, so "2026-11-30"
    // precedes "2025-12-31" ('6' > '5' at index 3). When one string is a prefix of the other, the
    // shorter comes first.
    const auto later_first = [](QStringView a, QStringView b) {
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return a[i] > b[i];
        return a.size() < b.size();
    };
    std::vector<qsizetype> expected(size_t(items.size()));
    std::iota(expected.begin(), expected.end(), 0);
    // Uses the title when there is one, else the contact's label, lower-cased either way.
    const auto name = [&](qsizetype i) { return (keys[size_t(i)].title.isEmpty() ? items[i].label() : keys[size_t(i)].title).toLower(); };
    // stable_sort keeps index order among full ties, which is the order-given tie rule.
    std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
        const warmth::RankKey &x = keys[size_t(a)];
        const warmth::RankKey &y = keys[size_t(b)];
        if (x.score != y.score)
            return x.score > y.score;
        if (x.date != y.date)
            return later_first(x.date, y.date);
        return name(a) < name(b);
    });
    QStringList wanted;
    for (const qsizetype i : expected)
        wanted << items[i].key;

    QStringList got;
    for (const sources::Contact &contact : warmth::rank(items, keys))
        got << contact.key;
    EXPECT_EQ(got, wanted);
}

TEST(WarmthLabel, MarksByThresholds)
{
    // Each threshold, 60, 40 and 20, is checked on both sides.
    const std::pair<int, QString> cases[] = {{100, u"●●●"_s}, {60, u"●●●"_s}, {59, u"●●○"_s}, {40, u"●●○"_s},
                                             {39, u"●○○"_s},  {20, u"●○○"_s}, {19, u"○○○"_s}, {0, u"○○○"_s}};
    for (const auto &[points, mark] : cases)
        EXPECT_EQ(warmth::label(points), mark) << points;
}
