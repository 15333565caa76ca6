/*
 * Builds the main window: a header row, a separator, and tabs whose first page holds numbered step
 * frames in a scrolling column with a pinned area below it, next to a log panel that stays hidden
 * until the first line arrives. add_step stores each step's title and heading label by number, so
 * mark_step and step_title can later rewrite or read the heading. append_log shows the panel,
 * widening a narrow window, then appends one formatted line. A close goes out as close_requested,
 * and closeEvent accepts it only once destroy_window has set m_closing. fits and fit_window cap
 * window sizes to the screen.
 */
#include "gui/shell/main_window.h"

#include "gui/shell/visuals.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

constexpr int PAD = 12;


// Asks for Menlo at 11 points; if the font Qt resolves is not fixed-pitch (Menlo absent), it falls
// back to the system's fixed font. Bold is set after the fallback, so it holds either way.
QFont log_font(bool bold)
{
    QFont font(u"Menlo"_s, 11);
    font.setStyleHint(QFont::Monospace);
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(bold);
    return font;
}

// Head lines are bold in the default colour, and Plain lines keep every default. Ok, Warn and Err
// get fixed colours, while Muted takes MUTED from visuals.
QTextCharFormat log_format(LogLevel level)
{
    QTextCharFormat format;
    format.setFont(log_font(level == LogLevel::Head));
    switch (level) {
    case LogLevel::Ok: format.setForeground(QColor(u"#1a7f37"_s)); break;
    case LogLevel::Warn: format.setForeground(QColor(u"#9a6700"_s)); break;
    case LogLevel::Err: format.setForeground(QColor(u"#c0392b"_s)); break;
    case LogLevel::Muted: format.setForeground(MUTED); break;
    case LogLevel::Plain:
    case LogLevel::Head: break;
    }
    return format;
}

QLabel *muted_label(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    paint_muted(label);
    return label;
}

} // namespace

// Each side is capped on its own. A 1440x900 screen asked for 1320x980 gives caps of 1360 and 760,
// so 1320x760. On a 600x400 screen the caps floor at 640 and 480, so the result may exceed that
// screen.
QSize fits(QSize asked, QSize screen)
{
    const int width_cap = std::max(640, screen.width() - 80);
    const int height_cap = std::max(480, screen.height() - 140);
    return {std::min(asked.width(), width_cap), std::min(asked.height(), height_cap)};
}

// Without a screen, 1280x800 is assumed. The minimum is the asked size clamped to at most 560x420,
// then fitted: asked 800x300 gives a minimum of 560x300.
void fit_window(QWidget *window, QSize asked)
{
    const QSize screen = window->screen() ? window->screen()->availableGeometry().size() : QSize(1280, 800);
    window->resize(fits(asked, screen));
    window->setMinimumSize(fits(QSize(std::min(asked.width(), 560), std::min(asked.height(), 420)), screen));
}

// The tabs get stretch 1, so spare height goes to the pages while the header keeps its natural
// height.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(u"main_window"_s);
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());
    auto *separator = new QFrame(central);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);

    column->addWidget(build_tabs(), 1);
    setCentralWidget(central);
}

// Must run before any add_step, which uses m_steps_scroll, m_steps and m_steps_column.
// m_steps_column holds the scroll area with stretch 1, and pinned steps are appended below it. The
// column gets stretch 1 beside the log panel, so the panel keeps its own width.
QWidget *MainWindow::build_tabs()
{
    auto *holder = new QWidget(this);
    auto *margins = new QVBoxLayout(holder);
    margins->setContentsMargins(PAD, 0, PAD, 0);
    m_tabs = new QTabWidget(holder);
    m_tabs->setObjectName(u"main_tabs"_s);
    margins->addWidget(m_tabs);

    // "Рассылка": the steps in a scrolling column with the run step pinned below it, so its
    // buttons stay in view however long the list; the log panel at the right.
    auto *mailing = new QWidget(m_tabs);
    mailing->setObjectName(u"mailing_page"_s);
    auto *grid = new QHBoxLayout(mailing);
    grid->setContentsMargins(0, PAD, 0, PAD);
    grid->setSpacing(PAD);
    m_steps_column = new QVBoxLayout;
    m_steps_column->setSpacing(PAD);
    m_steps_scroll = new QScrollArea(mailing);
    m_steps_scroll->setObjectName(u"steps_scroll"_s);
    // The inner widget is resized to the viewport, so the step frames take the viewport's width.
    m_steps_scroll->setWidgetResizable(true);
    m_steps_scroll->setFrameShape(QFrame::NoFrame);
    m_steps_scroll->setFocusPolicy(Qt::NoFocus);
    // The page's own background shows through, as it does around the pinned step.
    m_steps_scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget(m_steps_scroll);
    m_steps = new QVBoxLayout(inner);
    m_steps->setContentsMargins(0, 0, 0, 0);
    m_steps->setSpacing(PAD);
    m_steps_scroll->setWidget(inner);
    // Unfilled like the viewport, so the page background shows behind the scrolled steps too.
    inner->setAutoFillBackground(false);
    m_steps_column->addWidget(m_steps_scroll, 1);
    grid->addLayout(m_steps_column, 1);
    grid->addWidget(build_log());
    m_tabs->addTab(mailing, u"   Рассылка   "_s);

    // The dialog tables and the drafts' inventory fill these pages.
    for (const auto &[name, title] : {std::pair{u"people_page"_s, u"   Контакты   "_s},
                                      std::pair{u"groups_page"_s, u"   Группы   "_s},
                                      std::pair{u"channels_page"_s, u"   Каналы   "_s},
                                      std::pair{u"drafts_page"_s, u"   Черновики   "_s}}) {
        auto *page = new QWidget(m_tabs);
        page->setObjectName(name);
        m_tabs->addTab(page, title);
    }
    return holder;
}

// Pinned frames are parented to the mailing page and appended to m_steps_column below the scroll
// area. All others go into the inner widget's layout, where Weighted gets stretch 1. A repeated
// number overwrites the stored title and heading, leaving the older frame on screen but no longer
// updated. The returned body has no layout; the caller gives it one.
QWidget *MainWindow::add_step(int number, const QString &title, StepPlace place)
{
    const QString name = u"step_%1"_s.arg(number);
    QWidget *holder = place == StepPlace::Pinned ? m_steps_scroll->parentWidget() : m_steps_scroll->widget();
    auto *frame = new QFrame(holder);
    frame->setObjectName(name);
    // The selector is scoped by object name because QLabel derives from QFrame, so a bare QFrame
    // rule would also border the heading and any frame inside the body.
    frame->setStyleSheet(u"QFrame#%1 { border: 1px solid palette(mid); border-radius: 4px; }"_s.arg(name));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(10);
    // The title wraps rather than widen the page when the summary is long or the window narrow.
    auto *heading = new QLabel(frame);
    heading->setObjectName(name + u"_title"_s);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(14);
    heading->setFont(font);
    column->addWidget(heading);
    auto *body = new QWidget(frame);
    body->setObjectName(name + u"_body"_s);
    // Stretch 1 sends a Weighted frame's extra height to the body, not the title.
    column->addWidget(body, 1);

    if (place == StepPlace::Pinned)
        m_steps_column->addWidget(frame);
    else
        m_steps->addWidget(frame, place == StepPlace::Weighted ? 1 : 0);
    m_step_titles[number] = title;
    m_step_headings[number] = heading;
    // Sets the initial heading text, not done and without a summary.
    mark_step(number, false, {});
    return body;
}

// Unknown numbers are ignored. Step 2 titled "Текст", done, with summary "3 шт." reads "  2. Текст
// ✓ — 3 шт.  ".
void MainWindow::mark_step(int number, bool done, const QString &summary)
{
    QLabel *heading = m_step_headings.value(number);
    if (!heading)
        return;
    const QString mark = done ? u"  ✓"_s : QString();
    const QString title = m_step_titles.value(number);
    heading->setText(summary.isEmpty() ? u"  %1. %2%3  "_s.arg(number).arg(title, mark)
                                       : u"  %1. %2%3 — %4  "_s.arg(number).arg(title, mark, summary));
}

// Returns the displayed text with its number, mark, summary and padding, not the bare title from
// add_step.
QString MainWindow::step_title(int number) const
{
    const QLabel *heading = m_step_headings.value(number);
    return heading ? heading->text() : QString();
}

// Stretches on both sides of the middle layout centre the status, progress bar and progress text
// in the space between the account label and the buttons. The bar starts hidden until
// set_progress_bar_visible.
QWidget *MainWindow::build_header()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, PAD, 14, PAD);
    row->setSpacing(PAD);

    m_account = new QLabel(u"Telegram: вход не выполнен"_s, header);
    m_account->setObjectName(u"account_label"_s);
    QFont bold = m_account->font();
    bold.setBold(true);
    bold.setPointSize(13);
    m_account->setFont(bold);
    row->addWidget(m_account);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(10);
    middle->addStretch(1);
    m_status = muted_label(header, u"status_label"_s);
    middle->addWidget(m_status);
    m_progress_bar = new QProgressBar(header);
    m_progress_bar->setObjectName(u"progress_bar"_s);
    m_progress_bar->setFixedWidth(170);
    m_progress_bar->setTextVisible(false);
    m_progress_bar->hide();
    middle->addWidget(m_progress_bar);
    m_progress_text = muted_label(header, u"progress_text"_s);
    middle->addWidget(m_progress_text);
    middle->addStretch(1);
    row->addLayout(middle, 1);

    m_login = new QPushButton(u"Войти"_s, header);
    m_login->setObjectName(u"login_button"_s);
    connect(m_login, &QPushButton::clicked, this, &MainWindow::login_clicked);
    auto *right = new QHBoxLayout;
    right->setSpacing(8);
    right->addWidget(m_login);
    auto *settings = new QPushButton(u"Настройки"_s, header);
    settings->setObjectName(u"settings_button"_s);
    connect(settings, &QPushButton::clicked, this, &MainWindow::settings_clicked);
    right->addWidget(settings);
    row->addLayout(right);
    return header;
}

// The panel starts hidden and append_log or show_log reveals it. The text area's minimum width is
// that of 42 zeros in the log font, so that many monospace characters fit on a line.
QGroupBox *MainWindow::build_log()
{
    m_log_panel = new QGroupBox(u"  Что происходит  "_s, this);
    m_log_panel->setObjectName(u"log_panel"_s);
    m_log_panel->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(m_log_panel);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *hide = new QPushButton(u"Скрыть"_s, m_log_panel);
    hide->setObjectName(u"hide_log"_s);
    connect(hide, &QPushButton::clicked, this, &MainWindow::hide_log);
    layout->addWidget(hide, 0, Qt::AlignRight);

    m_log_text = new QPlainTextEdit(m_log_panel);
    m_log_text->setObjectName(u"log_text"_s);
    m_log_text->setReadOnly(true);
    m_log_text->setFrameShape(QFrame::NoFrame);
    m_log_text->setFocusPolicy(Qt::NoFocus);
    // Long runs without spaces wrap anywhere rather than push the panel wider.
    m_log_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_log_text->setFont(log_font(false));
    paint_text(m_log_text);
    m_log_text->setMinimumWidth(QFontMetrics(m_log_text->font()).horizontalAdvance(QString(42, u'0')));
    layout->addWidget(m_log_text, 1);
    m_log_panel->hide();
    return m_log_panel;
}

void MainWindow::set_account_text(const QString &text) { m_account->setText(text); }
void MainWindow::set_status_text(const QString &text) { m_status->setText(text); }
void MainWindow::set_progress_text(const QString &text) { m_progress_text->setText(text); }
QString MainWindow::account_text() const { return m_account->text(); }
QString MainWindow::status_text() const { return m_status->text(); }
QString MainWindow::progress_text() const { return m_progress_text->text(); }
bool MainWindow::progress_bar_visible() const { return !m_progress_bar->isHidden(); }

// The maximum is kept at least 1, since a QProgressBar with range 0..0 shows a busy indicator.
// Total 10 with done 12 shows 10; total 0 with done 0 gives range 0..1 and value 0.
void MainWindow::set_progress(int total, int done)
{
    m_progress_bar->setRange(0, std::max(1, total));
    m_progress_bar->setValue(std::clamp(done, 0, std::max(1, total)));
}

void MainWindow::set_login_button(const QString &text, bool enabled)
{
    m_login->setText(text);
    m_login->setEnabled(enabled);
}

void MainWindow::set_progress_bar_visible(bool visible)
{
    m_progress_bar->setVisible(visible);
}

// The first line goes into the document's initial empty block, and later lines each open a new
// block, so there is no leading blank line. Each insert carries its own level format.
void MainWindow::append_log(const QString &text, LogLevel level)
{
    show_log();
    QTextCursor cursor(m_log_text->document());
    cursor.movePosition(QTextCursor::End);
    if (m_log_lines++ > 0)
        cursor.insertBlock();
    cursor.insertText(text, log_format(level));
    m_log_text->verticalScrollBar()->setValue(m_log_text->verticalScrollBar()->maximum());
}

bool MainWindow::log_visible() const
{
    return !m_log_panel->isHidden();
}

// Does nothing when the panel is already shown. It widens only below 1240 pixels: a 1000x700
// window on a 1440x900 screen asks fits for 1320x980 and becomes 1320x760.
void MainWindow::show_log()
{
    if (log_visible())
        return;
    m_log_panel->show();
    // The log needs room: widen a narrow window once it appears.
    if (width() < 1240) {
        const QSize screen = this->screen() ? this->screen()->availableGeometry().size() : QSize(1320, 980);
        resize(fits(QSize(1320, std::max(height(), 980)), screen));
    }
}

// The window keeps its size, and the next append_log shows the panel again.
void MainWindow::hide_log()
{
    m_log_panel->hide();
}

// When called from a close_requested handler, closeEvent is already running and reads m_closing
// when the signal returns, so calling close() would only re-enter it. Outside one, close() sends a
// new event, which is accepted.
void MainWindow::destroy_window()
{
    m_closing = true;
    // Inside a close request the pending close event itself is accepted.
    if (!m_in_close_request)
        close();
}

// On the first close, close_requested is emitted and the event is accepted only if a handler
// called destroy_window during the emit; otherwise the window stays open. Once m_closing is set,
// later closes are accepted without the signal.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_in_close_request = true;
        Q_EMIT close_requested();
        m_in_close_request = false;
    }
    event->setAccepted(m_closing);
}

} // namespace marlinde::gui
