#include "core/ranking.h"

#include <algorithm>
#include <vector>

namespace marlinde {

namespace {

// Later dates first and an empty date before all: each character's order is reversed, so a
// plain ascending comparison of the results does both.
QString reversed_date(const QString &date)
{
    QString key = date;
    for (QChar &c : key)
        c = QChar(char16_t(0xFFFF - c.unicode()));
    return key;
}

} // namespace

QList<Contact> rank(const QList<Contact> &items, const std::function<RankKey(const Contact &)> &key_of)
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
        entries.push_back({key.score, reversed_date(key.date), name.toLower(), i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.date != b.date)
            return a.date < b.date;
        return a.name < b.name;
    });
    QList<Contact> ranked;
    ranked.reserve(items.size());
    for (const Entry &entry : entries)
        ranked.append(items[entry.index]);
    return ranked;
}

} // namespace marlinde
