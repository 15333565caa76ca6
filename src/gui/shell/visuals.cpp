/*
 * Gives the program's text areas, labels and tables a shared look and behaviour. theme_colors
 * picks one of two colour sets from how dark a widget's window colour is. paint_text writes that
 * set into a scroll area's palette and then calls bind_wheel, which puts a WheelBinder on the
 * viewport: wheel turns scroll by wheel_lines, and at either end they pass to the widgets beneath.
 * TextArea sends every paste and drop through pasted_text, so only non-empty plain text is
 * inserted. Tip shows a frameless label below its widget on Enter and deletes it on Leave, on Hide
 * or when the Tip is destroyed.
 */
#include "gui/shell/visuals.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

const QColor MUTED(u"#6e7781"_s);

// Fields follow TextColors' order (background, text, insertion cursor, selection background,
// selection text); this set is chosen when the window colour is dark.
const TextColors DARK_TEXT {
    QColor(u"#1f1f1f"_s),
    QColor(u"#f2f2f2"_s),
    QColor(u"#f2f2f2"_s),
    QColor(u"#2f5c9e"_s),
    QColor(u"#ffffff"_s),
};
const TextColors LIGHT_TEXT {
    QColor(u"#ffffff"_s),
    QColor(u"#101418"_s),
    QColor(u"#101418"_s),
    QColor(u"#b7d5ff"_s),
    QColor(u"#101418"_s),
};

namespace {

// Object name that marks an area's WheelBinder child; bind_wheel looks for it so that it never
// installs a second filter.
const QString WHEEL_BINDER = u"wheel_binder"_s;
// angleDelta counts eighths of a degree, and one standard 15-degree notch is 120 of them, so one
// notch scrolls one line.
constexpr int ANGLE_PER_LINE = 120;
// A trackpad on macOS reports pixels; about ten of them make one line.
constexpr int PIXELS_PER_LINE = 10;

// Wheel scrolling of one text area, installed on its viewport, where wheel events arrive.
class WheelBinder final : public QObject
{
public:
    // Parented to the area, so it dies with it, yet it filters the viewport; that is why
    // bind_wheel searches the area's direct children and not the viewport's.
    explicit WheelBinder(QAbstractScrollArea *area)
        : QObject(area)
        , m_area(area)
    {
        setObjectName(WHEEL_BINDER);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Zero only when the chosen vertical delta is zero, as in a purely sideways swipe; such
        // events reach the area unchanged.
        const int lines = wheel_lines(wheel);
        if (lines == 0)
            return false;
        QScrollBar *bar = m_area->verticalScrollBar();
        // Without a scroll bar the area counts as showing both its top and its bottom.
        const bool at_top = !bar || bar->value() <= bar->minimum();
        const bool at_bottom = !bar || bar->value() >= bar->maximum();
        // Negative lines scroll up, so an upward turn at the top, or a downward one at the bottom,
        // has nowhere to go inside the area.
        if ((lines < 0 && at_top) || (lines > 0 && at_bottom)) {
            // Ignored and kept from the area's own handler, so it travels on to the page.
            wheel->ignore();
            return true;
        }
        // Example: 3 lines with a singleStep of 20 move the value by 60; QScrollBar clamps the
        // result to its range.
        bar->setValue(bar->value() + lines * bar->singleStep());
        wheel->accept();
        return true;
    }

private:
    QAbstractScrollArea *m_area;
};

} // namespace

TextColors theme_colors(const QWidget *widget)
{
    // A null widget falls back to the application palette.
    const QColor window = (widget ? widget->palette() : QGuiApplication::palette()).color(QPalette::Window);
    if (!window.isValid())
        return LIGHT_TEXT;
    const QRgba64 channels = window.rgba64();
    // A mean of the 16-bit channels below the middle.
    const int sum = channels.red() + channels.green() + channels.blue();
    // Example: a mid-grey window of 128 per 8-bit channel becomes 32896 per 16-bit channel, and
    // the three sum to 98688, which is not below 98304, so LIGHT_TEXT.
    return sum < 3 * 32768 ? DARK_TEXT : LIGHT_TEXT;
}

void paint_text(QAbstractScrollArea *area)
{
    const TextColors colors = theme_colors(area);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, colors.background);
    // The insertion cursor is drawn in the text colour; both sets make them equal.
    palette.setColor(QPalette::Text, colors.text);
    palette.setColor(QPalette::Highlight, colors.selection_background);
    palette.setColor(QPalette::HighlightedText, colors.selection_text);
    // The palette starts from the area's own, so every role except these four keeps its value.
    area->setPalette(palette);
    // paint_text may run more than once on the same area; bind_wheel checks first, so no second
    // filter is added.
    bind_wheel(area);
}

int wheel_lines(int angle_delta, int pixel_delta, OperatingSystem system)
{
    int lines = 0;
    int delta = 0;
    // On macOS the pixel delta wins when it is non-zero; elsewhere, or when it is zero, the angle
    // delta is used.
    if (system == OperatingSystem::MacOS && pixel_delta != 0) {
        delta = pixel_delta;
        // The sign is flipped, so a positive delta gives negative (upward) lines. Example: 25
        // pixels give -(25/10) = -2.
        lines = -(pixel_delta / PIXELS_PER_LINE);
    } else {
        delta = angle_delta;
        lines = -(angle_delta / ANGLE_PER_LINE);
    }
    // Integer division truncates small deltas to 0, but any non-zero delta still moves one line.
    // Example: an angle of 60 gives 60/120 = 0, then -1.
    if (lines == 0 && delta != 0)
        return delta > 0 ? -1 : 1;
    return lines;
}

int wheel_lines(const QWheelEvent *event)
{
    return wheel_lines(event->angleDelta().y(), event->pixelDelta().y(), current_operating_system());
}

void bind_wheel(QAbstractScrollArea *area)
{
    if (area->findChild<QObject *>(WHEEL_BINDER, Qt::FindDirectChildrenOnly))
        return;
    area->viewport()->installEventFilter(new WheelBinder(area));
}

TextArea::TextArea(int lines, QWidget *parent)
    : QPlainTextEdit(parent)
{
    constexpr int PAD_X = 8;
    constexpr int PAD_Y = 6;
    QFont font(u"Helvetica"_s, 13);
    // When Helvetica is not installed, the system's general font is used at the same point size.
    if (!QFontInfo(font).exactMatch()) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSize(13);
    }
    setFont(font);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines wrap at the edge: sideways scrolling would only come from the inner margins.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // With no document margin, the padding comes only from the viewport margins, which the area
    // fills in its Base colour.
    document()->setDocumentMargin(0);
    setViewportMargins(PAD_X, PAD_Y, PAD_X, PAD_Y);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Example: 4 lines at a spacing of 16 with a 1 px frame give 4*16 + 2*(6+1) = 78 px.
    setMinimumHeight(lines * fontMetrics().lineSpacing() + 2 * (PAD_Y + lineWidth()));
    // Runs last, after the font and frame are set up, and also binds the wheel.
    paint_text(this);
}

void TextArea::keyPressEvent(QKeyEvent *event)
{
    // The shortcut reads the clipboard here, never through Qt's own paste.
    if (event->matches(QKeySequence::Paste)) {
        // Accepted even when the area is read-only, so the key stops here and does not travel to
        // the parent.
        event->accept();
        if (!isReadOnly())
            insertFromMimeData(QGuiApplication::clipboard()->mimeData());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Qt asks this when deciding whether to accept a drag, so drops follow the same rule as
// insertFromMimeData.
bool TextArea::canInsertFromMimeData(const QMimeData *source) const
{
    return !isReadOnly() && pasted_text(source).has_value();
}

void TextArea::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly())
        return;
    if (const std::optional<QString> text = pasted_text(source)) {
        // insertPlainText drops all formatting and goes through the normal cursor, so undo still
        // works.
        insertPlainText(*text);
        ensureCursorVisible();
    }
}

std::optional<QString> pasted_text(const QMimeData *source)
{
    if (!source || !source->hasText())
        return std::nullopt;
    QString text = source->text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void paint_muted(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, MUTED);
    widget->setPalette(palette);
}

Tip::Tip(QWidget *widget, const QString &text)
    : QObject(widget)
    , m_widget(widget)
    , m_text(text)
{
    // Tip is a child of widget, so deleting the widget deletes the tip, and its destructor closes
    // any open label.
    widget->installEventFilter(this);
}

Tip::~Tip()
{
    close();
}

void Tip::set_text(const QString &text)
{
    m_text = text;
}

bool Tip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::Enter:
            open();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            close();
            break;
        default:
            break;
        }
    }
    // The filter only watches, never consumes, so the widget still gets every event.
    return false;
}

void Tip::open()
{
    // A second Enter while the label is open, or an empty text, shows nothing new.
    if (m_window || m_text.isEmpty())
        return;
    // The ToolTip flag makes the label a top-level window, but it stays a child of m_widget and is
    // deleted with it.
    auto *label = new QLabel(m_text, m_widget, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setObjectName(u"tip"_s);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(QFont(u"Helvetica"_s, 12));
    label->setStyleSheet(u"QLabel { background-color: #333333; color: #ffffff; border: none;"
                         u" padding: 7px 10px; }"_s);
    label->adjustSize();
    // A top-level label takes global coordinates: 16 px in from the widget's left edge and 6 px
    // below its bottom.
    label->move(m_widget->mapToGlobal(QPoint(16, m_widget->height() + 6)));
    label->show();
    m_window = label;
}

void Tip::close()
{
    // When nothing is open the QPointer holds null and the delete does nothing; afterwards the
    // QPointer clears itself, so open() can show the label again.
    delete m_window.data();
}

QLabel *hint_label(QWidget *parent, const QString &tip, const QString &text)
{
    auto *label = new QLabel(text, parent);
    paint_muted(label);
    label->setCursor(Qt::WhatsThisCursor);
    // The Tip is parented to the label, so it lives exactly as long as the label.
    new Tip(label, tip);
    return label;
}

QLabel *field_label(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    // Every field label gets the same 13-digit minimum width, so fields in different steps start
    // at one column.
    label->setMinimumWidth(chars_wide(label, 13));
    return label;
}

int chars_wide(const QWidget *widget, int chars)
{
    // Measures a string of `chars` zeros, because digits share one width in most fonts.
    return widget->fontMetrics().horizontalAdvance(QString(chars, u'0'));
}

QString isolated(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QChar(0x2068) + text + QChar(0x2069); // FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE
}

QVariant left_header(const QStringList &headers, int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // A section outside headers yields an empty string through QStringList::value.
    return headers.value(section);
}

} // namespace marlinde::gui
