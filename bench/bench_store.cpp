// Loading (with the cleaning) and saving dialog stores of 2,000, 20,000 and 100,000 records,
// against Python's json.load and json.dump(obj, f, ensure_ascii=False, indent=1) of the same file.
// Cold is the first load in a fresh process: this program started again with --load-once, and
// the Python script started anew. Warm is the best of a few loads in one process.
#include "core/account/store.h"
#include "core/common/clock.h"
#include "core/common/paths.h"

#include "baseline.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <memory>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr std::array<int, 3> SIZES = {2000, 20000, 100000};
constexpr int COLD_RUNS = 3;
constexpr int WARM_RUNS = 5;
constexpr int CHANGED = 200;
const QString LOAD_ONCE = u"--load-once"_s;

Paths paths_under(const QString &dir)
{
    return Paths::under(dir + u"/data"_s, dir + u"/legacy"_s, dir + u"/res"_s);
}

// What the child started with --load-once does: one load, its time on standard output.
int load_once(const QString &dir)
{
    const SystemClock clock;
    std::unique_ptr<account::Store> store;
    const double ms = bench::elapsed_ms([&] { store = account::load_store(paths_under(dir), clock); });
    std::printf("%.3f\n", ms);
    return 0;
}

// A store file of its own, as the fixture makes it.
struct Folder
{
    QTemporaryDir dir;
    Paths paths = paths_under(dir.path());
    qint64 bytes = 0;

    explicit Folder(int records)
    {
        ensure_dirs(paths);
        QFile file(paths.store_path());
        if (file.open(QIODevice::WriteOnly))
            bytes = file.write(bench::make_store_text(records));
    }
};

struct Ours
{
    double load_cold = 0;
    double load_warm = 0;
    double first_save = 0;
    double save_changed = 0;
};

struct Python
{
    double load_cold = 0;
    double load_warm = 0;
    double dump = 0;
};

double load_in_fresh_process(const Folder &folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {LOAD_ONCE, folder.dir.path()});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::printf("the load in a fresh process failed\n%s\n", child.readAllStandardError().constData());
        return 0;
    }
    return child.readAllStandardOutput().trimmed().toDouble();
}

// A save during a run: CHANGED records changed since the last one, spread over the store.
void change_some(account::Store &store, int round)
{
    auto access = store.access();
    const std::vector<account::Record *> records = access.records();
    const size_t stride = records.size() / CHANGED;
    for (size_t i = 0; i < CHANGED; ++i)
        records[i * stride + size_t(round) % stride]->set_recall(u"обсуждали доклад №%1"_s.arg(round));
}

Ours measure_ours(const Folder &folder)
{
    const SystemClock clock;
    Ours ours;
    QList<double> cold;
    for (int i = 0; i < COLD_RUNS; ++i)
        cold << load_in_fresh_process(folder);
    ours.load_cold = bench::median(cold);

    // The old store goes before each timed load: its freeing is no part of the load.
    std::unique_ptr<account::Store> store;
    ours.load_warm = 1e18;
    for (int i = 0; i < WARM_RUNS; ++i) {
        store.reset();
        ours.load_warm
            = std::min(ours.load_warm, bench::elapsed_ms([&] { store = account::load_store(folder.paths, clock); }));
    }
    // The first save after a load writes every record; later ones copy the unchanged ones.
    ours.first_save = 1e18;
    for (int i = 0; i < WARM_RUNS; ++i) {
        store.reset();
        store = account::load_store(folder.paths, clock);
        ours.first_save
            = std::min(ours.first_save, bench::elapsed_ms([&] { account::save_store(folder.paths, *store); }));
    }
    int round = 0;
    ours.save_changed = bench::best_ms([&] {
        change_some(*store, ++round);
        account::save_store(folder.paths, *store);
    }, WARM_RUNS);
    return ours;
}

// Python's figures on the pristine file: each start of the script gives one cold load.
std::optional<Python> measure_python(const Folder &folder)
{
    QList<double> cold;
    Python python{0, 1e18, 1e18};
    for (int i = 0; i < COLD_RUNS; ++i) {
        const auto figures = bench::python_figures(u"store_baseline.py"_s, {folder.paths.store_path(), u"2"_s});
        if (!figures)
            return std::nullopt;
        cold << figures->value(0);
        python.load_warm = std::min(python.load_warm, figures->value(1));
        python.dump = std::min(python.dump, figures->value(2));
    }
    python.load_cold = bench::median(cold);
    return python;
}

void print_size(int records, qint64 bytes, const Ours &ours, const Python &python)
{
    std::printf("\n%d records, %.1f MB\n", records, double(bytes) / 1e6);
    std::printf("  load, cold:          %8.1f ms   python json.load, first in its process: %8.1f ms   ratio %.3f\n",
                ours.load_cold, python.load_cold, ours.load_cold / python.load_cold);
    std::printf("  load, warm:          %8.1f ms   python json.load, best of 6:            %8.1f ms   ratio %.3f\n",
                ours.load_warm, python.load_warm, ours.load_warm / python.load_warm);
    std::printf("  first save:          %8.1f ms   python json.dump, best of 6:            %8.1f ms   ratio %.3f\n",
                ours.first_save, python.dump, ours.first_save / python.dump);
    std::printf("  save, %d changed:   %8.1f ms   python json.dump, best of 6:            %8.1f ms   ratio %.3f\n",
                CHANGED, ours.save_changed, python.dump, ours.save_changed / python.dump);
}

void print_growth(const Ours &ours, const Python &python, const Ours &large_ours, const Python &large_python)
{
    std::printf("\ngrowth from %d to %d records (%.0fx the records)\n", SIZES[1], SIZES[2], double(SIZES[2]) / SIZES[1]);
    std::printf("  load, cold:        ours %5.2fx   python %5.2fx\n", large_ours.load_cold / ours.load_cold,
                large_python.load_cold / python.load_cold);
    std::printf("  load, warm:        ours %5.2fx   python %5.2fx\n", large_ours.load_warm / ours.load_warm,
                large_python.load_warm / python.load_warm);
    std::printf("  first save:        ours %5.2fx   python dump %5.2fx\n", large_ours.first_save / ours.first_save,
                large_python.dump / python.dump);
    std::printf("  save, %d changed: ours %5.2fx\n", CHANGED, large_ours.save_changed / ours.save_changed);
}

void print_goals(const Ours &ours, const Ours &large_ours, const Python &large_python)
{
    using bench::Limit;
    std::printf("\ngoals at %d records\n", SIZES[2]);
    bench::print_goal("load, cold, against python's cold json.load", large_ours.load_cold / large_python.load_cold,
                      Limit::AtMost, 0.15, "x");
    bench::print_goal("load, warm, against python's warm json.load", large_ours.load_warm / large_python.load_warm,
                      Limit::AtMost, 0.15, "x");
    bench::print_goal("load, cold, growth from 20k", large_ours.load_cold / ours.load_cold, Limit::AtMost, 7.5, "x");
    bench::print_goal("load, warm, growth from 20k", large_ours.load_warm / ours.load_warm, Limit::AtMost, 7.5, "x");
    bench::print_goal("save after 200 changes, against python's json.dump",
                      large_ours.save_changed / large_python.dump, Limit::AtMost, 0.08, "x");
    bench::print_goal("first save, against python's json.dump", large_ours.first_save / large_python.dump,
                      Limit::AtMost, 0.15, "x");
}

int compare_with_python()
{
    std::printf("dialog store: load_store and save_store against python's json; cold figures are the median "
                "of %d fresh processes, warm ones the best of a few\n",
                COLD_RUNS);
    std::array<Ours, SIZES.size()> ours;
    std::array<Python, SIZES.size()> python;
    for (size_t i = 0; i < SIZES.size(); ++i) {
        const Folder folder(SIZES[i]);
        // Python first, while the file is as the fixture wrote it.
        const std::optional<Python> measured = measure_python(folder);
        if (!measured)
            return 1;
        python[i] = *measured;
        ours[i] = measure_ours(folder);
        print_size(SIZES[i], folder.bytes, ours[i], python[i]);
    }
    print_growth(ours[1], python[1], ours[2], python[2]);
    print_goals(ours[1], ours[2], python[2]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == LOAD_ONCE)
        return load_once(arguments[2]);
    return compare_with_python();
}
