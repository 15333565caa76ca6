// The window's hot paths with a store of 20,000 and of 100,000 dialogs and 5,000 recipients from
// the sheet: ranking the recipients cold (a fresh window: the first ranking after the store is
// shown reads the record views; the username index came with the store from the worker) and warm
// (again), refilling the recipient
// list (ranking included) and refresh_ui with the counts cached. Python's stdlib on the same store
// is measured in the same run: its ranking cold (the username index built, the scores computed)
// and warm (an index and the scores kept).
#include "core/common/heap.h"
#include "gui/app.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/sources/sheet_source.h"
#include "gui/sources/sources_controller.h"

#include "baseline.h"
#include "store_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <optional>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr std::array<int, 2> SIZES = {20000, 100000};
constexpr int RECIPIENTS = 5000;
constexpr int COLD_RUNS = 3;
constexpr int WARM_RUNS = 5;
constexpr int STORE_WAIT_MS = 60000;
constexpr int SETTLE_MS = 200;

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

    explicit Folder(int records)
    {
        ensure_dirs(paths);
        QFile file(paths.store_path());
        if (file.open(QIODevice::WriteOnly))
            file.write(bench::make_store_text(records));
    }
};

// RECIPIENTS of the stored people as spreadsheet recipients, in five groups.
sources::ContactGroups sheet_of(int records)
{
    sources::ContactGroups groups;
    int taken = 0;
    for (int g = 0; g < 5; ++g) {
        QList<sources::Contact> contacts;
        const QString source = u"таблица · Группа %1"_s.arg(g);
        for (int i = 0; taken < RECIPIENTS / 5 * (g + 1); ++i) {
            const int n = g * records / 5 + i;
            if (n % 3 == 0 || n % 7 == 0)
                continue;
            contacts.append(sources::Contact::make(u"user_%1"_s.arg(n), u"Имя %1"_s.arg(n), i + 2, source));
            ++taken;
        }
        groups.append({u"Группа %1"_s.arg(g), contacts});
    }
    return groups;
}

// A fresh window over the folder, with the store read and shown.
struct Window
{
    SystemClock clock;
    SilentBoxes boxes;
    gui::MainWindow main;
    std::unique_ptr<gui::App> app;

    explicit Window(const Paths &paths)
    {
        // Nobody answers the first-start wizard here: it is skipped.
        const gui::Wizard skipped = [](QWidget *, const onboarding::Identity &) {
            return std::optional<onboarding::Identity>();
        };
        gui::App::Dependencies dependencies{paths, clock, boxes, {}};
        dependencies.wizard = skipped;
        app = std::make_unique<gui::App>(main, std::move(dependencies));
        main.show();
        QElapsedTimer wait;
        wait.start();
        // The window idle: the store shown and the tables filled, so nothing else holds the store.
        while ((!app->state().store_loaded() || app->shell().busy()) && wait.elapsed() < STORE_WAIT_MS)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        // What the last task posted arrives with the next passes of the queue.
        const qint64 idle_at = wait.elapsed();
        while (wait.elapsed() < idle_at + SETTLE_MS)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // The sheet's recipients, without the list refill their arrival starts: the next ranking
    // is then the window's first.
    void show_sheet_quietly(const sources::ContactGroups &groups)
    {
        const QSignalBlocker quiet(app->sources());
        app->sheet().show_groups(groups);
    }
};

// The best of a few rankings; the one before is freed outside the timing.
double best_ranking_ms(gui::RecipientsController &recipients)
{
    std::optional<gui::Recipients> ranked;
    double best = 1e18;
    for (int i = 0; i < WARM_RUNS; ++i) {
        ranked.reset();
        best = std::min(best, bench::elapsed_ms([&] { ranked = recipients.ranked(); }));
    }
    return best;
}

struct Figures
{
    double rank_cold = 0;
    double rank_warm = 0;
    double fill_who = 0;
    double refresh_ui = 0;
    qsizetype ranked = 0;
};

Figures measure(const Folder &folder, const sources::ContactGroups &groups)
{
    Figures figures;
    QList<double> cold;
    for (int i = 0; i < COLD_RUNS; ++i) {
        Window fresh(folder.paths);
        fresh.show_sheet_quietly(groups);
        std::optional<gui::Recipients> ranked;
        cold << bench::elapsed_ms([&] { ranked = fresh.app->recipients().ranked(); });
        figures.ranked = ranked ? ranked->contacts.size() : 0;
    }
    figures.rank_cold = bench::median(cold);

    Window window(folder.paths);
    window.show_sheet_quietly(groups);
    gui::RecipientsController &recipients = window.app->recipients();
    recipients.ranked();
    figures.rank_warm = best_ranking_ms(recipients);
    figures.fill_who = bench::best_ms([&] { recipients.fill_who(); }, WARM_RUNS);
    window.app->refresh_ui();
    figures.refresh_ui = bench::best_ms([&] { window.app->refresh_ui(); }, WARM_RUNS);
    return figures;
}

void print_size(int records, const Figures &ours, const std::optional<QList<double>> &python)
{
    std::printf("\nstore of %d records, %lld recipients ranked\n", records, static_cast<long long>(ours.ranked));
    std::printf("  rank, cold (a fresh window):  %7.2f ms", ours.rank_cold);
    if (python)
        std::printf("   python, index built and scores computed: %7.2f ms   ratio %.3f", python->value(0),
                    ours.rank_cold / python->value(0));
    std::printf("\n  rank, warm:                   %7.2f ms", ours.rank_warm);
    if (python)
        std::printf("   python, index and scores kept:            %7.2f ms   ratio %.3f", python->value(1),
                    ours.rank_warm / python->value(1));
    std::printf("\n  fill_who (ranking included):  %7.2f ms\n", ours.fill_who);
    std::printf("  refresh_ui, counts cached:    %7.3f ms\n", ours.refresh_ui);
    std::printf("goals\n");
    using bench::Limit;
    const bool small = records == SIZES[0];
    bench::print_goal(small ? "cold ranking of 5000 against 20k" : "cold ranking of 5000 against 100k", ours.rank_cold,
                      Limit::Under, small ? 10 : 50, "ms");
    bench::print_goal("refresh_ui with the counts cached", ours.refresh_ui, Limit::Under, 2, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window looks for updates at start: here at a closed port of this machine.
    qputenv("MARLINDE_RELEASES_URL", "http://127.0.0.1:9");
    // The allocator set up as the program sets it up.
    heap::keep_freed_memory();
    QApplication application(argc, argv);
    std::printf("window with %d recipients from the sheet: cold is the median of %d fresh windows, warm the best of "
                "%d\n",
                RECIPIENTS, COLD_RUNS, WARM_RUNS);
    for (const int records : SIZES) {
        const Folder folder(records);
        const Figures ours = measure(folder, sheet_of(records));
        const auto python = bench::python_figures(u"window_baseline.py"_s,
                                                  {folder.paths.store_path(), QString::number(RECIPIENTS)});
        print_size(records, ours, python);
    }
    return 0;
}
