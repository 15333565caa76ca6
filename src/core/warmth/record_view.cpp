#include "core/warmth/record_view.h"

#include "core/account/store.h"
#include "core/warmth/measure.h"

namespace marlinde::warmth {

const RecordView &RecordViews::of(const account::Record &record, QDate today)
{
    Entry &entry = m_views[&record];
    if (entry.day == today && entry.version == record.version() && entry.day.isValid())
        return entry.view;
    entry.version = record.version();
    entry.day = today;
    RecordView &view = entry.view;
    view.title = record.title();
    view.title_lower = view.title.toLower();
    view.date = record.date();
    view.username = record.username().trimmed().toLower();
    view.company = record.company();
    view.role = record.role();
    view.type = record.type();
    view.kind = record.kind();
    view.has_draft = !record.draft().trimmed().isEmpty();
    view.score = score_of(record, today);
    return view;
}

} // namespace marlinde::warmth
