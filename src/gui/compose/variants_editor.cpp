/*
 * A tabbed editor of message variants: each tab holds one text, with its bare title in the tab
 * data and a padded copy as the shown label. Edits mark the texts dirty and restart two
 * single-shot timers, one rebuilding the status line and one saving; tab changes, adding, renaming
 * and deleting save at once. Every save writes the whole list and the active index to the settings
 * file, and a failure is logged and shown in the status until a later save succeeds. Only the
 * active tab's text is handed out as a run's variant.
 */
#include "gui/compose/variants_editor.h"

#include "core/common/errors.h"
#include "core/common/text.h"
#include "core/compose/template_check.h"
#include "core/compose/templates.h"
#include "gui/shell/flow_layout.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/visuals.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Both delays restart on each edit, so the status and the save follow the last keystroke.
constexpr int STATUS_DELAY_MS = 400;
constexpr int SAVE_DELAY_MS = 1200;
constexpr int MIN_EDITOR_HEIGHT = 220;
constexpr int EDITOR_LINES = 10;
constexpr int GAP = 8;
// Longest tab title, in code points.
constexpr qsizetype MAX_TITLE = 24;
// Most warning lines listed in the status tooltip.
constexpr qsizetype MAX_TIP_LINES = 30;

const QString STATUS_SEPARATOR = u"   ·   "_s;
const QString NEW_TAB_TEXT = u"Привет, {NAME}!\n"_s;
// Logged each time personalization is switched on.
const QString PERSONALIZE_NOTE
    = u"Начало письма будет своим: «Имя, привет!», форма «ты»/«вы» из вкладки «Контакты», извинение — "
      u"если вы не ответили\n"
      u"на последнее сообщение или уже звали, и оговорка, если человек уже отвечал про эту конференцию.\n"
      u"Тело письма уходит дословно. Проверьте пробным прогоном."_s;

// Two spaces on each side only for display; the bare title lives in the tab data, which is what
// gets saved.
QString shown_title(const QString &title)
{
    return u"  "_s + title + u"  "_s;
}

class VariantEdit final : public TextArea
{
public:
    explicit VariantEdit(QWidget *parent)
        : TextArea(EDITOR_LINES, parent)
    {
        setObjectName(u"variant_editor"_s);
        // Keeps the taller of MIN_EDITOR_HEIGHT and the minimum the TextArea base already has.
        setMinimumHeight(std::max(MIN_EDITOR_HEIGHT, minimumHeight()));
    }
};

} // namespace

VariantsEditor::VariantsEditor(
    config::SettingsFile &settings, MessageBoxes &boxes, LogFunction log, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_boxes(boxes)
    , m_log(std::move(log))
{
    setObjectName(u"variants_editor"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(GAP);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"variant_tabs"_s);
    column->addWidget(m_tabs, 1);

    // The status and the buttons share a line when there is room.
    auto *bottom = new FlowLayout(nullptr, GAP, GAP);
    m_status = new QLabel(this);
    m_status->setObjectName(u"text_status"_s);
    m_status->setWordWrap(true);
    paint_muted(m_status);
    bottom->addWidget(m_status);
    auto *buttons_group = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttons_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(GAP);
    m_add = new QPushButton(u"Добавить вариант"_s, buttons_group);
    m_add->setObjectName(u"add_variant"_s);
    m_rename = new QPushButton(u"Переименовать"_s, buttons_group);
    m_rename->setObjectName(u"rename_variant"_s);
    m_delete = new QPushButton(u"Удалить"_s, buttons_group);
    m_delete->setObjectName(u"delete_variant"_s);
    for (QPushButton *button : { m_add, m_rename, m_delete })
        buttons->addWidget(button);
    bottom->addWidget(buttons_group);
    bottom->setAlignment(buttons_group, Qt::AlignRight);
    column->addLayout(bottom);

    m_personalize = new QCheckBox(u"Дорабатывать под каждого"_s, this);
    m_personalize->setObjectName(u"personalize"_s);
    m_personalize->setChecked(m_settings.get(config::PERSONALIZE));

    // Single-shot, as each edit restarts them in on_edited.
    m_status_timer.setSingleShot(true);
    m_status_timer.setInterval(STATUS_DELAY_MS);
    m_save_timer.setSingleShot(true);
    m_save_timer.setInterval(SAVE_DELAY_MS);

    connect(&m_status_timer, &QTimer::timeout, this, &VariantsEditor::update_text_status);
    connect(&m_save_timer, &QTimer::timeout, this, [this] { save_reported(false); });
    connect(m_tabs, &QTabWidget::currentChanged, this, &VariantsEditor::on_tab_changed);
    connect(m_add, &QPushButton::clicked, this, &VariantsEditor::on_add_variant);
    connect(m_rename, &QPushButton::clicked, this, &VariantsEditor::on_rename_variant);
    connect(m_delete, &QPushButton::clicked, this, &VariantsEditor::on_delete_variant);
    connect(m_personalize, &QCheckBox::toggled, this, &VariantsEditor::on_toggle_personalize);
    // The switch follows a change made elsewhere (the settings window) without announcing it again;
    // the status follows every change, as the name check depends on it.
    connect(&m_settings, &config::SettingsFile::changed, this, [this](const QString &key) {
        // Only the personalize key matters; the blocker keeps on_toggle_personalize from writing
        // the value back and logging the note again.
        if (key == QLatin1StringView(config::PERSONALIZE.name)) {
            const QSignalBlocker quiet(m_personalize);
            m_personalize->setChecked(m_settings.get(config::PERSONALIZE));
            update_text_status();
        }
    });
}

void VariantsEditor::load_messages()
{
    QList<config::TextTab> variants = config::messages(m_settings.settings());
    // With nothing stored, a single tab with the default text is shown.
    if (variants.isEmpty())
        variants << config::TextTab { u"Вариант 1"_s, compose::DEFAULT_TEXT };
    {
        // Rebuilding is not a tab change of the person's.
        const QSignalBlocker blocker(m_tabs);
        // Old pages are removed and deleted one by one from index 0 until none are left.
        while (m_tabs->count() > 0) {
            QWidget *page = m_tabs->widget(0);
            m_tabs->removeTab(0);
            delete page;
        }
        for (const config::TextTab &variant : std::as_const(variants))
            add_tab(variant.title, variant.text);
        m_tabs->setCurrentIndex(config::active_index(m_settings.settings(), m_tabs->count()));
    }
    // Loading leaves the texts clean and then forces one save, so the stored list matches the tabs
    // just built.
    m_text_dirty = false;
    // The file holds the list form from the first start on, without the older single text.
    save_reported(true);
}

QPlainTextEdit *VariantsEditor::add_tab(const QString &title, const QString &text)
{
    auto *editor = new VariantEdit(m_tabs);
    // The text is set before textChanged is connected, so loading it does not count as an edit.
    editor->setPlainText(text);
    // The loaded text is where undo stops.
    editor->document()->clearUndoRedoStacks();
    editor->document()->setModified(false);
    // A tab added while busy starts disabled, matching set_busy.
    editor->setEnabled(!m_busy);
    connect(editor, &QPlainTextEdit::textChanged, this, &VariantsEditor::on_edited);

    // addTab can make the new tab current; the blocker keeps that from running on_tab_changed.
    const QSignalBlocker blocker(m_tabs);
    const int index = m_tabs->addTab(editor, shown_title(title));
    m_tabs->tabBar()->setTabData(index, title);
    return editor;
}

QStringList VariantsEditor::tab_titles() const
{
    QStringList titles;
    for (int i = 0; i < m_tabs->count(); ++i)
        titles << m_tabs->tabBar()->tabData(i).toString();
    return titles;
}

QPlainTextEdit *VariantsEditor::active_editor() const
{
    // Null when there is no tab.
    return qobject_cast<QPlainTextEdit *>(m_tabs->currentWidget());
}

QList<QPlainTextEdit *> VariantsEditor::editors() const
{
    QList<QPlainTextEdit *> out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << qobject_cast<QPlainTextEdit *>(m_tabs->widget(i));
    return out;
}

QStringList VariantsEditor::editor_variants() const
{
    const QPlainTextEdit *editor = active_editor();
    if (!editor)
        return {};
    // At most one variant: the active tab's trimmed text; an empty or whitespace-only text gives
    // none.
    const QString text = editor->toPlainText().trimmed();
    if (text.isEmpty())
        return {};
    return { text };
}

void VariantsEditor::save_messages(bool force)
{
    // A pending delayed save is dropped, as this save covers it.
    m_save_timer.stop();
    // Without tabs nothing is written and the dirty flag stays as it is.
    if (m_tabs->count() == 0)
        return;
    QList<config::TextTab> list;
    const QStringList titles = tab_titles();
    const QList<QPlainTextEdit *> areas = editors();
    // Titles and editors are read by the same tab index, so each title is paired with its own
    // text.
    for (qsizetype i = 0; i < titles.size(); ++i)
        list << config::TextTab { titles.at(i), areas.at(i)->toPlainText() };
    // currentIndex is -1 only without tabs; the max keeps the stored position at 0 or above.
    const int position = std::max(0, m_tabs->currentIndex());
    // The list form replaces the single text of old versions.
    m_settings.update(
        [&](config::Settings &settings) {
            settings.set(config::MESSAGES, list);
            settings.set(config::ACTIVE_MESSAGE, position);
            settings.remove(config::MESSAGE.name);
        },
        force);
    // Reached only when update did not throw; a failure leaves the texts dirty and the old failure
    // text in place.
    m_text_dirty = false;
    m_save_failure.clear();
    update_text_status();
}

void VariantsEditor::save_reported(bool force)
{
    try {
        save_messages(force);
    } catch (const Error &failure) {
        // The texts stay in the window and dirty; the next edit or tab change tries again.
        m_log(failure.message(), LogLevel::Err);
        m_save_failure = failure.message();
        update_text_status();
    }
}

void VariantsEditor::on_edited()
{
    // Each edit restarts both timers, e.g. typing for two seconds saves 1200 ms after the last
    // key.
    m_text_dirty = true;
    m_status_timer.start();
    m_save_timer.start();
}

void VariantsEditor::on_tab_changed()
{
    // Pending edits are saved before changed is emitted.
    save_reported(false);
    Q_EMIT changed();
}

void VariantsEditor::update_text_status()
{
    // In column mode the status only says where texts come from and the tooltip is cleared.
    if (m_column_mode) {
        m_status->setText(u"текст берётся из колонки таблицы для каждого человека"_s);
        m_status->setToolTip({});
        return;
    }
    QStringList parts;
    QList<compose::Warning> warnings;
    const QStringList variants = editor_variants();
    if (variants.isEmpty()) {
        parts << u"текст пустой"_s;
    } else {
        // Counts tabs, not variants; the variant count is the number of options spin_options finds
        // in the active text, shown only above 1.
        parts << u"вкладок: "_s + QString::number(m_tabs->count());
        const int options = compose::spin_options(variants.first());
        if (options > 1)
            parts << u"вариантов текста: "_s + QString::number(options);
        if (!compose::missing_placeholders(variants).isEmpty())
            parts << u"в этой вкладке нет {NAME}"_s;
        // Lines and columns of the text as it stands in the editor, not trimmed.
        warnings = compose::check_template(active_editor()->toPlainText(), m_settings.get(config::PERSONALIZE),
                                           m_room);
    }
    // A save failure is shown instead of the saved or saving state until a save succeeds.
    if (!m_save_failure.isEmpty())
        parts << u"не сохранено: "_s + m_save_failure;
    else
        parts << (m_text_dirty ? u"сохраняется…"_s : u"сохранено"_s);
    // Only the first warning is described inline, e.g. three warnings give its text plus "ещё
    // замечаний: 2"; the tooltip lists them up to MAX_TIP_LINES lines.
    if (!warnings.isEmpty())
        parts << compose::describe(warnings.first());
    if (warnings.size() > 1)
        parts << u"ещё замечаний: "_s + QString::number(warnings.size() - 1);
    m_status->setText(parts.join(STATUS_SEPARATOR));
    m_status->setToolTip(compose::listing(warnings, MAX_TIP_LINES));
}

void VariantsEditor::set_room(const compose::Room &room)
{
    // An unchanged room skips the status rebuild.
    if (room == m_room)
        return;
    m_room = room;
    update_text_status();
}

void VariantsEditor::on_add_variant()
{
    // The new title is numbered by tab count, e.g. with two tabs it is "Вариант 3".
    QPlainTextEdit *editor = add_tab(u"Вариант "_s + QString::number(m_tabs->count() + 1), NEW_TAB_TEXT);
    {
        // Made current with signals blocked, then saved with force and announced explicitly,
        // instead of going through on_tab_changed.
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentWidget(editor);
    }
    save_reported(true);
    Q_EMIT changed();
}

void VariantsEditor::on_rename_variant()
{
    const int index = m_tabs->currentIndex();
    if (index < 0)
        return;
    const std::optional<QString> answer = m_boxes.ask_text(window(), u"Название вкладки"_s,
        u"Как назвать этот текст?"_s, false, m_tabs->tabBar()->tabData(index).toString());
    // A cancelled dialog or a blank answer keeps the old title.
    if (!answer)
        return;
    const QString trimmed = answer->trimmed();
    if (trimmed.isEmpty())
        return;
    // Longer titles are cut to MAX_TITLE code points; the shown text is padded while the tab data
    // keeps it bare.
    const QString title = text::first_code_points(trimmed, MAX_TITLE);
    m_tabs->setTabText(index, shown_title(title));
    m_tabs->tabBar()->setTabData(index, title);
    save_reported(true);
}

void VariantsEditor::on_delete_variant()
{
    const int count = m_tabs->count();
    // The last tab cannot be deleted, so at least one text always remains.
    if (count <= 1) {
        m_boxes.information(window(), u"Нельзя удалить"_s, u"Должен остаться хотя бы один текст."_s);
        return;
    }
    const int index = m_tabs->currentIndex();
    const QString title = m_tabs->tabBar()->tabData(index).toString();
    if (!m_boxes.question(window(), u"Удаление"_s, u"Удалить вкладку «"_s + title + u"»?"_s))
        return;
    {
        const QSignalBlocker blocker(m_tabs);
        QWidget *page = m_tabs->widget(index);
        m_tabs->removeTab(index);
        delete page;
        // The tab that took the deleted one's place becomes current, or the new last one, e.g.
        // deleting index 2 of 3 selects index 1.
        m_tabs->setCurrentIndex(std::min(index, m_tabs->count() - 1));
    }
    save_reported(true);
    Q_EMIT changed();
}

void VariantsEditor::on_toggle_personalize()
{
    const bool on = m_personalize->isChecked();
    // A failed write is only logged: the switch stays as clicked and changed is still emitted.
    try {
        m_settings.set(config::PERSONALIZE, on);
    } catch (const Error &failure) {
        m_log(failure.message(), LogLevel::Err);
    }
    if (on)
        m_log(PERSONALIZE_NOTE, LogLevel::Muted);
    Q_EMIT changed();
}

void VariantsEditor::set_column_mode(bool column)
{
    m_column_mode = column;
    // Only the tabs and buttons hide; the status line stays to say where texts come from.
    m_tabs->setVisible(!column);
    for (QPushButton *button : { m_add, m_rename, m_delete })
        button->setVisible(!column);
    update_text_status();
}

void VariantsEditor::set_busy(bool busy)
{
    // Remembered so that tabs added later by add_tab get the same enabled state.
    m_busy = busy;
    for (QPlainTextEdit *editor : editors())
        editor->setEnabled(!busy);
    for (QPushButton *button : { m_add, m_rename, m_delete })
        button->setEnabled(!busy);
}

} // namespace marlinde::gui
