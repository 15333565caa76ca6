// Refilling the people table of 20,000 dialogs sorted by company, ascending and descending:
// fill_table, the model reset and the view laid out offscreen. Goal: under 50 ms. The repaint of
// the rows in sight that follows is shown beside it, and Python's stdlib doing the same sort and
// row texts, measured in the same run.
#include "core/account/store.h"
#include "core/tables/dialog_table.h"
#include "gui/tables/dialog_page.h"

#include "baseline.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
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
    account::Store store;
    gui::DialogPage page{tables::TableKind::People};
    QSet<QString> excluded;

    Bench()
    {
        const QStringList first{u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Светлана"_s, u"Dmitry"_s};
        const QStringList last{u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова 🌿"_s};
        const QString about = u"Организую конференции и митапы по продуктовой аналитике, пишу о "
                              u"данных, командах и найме; веду канал про исследования пользователей 📊. "_s
                                  .repeated(3);
        auto access = store.access();
        for (int i = 0; i < PEOPLE; ++i) {
            account::Record &r = access.add(QString::number(100000000 + i));
            r.set_title(first[i % 6] + u' ' + last[i % 5] + u" (%1)"_s.arg(i));
            r.set_kind(account::PERSON);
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
    std::vector<account::Record *> people()
    {
        auto access = store.access();
        std::vector<account::Record *> out = access.by_title();
        std::erase_if(out, [](const account::Record *r) { return r->kind() != account::PERSON; });
        return out;
    }

    // As the window does it: the table filled under the store's lock, shown without it.
    void refill(const std::vector<account::Record *> &items, bool descending, bool paint = false)
    {
        tables::Table table;
        {
            auto access = store.access();
            table = tables::fill_table(tables::TableKind::People, items, {u"company"_s, descending},
                                       tables::SHOW_ALL, excluded);
        }
        page.show_table(table);
        page.table()->doItemsLayout();
        if (paint)
            page.table()->viewport()->repaint();
    }
};

std::unique_ptr<Bench> g_bench;

void BM_FillPeopleByCompany(benchmark::State &state)
{
    const std::vector<account::Record *> items = g_bench->people();
    for (auto _ : state)
        g_bench->refill(items, false);
}
BENCHMARK(BM_FillPeopleByCompany)->Unit(benchmark::kMillisecond);

void BM_FillPeopleByCompanyDescending(benchmark::State &state)
{
    const std::vector<account::Record *> items = g_bench->people();
    for (auto _ : state)
        g_bench->refill(items, true);
}
BENCHMARK(BM_FillPeopleByCompanyDescending)->Unit(benchmark::kMillisecond);

void compare_with_goal()
{
    const std::vector<account::Record *> items = g_bench->people();
    using bench::best_ms;
    const double up = best_ms([&] { g_bench->refill(items, false); });
    const double down = best_ms([&] { g_bench->refill(items, true); });
    const double painted = best_ms([&] { g_bench->refill(items, false, true); });
    // Not part of the goal: the window's own listing of the people in title order.
    const double listing = best_ms([&] { benchmark::DoNotOptimize(g_bench->people()); });
    std::printf("\npeople table of %d records, %lld rows shown, best of 5\n", PEOPLE,
                static_cast<long long>(g_bench->page.model().rowCount()));
    std::printf("  by company, ascending:   %6.1f ms   goal under %.0f ms   %s\n", up, GOAL_MS,
                up < GOAL_MS ? "ok" : "TOO SLOW");
    std::printf("  by company, descending:  %6.1f ms   goal under %.0f ms   %s\n", down, GOAL_MS,
                down < GOAL_MS ? "ok" : "TOO SLOW");
    if (const auto python = bench::python_figures(u"table_baseline.py"_s, {QString::number(PEOPLE)})) {
        std::printf("  python, the same sort and row texts: %.1f ms and %.1f ms   ratio %.2f and %.2f\n",
                    python->value(0), python->value(1), up / python->value(0), down / python->value(1));
    }
    std::printf("  (with the repaint of the rows in sight: %.1f ms; the people in title order from the "
                "store, before each refill: %.1f ms)\n",
                painted, listing);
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
