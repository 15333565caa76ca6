#pragma once

#include "core/compose/letter_length.h"
#include "core/common/log.h"
#include "core/common/settings_file.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace marlinde::gui {

class MessageBoxes;

// The invitation texts of step 2: one tab per text, the status line under them and the buttons
// that add, rename and delete tabs. Edits are saved to the settings by themselves shortly after
// typing stops. The switch "Дорабатывать под каждого" is made here too, but not laid out: the
// window puts personalize_box() into its own line. Window thread only.
class VariantsEditor final : public QWidget
{
    Q_OBJECT

public:
    using LogFunction = std::function<void(const QString &, LogLevel)>;

    // The settings stay the caller's; they must outlive the editor.
    VariantsEditor(config::SettingsFile &settings, MessageBoxes &boxes, LogFunction log, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(VariantsEditor)

    // Rebuilds the tabs from the settings, selects the stored one and saves the list form.
    void load_messages();
    // Adds a tab at the end (not selected) and returns its text area.
    QPlainTextEdit *add_tab(const QString &title, const QString &text);
    QStringList tab_titles() const;
    // The text area of the selected tab, or null without tabs.
    QPlainTextEdit *active_editor() const;
    QList<QPlainTextEdit *> editors() const;
    // The selected text trimmed, as the only variant of a run; empty when there is no text.
    QStringList editor_variants() const;
    // Writes the tabs to the settings file when they changed (always when forced);
    // throws files::FileError.
    void save_messages(bool force);
    void update_text_status();

    void on_add_variant();
    void on_rename_variant();
    void on_delete_variant();
    void on_toggle_personalize();

    // In column mode the texts come from the spreadsheet: the tabs and buttons are hidden.
    void set_column_mode(bool column);
    // While a job runs the text areas and the buttons are disabled.
    void set_busy(bool busy);
    // What a letter may hold, for the check of the text; the status follows a change.
    void set_room(const compose::Room &room);

    bool text_dirty() const { return m_text_dirty; }
    QCheckBox *personalize_box() const { return m_personalize; }
    QTabWidget *tabs() const { return m_tabs; }
    QLabel *status_label() const { return m_status; }

Q_SIGNALS:
    // Something the window's controls depend on changed: the selected tab, the set of tabs or
    // the personalise switch. The window answers with refresh_ui.
    void changed();

private:
    void on_edited();
    void on_tab_changed();
    // save_messages from a handler: a failed write goes to the log instead of ending the program.
    void save_reported(bool force);

    config::SettingsFile &m_settings;
    MessageBoxes &m_boxes;
    LogFunction m_log;

    QTabWidget *m_tabs = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_rename = nullptr;
    QPushButton *m_delete = nullptr;
    QCheckBox *m_personalize = nullptr;
    QTimer m_status_timer;
    QTimer m_save_timer;
    bool m_text_dirty = false;
    // Why the last save did not reach the disk; empty once one does.
    QString m_save_failure;
    compose::Room m_room;
    bool m_column_mode = false;
    bool m_busy = false;
};

} // namespace marlinde::gui
