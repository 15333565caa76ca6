#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace marlinde {

// Levels of the log: plain text, success, warnings, failures, details, headings.
enum class LogLevel { Plain, Ok, Warn, Err, Muted, Head };

// One line for the log, made where the window can't be reached directly.
struct LogLine
{
    LogLevel level = LogLevel::Plain;
    QString text;

    bool operator==(const LogLine &) const = default;
};

// "ok", "warn", ... as written in log.txt; empty for plain.
QString log_level_name(LogLevel level);

// One record of log.txt: "DD.MM HH:MM:SS [level] text\n". Continuation lines of a
// multi-line text carry no time stamp. Blank texts have no record (empty result).
QByteArray log_record(const QDateTime &when, const QString &text, LogLevel level);

// The size log.txt may reach; the record that would take it further starts a new one.
inline constexpr qint64 LOG_SIZE_LIMIT = 5 * 1024 * 1024;

// Appends a record to the log. When the record would take the log over `limit`, the log is first
// renamed to "<path>.1" (replacing the one before, so at most two are kept) and a new one begins.
// Throws files::FileError when the record cannot be written.
void append_log(const QString &path, const QByteArray &record, qint64 limit = LOG_SIZE_LIMIT);

} // namespace marlinde
