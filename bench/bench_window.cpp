// The window's hot paths with a store of 20,000 dialogs and 5,000 recipients from the sheet:
// start-up to a shown window with the stored records in the tables (goal under 0.8 s),
// ranking the recipients (goal under 10 ms), refilling the recipient list (ranking included),
// and refresh_ui with the counts cached (goal under 2 ms). Python's stdlib on the same store
// is measured in the same run: json.load for the start-up, its ranking for the ranking.
#include "gui/account/dialogs_controller.h"
#include "gui/app.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/sources/sheet_source.h"

#include "baseline.h"
#include "store_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr int RECORDS = 20000;
constexpr int RECIPIENTS = 5000;

// Nobody answers boxes in a benchmark.
class SilentBoxes final : public gui::MessageBoxes
{
public:
    void information(QWidget *, const QString &, const QString &) override {}
    bool question(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &) override {}
    std::optional<QString> ask_text(QWidget *, const QString &, const QString &, bool, const QString &) override
    {
        return std::nullopt;
    }
};

struct Folder
{
    QTemporaryDir dir;
    Paths paths = Paths::under(dir.filePath(u"data"_s), dir.filePath(u"legacy"_s), dir.filePath(u"res"_s));

    Folder()
    {
        ensure_dirs(paths);
        QFile file(paths.store_path());
        if (file.open(QIODevice::WriteOnly))
            file.write(bench::make_store_text(RECORDS));
    }
};

struct Window
{
    SystemClock clock;
    SilentBoxes boxes;
    gui::MainWindow main;
    std::unique_ptr<gui::App> app;

    explicit Window(const Paths &paths)
    {
        app = std::make_unique<gui::App>(main, gui::App::Dependencies{paths, clock, boxes, {}, nullptr});
        main.show();
        // The controller shows the stored records 100 ms after the window; this runs that step now.
        app->dialogs().load_contacts_from_store();
        QApplication::processEvents();
    }

    // 5,000 of the stored people as spreadsheet recipients, in five groups.
    void read_sheet()
    {
        sources::ContactGroups groups;
        int taken = 0;
        for (int g = 0; g < 5; ++g) {
            QList<sources::Contact> contacts;
            const QString source = u"таблица · Группа %1"_s.arg(g);
            for (int i = 0; taken < RECIPIENTS / 5 * (g + 1); ++i) {
                const int n = g * RECORDS / 5 + i;
                if (n % 3 == 0 || n % 7 == 0)
                    continue;
                contacts.append(sources::Contact::make(u"user_%1"_s.arg(n), u"Имя %1"_s.arg(n), i + 2, source));
                ++taken;
            }
            groups.append({u"Группа %1"_s.arg(g), contacts});
        }
        app->sheet().show_groups(groups);
        QElapsedTimer wait;
        wait.start();
        while (app->recipients().who_rows().size() < RECIPIENTS && wait.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 60);
    }
};

Window *g_window = nullptr;

void BM_Rank(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_window->app->recipients().ranked());
}
BENCHMARK(BM_Rank)->Unit(benchmark::kMillisecond);

void BM_FillWho(benchmark::State &state)
{
    for (auto _ : state)
        g_window->app->recipients().fill_who();
}
BENCHMARK(BM_FillWho)->Unit(benchmark::kMillisecond);

void BM_RefreshUiCached(benchmark::State &state)
{
    g_window->app->refresh_ui();
    for (auto _ : state)
        g_window->app->refresh_ui();
}
BENCHMARK(BM_RefreshUiCached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Folder folder;

    const double start_up = bench::best_ms([&] { Window shown(folder.paths); }, 3);
    Window window(folder.paths);
    window.read_sheet();
    g_window = &window;
    std::printf("store of %d records, recipients in the list: %lld\n", RECORDS,
                static_cast<long long>(window.app->recipients().who_rows().size()));
    benchmark::RunSpecifiedBenchmarks();

    const double rank = bench::best_ms([&] { benchmark::DoNotOptimize(window.app->recipients().ranked()); });
    const auto python = bench::python_figures(u"window_baseline.py"_s,
                                              {folder.paths.store_path(), QString::number(RECIPIENTS)});
    std::printf("\nbest of a few runs\n");
    if (python) {
        std::printf("  start-up:  %7.1f ms (goal 800; plus the 100 ms before the records show)   "
                    "python json.load alone: %7.1f ms   ratio %.2f\n",
                    start_up, python->value(0), start_up / python->value(0));
        std::printf("  rank 5000: %7.2f ms (goal 10)   python: %7.2f ms   ratio %.2f\n", rank, python->value(1),
                    rank / python->value(1));
    } else {
        std::printf("  start-up:  %7.1f ms (goal 800)\n  rank 5000: %7.2f ms (goal 10)\n", start_up, rank);
    }
    benchmark::Shutdown();
    return 0;
}
