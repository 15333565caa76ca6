#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What every benchmark shares: the best time of a few runs, and the figures a Python
// baseline script prints on one line, measured in the same run.
namespace marlinde::bench {

// The shortest of `repeats` runs of work, in milliseconds.
double best_ms(const std::function<void()> &work, int repeats = 5);

// Runs bench/<script> with the arguments and reads the numbers it prints, separated by
// blanks; nothing (and a line on standard output) when python3 can't run it.
std::optional<QList<double>> python_figures(const QString &script, const QStringList &arguments);

} // namespace marlinde::bench
