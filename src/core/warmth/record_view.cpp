/*
 * Caches a view of each record, keyed by the record's address and valid for one day and one record
 * version. rank_keys builds the ranking keys for a whole list, reading every stale entry in a
 * parallel pass. of adds the remaining display fields lazily on top of a ranked entry, and any
 * change of day or version clears them again.
 */
#include "core/warmth/record_view.h"

#include "core/account/store.h"
#include "core/common/parallel.h"
#include "core/common/text.h"
#include "core/warmth/measure.h"

#include <utility>
#include <vector>

namespace marlinde::warmth {

bool RecordViews::current(Entry &entry, const account::Record &record, QDate today)
{
    // An entry is current only if it was stamped today, at the record's present version, with a
    // valid day. The invalid day set after a failed read forces a reread. On a miss, the entry is
    // stamped at once and full is cleared, so the caller must read the fields.
    if (entry.day == today && entry.version == record.version() && entry.day.isValid())
        return true;
    entry.version = record.version();
    entry.day = today;
    entry.full = false;
    return false;
}

void RecordViews::read_rank_fields(RecordView &view, const account::Record &record, QDate today)
{
    view.title = record.title();
    view.title_lower = text::lower(view.title);
    view.date = record.date();
    // score_of would read the date again.
    view.score = score(view.date, warm_of(record), record.address(), today);
}

RecordViews::Entry &RecordViews::ranked_entry(const account::Record &record, QDate today)
{
    // A record not yet seen gets a default entry, whose invalid day makes current fail.
    Entry &entry = m_views[&record];
    if (!current(entry, record, today))
        read_rank_fields(entry.view, record, today);
    return entry;
}

std::vector<RankKey> RecordViews::rank_keys(std::span<const account::Record *const> records, QDate today)
{
    const auto key_of = [](const RecordView &view) { return RankKey{view.score, view.date, view.title_lower}; };
    // QHash::reserve rehashes even when there is room.
    const qsizetype most = m_views.size() + qsizetype(records.size());
    if (m_views.capacity() < most)
        m_views.reserve(most);
    std::vector<RankKey> keys(records.size());
    std::vector<size_t> to_read;
    std::vector<size_t> met_again; // records met before in this list, still to be read
    for (size_t i = 0; i < records.size(); ++i) {
        const account::Record *record = records[i];
        // A null record keeps a default key: score 0, empty date and empty title.
        if (!record)
            continue;
        Entry &entry = m_views[record];
        if (!current(entry, *record, today)) {
            // Marked current now, so no two threads read the same entry.
            entry.reading = true;
            to_read.push_back(i);
        } else if (entry.reading) {
            // The same record appears earlier in this list and is still being read, so its key is
            // copied once the parallel pass is done.
            met_again.push_back(i);
        } else {
            keys[i] = key_of(entry.view);
        }
    }
    // An insertion may move the entries; from here on none comes.
    std::vector<Entry *> entries;
    entries.reserve(to_read.size());
    for (const size_t i : to_read)
        entries.push_back(&*m_views.find(records[i]));
    constexpr size_t STEP = 64;
    try {
        // Each index reads into its own entry, so no two threads write the same view.
        parallel::for_each_index(to_read.size(), STEP, [&](size_t n) {
            read_rank_fields(entries[n]->view, *records[to_read[n]], today);
        });
    } catch (...) {
        for (Entry *entry : entries) {
            entry->day = QDate(); // read again next time
            entry->reading = false;
        }
        throw;
    }
    for (size_t n = 0; n < to_read.size(); ++n) {
        entries[n]->reading = false;
        keys[to_read[n]] = key_of(entries[n]->view);
    }
    // By now every read has finished, so the repeated records copy the freshly read views.
    for (const size_t i : met_again)
        keys[i] = key_of(m_views.find(records[i])->view);
    return keys;
}

const RecordView &RecordViews::of(const account::Record &record, QDate today)
{
    Entry &entry = ranked_entry(record, today);
    RecordView &view = entry.view;
    // full is cleared by current whenever the day or the version changes, so these fields are read
    // again along with the ranking fields.
    if (entry.full)
        return view;
    entry.full = true;
    view.username = record.username().trimmed().toLower();
    view.company = record.company();
    view.role = record.role();
    view.type = record.type();
    view.kind = record.kind();
    view.has_draft = !record.draft().trimmed().isEmpty();
    return view;
}

} // namespace marlinde::warmth
