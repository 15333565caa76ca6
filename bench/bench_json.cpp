// Reading and writing a dialog store of 20,000 records, against Python's json module.
#include "core/common/json.h"

#include "baseline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// The store is one top-level object keyed by 20,000 distinct numeric strings, from 100000000 to
// 100019999.
constexpr int RECORDS = 20000;

QByteArray make_store()
{
    json::Document store(rapidjson::kObjectType);
    auto &a = store.GetAllocator();
    for (int i = 0; i < RECORDS; ++i) {
        json::Value record(rapidjson::kObjectType);
        record.AddMember("title", json::string_value(u"Анна Петрова 😀 #%1"_s.arg(i), a), a);
        record.AddMember("username", json::string_value(u"user_%1"_s.arg(i), a), a);
        record.AddMember("kind", json::string_value(u"человек"_s, a), a);
        record.AddMember("type", json::string_value(u"клиент"_s, a), a);
        record.AddMember("company", json::string_value(u"ООО «Ромашка»"_s, a), a);
        json::Value warm(rapidjson::kObjectType);
        // These values vary with i, so the numbers differ from record to record; score runs from
        // 0.5 up to 0.999975 at i = 19999.
        warm.AddMember("out", i % 97, a);
        warm.AddMember("in", i % 89, a);
        warm.AddMember("score", 0.5 + i / 40000.0, a);
        record.AddMember("warm", warm, a);
        record.AddMember("last_date", json::string_value(u"2026-11-%1"_s.arg(1 + i % 28), a), a);
        const QByteArray key = QByteArray::number(qint64(100000000) + i);
        // The key is copied into the document's allocator because the local QByteArray is
        // destroyed at the end of each iteration.
        store.AddMember(json::Value(key.constData(), rapidjson::SizeType(key.size()), a), record, a);
    }
    return json::dump(store, 1);
}

const QByteArray &store_text()
{
    // Built once on first use, then returned by reference to every later caller.
    static const QByteArray text = make_store();
    return text;
}

void BM_ParseStore(benchmark::State &state)
{
    for (auto _ : state) {
        // A fresh document on each iteration, so every pass parses into empty storage.
        json::Document document;
        benchmark::DoNotOptimize(json::parse(store_text(), document, nullptr));
    }
    // Byte throughput is reported against the size of the input text.
    state.SetBytesProcessed(qint64(state.iterations()) * store_text().size());
}
BENCHMARK(BM_ParseStore)->Unit(benchmark::kMillisecond);

void BM_DumpStore(benchmark::State &state)
{
    // Parsed once before the loop, so only dumping is timed; the byte figure still uses the input
    // size, not the dump's size.
    json::Document document;
    json::parse(store_text(), document, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::dump(document, 1));
    state.SetBytesProcessed(qint64(state.iterations()) * store_text().size());
}
BENCHMARK(BM_DumpStore)->Unit(benchmark::kMillisecond);

void compare_with_python()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"contacts.json"_s);
    QFile file(path);
    // Any failure to write the whole file skips the comparison without a message.
    if (!file.open(QIODevice::WriteOnly) || file.write(store_text()) != store_text().size())
        return;
    file.close();

    // The script gets the file path and a repeat count of 5; a missing number reads as 0 through
    // value().
    const std::optional<QList<double>> figures = bench::python_figures(u"json_baseline.py"_s, {path, u"5"_s});
    if (!figures)
        return;
    const double py_load = figures->value(0);
    const double py_dump = figures->value(1);

    json::Document document;
    // Every repeat parses into the same document, and the dump timing below serialises the result
    // of the last parse.
    const double load = bench::best_ms([&] { json::parse(store_text(), document, nullptr); });
    const double dump = bench::best_ms([&] { benchmark::DoNotOptimize(json::dump(document, 1)); });
    std::printf("\nstore of %d records, %.1f MB, best of 5\n", RECORDS, store_text().size() / 1e6);
    // A ratio below 1 means the C++ side was faster than Python.
    std::printf("  parse: %7.1f ms   python json.load: %7.1f ms   ratio %.2f\n", load, py_load, load / py_load);
    std::printf("  dump:  %7.1f ms   python json.dumps: %7.1f ms   ratio %.2f\n", dump, py_dump, dump / py_dump);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs only after the benchmark library has shut down, so its timings never overlap the Python
    // process.
    compare_with_python();
    return 0;
}
