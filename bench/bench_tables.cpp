// The people table of 20,000 and of 100,000 dialogs, sorted by company: a cold fill (a fresh key
// cache, every key made) and header clicks with the keys kept from the fills before (the same
// column flipping its direction, and another column clicked the second time). Each is the table
// filled, the model reset, the view laid out offscreen and the cells of the rows in sight read.
// Python's stdlib doing the same work is measured in the same run.
#include "core/account/store.h"
#include "core/tables/dialog_table.h"
#include "gui/tables/dialog_page.h"

#include "baseline.h"

#include <QApplication>
#include <QTableView>

#include <array>
#include <cstdio>
#include <memory>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

constexpr std::array<int, 2> SIZES = {20000, 100000};
constexpr int ROWS_IN_SIGHT = 30;
constexpr int COLD_RUNS = 3;
constexpr int WARM_RUNS = 5;
const QString COMPANY = u"company"_s;
const QString TITLE = u"title"_s;

// An account as a busy person has it: Cyrillic and emoji titles, half the people classified,
// a third with a name from the model (the rest get theirs from the title), many companies,
// some without one, every fifth with a long profile text, some unticked.
struct People
{
    std::shared_ptr<account::Store> store = std::make_shared<account::Store>();
    std::vector<account::Record *> by_title; // as the window keeps them
    QSet<QString> excluded;

    explicit People(int count)
    {
        const QStringList first{u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Светлана"_s, u"Dmitry"_s};
        const QStringList last{u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова 🌿"_s};
        const QString about = u"Организую конференции и митапы по продуктовой аналитике, пишу о "
                              u"данных, командах и найме; веду канал про исследования пользователей 📊. "_s
                                  .repeated(3);
        auto access = store->access();
        for (int i = 0; i < count; ++i) {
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
        by_title = access.by_title();
    }
};

// What a refill of the page costs: the table filled and shown, then the rows in sight read.
struct Refill
{
    double fill = 0;
    double sight = 0;
    double total() const { return fill + sight; }
};

Refill best_of(const QList<Refill> &runs)
{
    return *std::min_element(runs.begin(), runs.end(),
                             [](const Refill &a, const Refill &b) { return a.total() < b.total(); });
}

Refill median_of(QList<Refill> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Refill &a, const Refill &b) { return a.total() < b.total(); });
    return runs[runs.size() / 2];
}

// The people page as the window refills it.
class PeoplePage
{
public:
    explicit PeoplePage(People &people) : m_people(people)
    {
        m_page.resize(1400, 800);
        m_page.show();
        QApplication::processEvents();
    }

    // A fill with a fresh key cache.
    Refill cold(const tables::Sort &sort)
    {
        m_keys = std::make_unique<tables::KeyCache>();
        m_sort = sort;
        return refill();
    }

    // A click on a column's header, with the keys of the fills before kept.
    Refill click(const QString &column)
    {
        m_sort = tables::next_sort(m_sort, column);
        return refill();
    }

    qsizetype rows() const { return m_page.model().rowCount(); }

private:
    // As the window does it: the table filled under the store's lock, shown without it.
    Refill refill()
    {
        Refill cost;
        cost.fill = bench::elapsed_ms([&] {
            tables::Table table;
            {
                const auto access = m_people.store->access();
                table = tables::fill_table(tables::TableKind::People, m_people.store, m_people.by_title, m_sort,
                                           tables::SHOW_ALL, m_people.excluded, m_keys.get());
            }
            m_page.show_table(table);
            m_page.table()->doItemsLayout();
        });
        cost.sight = bench::elapsed_ms([&] {
            const gui::DialogModel &model = m_page.model();
            for (int row = 0; row < std::min(ROWS_IN_SIGHT, model.rowCount()); ++row)
                for (int column = 0; column < model.columnCount(); ++column)
                    model.data(model.index(row, column), Qt::DisplayRole);
        });
        return cost;
    }

    People &m_people;
    gui::DialogPage m_page{tables::TableKind::People};
    std::unique_ptr<tables::KeyCache> m_keys;
    tables::Sort m_sort;
};

struct Figures
{
    Refill cold;
    Refill flip;  // the same column, the other direction
    Refill other; // another column, clicked the second time
};

Figures measure(int count)
{
    People people(count);
    PeoplePage page(people);
    Figures figures;
    QList<Refill> runs;
    for (int i = 0; i < COLD_RUNS; ++i)
        runs << page.cold({COMPANY, false});
    figures.cold = median_of(runs);

    runs.clear();
    for (int i = 0; i < WARM_RUNS; ++i)
        runs << page.click(COMPANY);
    figures.flip = best_of(runs);

    page.click(TITLE); // the title keys made once
    runs.clear();
    for (int i = 0; i < WARM_RUNS; ++i)
        runs << page.click(i % 2 ? TITLE : COMPANY);
    figures.other = best_of(runs);
    std::printf("\npeople table of %d records, %lld rows shown, %d rows in sight\n", count,
                static_cast<long long>(page.rows()), ROWS_IN_SIGHT);
    return figures;
}

void print_line(const char *what, const Refill &ours, std::optional<double> python)
{
    std::printf("  %-44s %7.2f ms (fill and show %7.2f, rows in sight %5.2f)", what, ours.total(), ours.fill,
                ours.sight);
    if (python)
        std::printf("   python %7.2f ms   ratio %.3f", *python, ours.total() / *python);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("people table by company: cold is the median of %d fills with a fresh key cache, a header click "
                "the best of %d with the keys kept\n",
                COLD_RUNS, WARM_RUNS);
    using bench::Limit;
    for (const int count : SIZES) {
        const Figures ours = measure(count);
        const auto python = bench::python_figures(u"table_baseline.py"_s, {QString::number(count)});
        const auto python_figure = [&](int i) { return python ? std::optional(python->value(i)) : std::nullopt; };
        print_line("cold fill (every key made):", ours.cold, python_figure(0));
        print_line("header click, same column (direction flips):", ours.flip, python_figure(1));
        print_line("header click, another column, second time:", ours.other, python_figure(2));
        const double goal = count == SIZES[0] ? 15 : 60;
        std::printf("goals\n");
        bench::print_goal("header click, same column, with the rows in sight", ours.flip.total(), Limit::Under, goal,
                          "ms");
        bench::print_goal("header click, another column, with the rows in sight", ours.other.total(), Limit::Under,
                          goal, "ms");
    }
    return 0;
}
