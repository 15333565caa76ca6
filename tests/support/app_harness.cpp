/*
 * Implements the window test harness. start builds a MainWindow and the App around it, using the
 * fixture's temporary paths, fake clock, scripted boxes and desktop. The log helpers read the log
 * widget or the log file. wait_idle and wait_for_store poll the app until it is idle or its store
 * is loaded, and contains_in_order checks that the wanted lines appear in order.
 */
#include "support/app_harness.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

namespace marlinde::testing {

void AppHarness::start(account::ClientFactory factory, Sleeper *sleeper)
{
    // The old App is destroyed before the new window replaces the old one, so an app never
    // outlives the window it was built on.
    app.reset();
    window = std::make_unique<gui::MainWindow>();
    gui::Wizard wizard;
    // Unless real_wizard is set, the wizard records each initial identity and answers from
    // wizard_answers in order; an empty queue returns nullopt, as a skipped wizard would.
    if (!real_wizard) {
        wizard = [this](QWidget *, const onboarding::Identity &initial) -> std::optional<onboarding::Identity> {
            wizard_shown.push_back(initial);
            if (wizard_answers.empty())
                return std::nullopt;
            std::optional<onboarding::Identity> answer = wizard_answers.front();
            wizard_answers.pop_front();
            return answer;
        };
    }
    gui::App::Dependencies dependencies{temp.paths(), clock, boxes, std::move(factory), sleeper, &desktop};
    dependencies.update_trust = update_trust;
    dependencies.wizard = std::move(wizard);
    app = std::make_unique<gui::App>(*window, std::move(dependencies));
}

QString AppHarness::log_text() const
{
    return find<QPlainTextEdit>(QStringLiteral("log_text"))->toPlainText();
}

QByteArray AppHarness::log_file() const
{
    return TempPaths::read(temp.paths().log_path());
}

QStringList AppHarness::log_records() const
{
    // Matches a leading two-digit pair, dot, two-digit pair, then a clock time and a space, and
    // removes it from each record.
    static const QRegularExpression time(QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList records = QString::fromUtf8(log_file()).split(u'\n', Qt::SkipEmptyParts);
    for (QString &record : records)
        record.remove(time);
    return records;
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

::testing::AssertionResult contains_in_order(const QStringList &lines, const QStringList &wanted)
{
    // from moves past each match, so each wanted line must come after the previous one, and a
    // repeated wanted line needs a second occurrence.
    qsizetype from = 0;
    for (const QString &line : wanted) {
        const qsizetype at = lines.indexOf(line, from);
        if (at < 0)
            return ::testing::AssertionFailure() << "no \"" << line.toStdString() << "\" in order among:\n"
                                                 << lines.join(u'\n').toStdString();
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

} // namespace marlinde::testing
