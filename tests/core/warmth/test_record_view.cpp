#include "core/account/store.h"
#include "core/warmth/measure.h"
#include "core/warmth/record_view.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

struct ViewsTest : testing::Test
{
    account::Store store;
    account::Record *record = nullptr;
    warmth::RecordViews views;
    const QDate today{2026, 12, 17};

    void SetUp() override
    {
        record = &store.access().add(u"42"_s);
        record->set_title(u"Ксения Белова"_s);
        record->set_date(u"2026-11-30"_s);
        record->set_company(u"Бренвик"_s);
        record->set_role(u"PR"_s);
    }
};

warmth::RankKey rank_key(warmth::RecordViews &views, const account::Record &record, QDate today)
{
    const std::vector<const account::Record *> one{&record};
    return views.rank_keys(one, today).front();
}

} // namespace

// Ranking reads only its own fields; the full view read afterwards still has everything.
TEST_F(ViewsTest, RankKeyFirstThenFullView)
{
    const warmth::RankKey key = rank_key(views, *record, today);
    EXPECT_EQ(key.title, u"ксения белова"_s);
    EXPECT_EQ(key.date, u"2026-11-30"_s);
    EXPECT_EQ(key.score, warmth::score_of(*record, today));

    const warmth::RecordView &view = views.of(*record, today);
    EXPECT_EQ(view.title, u"Ксения Белова"_s);
    EXPECT_EQ(view.company, u"Бренвик"_s);
    EXPECT_EQ(view.role, u"PR"_s);
    EXPECT_EQ(view.score, key.score);
}

// A change of the record, or another day, reads it anew: no field of the old view survives.
TEST_F(ViewsTest, ChangeOrNewDayReadsAgain)
{
    views.of(*record, today);
    record->set_company(u"Другая"_s);
    record->set_role(QString());
    EXPECT_EQ(rank_key(views, *record, today).title, u"ксения белова"_s);
    const warmth::RecordView &changed = views.of(*record, today);
    EXPECT_EQ(changed.company, u"Другая"_s);
    EXPECT_EQ(changed.role, QString());

    record->set_date(u"2025-01-01"_s);
    const int later = rank_key(views, *record, today.addYears(1)).score;
    EXPECT_EQ(later, warmth::score_of(*record, today.addYears(1)));
    EXPECT_EQ(views.of(*record, today.addYears(1)).date, u"2025-01-01"_s);
}

// A list read at once, with records met twice, records read before and nulls (recipients
// without a dialog), gives each record the key reading it alone would.
TEST(RankKeys, SameKeysAsReadOneByOne)
{
    account::Store store;
    account::Store::Access records = store.access();
    std::vector<const account::Record *> list;
    for (int i = 0; i < 5000; ++i) {
        account::Record &record = records.add(QString::number(i));
        record.set_title(i % 5 ? u"Имя %1"_s.arg(i) : QString());
        record.set_date(i % 4 ? u"2026-%1-01"_s.arg(1 + i % 12, 2, 10, QChar(u'0')) : QString());
        if (i % 3) {
            warmth::WarmStats stats{20 + i % 30, 10 + i % 15, 10, i % 400, (i % 7) / 7.0, 0.1, 0.0, (i % 11) / 11.0};
            warmth::set_warm(record, stats);
        }
        list.push_back(&record);
        if (i % 50 == 0)
            list.push_back(&record);
        if (i % 60 == 0)
            list.push_back(nullptr);
    }
    const QDate today{2026, 12, 17};
    warmth::RecordViews views;
    views.of(*list[1], today);
    const std::vector<warmth::RankKey> keys = views.rank_keys(list, today);
    ASSERT_EQ(keys.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        warmth::RankKey expected;
        if (list[i]) {
            expected.score = warmth::score_of(*list[i], today);
            expected.date = list[i]->date();
            expected.title = list[i]->title().toLower();
        }
        EXPECT_EQ(keys[i].score, expected.score);
        EXPECT_EQ(keys[i].date, expected.date);
        EXPECT_EQ(keys[i].title, expected.title);
    }
    // The full view of a record read for ranking still has the rest.
    EXPECT_EQ(views.of(*list[3], today).title, list[3]->title());
    // A record changed since is read again.
    account::Record &changed = *records.find(u"7"_s);
    changed.set_title(u"Другое имя"_s);
    EXPECT_EQ(rank_key(views, changed, today).title, u"другое имя"_s);
}
