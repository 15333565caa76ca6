// Loading (with the cleaning) and saving a dialog store of 20,000 records, against Python's
// json.load and json.dump(obj, f, ensure_ascii=False, indent=1) on the same file.
#include "core/account/store.h"
#include "core/common/clock.h"
#include "core/common/json.h"
#include "core/common/paths.h"

#include "baseline.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr int RECORDS = 20000;

const QByteArray &store_text()
{
    static const QByteArray text = bench::make_store_text(RECORDS);
    return text;
}

struct Bench
{
    QTemporaryDir dir;
    Paths paths = Paths::under(dir.filePath(u"data"_s), dir.filePath(u"legacy"_s), dir.filePath(u"res"_s));
    SystemClock clock;

    Bench()
    {
        ensure_dirs(paths);
        QFile file(paths.store_path());
        if (file.open(QIODevice::WriteOnly))
            file.write(store_text());
    }
};

Bench &fixture()
{
    static Bench b;
    return b;
}

void BM_LoadStore(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(account::load_store(fixture().paths, fixture().clock));
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

// A save during a run: a few records changed since the last one.
void change_some(account::Store &store, int round)
{
    auto access = store.access();
    const std::vector<account::Record *> records = access.records();
    for (size_t i = size_t(round) % 100; i < records.size(); i += 100)
        records[i]->set_recall(u"обсуждали доклад №%1"_s.arg(round));
}

void BM_SaveStore(benchmark::State &state)
{
    auto store = account::load_store(fixture().paths, fixture().clock);
    int round = 0;
    for (auto _ : state) {
        change_some(*store, ++round);
        account::save_store(fixture().paths, *store);
    }
}
BENCHMARK(BM_SaveStore)->Unit(benchmark::kMillisecond);

void compare_with_python()
{
    const QString path = fixture().paths.store_path();
    const std::optional<QList<double>> figures = bench::python_figures(u"store_baseline.py"_s, {path, u"5"_s});
    if (!figures)
        return;
    const double py_load = figures->value(0);
    const double py_clean = figures->value(1);
    const double py_dump = figures->value(2);

    std::unique_ptr<account::Store> store;
    const double load = bench::best_ms([&] { store = account::load_store(fixture().paths, fixture().clock); });
    // The first save after a load writes every record; later ones only what changed.
    double first_save = 1e18;
    for (int i = 0; i < 5; ++i) {
        store = account::load_store(fixture().paths, fixture().clock);
        QElapsedTimer timer;
        timer.start();
        account::save_store(fixture().paths, *store);
        first_save = std::min(first_save, double(timer.nsecsElapsed()) / 1e6);
    }
    int round = 0;
    const double save = bench::best_ms([&] {
        change_some(*store, ++round);
        account::save_store(fixture().paths, *store);
    });
    std::printf("\nstore of %d records, %.1f MB, best of 5\n", RECORDS, double(store_text().size()) / 1e6);
    std::printf("  load_store:  %7.1f ms   python json.load: %7.1f ms (with cleaning %.1f)   ratio %.2f (limit 0.40)\n",
                load, py_load, py_clean, load / py_load);
    std::printf("  save_store:  %7.1f ms   python json.dump: %7.1f ms   ratio %.2f (limit 0.15), 200 records changed\n",
                save, py_dump, save / py_dump);
    std::printf("  first save:  %7.1f ms   every record written                 ratio %.2f\n", first_save,
                first_save / py_dump);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixture(); // the store is made and written before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_python();
    return 0;
}
