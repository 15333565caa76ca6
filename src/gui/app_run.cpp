// Step 3: the dry run, the real run and the stop, handed to the draft engine on the worker.
#include "gui/app.h"

#include "core/common/config.h"
#include "core/runs/drafts.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/variants_editor.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

void App::on_preview()
{
    _start_run(true);
}

void App::on_create()
{
    _start_run(false);
}

void App::on_stop()
{
    // Only raises the stop request; the worker sees it through the should_stop callback set in
    // _run_drafts, so the run ends at its next check rather than here.
    request_stop();
    const LogLine line = runs::stop_line();
    log(line.text, line.level);
}

void App::_on_return()
{
    // Return acts as the create button only while that button is enabled, so it never starts a
    // real run the window has disabled.
    if (m_create->isEnabled())
        m_create->click();
}

void App::_start_run(bool dry_run)
{
    // Without current contacts the recipients and label stay empty, and check_start judges that
    // case.
    const std::optional<Recipients> current = current_contacts();
    runs::StartInput input;
    if (current) {
        input.recipients = current->contacts;
        input.label = current->label;
    }
    input.source_mode = runs::SourceMode::Sheet;
    input.column_mode = text_mode() == u"column";
    input.variants = m_editor->editor_variants();
    input.batch_size = m_batch->cleanText();
    input.excluded = m_excluded;
    input.dry_run = dry_run;
    input.logged_in = logged_in();
    input.today_count = m_progress.today_count();
    input.daily_limit = config::daily_limit(m_cfg);

    // check_start decides everything before any thread is used: its warnings are logged in every
    // case, then the outcome is either a refusal shown in a box or a plan to run.
    const runs::StartCheck check = runs::check_start(input, m_progress);
    for (const LogLine &line : check.warnings)
        log(line.text, line.level);
    if (const auto *refusal = std::get_if<runs::Refusal>(&check.outcome)) {
        if (refusal->kind == runs::BoxKind::Error)
            m_boxes.error(&m_root, refusal->text);
        else
            m_boxes.information(&m_root, refusal->title, refusal->text);
        return;
    }
    const auto &plan = std::get<runs::Plan>(check.outcome);
    // A plan may carry a daily-limit question; declining it leaves the run unstarted and the texts
    // and selection unsaved.
    if (plan.limit_question && !m_boxes.question(&m_root, plan.limit_question->title, plan.limit_question->text))
        return;

    save_texts_and_selection();
    for (const LogLine &line : plan.head_lines)
        log(line.text, line.level);
    // The config values and the client are captured by value on this thread, so the worker reads
    // neither m_cfg nor m_client, and the captured shared_ptr keeps the client alive for the whole
    // run.
    start_task(true, [this, plan, dry_run, column = input.column_mode, personalise = m_cfg.flag("personalize", true),
                      pause = config::delay_range(m_cfg), client = m_client] {
        _run_drafts(plan.batch, plan.variants, dry_run, column, personalise, pause, client);
    });
}

void App::_run_drafts(const QList<sources::Contact> &batch, const QStringList &variants, bool dry_run, bool column_mode,
                      bool personalise, std::pair<qint64, qint64> pause, std::shared_ptr<account::Client> client)
{
    const int total = int(batch.size());
    // feed turns the engine's events into progress and log lines; it lives on this stack frame,
    // which outlives create_drafts, so the on_event lambda can hold it by reference.
    runs::RunFeed feed(total, dry_run);

    runs::RunOptions options;
    options.client = client.get();
    options.contacts = batch;
    options.variants = variants;
    options.delay_range = pause;
    options.on_event = [this, &feed](const runs::Event &event) {
        const runs::FeedUpdate update = feed.on_event(event);
        if (update.progress)
            post(events::Progress{update.progress->total, update.progress->done, update.progress->text});
        for (const LogLine &line : update.lines)
            post(events::Log{line.text, line.level});
    };
    options.dry_run = dry_run;
    options.should_stop = [this] { return stop_requested(); };
    options.column_mode = column_mode;
    // Hand edits live in the dialog store, read later; the personal opening comes with it.
    options.prepare = runs::text_hook([](const sources::Contact &) { return QString(); }, personalise, nullptr);

    std::optional<runs::Summary> summary;
    // summary stays empty when the engine throws an ordinary exception; the error is posted, and
    // the closing progress and status lines below are still sent.
    try {
        summary = runs::create_drafts(options, sleeper(), m_progress);
    } catch (const TaskCancelled &) {
        // Cancellation is rethrown to the task machinery, so after a stop none of the closing
        // lines below are posted.
        throw;
    } catch (const std::exception &failure) {
        post(events::Error{runs::failure_message(failure)});
    }
    if (summary)
        for (const LogLine &line : runs::summary_lines(*summary, dry_run))
            post(events::Log{line.text, line.level});
    // The bar always ends full, e.g. 40 of 40 even after a failure; final_progress_text gets the
    // empty summary in that case.
    post(events::Progress{total, total, runs::final_progress_text(summary, total)});
    post(events::StatusLine{});
}

} // namespace marlinde::gui
