#include "core/warmth/ranking.h"

#include <algorithm>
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

QList<sources::Contact> rank(const QList<sources::Contact> &items, const std::function<RankKey(const sources::Contact &)> &key_of)
{
    struct Entry
    {
        int score;
        QString date;
        QString name;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const RankKey key = key_of(items[i]);
        const QString name = key.title.isEmpty() ? items[i].label() : key.title;
        // Already lower-case names come back shared, without a copy.
        entries.push_back({key.score, key.date, name.toLower(), i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (const int dates = compare_dates(a.date, b.date); dates != 0)
            return dates < 0;
        return a.name < b.name;
    });
    QList<sources::Contact> ranked;
    ranked.reserve(items.size());
    for (const Entry &entry : entries)
        ranked.append(items[entry.index]);
    return ranked;
}

} // namespace marlinde::warmth
