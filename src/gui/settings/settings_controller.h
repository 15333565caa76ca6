#pragma once

#include <QObject>
#include <QPointer>

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class RecipientsController;
class SettingsWindow;
class Shell;
class WindowState;

// The settings window opened from the header: what is set rarely, saved through the settings
// owner so the main window follows at once; also the data folder, forgetting the done marks of
// the current source, and the way to the update check and the first-start wizard. Window thread
// only.
class SettingsController final : public QObject
{
    Q_OBJECT

public:
    SettingsController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                       RecipientsController &recipients, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsController)

    // Opens the window filled from the settings; one at a time.
    void open();
    // The open window, or null.
    SettingsWindow *window() const;

    // Checks the numbers, stores every field, logs and closes; a bad number keeps the window
    // open with an error box and changes nothing. A file that cannot be written is told in an
    // error box too, and the window shows again the values still in force.
    void save();
    // Closes without saving and asks for the first-start wizard.
    void instructions();
    void open_folder();
    // Forgets which recipients of the current source are done, after asking.
    void reset_progress();

Q_SIGNALS:
    void update_check_asked();
    void instructions_asked();

private:
    void update_status();

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    RecipientsController &m_recipients;
    QPointer<SettingsWindow> m_window;
};

} // namespace marlinde::gui
