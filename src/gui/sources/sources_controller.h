#pragma once

#include "gui/sources/recipient_source.h"

#include <QList>
#include <QObject>

class QButtonGroup;
class QVBoxLayout;
class QWidget;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class FlowLayout;
class Shell;

// Step 1's choice of source: one radio button per source and the row of the chosen one.
class SourcesController final : public QObject
{
    Q_OBJECT

public:
    // Lays the buttons and rows out in the step's body.
    SourcesController(Shell &shell, config::SettingsFile &settings, QWidget *step, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SourcesController)

    // In the order of the buttons; the first is chosen until restore_selection.
    void add(RecipientSource &source);

    RecipientSource &current() const;
    // The chosen source's stored name: "sheet" or "segment".
    QString source_mode() const { return current().kind().mode; }
    void set_source_mode(const QString &mode);
    // The source stored in last_source is chosen again.
    void restore_selection();
    // Stores the chosen source and the choices of each source.
    void remember_selection();

    void on_source_changed();
    // Its share of refresh_ui: which row shows and whether it can be used.
    void refresh();

Q_SIGNALS:
    // The chosen source's recipients changed, or another source was chosen: the list refills and
    // the window refreshes.
    void recipients_changed();

private:
    Shell &m_shell;
    config::SettingsFile &m_settings;
    QWidget *m_step;
    QVBoxLayout *m_column;
    FlowLayout *m_buttons; // wraps in a narrow window
    QButtonGroup *m_group;
    QList<RecipientSource *> m_sources;
};

} // namespace marlinde::gui
