#pragma once

#include "core/drafts/letter.h"
#include "core/sources/contact.h"

#include <QObject>
#include <QString>

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class DraftWindow;
class RecipientsController;
class Shell;
class TextsController;
class WindowState;

// One recipient's letter as a run would lay it, shown in a window of its own where the person
// edits it; a saved edit is stored in the person's record for the runs and logged in pairs with
// what the program proposed. Also opens a recipient in the Telegram app. Window thread only.
class DraftController final : public QObject
{
    Q_OBJECT

public:
    DraftController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                    RecipientsController &recipients, TextsController &texts, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(DraftController)

    // The letter window of a recipient: at once when there is no history to read, else after
    // the history is read on the worker.
    void show_draft(const sources::Contact &contact);
    // Stores, drops or keeps the recipient's edit of a letter opened with `made`, and logs it.
    void save_draft(const sources::Contact &contact, const QString &made, const QString &edited);
    // The recipient in the Telegram app, by username or dialog id.
    void open_contact(const sources::Contact &contact);

private:
    void open_window(const sources::Contact &contact, const drafts::Letter &letter);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    RecipientsController &m_recipients;
    TextsController &m_texts;
};

} // namespace marlinde::gui
