#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>

namespace marlinde::fatal_signals {

// Local time for a signal handler, which may not ask the system for it: the distance from UTC
// now and after the zone's next change (summer time), both known at start.
struct ZoneOffsets
{
    std::int64_t offset = 0; // seconds east of UTC
    std::int64_t change_at = std::numeric_limits<std::int64_t>::max(); // UTC seconds since 1970
    std::int64_t offset_after = 0;
};

ZoneOffsets zone_offsets(const QTimeZone &zone, const QDateTime &now);

// The length of "YYYY-MM-DD HH:MM:SS".
inline constexpr int LOCAL_TIME_LENGTH = 19;

// Writes a moment (UTC seconds since 1970) as "YYYY-MM-DD HH:MM:SS" in local time into `out`,
// exactly LOCAL_TIME_LENGTH bytes and no terminating zero. Allocates nothing and calls no library:
// a signal handler may use it.
void format_local_time(std::int64_t utc_seconds, const ZoneOffsets &zone, char *out);

// From now on SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT append a crash report block (time,
// `identity` lines, the signal in words) to `crash_path` and write it to standard error, then end
// the process by the same signal, so its exit status still tells what happened. Everything the
// handler writes is prepared here. Does nothing on Windows.
void install(const QString &crash_path, const QString &identity);

} // namespace marlinde::fatal_signals
