#pragma once

#include <QObject>
#include <QStringList>

class QRadioButton;
class QWidget;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class RecipientsController;
class Shell;
class SourcesController;
class Tip;
class VariantsEditor;

// Step 2: the own text in its variant tabs, or each person's text from the spreadsheet.
class TextsController final : public QObject
{
    Q_OBJECT

public:
    // Lays the step out in its body.
    TextsController(Shell &shell, config::SettingsFile &settings, SourcesController &sources,
                    const RecipientsController &recipients, QWidget *step, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(TextsController)

    // "template" (own text from the variant tabs) or "column" (each person's text from the sheet).
    QString text_mode() const;
    bool column_mode() const;
    // The variants of a run: none in column mode.
    QStringList variants() const;
    VariantsEditor &editor() { return *m_editor; }
    // Its share of refresh_ui: the modes, the tip and step 2's title.
    void refresh();

private:
    Shell &m_shell;
    SourcesController &m_sources;
    const RecipientsController &m_recipients;
    VariantsEditor *m_editor;
    QRadioButton *m_template_mode;
    QRadioButton *m_column_mode;
    Tip *m_text_tip;
};

} // namespace marlinde::gui
