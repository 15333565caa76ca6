#pragma once

#include "core/warmth/ranking.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <span>
#include <vector>

namespace marlinde::account {
class Record;
}

namespace marlinde::warmth {

// What the window shows and ranks of a stored dialog, read once per change of the record:
// lists of thousands of recipients are refilled and ranked often, and reading the fields out
// of the stored JSON each time would cost more than the rest of the refill.
struct RecordView
{
    QString title;
    QString title_lower; // ranks
    QString date;
    QString username; // lower-cased, trimmed
    QString company;
    QString role;
    QString type;
    QString kind;
    bool has_draft = false; // a non-blank hand-edited letter
    int score = 0;          // the warmth score on the day it was read
};

// The views of one store, kept until a record changes or the day does. Use it on one thread,
// under the store's lock; clear it when the store is replaced.
class RecordViews final
{
public:
    const RecordView &of(const account::Record &record, QDate today);
    // What ranking needs of each record, in their order; an empty key for a null. Only the rank
    // fields are read, on every core for the records not current: a first ranking reads
    // thousands of records, of which the window then shows a few.
    std::vector<RankKey> rank_keys(std::span<const account::Record *const> records, QDate today);
    void clear() { m_views.clear(); }

private:
    struct Entry
    {
        quint64 version = 0;
        QDate day;
        bool full = false;    // beyond the ranking fields
        bool reading = false; // its rank fields are being read for rank_keys
        RecordView view;
    };
    Entry &ranked_entry(const account::Record &record, QDate today);
    // The entry is of this version of the record and of this day; if not, it is marked so and
    // false says its rank fields are still to be read.
    static bool current(Entry &entry, const account::Record &record, QDate today);
    static void read_rank_fields(RecordView &view, const account::Record &record, QDate today);

    QHash<const account::Record *, Entry> m_views;
};

} // namespace marlinde::warmth
