#include "core/warmth/ranking.h"

#include "core/common/text.h"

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
    // Small entries that view the keys sort far faster than the keys themselves; the index last
    // keeps equal recipients in their order.
    struct Entry
    {
        int score;
        QStringView date;
        QStringView name;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        entries.push_back({keys[i].score, keys[i].date, keys[i].title, qsizetype(i)});
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (const int dates = compare_dates(a.date, b.date); dates != 0)
            return dates < 0;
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
