#include "core/warmth/record_view.h"

#include "core/account/store.h"
#include "core/warmth/measure.h"

namespace marlinde::warmth {

RecordViews::Entry &RecordViews::ranked_entry(const account::Record &record, QDate today)
{
    Entry &entry = m_views[&record];
    if (entry.day == today && entry.version == record.version() && entry.day.isValid())
        return entry;
    entry.version = record.version();
    entry.day = today;
    entry.full = false;
    RecordView &view = entry.view;
    view.title = record.title();
    view.title_lower = view.title.toLower();
    view.date = record.date();
    // score_of would read the date again.
    view.score = score(view.date, warm_of(record), record.address(), today);
    return entry;
}

void RecordViews::reserve(qsizetype count)
{
    // QHash::reserve rehashes even when there is room.
    if (m_views.capacity() < count)
        m_views.reserve(count);
}

RankKey RecordViews::rank_key(const account::Record &record, QDate today)
{
    const RecordView &view = ranked_entry(record, today).view;
    return RankKey{view.score, view.date, view.title_lower};
}

const RecordView &RecordViews::of(const account::Record &record, QDate today)
{
    Entry &entry = ranked_entry(record, today);
    RecordView &view = entry.view;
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
