/*
 * Builds the main window's flows, wires them together and runs the start, close and update-quit
 * sequences. The constructor makes the Shell, which every controller shares, and then start_up
 * loads the settings, builds the controllers step by step and starts the background reads.
 * refresh_ui is the single hook through which each controller updates its part of the window.
 * Closing saves the typed texts, asks when work is under way, and shuts the worker down before the
 * window is destroyed.
 */
#include "gui/app.h"

#include "core/account/session.h"
#include "core/common/config.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/settings_file.h"
#include "core/common/version.h"
#include "core/compose/templates.h"
#include "core/runs/progress.h"
#include "core/updates/close_question.h"
#include "gui/account/dialogs_controller.h"
#include "gui/account/login_controller.h"
#include "gui/account/login_tasks.h"
#include "gui/classify/classify_controller.h"
#include "gui/compose/texts_controller.h"
#include "gui/compose/variants_editor.h"
#include "gui/drafts/draft_controller.h"
#include "gui/inventory/inventory_controller.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/runs/run_controller.h"
#include "gui/settings/settings_controller.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/sources/folder_source.h"
#include "gui/sources/segment_source.h"
#include "gui/sources/sheet_source.h"
#include "gui/sources/sources_controller.h"
#include "gui/tables/tables_controller.h"
#include "gui/updates/update_controller.h"
#include "gui/warmth/warmth_controller.h"
#include "services/model_client.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
// How long closing waits for the worker to disconnect from Telegram.
constexpr int CLOSE_WAIT_MS = 3000;
} // namespace

// A native desktop is made only when no desktop was passed in, and the Shell then uses whichever
// one exists.
App::App(MainWindow &root, Dependencies dependencies)
    : m_root(root)
    , m_paths(std::move(dependencies.paths))
    , m_clock(dependencies.clock)
    , m_native_desktop(dependencies.desktop ? nullptr : std::make_unique<NativeDesktop>())
{
    m_shell = std::make_unique<Shell>(Shell::Dependencies{
        m_root, m_paths, m_clock, dependencies.boxes,
        dependencies.desktop ? *dependencies.desktop : *m_native_desktop, dependencies.sleeper});
    // The Shell calls back into App for refreshes, so that every controller's refresh runs
    // together.
    m_shell->set_refresh([this] { refresh_ui(); });
    connect(&m_root, &MainWindow::close_requested, this, &App::on_close);
    m_updates = std::make_unique<UpdateController>(*m_shell, std::move(dependencies.update_trust),
                                                   [this] { quit_for_update(); });
    start_up(std::move(dependencies.client_factory), std::move(dependencies.store_loader),
             std::move(dependencies.wizard));
}

App::~App()
{
    // Tasks use the flows below: let them see the shutdown and end before those go.
    m_shell->backend().shutdown();
    // The wait is capped at 3000 ms, so a stuck task cannot hold the exit for long.
    m_shell->backend().wait_for_done(CLOSE_WAIT_MS);
}

void App::start_up(account::ClientFactory client_factory, StoreLoader store_loader, Wizard wizard)
{
    // Folders and the legacy migration come first, so that the settings load below reads files in
    // their current place.
    ensure_dirs(m_paths);
    const QStringList migrated = migrate_from_legacy(m_paths);
    compose::ensure_default(m_paths);
    config::Settings loaded;
    QString settings_aside;
    try {
        loaded = config::load(m_paths);
    } catch (const Error &failure) {
        // The defaults would be saved over the file at the latest on close: keep it apart first.
        settings_aside = files::set_aside(m_paths.credentials_path(), m_clock.now());
        // The box is shown at once, while the matching log line is written only after the flows
        // exist.
        m_shell->boxes().error(&m_root, failure.message());
        loaded = config::defaults();
    }
    // The settings are in memory from here on, whether they were loaded or are the defaults;
    // WindowState is built on them.
    m_settings = std::make_unique<config::SettingsFile>(m_paths, std::move(loaded));
    m_state = std::make_unique<WindowState>(*m_settings, runs::Progress(m_paths, m_clock));
    config::migrate_legacy_session(m_paths);

    m_root.setWindowTitle(u"Черновики приглашений в Telegram "_s + app_version());
    const QSize screen = m_root.screen() ? m_root.screen()->availableGeometry().size() : QSize(1280, 800);
    // fits is given both the preferred size and the screen's available size; without a screen, an
    // assumed 1280×800 is used.
    m_root.resize(fits(QSize(980, 980), screen));
    m_root.setMinimumSize(fits(QSize(880, 560), screen));
    // A scripted account needs no keys: the wizard is for the real Telegram only.
    const bool keys_missing = !account::has_identity(m_settings->settings(), client_factory);
    // keys_missing is computed before this call, because client_factory is moved into the flows
    // here.
    build_flows(std::move(client_factory), std::move(store_loader), std::move(wizard));
    wire_flows();
    // The store read goes to the worker early, so it overlaps the loading of texts and selection
    // below.
    m_dialogs->read_store_at_start();

    m_texts->editor().load_messages();
    m_sources->restore_selection();
    refresh_ui();

    for (const QString &item : migrated)
        m_shell->log(u"Перенёс из прежней папки: "_s + item, LogLevel::Ok);
    if (!settings_aside.isEmpty())
        m_shell->log(u"credentials.json не читается — он сохранён как "_s + settings_aside
                         + u", программа начала с настроек по умолчанию."_s,
                     LogLevel::Warn);
    log_model_key();
    // The wizard is shown only when the identity is missing, and the reconnect is still attempted
    // right after.
    if (keys_missing)
        m_onboarding->show_soon();
    m_login->reconnect_at_start();
    // The update check is started last, with no message unless something is found.
    m_updates->look_for_update_silently();
}

void App::build_flows(account::ClientFactory client_factory, StoreLoader store_loader, Wizard wizard)
{
    Shell &shell = *m_shell;
    // The controllers are built in dependency order: each one below takes references to those made
    // before it.
    m_login = std::make_unique<LoginController>(shell, *m_settings, *m_state, std::move(client_factory));

    QWidget *who = m_root.add_step(1, u"Кому пишем"_s, MainWindow::StepPlace::Scrolled);
    m_sources = std::make_unique<SourcesController>(shell, *m_settings, who);
    m_sheet = std::make_unique<SheetSource>(shell, *m_settings, who);
    m_folder = std::make_unique<FolderSource>(shell, *m_settings, *m_state, who);
    m_segment = std::make_unique<SegmentSource>(shell, *m_settings, *m_state, who);
    // The sources are registered before RecipientsController is built over the SourcesController
    // that holds them.
    m_sources->add(*m_sheet);
    m_sources->add(*m_folder);
    m_sources->add(*m_segment);
    m_recipients = std::make_unique<RecipientsController>(shell, *m_state, *m_sources, who);

    QWidget *what = m_root.add_step(2, u"Что пишем"_s, MainWindow::StepPlace::Weighted);
    m_texts = std::make_unique<TextsController>(shell, *m_settings, *m_sources, *m_recipients, what);
    m_drafts = std::make_unique<DraftController>(shell, *m_settings, *m_state, *m_recipients, *m_texts);

    QWidget *run = m_root.add_step(3, u"Проверить и разослать"_s, MainWindow::StepPlace::Pinned);
    m_runs = std::make_unique<RunController>(shell, *m_settings, *m_state,
                                             RunController::Flows{*m_sources, *m_recipients, *m_texts}, run,
                                             services::model_client());

    // The tables come before the dialogs, warmth and classify controllers, which take them in
    // their constructors.
    m_tables = std::make_unique<TablesController>(shell, *m_state);
    m_dialogs = std::make_unique<DialogsController>(shell, *m_state, *m_tables, std::move(store_loader));
    m_warmth = std::make_unique<WarmthController>(shell, *m_state, *m_tables);
    m_inventory = std::make_unique<InventoryController>(shell, *m_state);
    m_classify = std::make_unique<ClassifyController>(shell, *m_settings, *m_state, *m_tables,
                                                      services::model_client());
    m_settings_window = std::make_unique<SettingsController>(shell, *m_settings, *m_state, *m_recipients);
    m_onboarding = std::make_unique<OnboardingController>(shell, *m_settings, std::move(wizard));
}

void App::wire_flows()
{
    // The recipient list follows whatever changes who is listed or how they are marked.
    const auto refill = [this] {
        // One lambda serves four signals, so any change of sources, contacts, exclusions or a
        // run's end refills the recipient list and refreshes the window the same way.
        m_recipients->fill_who();
        refresh_ui();
    };
    connect(m_sources.get(), &SourcesController::recipients_changed, this, refill);
    connect(m_state.get(), &WindowState::contacts_changed, this, refill);
    connect(m_state.get(), &WindowState::exclusions_changed, this, refill);
    connect(m_runs.get(), &RunController::run_ended, this, refill);
    // The texts and selection are saved before a run starts, so a run that goes wrong does not
    // lose them.
    connect(m_runs.get(), &RunController::run_starting, this, &App::save_texts_and_selection);
    // Limits and switches the steps show follow a change of the settings at once.
    connect(m_settings.get(), &config::SettingsFile::changed, this, &App::refresh_ui);
    connect(&m_root, &MainWindow::settings_clicked, this, &App::open_settings);
    // The settings window closes first; the wizard opens once its click has ended.
    connect(m_settings_window.get(), &SettingsController::instructions_asked, this, &App::show_onboarding,
            Qt::QueuedConnection);
    connect(m_settings_window.get(), &SettingsController::update_check_asked, this,
            [this] { m_updates->check_updates(); });
}

void App::refresh_ui()
{
    // Every controller that shows state is refreshed, in this fixed order; each one reads
    // WindowState and the shell's busy flag afresh.
    m_login->refresh();
    m_sources->refresh();
    m_tables->refresh();
    m_inventory->refresh();
    m_recipients->refresh();
    m_texts->refresh();
    m_runs->refresh();
}

void App::log_model_key()
{
    // A key of the person's own, once trimmed of spaces, takes precedence over the bundled key;
    // with neither, the log line warns that model features will not work.
    if (!m_settings->get(config::OPENROUTER_KEY).trimmed().isEmpty())
        m_shell->log(u"Ключ OpenRouter: свой, из «Настроек»."_s, LogLevel::Muted);
    else if (!config::bundled_key(m_paths).isEmpty())
        m_shell->log(u"Ключ OpenRouter: вшит в программу, вводить свой не нужно."_s, LogLevel::Muted);
    else
        m_shell->log(u"Ключа OpenRouter нет — разбор контактов и доводка текста работать не будут. "
                     u"Ключ вводится в «Настройках»."_s,
                     LogLevel::Warn);
}

void App::on_close()
{
    save_texts_and_selection();
    // The update holds the window busy as a task does: a run is any holder besides it.
    const bool updating = m_updates->installing();
    // busy_count includes the update itself while it installs: with an update running, 2 holders
    // means a run is going and 1 means none; with no update, any holder counts as a run.
    const updates::WorkUnderWay work{.run = m_shell->busy_count() > (updating ? 1 : 0), .update = updating};
    // When close_question returns a question and the person answers no, the close stops here and
    // nothing is shut down.
    if (const std::optional<QString> question = updates::close_question(work);
        question && !m_shell->boxes().question(&m_root, u"Идёт работа"_s, *question))
        return;
    m_updates->call_off();
    // Draining stops before the worker is shut down, so queued posts are not run into a window
    // that is closing.
    m_shell->stop_draining();
    if (const std::shared_ptr<account::Client> &client = m_state->client()) {
        // A clean disconnection is polite to Telegram, but the close never waits long for it.
        m_shell->backend().submit([client] { login::safe_disconnect(*client); }).wait(CLOSE_WAIT_MS);
    }
    shut_down_and_destroy();
}

void App::quit_for_update()
{
    // Unlike on_close, the update quit asks nothing and does not wait for a disconnect.
    save_texts_and_selection();
    m_shell->stop_draining();
    shut_down_and_destroy();
}

void App::open_settings()
{
    m_settings_window->open();
}

void App::show_onboarding()
{
    m_onboarding->show_onboarding();
}

void App::save_texts_and_selection()
{
    // Leaving must not lose typed text; a file that can't be written is told, not fatal.
    m_shell->save_or_log([this] {
        m_texts->editor().save_messages(true);
        m_settings->update([this](config::Settings &settings) { m_runs->remember(settings); });
        m_sources->remember_selection();
    });
}

void App::shut_down_and_destroy()
{
    // The worker is shut down before the window is destroyed, so no task posts into a window that
    // is being torn down.
    m_shell->backend().shutdown();
    m_root.destroy_window();
}

namespace {

// For the start-up benchmark, which times the program from outside: a line on standard error when
// the window is first painted and when the stored dialogs fill the tables.
class StartupMarks final : public QObject
{
public:
    // Parented to the window, so it is deleted with it; each mark is printed once per run.
    StartupMarks(MainWindow &window, WindowState &state) : QObject(&window)
    {
        // The filter watches the central widget, whose first paint is counted as the window being
        // shown.
        window.centralWidget()->installEventFilter(this);
        connect(&state, &WindowState::contacts_changed, this, [this, &state] {
            // Only the first contacts change after the store has loaded is marked; changes before
            // the load or later ones print nothing.
            if (state.store_loaded() && !m_filled) {
                m_filled = true;
                mark("tables filled");
            }
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_shown) {
            m_shown = true;
            mark("window shown");
        }
        // The event is passed on unchanged, so painting still happens.
        return QObject::eventFilter(watched, event);
    }

private:
    static void mark(const char *what)
    {
        std::fprintf(stderr, "marlinde: %s\n", what);
        // Flushed at once, so the outside timer sees each line when it happens, not when stderr's
        // buffer fills.
        std::fflush(stderr);
    }

    bool m_shown = false;
    bool m_filled = false;
};

} // namespace

int run(const Paths &paths, account::ClientFactory client_factory)
{
    SystemClock clock;
    NativeMessageBoxes boxes;
    MainWindow window;
    App app(window, App::Dependencies{paths, clock, boxes, std::move(client_factory)});
    if (qEnvironmentVariableIsSet("MARLINDE_STARTUP_MARKS"))
        new StartupMarks(window, app.state());
    window.show();
    return QApplication::exec();
}

} // namespace marlinde::gui
