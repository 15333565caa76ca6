/*
 * Builds step 2 of the window and keeps it in line with the rest: two radio buttons choose between
 * the editor's own text and each person's text from a sheet column, next to the editor's
 * personalize switch and a tip. Mode toggles and editor changes only ask the shell to refresh_ui.
 * refresh enables the column mode only when the current source brings its own texts and the shell
 * is idle, passes the mode, busy state and letter room to the editor, and sets the tip and step
 * 2's mark.
 */
#include "gui/compose/texts_controller.h"

#include "gui/compose/variants_editor.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/shell/flow_layout.h"
#include "gui/shell/main_window.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/sources/sources_controller.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

TextsController::TextsController(Shell &shell, config::SettingsFile &settings, SourcesController &sources,
                                 const RecipientsController &recipients, QWidget *step, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_sources(sources)
    , m_recipients(recipients)
{
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_editor = new VariantsEditor(settings, shell.boxes(),
                                  [&shell](const QString &text, LogLevel level) { shell.log(text, level); }, step);
    m_editor->setObjectName(u"variants_editor"_s);
    connect(m_editor, &VariantsEditor::changed, &shell, &Shell::refresh_ui);

    auto *top = new FlowLayout(nullptr, 24, 8);
    m_template_mode = new QRadioButton(u"Свой текст"_s, step);
    m_template_mode->setObjectName(u"text_template"_s);
    m_template_mode->setChecked(true);
    m_column_mode = new QRadioButton(u"Текст из колонки таблицы"_s, step);
    m_column_mode->setObjectName(u"text_column"_s);
    for (QRadioButton *mode : {m_template_mode, m_column_mode}) {
        // Switching fires toggled on both buttons; only the one turning on refreshes, so each
        // switch refreshes once.
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                m_shell.refresh_ui();
        });
        top->addWidget(mode);
    }
    // The personalize switch belongs to the editor but is laid out in this row.
    top->addWidget(m_editor->personalize_box());
    QLabel *how = hint_label(step, QString());
    m_text_tip = how->findChild<Tip *>();
    top->addWidget(how);
    top->setAlignment(how, Qt::AlignRight);
    column->addLayout(top);
    column->addWidget(m_editor, 1);
}

QString TextsController::text_mode() const
{
    return column_mode() ? u"column"_s : u"template"_s;
}

bool TextsController::column_mode() const
{
    return m_column_mode->isChecked();
}

QStringList TextsController::variants() const
{
    // Column mode gives no variants: the texts then come from the sheet.
    return column_mode() ? QStringList() : m_editor->editor_variants();
}

void TextsController::refresh()
{
    // Each person's own text exists only in a source that brings it.
    const bool own_texts = m_sources.current().has_own_texts();
    m_column_mode->setEnabled(own_texts && !m_shell.busy());
    // Falls back to the own text when the source has none; blocking the template button keeps its
    // toggled from refreshing again, and the column button turning off is ignored by its handler.
    if (!own_texts && m_column_mode->isChecked()) {
        const QSignalBlocker quiet(m_template_mode);
        m_template_mode->setChecked(true);
    }
    const bool column = column_mode();
    m_editor->set_column_mode(column);
    m_editor->set_busy(m_shell.busy());
    m_editor->set_room(m_recipients.letter_room());
    MainWindow &root = m_shell.root();
    if (column) {
        m_text_tip->set_text(u"Для каждого человека берётся его собственный текст из колонки\n"
                             u"таблицы. Строки с пустой колонкой будут пропущены."_s);
        root.mark_step(2, true, u"текст из таблицы"_s);
    } else {
        m_text_tip->set_text(u"Рассылается текст выбранной вкладки, остальные просто хранятся.\n"
                             u"Имя подставляется вместо {NAME}.\n"
                             u"\n"
                             u"Чтобы сообщения не были одинаковыми, пишите варианты прямо\n"
                             u"в тексте: {Мы тут проводим|Проводим} — программа выберет\n"
                             u"один случайно."_s);
        const QStringList texts = m_editor->editor_variants();
        // An empty active text marks step 2 as not ready.
        if (texts.isEmpty())
            root.mark_step(2, false, u"текст пустой"_s);
        else
            root.mark_step(2, true, u"вариантов: %1"_s.arg(texts.size()));
    }
    m_editor->update_text_status();
}

} // namespace marlinde::gui
