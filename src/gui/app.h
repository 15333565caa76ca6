#pragma once

#include "core/account/conversation.h"
#include "core/account/store.h"
#include "core/common/clock.h"
#include "core/common/config.h"
#include "core/common/log.h"
#include "core/common/paths.h"
#include "core/runs/driver.h"
#include "core/runs/progress.h"
#include "core/sources/segment.h"
#include "core/tables/dialog_table.h"
#include "core/warmth/ranking.h"
#include "core/warmth/record_view.h"
#include "gui/backend.h"
#include "gui/window_events.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace marlinde::gui {

class MainWindow;
class RecipientList;
class Tip;
class VariantsEditor;
class MessageBoxes;
class Desktop;
class DialogPage;

// The window controller: owns the settings, the worker, the queue of window events, the busy
// state with its stop request, and the log. Widgets are touched on the window thread only;
// other threads reach the window through post().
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
    };

    // Runs the start-up sequence; failures of the folders or the migration propagate.
    App(MainWindow &root, Dependencies dependencies);
    ~App() override;
    Q_DISABLE_COPY_MOVE(App)

    // Any thread: queues an event for the window thread.
    void post(WindowEvent event);
    // Any thread but the window's: asks the person on the window thread and waits for the
    // answer; empty when cancelled or left empty. Throws TaskCancelled when the worker stops.
    QString ask_dialog(const QString &label, bool secret);

    // Window thread only.
    void log(const QString &text, LogLevel level = LogLevel::Plain);
    void set_busy(bool value, bool stoppable = false);
    void on_close();
    // The one place that decides which controls are enabled and what they say.
    void refresh_ui();

    // Login and log-out.
    void on_login();
    void on_logout();
    bool logged_in() const { return m_client != nullptr; }

    // The spreadsheet source.
    void on_read_sheet();
    const sources::ContactGroups &sheet_groups() const { return m_sheet_groups; }
    // Group titles in the order of the group chooser, whose entry 0 is the whole sheet.
    const QStringList &group_titles() const { return m_group_titles; }
    // Stores the chosen source and group in the settings.
    void remember_selection();
    void on_source_changed();

    // The dialog store: read when the window is built, shown 100 ms later.
    void load_contacts_from_store();
    void on_download_contacts();
    void on_measure_warmth();
    account::Store &contacts_store() { return *m_store; }
    // All store records sorted by title; the records belong to contacts_store().
    const std::vector<account::Record *> &contacts_list() const { return m_contacts_list; }

    // The source of the recipients: "sheet" or "segment".
    QString source_mode() const;
    void set_source_mode(const QString &mode);

    // The dialog tables on the pages "Контакты", "Группы" and "Каналы". Records of one kind,
    // in title order; the caller holds the store's lock.
    std::vector<account::Record *> items_of(tables::TableKind kind);
    void fill_table(tables::TableKind kind);
    void fill_all_tables();
    void sort_table(tables::TableKind kind, const QString &column);
    // A click on the pick cell of a row: the dialog is ticked or unticked for the runs.
    void on_table_click(tables::TableKind kind, int row);
    void open_chat(tables::TableKind kind, int row);
    // The type menu of a row at the pointer.
    void segment_menu(tables::TableKind kind, int row, const QPoint &global);
    // Sets (or, with an empty value, removes) a type by hand and saves the store.
    void set_segment(tables::TableKind kind, const QString &id, const QString &value);
    void on_export(tables::TableKind kind);
    DialogPage &page(tables::TableKind kind) { return *tab(kind).page; }

    // Segments: all people of one type from the classified dialogs.
    QMap<QString, int> _segment_counts();
    void _fill_segments();
    std::optional<QString> selected_segment() const;
    void on_pick_segment();
    void _autoload_segment();
    const QStringList &segments() const { return m_segments; }

    // The recipient list.
    struct Recipients
    {
        QList<sources::Contact> contacts; // ranked
        QString label;
    };
    // The chosen source's recipients, or none when no source is ready.
    std::optional<Recipients> current_contacts();
    // The store record of a recipient's dialog, or null; the caller holds the store's lock.
    account::Record *known_of(const sources::Contact &contact, const account::Store::Access &records);
    void fill_who();
    void on_who_click(int row, int column);
    void set_excluded(const QString &key, bool excluded);
    void pick_all(bool on);
    void on_reset_done();
    const QList<sources::Contact> &who_rows() const { return m_who_rows; }
    const QSet<QString> &excluded() const { return m_excluded; }

    // The run step.
    void on_preview();
    void on_create();
    void on_stop();
    void _on_return();

    // The recipients of the chosen source with their numbers, cached until something that
    // changes them happens.
    const runs::Counts &_counts();
    void invalidate_counts() { m_counts_cache.reset(); }

    // The text step.
    VariantsEditor &editor() { return *m_editor; }
    // "template" (own text from the variant tabs) or "column" (each person's text from the sheet).
    QString text_mode() const;
    // Marks the window busy, then runs the task on the worker. Whatever happens, the task
    // ends by posting "busy" off; an unexpected failure is shown in an error box.
    void start_task(bool stoppable, std::function<void()> task);

    bool busy() const { return m_busy_count > 0; }
    bool stoppable() const { return m_stoppable; }
    bool stop_requested() const { return m_stop_flag.load(); }
    void request_stop() { m_stop_flag = true; }

    const Paths &paths() const { return m_paths; }
    config::Settings &cfg() { return m_cfg; }
    Backend &backend() { return m_backend; }
    MainWindow &root() { return m_root; }

private:
    void start_up();
    void log_model_key();
    void arm_drain();
    void drain();
    void handle(const WindowEvent &event);
    void handle_status(const events::Status &status);
    void handle_dialog(const events::Dialog &dialog);
    void shut_down_and_destroy();
    void save_texts_and_selection();

    // Worker tasks of the login flows.
    void _connect(bool silent, const config::Settings &settings);
    void _logout(std::shared_ptr<account::Client> client);
    static void _safe_disconnect(account::Client &client);
    void start_silent_reconnect();

    // Building the "Рассылка" page.
    void _build();
    void _build_source();
    void _build_text();

    void _read_sheet(const QString &url, const QMap<QString, int> &columns);
    void store_excluded();
    void _build_run();
    void _start_run(bool dry_run);
    void _run_drafts(const QList<sources::Contact> &batch, const QStringList &variants, bool dry_run, bool column_mode,
                     bool personalise, std::pair<qint64, qint64> pause, std::shared_ptr<account::Client> client);
    // Waits of runs: the worker's, or the one a test gives.
    Sleeper &sleeper() { return m_sleeper ? *m_sleeper : m_backend.sleeper(); }
    void _fill_groups();
    void restore_selection();
    void _build_list_pages();
    // A page with its sort and the store ids of its rows.
    struct DialogTab
    {
        DialogPage *page = nullptr;
        tables::Sort sort;
        QStringList rows;
    };
    DialogTab &tab(tables::TableKind kind);
    // The id of a table row; empty for a row beyond the records.
    QString row_id(tables::TableKind kind, int row);
    // Which table buttons are enabled; part of refresh_ui.
    void refresh_table_buttons();

    void read_store_at_start();
    void _download_contacts(std::shared_ptr<account::Client> client, std::shared_ptr<account::Store> stored);
    // The store of a download; the tables show the records of `shown`.
    void install_store(std::shared_ptr<account::Store> store, const QSet<QString> &shown);
    void _measure_warmth(std::shared_ptr<account::Client> client, std::shared_ptr<account::Store> store,
                         const QStringList &ids);
    void _load_segment(const QString &segment, const QList<sources::SegmentItem> &items,
                       std::shared_ptr<account::Client> client);
    // Records sorted by title, from the store under its lock.
    void refresh_contacts_list();
    // Asks for a login with "Нужен вход" when there is none; true when logged in.
    bool require_login();

    MainWindow &m_root;
    Paths m_paths;
    const Clock &m_clock;
    MessageBoxes &m_boxes;
    account::ClientFactory m_client_factory;
    Sleeper *m_sleeper;
    std::unique_ptr<Desktop> m_native_desktop;
    Desktop &m_desktop;

    std::mutex m_queue_mutex;
    std::deque<WindowEvent> m_queue;
    Backend m_backend;
    std::atomic_bool m_stop_flag{false};
    int m_busy_count = 0;
    bool m_stoppable = false;
    QSet<QString> m_excluded;
    QTimer m_drain_timer;
    config::Settings m_cfg;
    QStringList m_migrated;
    runs::Progress m_progress;
    std::optional<runs::Counts> m_counts_cache;
    // Set by a successful login, dropped by the log-out; used by tasks on the worker.
    std::shared_ptr<account::Client> m_client;
    sources::ContactGroups m_sheet_groups;
    QStringList m_group_titles;

    // Widgets of the steps that the controller reads and changes.
    QLineEdit *m_sheet_url = nullptr;
    QPushButton *m_read_sheet = nullptr;
    QComboBox *m_group_box = nullptr;
    QWidget *m_sheet_row = nullptr;
    QRadioButton *m_template_mode = nullptr;
    QRadioButton *m_column_mode = nullptr;
    Tip *m_text_tip = nullptr;
    VariantsEditor *m_editor = nullptr;
    RecipientList *m_who = nullptr;
    QSpinBox *m_batch = nullptr;
    QPushButton *m_preview = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_stop = nullptr;
    QList<sources::Contact> m_who_rows;

    std::array<DialogTab, 3> m_tabs;
    std::shared_ptr<account::Store> m_store;
    std::vector<account::Record *> m_contacts_list;
    // Store records by lower-cased username, built on first use, dropped with the store.
    std::optional<QHash<QString, account::Record *>> m_by_username;
    warmth::RecordViews m_views;

    QRadioButton *m_sheet_mode = nullptr;
    QRadioButton *m_segment_mode = nullptr;
    QWidget *m_segment_row = nullptr;
    QComboBox *m_segment_box = nullptr;
    QStringList m_segments;
    std::optional<QList<sources::Contact>> m_segment_contacts;
    QString m_segment_label;
};

// Creates the main window, builds the controller on it and runs the main loop until the
// window is gone; returns the loop's exit code.
int run(const Paths &paths, account::ClientFactory client_factory);

} // namespace marlinde::gui
