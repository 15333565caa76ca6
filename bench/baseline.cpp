#include "baseline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace marlinde::bench {

double best_ms(const std::function<void()> &work, int repeats)
{
    double best = 1e18;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

std::optional<QList<double>> python_figures(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QDir(QStringLiteral(MARLINDE_BENCH_DIR)).filePath(script)} + arguments);
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        std::printf("python3 baseline unavailable\n%s\n", python.readAllStandardError().constData());
        return std::nullopt;
    }
    QList<double> figures;
    for (const QByteArray &figure : python.readAllStandardOutput().simplified().split(' '))
        figures << figure.toDouble();
    return figures;
}

} // namespace marlinde::bench
