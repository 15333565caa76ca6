/*
 * Shared measurement helpers for the benchmarks: a wall-clock timer over a callable, the best of
 * several runs, a median, a runner that starts a Python baseline script and reads the numbers it
 * prints, and a fixed-width goal line ending in PASS or FAIL. None of these functions holds state.
 * best_ms is built on elapsed_ms, and print_goal formats figures that come from either of them.
 */
#include "baseline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace marlinde::bench {

double elapsed_ms(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // nsecsElapsed counts nanoseconds, so dividing by 1e6 keeps sub-millisecond precision:
    // 2,500,000 ns becomes 2.5 ms.
    return double(timer.nsecsElapsed()) / 1e6;
}

double best_ms(const std::function<void()> &work, int repeats)
{
    // This starts far above any real time, so the first run always replaces it; with repeats of
    // zero or less, this value is what gets returned.
    double best = 1e18;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, elapsed_ms(work));
    return best;
}

double median(QList<double> figures)
{
    if (figures.isEmpty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const qsizetype middle = figures.size() / 2;
    // Four figures {9, 1, 3, 2} sort to {1, 2, 3, 9}, so middle is 2 and the result is (2 + 3) / 2
    // = 2.5; with three figures, index 1 is returned.
    return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

std::optional<QList<double>> python_figures(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QDir(QStringLiteral(MARLINDE_BENCH_DIR)).filePath(script)} + arguments);
    // The wait is at most ten minutes; a timeout, a failed start or a nonzero exit all give
    // nothing.
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::printf("python3 baseline unavailable\n%s\n", python.readAllStandardError().constData());
        return std::nullopt;
    }
    QList<double> figures;
    // simplified trims and collapses whitespace, so a trailing newline or doubled blanks yield no
    // empty tokens; a token that is not a number still becomes 0.
    for (const QByteArray &figure : python.readAllStandardOutput().simplified().split(' '))
        figures << figure.toDouble();
    return figures;
}

void print_goal(const char *goal, double figure, Limit limit, double bound, const char *unit)
{
    // A figure equal to the bound passes under AtMost and AtLeast but fails under Under: 50
    // against 50 is FAIL with Under.
    const bool met = limit == Limit::Under ? figure < bound : limit == Limit::AtMost ? figure <= bound : figure >= bound;
    const char *word = limit == Limit::Under ? "under" : limit == Limit::AtMost ? "at most" : "at least";
    std::printf("  %-58s %9.2f %-3s %-8s %9.2f %-3s %s\n", goal, figure, unit, word, bound, unit, met ? "PASS" : "FAIL");
}

} // namespace marlinde::bench
