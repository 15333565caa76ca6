#include "core/warmth/priority.h"
#include "core/warmth/ranking.h"

#include "support/qt_printers.h"

#include <QHash>

#include <gtest/gtest.h>

#include <vector>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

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
    const auto ranked = warmth::rank(items, std::vector<warmth::RankKey>(size_t(items.size())));
    ASSERT_EQ(ranked.size(), 4);
    EXPECT_EQ(ranked[0].username, u"adam"_s);
    EXPECT_EQ(ranked[1].username, u"zoe"_s);
    EXPECT_EQ(ranked[2].key, u"k1"_s);
    EXPECT_EQ(ranked[3].key, u"k2"_s);
}

TEST(WarmthLabel, MarksByThresholds)
{
    const std::pair<int, QString> cases[] = {{100, u"●●●"_s}, {60, u"●●●"_s}, {59, u"●●○"_s}, {40, u"●●○"_s},
                                             {39, u"●○○"_s},  {20, u"●○○"_s}, {19, u"○○○"_s}, {0, u"○○○"_s}};
    for (const auto &[points, mark] : cases)
        EXPECT_EQ(warmth::label(points), mark) << points;
}
