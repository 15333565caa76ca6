// Reading a sheet of 20,000 rows (decode, CSV, columns, skip rules), against Python's csv module.
#include "core/sources/sheets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// The sheet is built in 20,000 iterations; blank and short rows use up some of them, so fewer full
// rows reach the sheet.
constexpr int ROWS = 20000;

// Column positions by role, passed to parse on every read. They match the header order: Имя is 2,
// Telegram is 5, Кто напишет is 6 and Позвали is 7.
const QMap<QString, int> FALLBACK {
    { u"name"_s, 2 },
    { u"telegram"_s, 5 },
    { u"group"_s, 6 },
    { u"done"_s, 7 },
};

// A sheet as the organisers keep it: mostly good rows, some quoted cells with commas, quotes
// and line breaks, and every kind of row that is skipped.
QByteArray make_sheet()
{
    const QStringList first_names { u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Ёлка"_s, u"Глеб"_s,
        u"Светлана"_s, u"Дмитрий"_s };
    const QStringList last_names { u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова"_s };
    const QStringList groups { u"Мария"_s, u"Иван"_s, u"Команда «Север»"_s, u""_s, u"Ольга"_s };
    const QStringList cities { u"Москва"_s, u"Казань"_s, u"Пермь"_s, u"Новосибирск"_s };
    // A fixed seed makes the sheet byte-identical on every run of the benchmark.
    quint32 seed = 12345;
    const auto next = [&seed](quint32 n) {
        // A linear congruential step; dropping the low 8 bits before the modulo avoids the
        // generator's short-period low bits.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };

    QString text = u"Дата,Компания,Имя,Должность,Город,Telegram,Кто напишет,Позвали,Сообщение\r\n"_s;
    for (int i = 0; i < ROWS; ++i) {
        const QString user = u"user_"_s + QString::number(i * 7 + 1000);
        // Mostly plain usernames; also links, "@", empty cells, non-usernames and repeats.
        QString telegram = user;
        // Kinds 0 to 4 each come up about once in 20 rows; kinds 5 to 19 keep the plain username,
        // so about three quarters of the cells are plain.
        const quint32 kind = next(20);
        if (kind == 0)
            telegram = u"https://t.me/"_s + user + u"?start=conf"_s;
        else if (kind == 1)
            telegram = u"@"_s + user;
        else if (kind == 2)
            telegram.clear();
        else if (kind == 3)
            telegram = u"ab"_s + QString::number(i % 10);
        else if (kind == 4)
            telegram = u"@user_"_s + QString::number((i / 2) * 7 + 1000);
        const QString done = next(12) == 0 ? u"TRUE"_s : u"FALSE"_s;
        const QString company
            = next(4) == 0 ? u"\"ООО \"\"Ромашка\"\", отдел %1\""_s.arg(i % 50) : u"ИП Ромашкин"_s;
        const QString message = next(5) == 0
            ? u"\"Привет, %1!\r\nЖдём на конференции, расскажем о \"\"главном\"\".\""_s.arg(
                first_names[i % 8])
            : u""_s;
        // The draws for done, company and message have already happened, so the random sequence
        // advances the same way whether or not this row is dropped.
        if (next(50) == 0) {
            text += u"\r\n"_s; // a blank record
            continue;
        }
        if (next(80) == 0) {
            // A short row has only six cells, ending right after the Telegram column.
            text += u"12.11,ИП,"_s + first_names[i % 8] + u",,,"_s + user + u"\r\n"_s; // a short row
            continue;
        }
        // A full row has nine cells, matching the header.
        text += u"12.11."_s + QString::number(2020 + i % 6) + u',' + company + u',' + first_names[next(8)]
            + u' ' + last_names[next(5)] + u",менеджер,"_s + cities[next(4)] + u',' + telegram + u','
            + groups[next(5)] + u',' + done + u',' + message + u"\r\n"_s;
    }
    // The text is encoded to UTF-8 once; these bytes are the input that every benchmark decodes.
    return text.toUtf8();
}

const QByteArray &sheet_bytes()
{
    static const QByteArray bytes = make_sheet();
    return bytes;
}

// Sums the size of each group's list, so the result is the number of people across all groups.
int people(const sources::ParsedSheet &sheet)
{
    int count = 0;
    for (const auto &group : sheet.groups)
        count += int(group.second.size());
    return count;
}

void BM_ReadSheet(benchmark::State &state)
{
    // Times decode and parse together, which is the same work the Python comparison times.
    for (auto _ : state)
        benchmark::DoNotOptimize(sources::parse(sources::decode(sheet_bytes()), FALLBACK));
    state.SetBytesProcessed(qint64(state.iterations()) * sheet_bytes().size());
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sources::decode(sheet_bytes()));
    state.SetBytesProcessed(qint64(state.iterations()) * sheet_bytes().size());
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State &state)
{
    // Decoded once before the loop, so only parsing is timed; throughput is still measured against
    // the byte size.
    const QString text = sources::decode(sheet_bytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(sources::parse(text, FALLBACK));
    state.SetBytesProcessed(qint64(state.iterations()) * sheet_bytes().size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_CsvOnly(benchmark::State &state)
{
    const QString text = sources::decode(sheet_bytes());
    // The cell vector is created once and handed to every next call.
    std::vector<QStringView> cells;
    for (auto _ : state) {
        sources::CsvReader reader(text);
        qsizetype total = 0;
        // Reads records until next returns false, summing the cell counts so the loop's result is
        // used.
        while (reader.next(cells))
            total += qsizetype(cells.size());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * sheet_bytes().size());
}
BENCHMARK(BM_CsvOnly)->Unit(benchmark::kMillisecond);

struct Timing
{
    // Both fields start far above any real time, so the first repeat always replaces them.
    double wall_ms = 1e18;
    double cpu_ms = 1e18;
};

// Best of the repeats, by the clock and by the processor time this process used: on a busy
// machine the processor time is the steadier figure.
Timing best_of(const std::function<void()> &work, int repeats)
{
    Timing best;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        // std::clock measures this process's processor time; dividing by CLOCKS_PER_SEC and
        // multiplying by 1000 turns ticks into milliseconds.
        const std::clock_t cpu = std::clock();
        timer.start();
        work();
        // The two minima are kept separately, so the wall figure and the cpu figure may come from
        // different repeats.
        best.wall_ms = std::min(best.wall_ms, double(timer.nsecsElapsed()) / 1e6);
        best.cpu_ms = std::min(best.cpu_ms, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
    }
    return best;
}

void compare_with_python()
{
    // Both sides run 20 repeats; the script receives the count as its last argument.
    constexpr int repeats = 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sheet.csv"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sheet_bytes()) != sheet_bytes().size())
        return;
    file.close();

    QProcess python;
    python.start(u"python3"_s,
        { QDir(QStringLiteral(MARLINDE_BENCH_DIR)).filePath(u"csv_baseline.py"_s), path,
            QString::number(repeats) });
    // Waits at most five minutes; on failure, the script's error output is printed and the
    // comparison stops.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        std::printf("python3 baseline unavailable\n%s\n", python.readAllStandardError().constData());
        return;
    }
    // Five figures are read: wall ms, cpu ms, then people, groups and skipped. trimmed drops the
    // trailing newline so the last figure reads cleanly.
    const QList<QByteArray> figures = python.readAllStandardOutput().trimmed().split(' ');
    const Timing py { figures.value(0).toDouble(), figures.value(1).toDouble() };

    sources::ParsedSheet sheet;
    const Timing cpp
        = best_of([&] { sheet = sources::parse(sources::decode(sheet_bytes()), FALLBACK); }, repeats);
    std::printf("\nsheet of %d rows, %.1f MB, best of %d (decode, CSV, columns, skip rules)\n", ROWS,
        double(sheet_bytes().size()) / 1e6, repeats);
    std::printf("            wall ms    cpu ms   people  groups  skipped\n");
    std::printf("  C++:     %7.2f   %7.2f   %6d  %6lld  %7d\n", cpp.wall_ms, cpp.cpu_ms, people(sheet),
        static_cast<long long>(sheet.groups.size()), sheet.skipped.total());
    // Python's counts are printed exactly as the text it gave, without conversion.
    std::printf("  python:  %7.2f   %7.2f   %6s  %6s  %7s\n", py.wall_ms, py.cpu_ms,
        figures.value(2).constData(), figures.value(3).constData(), figures.value(4).constData());
    std::printf(
        "  ratio C++/python: wall %.3f, cpu %.3f\n", cpp.wall_ms / py.wall_ms, cpp.cpu_ms / py.cpu_ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs only after the benchmark library has shut down, so the Python process never overlaps
    // its timings.
    compare_with_python();
    return 0;
}
