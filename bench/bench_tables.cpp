// Refilling the people table of 20,000 dialogs sorted by company, ascending and descending:
// fill_table, the model reset and the view laid out and painted offscreen. Goal: under 50 ms.
// No Python baseline: the goal is the window's own.
#include "core/dialog_table.h"
#include "core/store.h"
#include "gui/dialog_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr int PEOPLE = 20000;
constexpr double GOAL_MS = 50;

// An account as a busy person has it: Cyrillic and emoji titles, half the people classified,
// a third with a name from the model (the rest get theirs from the title), many companies,
// some without one, every fifth with a long profile text, some unticked.
struct Bench
{
    store::Store store;
    gui::DialogPage page{tables::TableKind::People};
    QSet<QString> excluded;

    Bench()
    {
        const QStringList first{u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Светлана"_s, u"Dmitry"_s};
        const QStringList last{u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова 🌿"_s};
        const QString about = u"Организую конференции и митапы по продуктовой аналитике, пишу о данных, "
                              u"командах и найме; веду канал про исследования пользователей 📊. "_s.repeated(3);
        auto access = store.access();
        for (int i = 0; i < PEOPLE; ++i) {
            store::Record &r = access.add(QString::number(100000000 + i));
            r.set_title(first[i % 6] + u' ' + last[i % 5] + u" (%1)"_s.arg(i));
            r.set_kind(store::PERSON);
            if (i % 3)
                r.set_username(u"user_%1"_s.arg(i));
            if (i % 2) {
                r.set_type(tables::filter_entries(tables::TableKind::People).value(1 + i % 8));
                r.set_why(u"переписка о совместном проекте"_s);
            }
            if (i % 3 == 0)
                r.set_name(first[i % 6]);
            if (i % 4)
                r.set_company(u"ООО «Ромашка-%1»"_s.arg(i * 7919 % 3000));
            r.set_role(u"руководитель отдела"_s);
            r.set_address(i % 2 ? u"ты"_s : u"вы"_s);
            if (i % 5 == 0)
                r.set_about(about);
            if (i % 10 == 0)
                excluded.insert(i % 3 ? u"user_%1"_s.arg(i) : u"id%1"_s.arg(100000000 + i));
        }
        page.resize(1400, 800);
        page.show();
        QApplication::processEvents();
    }

    // The people in title order, as the window keeps them.
    std::vector<store::Record *> people()
    {
        auto access = store.access();
        std::vector<store::Record *> out = access.by_title();
        std::erase_if(out, [](const store::Record *r) { return r->kind() != store::PERSON; });
        return out;
    }

    void refill(const std::vector<store::Record *> &items, bool descending)
    {
        {
            auto access = store.access();
            page.show_table(tables::fill_table(tables::TableKind::People, items, {u"company"_s, descending},
                                               tables::SHOW_ALL, excluded));
        }
        page.table()->doItemsLayout();
        page.table()->viewport()->repaint();
    }
};

std::unique_ptr<Bench> g_bench;

void BM_FillPeopleByCompany(benchmark::State &state)
{
    const std::vector<store::Record *> items = g_bench->people();
    for (auto _ : state)
        g_bench->refill(items, false);
}
BENCHMARK(BM_FillPeopleByCompany)->Unit(benchmark::kMillisecond);

void BM_FillPeopleByCompanyDescending(benchmark::State &state)
{
    const std::vector<store::Record *> items = g_bench->people();
    for (auto _ : state)
        g_bench->refill(items, true);
}
BENCHMARK(BM_FillPeopleByCompanyDescending)->Unit(benchmark::kMillisecond);

double best_ms(const std::function<void()> &work)
{
    double best = 1e18;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void compare_with_goal()
{
    const std::vector<store::Record *> items = g_bench->people();
    const double up = best_ms([&] { g_bench->refill(items, false); });
    const double down = best_ms([&] { g_bench->refill(items, true); });
    // Not part of the goal: the window's own listing of the people in title order.
    const double listing = best_ms([&] { benchmark::DoNotOptimize(g_bench->people()); });
    std::printf("\npeople table of %d records, %lld rows shown, best of 5\n", PEOPLE,
                static_cast<long long>(g_bench->page.model().rowCount()));
    std::printf("  by company, ascending:   %6.1f ms   goal under %.0f ms   %s\n", up, GOAL_MS,
                up < GOAL_MS ? "ok" : "TOO SLOW");
    std::printf("  by company, descending:  %6.1f ms   goal under %.0f ms   %s\n", down, GOAL_MS,
                down < GOAL_MS ? "ok" : "TOO SLOW");
    std::printf("  (the people in title order from the store, before each refill: %.1f ms)\n", listing);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_bench = std::make_unique<Bench>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_goal();
    g_bench.reset();
    return 0;
}
