#include "core/account/store.h"
#include "core/warmth/measure.h"
#include "core/warmth/record_view.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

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

} // namespace

// Ranking reads only its own fields; the full view read afterwards still has everything.
TEST_F(ViewsTest, RankKeyFirstThenFullView)
{
    const warmth::RankKey key = views.rank_key(*record, today);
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
    EXPECT_EQ(views.rank_key(*record, today).title, u"ксения белова"_s);
    const warmth::RecordView &changed = views.of(*record, today);
    EXPECT_EQ(changed.company, u"Другая"_s);
    EXPECT_EQ(changed.role, QString());

    record->set_date(u"2025-01-01"_s);
    const int later = views.rank_key(*record, today.addYears(1)).score;
    EXPECT_EQ(later, warmth::score_of(*record, today.addYears(1)));
    EXPECT_EQ(views.of(*record, today.addYears(1)).date, u"2025-01-01"_s);
}
