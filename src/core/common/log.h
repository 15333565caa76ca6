#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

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

} // namespace marlinde
