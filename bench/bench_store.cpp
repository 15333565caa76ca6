// Loading (with the cleaning) and saving a dialog store of 20,000 records, against Python's
// json.load and json.dump(obj, f, ensure_ascii=False, indent=1) on the same file.
#include "core/clock.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/store.h"

#include "baseline.h"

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

// A store as a busy account has it: Cyrillic titles and emoji, classified people with warmth
// statistics, groups, every fifth record with a long profile text, some old type names and
// hand-set types without `by` for the cleaning to fix.
QByteArray make_store()
{
    const QStringList first { u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Светлана"_s, u"Дмитрий"_s };
    const QStringList last { u"Петрова"_s, u"Сидоров"_s, u"Иванова"_s, u"Кузнецов"_s, u"Смирнова 🌿"_s };
    const QStringList types { u"клиент"_s, u"подрядчик"_s, u"коллеги"_s, u"ит-компания"_s, u"сотрудник"_s,
                              u"близкие"_s, u"другое"_s };
    const QString about = u"Организую конференции и митапы по продуктовой аналитике, пишу о данных, "
                          u"командах и найме; веду канал про исследования пользователей 📊. "_s.repeated(4);

    json::Document store(rapidjson::kObjectType);
    auto &a = store.GetAllocator();
    for (int i = 0; i < RECORDS; ++i) {
        const bool group = i % 7 == 0;
        const QString id = group ? u"-100%1"_s.arg(1500000000 + i) : QString::number(100000000 + i);
        json::Value r(rapidjson::kObjectType);
        r.AddMember("id", json::string_value(id, a), a);
        r.AddMember("title", json::string_value(group ? u"Чат «Конференция %1»"_s.arg(i)
                                                      : first[i % 6] + u' ' + last[i % 5], a), a);
        r.AddMember("username", json::string_value(i % 3 ? u"user_%1"_s.arg(i) : QString(), a), a);
        r.AddMember("kind", json::string_value(group ? store::GROUP : store::PERSON, a), a);
        r.AddMember("unread", i % 13, a);
        r.AddMember("date", json::string_value(u"2026-%1-%2"_s.arg(1 + i % 12, 2, 10, QChar(u'0'))
                                                   .arg(1 + i % 28, 2, 10, QChar(u'0')), a), a);
        r.AddMember("type", json::string_value(group ? u"можно"_s : types[i % 7], a), a);
        r.AddMember("why", json::string_value(i % 11 ? u"переписка о совместном проекте"_s : store::SET_BY_HAND, a), a);
        if (!group) {
            r.AddMember("address", json::string_value(i % 2 ? u"ты"_s : u"вы"_s, a), a);
            r.AddMember("name", json::string_value(first[i % 6], a), a);
            r.AddMember("company", json::string_value(u"ООО «Ромашка-%1»"_s.arg(i % 50), a), a);
            r.AddMember("role", json::string_value(u"руководитель отдела"_s, a), a);
        }
        r.AddMember("about", json::string_value(i % 5 ? QString() : about, a), a);
        json::Value warm(rapidjson::kObjectType);
        warm.AddMember("msgs", 20 + i % 300, a);
        warm.AddMember("mine", 10 + i % 150, a);
        warm.AddMember("theirs", 10 + i % 150, a);
        warm.AddMember("span", i % 900, a);
        warm.AddMember("short", (i % 97) / 97.0, a);
        warm.AddMember("emoji", (i % 31) / 31.0, a);
        warm.AddMember("formal", (i % 17) / 17.0, a);
        warm.AddMember("loose", (i % 13) / 13.0, a);
        r.AddMember("warm", warm, a);
        if (i % 4 == 0)
            r.AddMember("recall", json::string_value(i % 8 ? QString() : u"обсуждали доклад про метрики"_s, a), a);
        const QByteArray key = id.toUtf8();
        store.AddMember(json::Value(key.constData(), rapidjson::SizeType(key.size()), a), r, a);
    }
    return json::dump(store, 1);
}

const QByteArray &store_text()
{
    static const QByteArray text = make_store();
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
        benchmark::DoNotOptimize(store::load_store(fixture().paths, fixture().clock));
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

// A save during a run: a few records changed since the last one.
void change_some(store::Store &store, int round)
{
    auto access = store.access();
    const std::vector<store::Record *> records = access.records();
    for (size_t i = size_t(round) % 100; i < records.size(); i += 100)
        records[i]->set_recall(u"обсуждали доклад №%1"_s.arg(round));
}

void BM_SaveStore(benchmark::State &state)
{
    auto store = store::load_store(fixture().paths, fixture().clock);
    int round = 0;
    for (auto _ : state) {
        change_some(*store, ++round);
        store::save_store(fixture().paths, *store);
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

    std::unique_ptr<store::Store> store;
    const double load = bench::best_ms([&] { store = store::load_store(fixture().paths, fixture().clock); });
    // The first save after a load writes every record; later ones only what changed.
    double first_save = 1e18;
    for (int i = 0; i < 5; ++i) {
        store = store::load_store(fixture().paths, fixture().clock);
        QElapsedTimer timer;
        timer.start();
        store::save_store(fixture().paths, *store);
        first_save = std::min(first_save, double(timer.nsecsElapsed()) / 1e6);
    }
    int round = 0;
    const double save = bench::best_ms([&] {
        change_some(*store, ++round);
        store::save_store(fixture().paths, *store);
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
