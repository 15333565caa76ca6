// The window's hot paths with 5,000 recipients: refilling the recipient list (ranking
// included) and refresh_ui with the counts cached. Goals: under 20 ms and under 2 ms.
#include "gui/app.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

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

struct Window
{
    QTemporaryDir dir;
    SystemClock clock;
    SilentBoxes boxes;
    gui::MainWindow main;
    std::unique_ptr<gui::App> app;

    Window()
    {
        const Paths paths = Paths::under(dir.filePath(u"data"_s), dir.filePath(u"legacy"_s), dir.filePath(u"res"_s));
        app = std::make_unique<gui::App>(main, gui::App::Dependencies{paths, clock, boxes, nullptr, nullptr});
        sheets::ContactGroups groups;
        for (int g = 0; g < 5; ++g) {
            QList<Contact> contacts;
            const QString source = u"таблица · Группа %1"_s.arg(g);
            for (int i = 0; i < RECIPIENTS / 5; ++i)
                contacts.append(Contact::make(u"user_%1_%2"_s.arg(g).arg(i), u"Имя Фамилия %1"_s.arg(i),
                                              i + 2, source));
            groups.append({u"Группа %1"_s.arg(g), contacts});
        }
        app->post(gui::events::SheetGroups{groups});
        QApplication::processEvents();
        QElapsedTimer wait;
        wait.start();
        while (app->who_rows().size() < RECIPIENTS && wait.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 60);
    }
};

// Made after the application object and gone before it.
std::unique_ptr<Window> g_window;

Window &window()
{
    return *g_window;
}

void BM_FillWho(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        w.app->invalidate_counts();
        w.app->fill_who();
    }
}
BENCHMARK(BM_FillWho)->Unit(benchmark::kMillisecond);

void BM_RefreshUiCached(benchmark::State &state)
{
    Window &w = window();
    w.app->refresh_ui();
    for (auto _ : state)
        w.app->refresh_ui();
}
BENCHMARK(BM_RefreshUiCached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_window = std::make_unique<Window>();
    std::printf("recipients in the list: %lld\n", static_cast<long long>(window().app->who_rows().size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    return 0;
}
