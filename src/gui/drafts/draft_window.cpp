/*
 * Lays out the letter window: a header with the title and details, the status line, the editor
 * with its length line, a hint and four buttons. The editor opens with the made text, and the
 * length line is recomputed on every change of the text. Save emits saved with the editor's text
 * and then closes; Close and Escape only close. Closing deletes the window, so it needs no owner
 * to clean it up. Reset puts the made text back without emitting anything.
 */
#include "gui/drafts/draft_window.h"

#include "gui/shell/main_window.h"
#include "gui/shell/visuals.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

constexpr int MARGIN = 12;
constexpr int EDITOR_COLUMNS = 64;
constexpr int EDITOR_LINES = 16;
constexpr QSize WINDOW_SIZE(720, 620);
constexpr int SMALLEST_WIDTH = 560; // what fit_window lets the window shrink to

// A label with a name and the muted colour, used for every secondary line of the window.
QLabel *muted(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    paint_muted(label);
    return label;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// Qt::Window makes it a top-level window that the parent still owns, so it is not modal.
DraftWindow::DraftWindow(const DraftView &view, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_made(view.made)
    , m_letter_limit(view.letter_limit)
    , m_editor(new TextArea(EDITOR_LINES, this))
    , m_length(muted(this, u"draft_length"_s, QString()))
{
    setObjectName(u"draft_window"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Письмо · "_s + view.label);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(MARGIN, MARGIN, MARGIN, 0);
    auto *title = new QLabel(isolated(view.head), this);
    title->setObjectName(u"draft_head"_s);
    head->addWidget(title);
    // The details label is added only when there are details; its leading spaces set it apart from
    // the title.
    if (!view.details.isEmpty())
        head->addWidget(muted(this, u"draft_details"_s, u"   "_s + view.details));
    head->addStretch(1);
    column->addLayout(head);

    QLabel *status = muted(this, u"draft_status"_s, view.status);
    status->setWordWrap(true);
    status->setContentsMargins(MARGIN, 2, MARGIN, 6);
    column->addWidget(status);

    m_editor->setObjectName(u"draft_editor"_s);
    // 64 characters, yet never wider than the smallest window leaves room for.
    m_editor->setMinimumWidth(std::min(chars_wide(m_editor, EDITOR_COLUMNS), SMALLEST_WIDTH - 2 * MARGIN));
    m_editor->setPlainText(view.made);
    // Undo starts at the opened text: going back beyond it would leave an empty editor.
    m_editor->document()->clearUndoRedoStacks();
    auto *editor_row = new QHBoxLayout;
    editor_row->setContentsMargins(MARGIN, 0, MARGIN, 0);
    editor_row->addWidget(m_editor);
    // Stretch 1 gives the editor all the height the other rows leave.
    column->addLayout(editor_row, 1);
    m_length->setAlignment(Qt::AlignRight);
    m_length->setContentsMargins(MARGIN, 4, MARGIN, 0);
    column->addWidget(m_length);
    // Called once before the connection, so the line matches the opened text before any edit.
    show_length();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &DraftWindow::show_length);

    QLabel *hint = muted(this, u"draft_hint"_s,
                         u"Правка уйдёт в черновик вместо собранного текста и сохранится за этим человеком.\n"
                         u"Разницу программа запоминает — по ней потом видно, что в правилах не так."_s);
    hint->setContentsMargins(MARGIN, 6, MARGIN, 0);
    column->addWidget(hint);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    buttons->setSpacing(0);
    QPushButton *save_button = button(this, u"draft_save"_s, u"Сохранить"_s);
    QPushButton *reset_button = button(this, u"draft_reset"_s, u"Вернуть как было"_s);
    QPushButton *open_button = button(this, u"draft_open"_s, u"Открыть в Telegram"_s);
    QPushButton *close_button = button(this, u"draft_close"_s, u"Закрыть"_s);
    buttons->addWidget(save_button);
    buttons->addSpacing(8);
    buttons->addWidget(reset_button);
    buttons->addSpacing(8);
    buttons->addWidget(open_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    column->addLayout(buttons);

    connect(save_button, &QPushButton::clicked, this, &DraftWindow::save);
    connect(reset_button, &QPushButton::clicked, this, &DraftWindow::reset);
    connect(open_button, &QPushButton::clicked, this, &DraftWindow::open_in_telegram);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    fit_window(this, WINDOW_SIZE);
    m_editor->setFocus();
}

void DraftWindow::show_length()
{
    const qsizetype length = compose::letter_length(m_editor->toPlainText());
    m_length->setText(compose::length_line(length, m_letter_limit));
    // Over the limit the line turns red: the run would skip this letter.
    QPalette palette = m_length->palette();
    // Under or at the limit the line keeps the muted colour; the red is darkened by a factor of
    // 120.
    palette.setColor(QPalette::WindowText, length > m_letter_limit ? QColor(Qt::red).darker(120) : MUTED);
    m_length->setPalette(palette);
}

void DraftWindow::reset()
{
    // setPlainText emits textChanged, so the length line follows the restored text.
    m_editor->setPlainText(m_made);
}

void DraftWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void DraftWindow::save()
{
    // Emitted before close so the handlers can still read made() on this window; close then
    // deletes it.
    Q_EMIT saved(m_editor->toPlainText());
    close();
}

} // namespace marlinde::gui
