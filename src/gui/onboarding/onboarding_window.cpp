/*
 * A modal dialog that walks through onboarding::steps(). render redraws the title, text, canvas
 * image and step dots for m_step, and shows the key fields and the save caption only on the last
 * step. next and back move m_step. On the last step, next checks the trimmed pair with
 * identity_error, stores it in m_result and accepts, while skip clears the result and rejects.
 * show_onboarding_window runs the dialog with exec and returns result_pair. showEvent places the
 * window once, using placed_over.
 */
#include "gui/onboarding/onboarding_window.h"

#include "gui/onboarding/step_canvas.h"
#include "gui/shell/desktop.h"
#include "gui/shell/visuals.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

using namespace wizard;

constexpr int SIDE_MARGIN = 24;
constexpr int END_MARGIN = 20;
constexpr int TEXT_ABOVE = 8;
constexpr int TEXT_BELOW = 12;
constexpr int LABEL_CHARS = 9;
constexpr int API_ID_CHARS = 20;
constexpr int API_HASH_CHARS = 44;
// Dot centres sit at 7, 25, 43 and so on, 18 pixels apart.
constexpr int DOT_SIZE = 10;
constexpr int DOT_FIRST_CENTRE = 7;
constexpr int DOT_STEP = 18;
const QString SAVE_CAPTION = u"Сохранить и начать"_s;

void paint_colours(QWidget *widget, const QColor &text)
{
    // The background is always BG; only the text colour differs between callers.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, BG);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text, bool primary)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(name);
    // With autoDefault off, no button becomes the dialog's default when it takes focus. Return is
    // handled by keyPressEvent as next instead.
    made->setAutoDefault(false);
    made->setFont(helvetica(12, primary));
    // Primary buttons are filled with ACCENT and turn LINE-coloured when disabled. Other buttons
    // use the FIELD fill and dim their text when disabled.
    made->setStyleSheet(primary ? u"QPushButton { background: %1; color: white; border: 1px solid %1;"
                                  u" border-radius: 6px; padding: 5px 14px; }"
                                  u" QPushButton:disabled { background: %2; border-color: %2; }"_s
                                      .arg(ACCENT.name(), LINE.name())
                                : u"QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                  u" border-radius: 6px; padding: 5px 14px; }"
                                  u" QPushButton:disabled { color: %4; }"_s
                                      .arg(FIELD.name(), INK.name(), LINE.name(), wizard::MUTED.name()));
    return made;
}

} // namespace

// The five dots of the bottom bar: the current step and those before it in the accent colour.
class StepDots final : public QWidget
{
public:
    explicit StepDots(QWidget *parent) : QWidget(parent)
    {
        const auto count = int(onboarding::steps().size());
        // The width covers the first centre, the spacing between all dots and one dot. With 5
        // steps this is 7 + 72 + 10 = 89 by 14 pixels.
        setFixedSize(DOT_FIRST_CENTRE + DOT_STEP * (count - 1) + DOT_SIZE, DOT_SIZE + 4);
    }

    void set_current(int step)
    {
        m_current = step;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < int(onboarding::steps().size()); ++i) {
            // A dot is lit if its index is at most the current step; at step 2, dots 0, 1 and 2
            // are lit.
            painter.setBrush(i <= m_current ? ACCENT : DOT_AHEAD);
            painter.drawEllipse(QPointF(DOT_FIRST_CENTRE + DOT_STEP * i, height() / 2.0), DOT_SIZE / 2.0,
                                DOT_SIZE / 2.0);
        }
    }

private:
    int m_current = 0;
};

OnboardingWindow::OnboardingWindow(const onboarding::Identity &initial, const QString &shots_folder,
                                   Desktop &desktop, QWidget *parent)
    : QDialog(parent)
    , m_shots_folder(shots_folder)
    , m_desktop(desktop)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
    , m_canvas(new QLabel(this))
    , m_error(new QLabel(this))
{
    setObjectName(u"onboarding_window"_s);
    setWindowTitle(u"Первый запуск"_s);
    // Application-modal, so every other window of the program is blocked while the wizard is open.
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    paint_colours(this, INK);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(SIDE_MARGIN, END_MARGIN, SIDE_MARGIN, END_MARGIN);
    column->setSpacing(0);
    // Not resizable: the window follows its contents, which change from step to step.
    column->setSizeConstraint(QLayout::SetFixedSize);
    m_title->setObjectName(u"onboarding_title"_s);
    m_title->setFont(helvetica(16, true));
    column->addWidget(m_title);
    column->addSpacing(TEXT_ABOVE);
    m_text->setObjectName(u"onboarding_text"_s);
    m_text->setFont(helvetica(12));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_text);
    column->addSpacing(TEXT_BELOW);
    m_canvas->setObjectName(u"onboarding_canvas"_s);
    column->addWidget(m_canvas);
    column->addWidget(build_fields());
    m_error->setObjectName(u"onboarding_error"_s);
    m_error->setFont(helvetica(11));
    paint_colours(m_error, ERROR_TEXT);
    column->addWidget(m_error);
    column->addWidget(build_bar());

    // The stored keys are filled in before the first render, even though the fields stay hidden
    // until the last step.
    m_api_id->setText(initial.api_id);
    m_api_hash->setText(initial.api_hash);
    render();
}

QWidget *OnboardingWindow::build_fields()
{
    m_fields = new QWidget(this);
    m_fields->setObjectName(u"onboarding_fields"_s);
    auto *grid = new QGridLayout(m_fields);
    grid->setContentsMargins(0, 10, 0, 4);
    // Each label is fixed to LABEL_CHARS characters wide and each entry to its own width. The
    // stretch on the empty column 2 keeps both pushed to the left.
    const auto add = [&](int row, const QString &caption, const QString &name, int chars) {
        auto *label = new QLabel(caption, m_fields);
        label->setFont(helvetica(12));
        paint_colours(label, wizard::MUTED);
        label->setFixedWidth(chars_wide(label, LABEL_CHARS));
        auto *entry = new QLineEdit(m_fields);
        entry->setObjectName(name);
        entry->setFont(helvetica(12));
        entry->setFixedWidth(chars_wide(entry, chars));
        grid->addWidget(label, row, 0);
        grid->addWidget(entry, row, 1, Qt::AlignLeft);
        return entry;
    };
    m_api_id = add(0, u"api_id"_s, u"onboarding_api_id"_s, API_ID_CHARS);
    m_api_hash = add(1, u"api_hash"_s, u"onboarding_api_hash"_s, API_HASH_CHARS);
    grid->setColumnStretch(2, 1);
    return m_fields;
}

QWidget *OnboardingWindow::build_bar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(8);
    m_dots = new StepDots(bar);
    row->addWidget(m_dots, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    m_open = button(bar, u"onboarding_open"_s, u"Открыть сайт"_s, false);
    m_skip = button(bar, u"onboarding_skip"_s, u"Пропустить"_s, false);
    row->addWidget(m_open);
    row->addWidget(m_skip);
    row->addStretch(1);
    m_back = button(bar, u"onboarding_back"_s, u"Назад"_s, false);
    // As wide as its longer caption from the start, so the bar does not shift on the last step.
    m_next = button(bar, u"onboarding_next"_s, SAVE_CAPTION, true);
    m_next->setMinimumWidth(m_next->sizeHint().width());
    row->addWidget(m_back);
    row->addWidget(m_next);
    connect(m_open, &QPushButton::clicked, this, &OnboardingWindow::open_link);
    connect(m_skip, &QPushButton::clicked, this, &OnboardingWindow::skip);
    connect(m_back, &QPushButton::clicked, this, &OnboardingWindow::back);
    connect(m_next, &QPushButton::clicked, this, &OnboardingWindow::next);
    return bar;
}

void OnboardingWindow::render()
{
    const QList<onboarding::Step> &steps = onboarding::steps();
    // m_step stays within 0 to size - 1 because next and back never move it past either end.
    const onboarding::Step &step = steps[m_step];
    const bool last = m_step == steps.size() - 1;
    m_title->setText(step.title);
    m_text->setText(step.text);
    m_error->clear();
    // The image is kept so canvas() can return it. The label is fixed to its size because the
    // canvas height changes with the shot.
    m_canvas_image = render_canvas(m_shots_folder, step);
    m_canvas->setPixmap(QPixmap::fromImage(m_canvas_image));
    m_canvas->setFixedSize(m_canvas_image.size());
    m_dots->set_current(m_step);
    m_fields->setVisible(last);
    m_back->setEnabled(m_step > 0);
    m_next->setText(last ? SAVE_CAPTION : u"Далее"_s);
    // The site button is enabled only when the step has a link.
    m_open->setEnabled(!step.link.isEmpty());
    // The size follows the step at once, not at the next pass of the event loop.
    layout()->activate();
}

void OnboardingWindow::next()
{
    // With five steps, next from steps 0 to 3 moves on, and at step 4 it validates and saves.
    if (m_step < onboarding::steps().size() - 1) {
        ++m_step;
        render();
        return;
    }
    const onboarding::Identity typed{m_api_id->text().trimmed(), m_api_hash->text().trimmed()};
    // A non-empty error is shown under the fields, and the dialog stays open.
    if (const QString error = onboarding::identity_error(typed); !error.isEmpty()) {
        m_error->setText(error);
        return;
    }
    m_result = typed;
    accept();
}

void OnboardingWindow::back()
{
    if (m_step == 0)
        return;
    --m_step;
    render();
}

void OnboardingWindow::open_link()
{
    // The link is read again from the current step, and an empty link does nothing.
    const QString &link = onboarding::steps()[m_step].link;
    if (!link.isEmpty())
        m_desktop.open_link(link);
}

void OnboardingWindow::skip()
{
    // Reset, so a skip never returns a pair even after earlier input.
    m_result.reset();
    reject();
}

void OnboardingWindow::keyPressEvent(QKeyEvent *event)
{
    // Return and keypad Enter act as next, which on the last step tries to save. Escape goes
    // through skip rather than QDialog's default handling, so the result is cleared. Other keys go
    // to QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        next();
    else if (event->key() == Qt::Key_Escape)
        skip();
    else
        QDialog::keyPressEvent(event);
}

void OnboardingWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Placed only on the first show; later shows keep the current position.
    if (m_placed)
        return;
    m_placed = true;
    const QWidget *over = parentWidget();
    QRect area;
    // The parent's frame is used only while the parent is visible, otherwise the screen's
    // available area. Nothing moves when neither gives a valid rectangle.
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (const QScreen *screen = this->screen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(placed_over(area, frameGeometry().size()));
}

std::optional<onboarding::Identity> show_onboarding_window(QWidget *parent, const onboarding::Identity &initial,
                                                           const QString &shots_folder, Desktop &desktop)
{
    // exec blocks until accept or reject. The dialog lives on the stack, so the result is returned
    // from it before it is destroyed.
    OnboardingWindow window(initial, shots_folder, desktop, parent);
    window.exec();
    return window.result_pair();
}

QPoint placed_over(const QRect &area, QSize window)
{
    // For an area at 0,0 of 1200x900 and a 600x450 window, the result is (300, 150). A window
    // larger than the area is clamped to 0 rather than going negative.
    return {std::max(0, area.x() + (area.width() - window.width()) / 2),
            std::max(0, area.y() + (area.height() - window.height()) / 3)};
}

} // namespace marlinde::gui
