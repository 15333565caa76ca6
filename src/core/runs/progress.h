#pragma once

#include "core/common/paths.h"

#include <QSet>
#include <QString>

namespace marlinde {
class Clock;
}

namespace marlinde::runs {

// The stem of a source's done list: the last path component of the source text without its
// last dot-suffix, made safe for a file name. Labels differing only before a slash or after a
// last dot share one list. The backslash separates components on Windows only.
QString done_stem(const QString &source, OperatingSystem system = current_operating_system());

// The progress records in the state folder: one done list per source ("done_" + stem +
// ".txt", one recipient key per line, only appended to) and the daily counter of created
// drafts (daily.json). Read by the window thread too, without a lock: every append is one
// short write flushed at once, every rewrite is atomic.
class Progress final
{
public:
    Progress(Paths paths, const Clock &clock);

    QString done_path(const QString &source) const;

    // Every non-blank line, trimmed and lower-cased; empty when the list is missing or unreadable.
    QSet<QString> load_done(const QString &source) const;
    // Throws files::FileError when the list cannot be written.
    void mark_done(const QString &source, const QString &key) const;
    // Rewrites the list without the key's lines; false when it is missing or unreadable, true
    // otherwise (also when nothing was removed). Throws files::FileError when it cannot be written.
    bool unmark_done(const QString &source, const QString &key) const;
    // Deletes the list; true when it existed and is gone.
    bool reset_done(const QString &source) const;

    // Drafts created today (the clock's local date); 0 when unknown or below zero.
    int today_count() const;
    // Adds to today's count, keeps today and the 29 most recent other days, returns the new count.
    // Throws files::FileError when the counter cannot be written.
    int bump_today(int amount = 1) const;

private:
    QString today_key() const;

    Paths m_paths;
    const Clock &m_clock;
};

} // namespace marlinde::runs
