/*
 * Builds step 3's batch-size box and run buttons, and starts draft runs from them. start_run
 * gathers a runs::StartInput from the recipient, text and source controllers, the window state and
 * the stored settings. It lets runs::check_start either refuse the run or plan it, and asks the
 * plan's questions. It then hands run_drafts to the shell through start_task, with the plan and
 * settings captured by value. run_drafts connects a Preparer, a RunFeed and the laid-drafts list
 * to runs::create_drafts and reports everything through the Poster. refresh enables the buttons
 * from the counts, the login state and the shell's busy flag.
 */
#include "gui/runs/run_controller.h"

#include "core/common/config.h"
#include "core/common/settings_file.h"
#include "core/account/store.h"
#include "core/common/files.h"
#include "core/drafts/laid_drafts.h"
#include "core/runs/driver.h"
#include "core/runs/preparation.h"
#include "gui/compose/texts_controller.h"
#include "gui/compose/variants_editor.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/shell/flow_layout.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"
#include "gui/sources/sources_controller.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

RunController::RunController(Shell &shell, config::SettingsFile &settings, WindowState &state, Flows flows,
                             QWidget *step, classify::Ask ask, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_flows(flows)
    , m_ask(std::move(ask))
{
    // Two groups that share a line when there is room and stack in a narrow window.
    auto *line = new FlowLayout(step, 16, 8);
    auto *batch_group = new QWidget(step);
    auto *row = new QHBoxLayout(batch_group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new QLabel(u"По сколько за раз"_s, batch_group));
    m_batch = new QSpinBox(batch_group);
    m_batch->setObjectName(u"batch_size"_s);
    // setValue clamps to this range, so a stored 900 shows as 500.
    m_batch->setRange(1, 500);
    // A stored size of zero or less, or no stored size, falls back to 10.
    const int stored = m_settings.get(config::BATCH_SIZE).value_or(0);
    m_batch->setValue(stored > 0 ? stored : 10);
    m_batch->setMinimumWidth(chars_wide(m_batch, 6));
    row->addWidget(m_batch);
    row->addSpacing(16);
    row->addWidget(hint_label(batch_group, u"Пробный прогон только показывает тексты: к Telegram не обращается\n"
                                           u"и никого не помечает.\n"
                                           u"\n"
                                           u"Программа ничего не отправляет — она кладёт черновик в поле ввода,\n"
                                           u"отправляете вы руками."_s,
                              u"ⓘ  что произойдёт"_s));
    line->addWidget(batch_group);

    auto *buttons_group = new QWidget(step);
    auto *buttons = new QHBoxLayout(buttons_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_preview = new QPushButton(u"Пробный прогон"_s, buttons_group);
    m_preview->setObjectName(u"dry_run"_s);
    m_preview->setMinimumWidth(chars_wide(m_preview, 15));
    connect(m_preview, &QPushButton::clicked, this, &RunController::on_preview);
    buttons->addWidget(m_preview);
#if defined(Q_OS_MACOS)
    const QString keys = u"⌘⏎"_s;
#else
    const QString keys = u"Ctrl+⏎"_s;
#endif
    m_create = new QPushButton(u"Создать черновики "_s + keys, buttons_group);
    m_create->setObjectName(u"create_drafts"_s);
    m_create->setMinimumWidth(chars_wide(m_create, 21));
    connect(m_create, &QPushButton::clicked, this, &RunController::on_create);
    buttons->addWidget(m_create);
    m_stop = new QPushButton(u"Стоп"_s, buttons_group);
    m_stop->setObjectName(u"stop_run"_s);
    m_stop->setMinimumWidth(chars_wide(m_stop, 6));
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, &RunController::on_stop);
    buttons->addWidget(m_stop);
    line->addWidget(buttons_group);
    line->setAlignment(buttons_group, Qt::AlignRight);

    // Keeps the box in step when the setting changes elsewhere. Here a missing value gives 10, and
    // any value below 1 gives 1.
    connect(&m_settings, &config::SettingsFile::changed, this, [this](const QString &key) {
        if (key == QLatin1StringView(config::BATCH_SIZE.name))
            m_batch->setValue(std::max(1, m_settings.get(config::BATCH_SIZE).value_or(10)));
    });

    // Command+Return on macOS, Control+Return elsewhere: Qt maps Ctrl to Command there.
    for (const QKeyCombination combination : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        // The shortcut is parented to the root window with WindowShortcut context, so it fires
        // anywhere in that window, not only when step 3 has focus. Return and keypad Enter each
        // get one.
        auto *shortcut = new QShortcut(QKeySequence(combination), &m_shell.root());
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &RunController::on_return);
    }
}

void RunController::on_preview()
{
    start_run(true);
}

void RunController::on_create()
{
    start_run(false);
}

void RunController::on_stop()
{
    m_shell.on_stop();
}

void RunController::on_return()
{
    // Goes through the Create button so the key obeys the same enabled state that refresh() sets.
    // While the button is disabled, the key does nothing.
    if (m_create->isEnabled())
        m_create->click();
}

void RunController::remember(config::Settings &settings) const
{
    // The box's own range keeps its value at least 1; max keeps that floor even so.
    settings.set(config::BATCH_SIZE, std::max(1, m_batch->value()));
}

void RunController::start_run(bool dry_run)
{
    // With no source ready, the recipients and label in input stay empty.
    const std::optional<Recipients> &current = m_flows.recipients.current();
    runs::StartInput input;
    if (current) {
        input.recipients = current->contacts;
        input.label = current->label;
    }
    input.source_mode = m_flows.sources.current().kind().run_mode;
    input.column_mode = m_flows.texts.column_mode();
    input.variants = m_flows.texts.editor().editor_variants();
    // The batch size is passed as the box's text without prefix or suffix.
    input.batch_size = m_batch->cleanText();
    input.excluded = m_state.excluded();
    input.dry_run = dry_run;
    input.personalise = m_settings.get(config::PERSONALIZE);
    input.logged_in = m_state.logged_in();
    input.today_count = m_state.progress().today_count();
    input.daily_limit = config::daily_limit(m_settings.settings());
    // The room's limit comes from letter_room, which reads the current length setting.
    input.room = m_flows.recipients.letter_room();

    // Warnings are logged whether or not the run goes ahead.
    const runs::StartCheck check = runs::check_start(input, m_state.progress());
    for (const LogLine &line : check.warnings)
        m_shell.log(line.text, line.level);
    MessageBoxes &boxes = m_shell.boxes();
    // A refusal ends the run here: the Error kind shows an error box, and any other kind shows an
    // information box with the refusal's title.
    if (const auto *refusal = std::get_if<runs::Refusal>(&check.outcome)) {
        if (refusal->kind == runs::BoxKind::Error)
            boxes.error(&m_shell.root(), refusal->text);
        else
            boxes.information(&m_shell.root(), refusal->title, refusal->text);
        return;
    }
    // With refusals handled above, the outcome is read as a Plan.
    const auto &plan = std::get<runs::Plan>(check.outcome);
    // The template question comes before the limit question. Declining either one stops the run
    // before run_starting is emitted.
    for (const std::optional<runs::Question> &question : {plan.template_question, plan.limit_question})
        if (question && !boxes.question(&m_shell.root(), question->title, question->text))
            return;

    Q_EMIT run_starting();
    for (const LogLine &line : plan.head_lines)
        m_shell.log(line.text, line.level);
    const config::Settings &stored = m_settings.settings();
    // Settings are read once here into a value that the task captures, so the run sees this
    // snapshot even if the settings change while it runs.
    const RunSettings settings{dry_run,
                               input.column_mode,
                               m_settings.get(config::PERSONALIZE),
                               config::delay_range(stored),
                               runs::Sender::of(stored),
                               config::invite_window_days(stored),
                               config::openrouter_key(stored, m_shell.paths()),
                               config::openrouter_model(stored),
                               input.room.limit};
    // The lambda copies the plan, the settings, the client, the shared store and progress. It
    // still uses this for m_shell.paths(), m_shell.clock() and m_ask.
    m_shell.start_task(true, [this, plan, settings, client = m_state.client(), store = m_state.shared_store(),
                              progress = m_state.progress()](const Poster &post) {
        run_drafts(post, plan.batch, plan.variants, settings,
                   RunPlace{client, store, m_shell.paths(), m_shell.clock(), m_ask, progress});
        // run_ended is posted only after run_drafts returns. A TaskCancelled rethrown from it
        // skips this line.
        post.later([this] { Q_EMIT run_ended(); });
    });
}

void run_drafts(const Poster &post, const QList<sources::Contact> &batch, const QStringList &variants,
                const RunSettings &settings, const RunPlace &place)
{
    const int total = int(batch.size());
    // feed turns each run event into a progress update and log lines. Dry-run mode changes what it
    // reports.
    runs::RunFeed feed(total, settings.dry_run);
    const auto log = [&post](const QString &text, LogLevel level) { post.log(text, level); };

    // The first variant as written identifies the event; column mode has none.
    const QString reference_text = variants.isEmpty() ? QString() : variants.first();
    // With personalising on, the event talk is refreshed from the reference text before any
    // contact is prepared.
    if (settings.personalise)
        runs::refresh_event_talk(reference_text, runs::SearchContext{place.client.get(), *place.store, place.paths,
                                                                     place.clock, post.sleeper(), log});
    // The preparer shares the store pointer, so topics it recalls land in the same store that is
    // saved at the end.
    runs::Preparer preparer(reference_text,
                            runs::PreparerContext{place.client.get(), place.store, place.paths, place.clock,
                                                  settings.sender, settings.invite_window_days, settings.api_key,
                                                  settings.model, place.ask});

    runs::RunOptions options;
    options.client = place.client.get();
    options.contacts = batch;
    options.variants = variants;
    options.delay_range = settings.pause;
    // Every event goes through feed, which may yield a progress update, some log lines, both or
    // neither.
    options.on_event = [&post, &feed](const runs::Event &event) {
        const runs::FeedUpdate update = feed.on_event(event);
        if (update.progress)
            post.progress(update.progress->total, update.progress->done, update.progress->text);
        for (const LogLine &line : update.lines)
            post.log(line.text, line.level);
    };
    options.dry_run = settings.dry_run;
    options.letter_limit = settings.letter_limit;
    // Stop requests reach create_drafts only through this poll of the Poster.
    options.should_stop = [&post] { return post.stop_requested(); };
    options.column_mode = settings.column_mode;
    options.prepare = runs::text_hook([&](const sources::Contact &contact) { return preparer.stored_edit(contact); },
                                      settings.personalise,
                                      [&](const sources::Contact &contact, const QString &text) {
                                          return preparer.prepare(contact, text);
                                      });
    // Whether a contact is skipped is left to the preparer.
    options.should_skip = [&](const sources::Contact &contact) { return preparer.should_skip(contact); };
    drafts::LaidDrafts laid(place.paths, place.clock);
    // A non-empty set_aside_to names the path where the unreadable laid-drafts list was put. The
    // warning is logged and the run goes on.
    if (const QString aside = laid.set_aside_to(); !aside.isEmpty())
        post.log(u"Список положенных программой черновиков не читался — он сохранён как %1. Пока любой "
                 u"черновик в чате считаю вашим и не трогаю."_s.arg(QDir::toNativeSeparators(aside)),
                 LogLevel::Warn);
    // options holds a raw pointer to laid, which lives until the end of this function, past the
    // create_drafts call.
    options.laid = &laid;

    std::optional<runs::Summary> summary;
    // TaskCancelled is rethrown untouched so cancellation leaves the task. Any other
    // std::exception becomes an error message, and the function goes on with no summary.
    try {
        summary = runs::create_drafts(options, post.sleeper(), place.progress);
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &failure) {
        post.error(runs::failure_message(failure));
    }
    if (summary)
        for (const LogLine &line : runs::summary_lines(*summary, settings.dry_run))
            post.log(line.text, line.level);
    // A halted run reports its reason as an error after the summary lines.
    if (summary && !summary->halted.isEmpty())
        post.error(summary->halted);
    // After create_drafts returns or fails with an ordinary exception, the bar is set full. For
    // example, a batch of 10 shows 10 of 10, with the text chosen from the summary or its absence.
    post.progress(total, total, runs::final_progress_text(summary, total));
    // Recalled topics are kept even when the run failed: each cost a question to the model.
    if (preparer.store_changed()) {
        // A failed save is logged rather than thrown, so it never replaces the run's own result.
        try {
            account::save_store(place.paths, *place.store);
        } catch (const files::FileError &failure) {
            post.log(failure.message(), LogLevel::Err);
        }
    }
}

void RunController::refresh()
{
    const runs::Counts &counts = m_flows.recipients.counts();
    const bool busy = m_shell.busy();
    const bool column = m_flows.texts.column_mode();
    const bool has_source = counts.recipients.has_value();
    // Preview needs a source with at least one recipient and either column mode or at least one
    // text variant. Create also needs a login. Stop is enabled only while the shell is busy and
    // stoppable.
    const bool ready = has_source && counts.total > 0 && (column || !m_flows.texts.variants().isEmpty());
    m_preview->setEnabled(ready && !busy);
    m_create->setEnabled(ready && m_state.logged_in() && !busy);
    m_stop->setEnabled(busy && m_shell.stoppable());
    QString summary;
    // The first unmet condition picks the summary, checked in the order login, source, recipients,
    // text. For example, logged in with an empty source gives "в источнике никого нет".
    if (!m_state.logged_in())
        summary = u"нужен вход в Telegram"_s;
    else if (!has_source)
        summary = u"выберите, кому пишем"_s;
    else if (counts.total == 0)
        summary = u"в источнике никого нет"_s;
    else if (!ready)
        summary = u"напишите текст"_s;
    else
        summary = u"сегодня создано %1 из %2"_s.arg(m_state.progress().today_count())
                      .arg(config::daily_limit(m_settings.settings()));
    // Step 3's flag is false in every case here; only the summary text changes.
    m_shell.root().mark_step(3, false, summary);
}

} // namespace marlinde::gui
