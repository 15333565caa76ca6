#include "core/warmth/ranking.h"

#include "core/common/text.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace marlinde::warmth {

namespace {

// Later dates first and an empty date before all: the texts compare character by character
// with each character's order reversed, so a date comes after its own beginning.
int compare_dates(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The first four code units of a name, earlier ones higher, missing ones as zero: two heads that
// differ order their names as the names themselves do, so most comparisons need no more.
quint64 head_of(QStringView name)
{
    quint64 head = 0;
    for (qsizetype i = 0; i < 4; ++i)
        head = head << 16 | (i < name.size() ? name[i].unicode() : 0);
    return head;
}

// Each distinct date's place in date order: a handful of dates serve thousands of recipients, so
// they are compared once here and as numbers in the sort.
QHash<QStringView, quint32> date_places(const std::vector<RankKey> &keys)
{
    QHash<QStringView, quint32> places;
    std::vector<QStringView> dates;
    for (const RankKey &key : keys) {
        if (!places.contains(key.date)) {
            places.insert(key.date, 0);
            dates.push_back(key.date);
        }
    }
    std::sort(dates.begin(), dates.end(), [](QStringView a, QStringView b) { return compare_dates(a, b) < 0; });
    for (size_t i = 0; i < dates.size(); ++i)
        places[dates[i]] = quint32(i);
    return places;
}

} // namespace

QList<sources::Contact> rank(QList<sources::Contact> items, std::vector<RankKey> keys)
{
    Q_ASSERT(keys.size() == size_t(items.size()));
    keys.resize(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        RankKey &key = keys[size_t(i)];
        // Already lower-case names come back shared, without a copy.
        key.title = text::lower(key.title.isEmpty() ? std::as_const(items)[i].label() : key.title);
    }
    // Small entries that view the keys sort far faster than the keys themselves. The score and
    // the date make one number, lowest for the highest score and the first date; the index last
    // keeps equal recipients in their order.
    struct Entry
    {
        quint64 major;
        quint64 head;
        QStringView name;
        qsizetype index;
    };
    const QHash<QStringView, quint32> dates = date_places(keys);
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const quint32 lower_first = ~(quint32(keys[i].score) ^ 0x80000000u);
        entries.push_back({quint64(lower_first) << 32 | dates.value(keys[i].date), head_of(keys[i].title),
                           keys[i].title, qsizetype(i)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.major != b.major)
            return a.major < b.major;
        if (a.head != b.head)
            return a.head < b.head;
        if (const int names = a.name.compare(b.name); names != 0)
            return names < 0;
        return a.index < b.index;
    });
    QList<sources::Contact> ranked;
    ranked.reserve(items.size());
    for (const Entry &entry : entries)
        ranked.append(std::move(items[entry.index]));
    return ranked;
}

} // namespace marlinde::warmth
