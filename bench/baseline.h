#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What every benchmark shares: timing a run, the best and the middle of a few, the figures a
// Python baseline script prints on one line, measured in the same run, and the goals' lines.
namespace marlinde::bench {

// How long one run of work takes, in milliseconds.
double elapsed_ms(const std::function<void()> &work);

// The shortest of `repeats` runs of work, in milliseconds.
double best_ms(const std::function<void()> &work, int repeats = 5);

// The middle figure; of an even count, the mean of the two middle ones.
double median(QList<double> figures);

// Runs bench/<script> with the arguments and reads the numbers it prints, separated by
// blanks; nothing (and a line on standard output) when python3 can't run it.
std::optional<QList<double>> python_figures(const QString &script, const QStringList &arguments);

// Whether a figure must stay below its limit, may reach it, or must reach it.
enum class Limit { Under, AtMost, AtLeast };

// One line of a goal: the figure, the limit and PASS or FAIL.
void print_goal(const char *goal, double figure, Limit limit, double bound, const char *unit);

} // namespace marlinde::bench
