// Starting the real program with a store of 20,000 and of 100,000 dialogs, timed from outside:
// from the start of the process to its lines "marlinde: window shown" and "marlinde: tables
// filled" on standard error, and on Linux its peak memory half a second after the tables filled.
// Each start gets a fresh home holding nothing but the store.
#include "core/common/paths.h"

#include "baseline.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <cstdio>
#include <optional>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr std::array<int, 2> SIZES = {20000, 100000};
constexpr int RUNS = 3;
constexpr int SETTLE_MS = 500;
constexpr int START_WAIT_MS = 60000;
constexpr QByteArrayView SHOWN = "marlinde: window shown";
constexpr QByteArrayView FILLED = "marlinde: tables filled";

// A home of its own for one start, with the store where the program looks for it and the
// Telegram keys of a returning user, so no first-start wizard comes up.
class Home
{
public:
    explicit Home(const QByteArray &store_text)
    {
        const QString data = user_data_dir(current_operating_system(), m_dir.path(), m_dir.path());
        const Paths paths = Paths::under(data, m_dir.filePath(u"legacy"_s), m_dir.filePath(u"bundled"_s));
        ensure_dirs(paths);
        write(paths.store_path(), store_text);
        write(paths.credentials_path(), R"({"api_id": "1234567", "api_hash": "0123456789abcdef"})");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_dir.path());
        environment.insert(u"APPDATA"_s, m_dir.path());
        environment.insert(u"MARLINDE_STARTUP_MARKS"_s, u"1"_s);
        if (!environment.contains(u"DISPLAY"_s))
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Nothing at start asks a service; should that change, the requests still stay on this machine.
        for (const QString &service : {u"MARLINDE_SHEETS_URL"_s, u"MARLINDE_OPENROUTER_URL"_s,
                                       u"MARLINDE_RELEASES_URL"_s})
            environment.insert(service, u"http://127.0.0.1:9"_s);
        return environment;
    }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::printf("%s could not be written\n", qPrintable(path));
    }

    QTemporaryDir m_dir;
};

struct Start
{
    std::optional<double> shown;  // ms from the process start
    std::optional<double> filled; // ms from the process start
    std::optional<double> peak_mb;
};

// The peak resident memory of a running process; none where /proc does not tell it.
std::optional<double> peak_mb(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() * 1024 / 1e6;
    }
    return std::nullopt;
}

Start start_once(const QByteArray &store_text)
{
    const Home home(store_text);
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    Start start;
    QByteArray said;
    qsizetype read_to = 0;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(MARLINDE_PROGRAM), {});
    while (!start.filled && program.waitForReadyRead(int(std::max<qint64>(0, START_WAIT_MS - clock.elapsed())))) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        said += program.readAll();
        for (qsizetype end = said.indexOf('\n', read_to); end >= 0; end = said.indexOf('\n', read_to)) {
            const QByteArrayView line = QByteArrayView(said).sliced(read_to, end - read_to);
            if (line == SHOWN && !start.shown)
                start.shown = now;
            if (line == FILLED && !start.filled)
                start.filled = now;
            read_to = end + 1;
        }
    }
    if (start.filled) {
        QThread::msleep(SETTLE_MS);
        start.peak_mb = peak_mb(program.processId());
    } else {
        std::printf("the program did not fill its tables; it said:\n%s\n", said.constData());
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return start;
}

struct Figures
{
    QList<double> shown;
    QList<double> filled;
    QList<double> peak_mb;
};

void print_figure(const char *what, const QList<double> &runs, const char *unit)
{
    if (runs.isEmpty()) {
        std::printf("  %-22s not measured\n", what);
        return;
    }
    std::printf("  %-22s min %8.1f %s   median %8.1f %s   (runs:", what, *std::min_element(runs.begin(), runs.end()),
                unit, bench::median(runs), unit);
    for (const double run : runs)
        std::printf(" %.1f", run);
    std::printf(")\n");
}

Figures measure(int records)
{
    const QByteArray store_text = bench::make_store_text(records);
    Figures figures;
    for (int i = 0; i < RUNS; ++i) {
        const Start start = start_once(store_text);
        if (start.shown)
            figures.shown << *start.shown;
        if (start.filled)
            figures.filled << *start.filled;
        if (start.peak_mb)
            figures.peak_mb << *start.peak_mb;
    }
    std::printf("\nstore of %d records, %.1f MB\n", records, double(store_text.size()) / 1e6);
    print_figure("window shown:", figures.shown, "ms");
    print_figure("tables filled:", figures.filled, "ms");
    print_figure("peak memory (VmHWM):", figures.peak_mb, "MB");
    return figures;
}

// A goal on the median of the runs; a start that never reached the mark fails it.
void print_goal(const char *goal, const QList<double> &runs, double bound, const char *unit)
{
    if (runs.size() < RUNS)
        std::printf("  %-58s %d of %d starts reached it   FAIL\n", goal, int(runs.size()), RUNS);
    else
        bench::print_goal(goal, bench::median(runs), bench::Limit::Under, bound, unit);
}

} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    std::printf("start-up of %s, %s, %d starts per store, each timed from the process start\n",
                MARLINDE_PROGRAM, qEnvironmentVariableIsSet("DISPLAY") ? "on the display" : "offscreen", RUNS);
    const Figures small = measure(SIZES[0]);
    const Figures large = measure(SIZES[1]);
    std::printf("\ngoals, on the medians\n");
    print_goal("window shown with a 100k store", large.shown, 300, "ms");
    print_goal("tables filled with a 100k store", large.filled, 1200, "ms");
    print_goal("tables filled with a 20k store", small.filled, 400, "ms");
    // Only Linux tells a process's peak memory from outside.
    if (large.peak_mb.isEmpty())
        std::printf("  %-58s not measured\n", "peak memory with a 100k store");
    else
        print_goal("peak memory with a 100k store", large.peak_mb, 200, "MB");
    return 0;
}
