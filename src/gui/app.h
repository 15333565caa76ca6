#pragma once

#include "core/account/client.h"
#include "core/common/clock.h"
#include "core/common/paths.h"
#include "services/updates/trust.h"
#include "gui/onboarding/onboarding_controller.h"

#include <QObject>

#include <functional>
#include <memory>

namespace marlinde::account {
class Store;
}

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Desktop;
class DialogsController;
class DraftController;
class FolderSource;
class InventoryController;
class LoginController;
class MainWindow;
class MessageBoxes;
class RecipientsController;
class RunController;
class SegmentSource;
class SettingsController;
class SheetSource;
class Shell;
class SourcesController;
class TablesController;
class TextsController;
class UpdateController;
class WarmthController;
class ClassifyController;
class WindowState;

// The composition root of the window: it runs the start-up, builds the shell and one controller
// per flow, wires what one flow tells the others, and keeps refresh_ui, the one place that decides
// which controls are enabled, by asking each flow for its share in order. A new flow is a new
// folder beside the others and a few lines here.
class App final : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        Paths paths;
        const Clock &clock;
        MessageBoxes &boxes;
        account::ClientFactory client_factory;
        // Waits of runs; the worker's own when none is given.
        Sleeper *sleeper = nullptr;
        // Links and files handed to the desktop; the system's when none is given.
        Desktop *desktop = nullptr;
        // How the stored dialogs are read; account::load_store when none is given.
        std::function<std::unique_ptr<account::Store>(const Paths &, const Clock &, QString *)> store_loader = {};
        // What updates are trusted to come from; the release server and the built-in key when none.
        std::function<services::updates::Trust()> update_trust = {};
        // The first-start wizard; the real window when none is given.
        Wizard wizard = {};
    };

    // Runs the start-up sequence; failures of the folders or the migration propagate.
    App(MainWindow &root, Dependencies dependencies);
    ~App() override;
    Q_DISABLE_COPY_MOVE(App)

    // Window thread only.
    void refresh_ui();
    // The window's close request: texts and choices are saved, work under way is asked about, and
    // an update being downloaded is called off.
    void on_close();
    // An installed update waits for the program to end.
    void quit_for_update();
    // The settings window over the main window.
    void open_settings();
    // The first-start wizard; what it gives is saved.
    void show_onboarding();

    Shell &shell() { return *m_shell; }
    config::SettingsFile &settings() { return *m_settings; }
    WindowState &state() { return *m_state; }
    LoginController &login() { return *m_login; }
    SourcesController &sources() { return *m_sources; }
    SheetSource &sheet() { return *m_sheet; }
    FolderSource &folder() { return *m_folder; }
    SegmentSource &segment() { return *m_segment; }
    RecipientsController &recipients() { return *m_recipients; }
    TextsController &texts() { return *m_texts; }
    DraftController &drafts() { return *m_drafts; }
    RunController &runs() { return *m_runs; }
    TablesController &tables() { return *m_tables; }
    DialogsController &dialogs() { return *m_dialogs; }
    WarmthController &warmth() { return *m_warmth; }
    InventoryController &inventory() { return *m_inventory; }
    ClassifyController &classify() { return *m_classify; }
    SettingsController &settings_window() { return *m_settings_window; }
    UpdateController &updates() { return *m_updates; }

private:
    using StoreLoader = std::function<std::unique_ptr<account::Store>(const Paths &, const Clock &, QString *)>;
    void start_up(account::ClientFactory client_factory, StoreLoader store_loader, Wizard wizard);
    void build_flows(account::ClientFactory client_factory, StoreLoader store_loader, Wizard wizard);
    void wire_flows();
    void log_model_key();
    void save_texts_and_selection();
    void shut_down_and_destroy();

    MainWindow &m_root;
    Paths m_paths;
    const Clock &m_clock;
    std::unique_ptr<Desktop> m_native_desktop;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<config::SettingsFile> m_settings;
    std::unique_ptr<WindowState> m_state;
    std::unique_ptr<LoginController> m_login;
    std::unique_ptr<SourcesController> m_sources;
    std::unique_ptr<SheetSource> m_sheet;
    std::unique_ptr<FolderSource> m_folder;
    std::unique_ptr<SegmentSource> m_segment;
    std::unique_ptr<RecipientsController> m_recipients;
    std::unique_ptr<TextsController> m_texts;
    std::unique_ptr<DraftController> m_drafts;
    std::unique_ptr<RunController> m_runs;
    std::unique_ptr<TablesController> m_tables;
    std::unique_ptr<DialogsController> m_dialogs;
    std::unique_ptr<WarmthController> m_warmth;
    std::unique_ptr<InventoryController> m_inventory;
    std::unique_ptr<ClassifyController> m_classify;
    std::unique_ptr<SettingsController> m_settings_window;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<OnboardingController> m_onboarding;
};

// Creates the main window, builds the controller on it and runs the main loop until the
// window is gone; returns the loop's exit code.
int run(const Paths &paths, account::ClientFactory client_factory);

} // namespace marlinde::gui
