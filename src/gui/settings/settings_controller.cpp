/*
 * Opens one settings dialog at a time and turns its button signals into actions: saving the form
 * through the settings file, opening the data folder, clearing the done marks for the current
 * recipients' sources, and passing the instructions and update-check requests on as this
 * controller's signals. The dialog is held in a QPointer that is cleared when the dialog finishes,
 * so open() either raises the live window or builds a new one from the settings in force. After a
 * save or a reset, update_status calls the recipients controller's fill_who and then the shell's
 * refresh_ui.
 */
#include "gui/settings/settings_controller.h"

#include "core/common/files.h"
#include "core/common/settings_file.h"
#include "core/settings/form.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/settings/settings_window.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Pauses shorter than this make Telegram suspicious.
constexpr qint64 CAREFUL_DELAY = 15;

} // namespace

SettingsController::SettingsController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                                       RecipientsController &recipients, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_recipients(recipients)
{
}

void SettingsController::open()
{
    // A second open brings the existing window forward instead of building another one.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    // The form is rebuilt from the stored settings on every opening, so edits from a window closed
    // without saving are not carried over.
    m_window = new SettingsWindow(settings::initial_form(m_settings.settings()), &m_shell.root());
    // A closed window is gone for the next opening, though its deletion comes later.
    connect(m_window, &QDialog::finished, this, [this] { m_window.clear(); });
    connect(m_window, &SettingsWindow::save_clicked, this, &SettingsController::save);
    connect(m_window, &SettingsWindow::instructions_clicked, this, &SettingsController::instructions);
    // This connects a signal to a signal: the window's click is re-emitted unchanged as
    // update_check_asked.
    connect(m_window, &SettingsWindow::update_check_clicked, this, &SettingsController::update_check_asked);
    connect(m_window, &SettingsWindow::open_folder_clicked, this, &SettingsController::open_folder);
    connect(m_window, &SettingsWindow::reset_clicked, this, &SettingsController::reset_progress);
    m_window->show();
}

SettingsWindow *SettingsController::window() const
{
    return m_window;
}

void SettingsController::save()
{
    // With no window there is no form to read, so the call does nothing.
    if (!m_window)
        return;
    const settings::Form form = m_window->form();
    // A field that is not a number stops the save before anything is stored. The error box names
    // that field, and the window stays open with the typed text.
    if (const std::optional<QString> bad = settings::first_bad_number(form)) {
        m_shell.boxes().error(m_window, u"Поле «%1» должно быть числом"_s.arg(*bad));
        return;
    }
    try {
        // The whole form is stored in a single update. A FileError from writing the file is caught
        // below, so nothing after this line runs.
        m_settings.update([&](config::Settings &settings) { settings::store(settings, form); }, true);
    } catch (const files::FileError &failure) {
        // What was typed is not in force: the window shows again what is.
        m_window->show_form(settings::initial_form(m_settings.settings()));
        m_shell.boxes().error(m_window, u"Настройки не сохранены — остались прежние значения.\n\n"_s + failure.message());
        return;
    }
    m_shell.log(u"Настройки сохранены."_s, LogLevel::Ok);
    // The warning is logged after the Ok line, and the save stands. For example, if the first
    // value of the delay range is 10, then 10 < 15 and the warning follows.
    if (config::delay_range(m_settings.settings()).first < CAREFUL_DELAY)
        m_shell.log(u"Пауза меньше 15 с — Telegram это не любит."_s, LogLevel::Warn);
    update_status();
    // Closing emits finished, and the lambda connected in open() clears m_window.
    m_window->close();
}

void SettingsController::instructions()
{
    // The dialog is application-modal, so it is closed before the wizard is asked for.
    if (m_window)
        m_window->close();
    Q_EMIT instructions_asked();
}

void SettingsController::open_folder()
{
    // data_dir becomes a file URL string and is handed to the desktop's open_link, which opens it
    // as a link.
    m_shell.desktop().open_link(QUrl::fromLocalFile(m_shell.paths().data_dir).toString());
}

void SettingsController::reset_progress()
{
    const std::optional<Recipients> &current = m_recipients.current();
    MessageBoxes &boxes = m_shell.boxes();
    // With no recipients, or an empty list, only an information box is shown and nothing is reset.
    if (!current || current->contacts.isEmpty()) {
        boxes.information(m_window, u"Нечего сбрасывать"_s, u"Сначала выберите источник контактов."_s);
        return;
    }
    // Done marks are kept per source, so each distinct source is collected once. For example,
    // contacts from A, B, A give the list A, B.
    QStringList sources;
    for (const sources::Contact &contact : current->contacts)
        if (!sources.contains(contact.source))
            sources << contact.source;
    const QString label = current->label;
    if (!boxes.question(m_window, u"Сброс"_s,
                        u"Забыть, кому уже сделаны черновики, для «%1»?\n\n"
                        u"После этого они снова попадут в рассылку."_s.arg(label)))
        return;
    // Every source found among the current contacts is reset, not only one named by the label.
    for (const QString &source : std::as_const(sources))
        m_state.progress().reset_done(source);
    m_shell.log(u"Отметки сброшены для «%1»."_s.arg(label), LogLevel::Ok);
    update_status();
}

void SettingsController::update_status()
{
    // fill_who runs first, so refresh_ui then works with the recipients' updated state.
    m_recipients.fill_who();
    m_shell.refresh_ui();
}

} // namespace marlinde::gui
