#include "support/app_harness.h"

#include <QPlainTextEdit>
#include <QTest>

namespace marlinde::testing {

void AppHarness::start(account::ClientFactory factory, Sleeper *sleeper)
{
    app.reset();
    window = std::make_unique<gui::MainWindow>();
    app = std::make_unique<gui::App>(
        *window, gui::App::Dependencies{temp.paths(), clock, boxes, std::move(factory), sleeper, &desktop});
}

QString AppHarness::log_text() const
{
    return find<QPlainTextEdit>(QStringLiteral("log_text"))->toPlainText();
}

QByteArray AppHarness::log_file() const
{
    return TempPaths::read(temp.paths().log_path());
}

void AppHarness::wait_idle(int timeout_ms)
{
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), timeout_ms);
    // The drain runs every 50 ms: what the task posted last arrives within two passes.
    QTest::qWait(120);
}

void AppHarness::wait_for_store(int timeout_ms)
{
    QTRY_VERIFY_WITH_TIMEOUT(app->state().store_loaded(), timeout_ms);
}

} // namespace marlinde::testing
