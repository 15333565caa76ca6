#pragma once

#include "core/settings/form.h"

#include <QDialog>
#include <QHash>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace marlinde::gui {

// The settings window: one entry per field with its label, "показать" beside the secret ones,
// the sender's gender, the help text and the five buttons. Modal over the main window; it shows
// and edits a form, and what its buttons do is the controller's. Closing it discards the edits.
class SettingsWindow final : public QDialog
{
    Q_OBJECT

public:
    SettingsWindow(const settings::Form &initial, QWidget *parent);

    // The entries' texts as typed and the chosen gender.
    settings::Form form() const;
    // Fills the entries and the gender from the form, as when the window opened.
    void show_form(const settings::Form &form);
    QLineEdit *entry(const QString &key) const { return m_entries.value(key); }
    // Shows the secret field in clear or masks it again; its text stays as it is.
    void toggle_secret(const QString &key);

Q_SIGNALS:
    void save_clicked();
    void instructions_clicked();
    void update_check_clicked();
    void open_folder_clicked();
    void reset_clicked();

private:
    void add_fields();
    void add_gender();
    void add_help();
    void add_buttons();

    QHash<QString, QLineEdit *> m_entries;
    QHash<QString, QCheckBox *> m_shown;
    QRadioButton *m_male = nullptr;
    QRadioButton *m_female = nullptr;
};

} // namespace marlinde::gui
