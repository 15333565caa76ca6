/*
 * Tests the shell's visual helpers. theme_colors picks text colours from the brightness of the
 * palette's window colour, and paint_text and paint_muted colour widgets. wheel_lines turns wheel
 * deltas into line counts, bind_wheel makes a scroll area consume a turn only when it can move,
 * Tip opens and closes a tooltip window on hover, and TextArea pastes only plain text. Wheel,
 * enter and leave events are built and sent directly, so the tests need no real pointer.
 */
#include "gui/shell/visuals.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;

namespace {

// Enough lines to make an area scroll; the Cyrillic text and emoji put non-ASCII and
// surrogate-pair text in it.
QString numbered_lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << u"строка %1 🙂"_s.arg(i);
    return lines.join(u'\n');
}

QWheelEvent wheel_event(QWidget *target, int angle_delta)
{
    // Aimed at the centre of the widget with only a vertical angle delta and a null pixel delta.
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    return QWheelEvent(position, target->mapToGlobal(position), QPoint(), QPoint(0, angle_delta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
}

// A wheel turn delivered to the widget alone; true when it was consumed there.
bool send_wheel(QWidget *target, int angle_delta)
{
    QWheelEvent event = wheel_event(target, angle_delta);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// A turn of a real wheel: QApplication hands it to the widget under the pointer and then up
// its parents until one consumes it. Events sent from code don't travel, so this does it.
void turn_wheel(QWidget *target, int angle_delta)
{
    QWheelEvent event = wheel_event(target, angle_delta);
    for (QWidget *widget = target; widget; widget = widget->parentWidget()) {
        // A widget that ignores the event leaves it unaccepted, so the flag is set again before
        // each hop, or every parent would look as if it had refused too.
        event.setAccepted(true);
        const bool handled = QApplication::sendEvent(widget, &event);
        if ((handled && event.isAccepted()) || widget->isWindow())
            break;
    }
}

} // namespace

TEST(ThemeColors, FollowTheWindowBackgroundOfThePalette)
{
    struct Case
    {
        QColor window;
        const TextColors &expected;
    };
    const Case cases[] = {
        { QColor(u"#ececec"_s), LIGHT_TEXT },
        { QColor(u"#1e1e1e"_s), DARK_TEXT },
        { QColor(u"#7f7f7f"_s), DARK_TEXT },
        { QColor(u"#808080"_s), LIGHT_TEXT },
        { QColor(255, 0, 0), DARK_TEXT }, // the mean counts, not the brightest channel
        { QColor::fromRgba64(32767, 32768, 32768), DARK_TEXT },
        { QColor::fromRgba64(32768, 32768, 32768), LIGHT_TEXT },
        { QColor(), LIGHT_TEXT },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window.name(QColor::HexArgb).toStdString());
        QWidget widget;
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, c.window);
        widget.setPalette(palette);
        EXPECT_TRUE(theme_colors(&widget) == c.expected);
    }
}

TEST(PaintText, ColoursTheAreaForTheThemeAndBindsTheWheelOnce)
{
    QWidget page;
    QPalette dark = page.palette();
    dark.setColor(QPalette::Window, QColor(u"#2b2b2b"_s));
    page.setPalette(dark);
    auto *area = new QTextEdit(&page);
    paint_text(area);
    // Called twice so that the test can check the call is idempotent: only one wheel_binder child
    // may be attached.
    paint_text(area);

    const QPalette palette = area->palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor(u"#1f1f1f"_s));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(u"#f2f2f2"_s));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(u"#2f5c9e"_s));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), QColor(u"#ffffff"_s));
    EXPECT_EQ(area->findChildren<QObject *>(u"wheel_binder"_s, Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(PaintMuted, GivesTheGreyOfHints)
{
    QLabel label;
    paint_muted(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).name(), u"#6e7781"_s);
    // The label's colour and the MUTED constant must agree.
    EXPECT_EQ(MUTED, QColor(u"#6e7781"_s));
}

TEST(WheelLines, CountLinesAgainstTheDelta)
{
    struct Case
    {
        int angle;
        int pixels;
        OperatingSystem system;
        int lines;
    };
    const Case cases[] = {
        { 0, 0, OperatingSystem::Other, 0 },
        { 120, 0, OperatingSystem::Other, -1 },
        { -120, 0, OperatingSystem::Other, 1 },
        { 360, 0, OperatingSystem::Windows, -3 },
        { -250, 0, OperatingSystem::Windows, 2 }, // cut towards zero
        { 30, 0, OperatingSystem::Other, -1 }, // a small turn is still one line
        { -30, 0, OperatingSystem::Other, 1 },
        { 120, 30, OperatingSystem::Other, -1 }, // pixels count on macOS only
        { 120, 0, OperatingSystem::MacOS, -1 }, // a mouse without pixel deltas
        { 60, 30, OperatingSystem::MacOS, -3 },
        { -50, -25, OperatingSystem::MacOS, 2 },
        { 8, 4, OperatingSystem::MacOS, -1 },
        { 0, 0, OperatingSystem::MacOS, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.pixels << " " << static_cast<int>(c.system));
        EXPECT_EQ(wheel_lines(c.angle, c.pixels, c.system), c.lines);
    }

    const QWheelEvent event(QPointF(), QPointF(), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // The event overload must agree with the explicit call for the platform the test runs on.
    EXPECT_EQ(wheel_lines(&event), wheel_lines(-240, 0, current_operating_system()));
}

TEST(BindWheel, ScrollsInsideAndLetsTheEventGoAtTheEdges)
{
    QPlainTextEdit area;
    area.setPlainText(numbered_lines(100));
    area.resize(240, 120);
    bind_wheel(&area);
    area.show();
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    QWidget *viewport = area.viewport();

    // At the top a turn up finds nothing to scroll, so the event is left unaccepted for a parent
    // to take.
    EXPECT_FALSE(send_wheel(viewport, 120)) << "at the top going up";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(send_wheel(viewport, -120));
    EXPECT_EQ(bar->value(), 1);
    EXPECT_TRUE(send_wheel(viewport, -360));
    // QPlainTextEdit's scroll bar counts lines, so -120 moves by 1 and the -360 that follows moves
    // from 1 to 4.
    EXPECT_EQ(bar->value(), 4);
    EXPECT_TRUE(send_wheel(viewport, 30)) << "a small turn up is one line";
    EXPECT_EQ(bar->value(), 3);

    bar->setValue(bar->maximum());
    EXPECT_FALSE(send_wheel(viewport, -120)) << "at the bottom going down";
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(send_wheel(viewport, 120));
    EXPECT_EQ(bar->value(), bar->maximum() - 1);
}

TEST(BindWheel, AShortTextShowsTopAndBottomAndLetsEveryTurnGo)
{
    QPlainTextEdit area;
    area.setPlainText(u"одна строка"_s);
    area.resize(240, 200);
    bind_wheel(&area);
    area.show();
    // One line leaves no scroll range, so the area is at both ends and passes on turns either way.
    EXPECT_FALSE(send_wheel(area.viewport(), 120));
    EXPECT_FALSE(send_wheel(area.viewport(), -120));
}

TEST(BindWheel, PixelScrolledAreasMoveByTheirLineStep)
{
    QTextEdit area;
    area.setPlainText(numbered_lines(100));
    area.resize(240, 120);
    bind_wheel(&area);
    area.show();
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(send_wheel(area.viewport(), -240));
    // QTextEdit scrolls in pixels, so two lines are two single steps of its bar rather than a
    // value of 2.
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
}

TEST(BindWheel, AtTheBottomTheWheelScrollsThePageBeneath)
{
    QScrollArea page;
    page.resize(300, 300);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    auto *area = new QPlainTextEdit(inner);
    area->setPlainText(numbered_lines(100));
    area->setFixedHeight(150);
    bind_wheel(area);
    column->addWidget(area);
    auto *filler = new QWidget(inner);
    // The 1000-pixel filler makes the inner column taller than the 300-pixel page, so the page has
    // a range to scroll.
    filler->setFixedHeight(1000);
    column->addWidget(filler);
    page.setWidget(inner);
    page.setWidgetResizable(true);
    page.show();
    QScrollBar *page_bar = page.verticalScrollBar();
    QScrollBar *area_bar = area->verticalScrollBar();
    ASSERT_GT(page_bar->maximum(), 0);
    area_bar->setValue(area_bar->maximum());

    // turn_wheel lets the refused event climb past the area to the QScrollArea, which scrolls
    // instead.
    turn_wheel(area->viewport(), -120);
    EXPECT_GT(page_bar->value(), 0) << "turning down at the bottom scrolls the page";
    EXPECT_EQ(area_bar->value(), area_bar->maximum());

    const int page_position = page_bar->value();
    // Going up the area can move, so it consumes the turn and the page keeps its position.
    turn_wheel(area->viewport(), 120);
    EXPECT_EQ(area_bar->value(), area_bar->maximum() - 1) << "turning up scrolls the text";
    EXPECT_EQ(page_bar->value(), page_position);
}

namespace {

void enter(QWidget *widget)
{
    // The same point is used for local and window positions; only the global one is mapped, and it
    // places nothing in these tests.
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(Tip, OpensBelowTheWidgetOnEntryAndGoesOnLeave)
{
    QWidget host;
    host.setGeometry(100, 200, 180, 24);
    host.show();
    auto *tip = new Tip(
        &host, u"Таблица читается заново\nпри каждом нажатии 🙂"_s);

    enter(&host);
    QLabel *window = tip->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->text(),
        u"Таблица читается заново\nпри каждом нажатии 🙂"_s);
    // The window opens 16 pixels in from the host's left edge and 6 pixels below its 24-pixel
    // height, in global coordinates.
    EXPECT_EQ(window->pos(), host.mapToGlobal(QPoint(16, 24 + 6)));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_EQ(window->font().pointSize(), 12);

    enter(&host);
    EXPECT_EQ(tip->window(), window) << "one tooltip at a time";

    leave(&host);
    EXPECT_EQ(tip->window(), nullptr);
    // Leaving destroys the window, so no label named tip remains under the host.
    EXPECT_TRUE(host.findChildren<QLabel *>(u"tip"_s).isEmpty());
}

TEST(Tip, ShowsTheCurrentTextAndNothingWhenItIsEmpty)
{
    QWidget host;
    host.show();
    auto *tip = new Tip(&host, QString());
    enter(&host);
    // Empty text opens no window at all.
    EXPECT_EQ(tip->window(), nullptr);
    leave(&host);

    // set_text takes effect on the next entry, without recreating the Tip.
    tip->set_text(u"Имя подставляется вместо {NAME}."_s);
    enter(&host);
    ASSERT_NE(tip->window(), nullptr);
    EXPECT_EQ(tip->window()->text(), u"Имя подставляется вместо {NAME}."_s);
    leave(&host);

    tip->set_text(u"второй текст"_s);
    enter(&host);
    ASSERT_NE(tip->window(), nullptr);
    EXPECT_EQ(tip->window()->text(), u"второй текст"_s);

    host.hide();
    EXPECT_EQ(tip->window(), nullptr) << "a hidden widget takes its tooltip along";
}

TEST(Tip, GoesWithItsWidgetWhileOpen)
{
    auto host = std::make_unique<QWidget>();
    host->show();
    QPointer<Tip> tip = new Tip(host.get(), u"подсказка"_s);
    enter(host.get());
    QPointer<QLabel> window = tip->window();
    ASSERT_FALSE(window.isNull());
    // Deleting the host must delete the open Tip and its window; the QPointers turn null when
    // their objects are destroyed.
    host.reset();
    EXPECT_TRUE(tip.isNull());
    EXPECT_TRUE(window.isNull());
}

namespace {

// What the clipboard holds before a paste, and what the area must hold after it.
struct PasteCase
{
    const char *name;
    // A factory rather than an object, because QClipboard::setMimeData takes ownership and each
    // paste in a case needs fresh data.
    std::function<QMimeData *()> clipboard; // null: an empty clipboard
    QString after;
};

QMimeData *image_only()
{
    auto *data = new QMimeData;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    data->setImageData(image);
    return data;
}

QMimeData *html_only()
{
    auto *data = new QMimeData;
    data->setHtml(u"<b>Жирный</b>"_s);
    return data;
}

QMimeData *markdown_and_plain()
{
    auto *data = new QMimeData;
    data->setData(u"text/markdown"_s, "**Жирный** _текст_");
    data->setText(u"**Жирный** _текст_"_s);
    return data;
}

QMimeData *plain(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void fill_clipboard(const std::function<QMimeData *()> &make)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Clearing first keeps data from the previous case out of the clipboard when the factory is
    // null.
    clipboard->clear();
    if (make)
        clipboard->setMimeData(make());
}

} // namespace

// Ctrl+V, Shift+Insert and the menu's «Вставить» insert the clipboard's plain text as it stands
// and nothing when there is none; the text typed before stays.
TEST(TextArea, PastesOnlyPlainTextThatIsThere)
{
    const std::vector<PasteCase> cases{
        {"empty clipboard", nullptr, u"Привет, "_s},
        {"image only", image_only, u"Привет, "_s},
        {"html only", html_only, u"Привет, "_s},
        {"empty text", [] { return plain({}); }, u"Привет, "_s},
        {"markdown beside its plain text", markdown_and_plain, u"Привет, **Жирный** _текст_"_s},
        {"plain text with an emoji", [] { return plain(u"{NAME} 🙂\nдо встречи"_s); },
         u"Привет, {NAME} 🙂\nдо встречи"_s},
    };
    QWidget window;
    window.resize(400, 300);
    auto *area = new TextArea(4, &window);
    area->resize(380, 280);
    window.show();
    for (const PasteCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}) {
            SCOPED_TRACE(keys.toString().toStdString());
            area->setPlainText(u"Привет, "_s);
            area->moveCursor(QTextCursor::End);
            fill_clipboard(c.clipboard);
            area->setFocus();
            QTest::keySequence(area, keys);
            EXPECT_EQ(area->toPlainText(), c.after);
        }
        area->setPlainText(u"Привет, "_s);
        area->moveCursor(QTextCursor::End);
        fill_clipboard(c.clipboard);
        // canPaste must be true exactly in the cases where a paste changes the text.
        EXPECT_EQ(area->canPaste(), c.after != u"Привет, "_s);
        area->paste();
        EXPECT_EQ(area->toPlainText(), c.after);
    }
}

TEST(TextArea, AReadOnlyAreaTakesNoPaste)
{
    QWidget window;
    auto *area = new TextArea(4, &window);
    window.show();
    area->setPlainText(u"журнал"_s);
    area->setReadOnly(true);
    fill_clipboard([] { return plain(u"вставка"_s); });
    QTest::keySequence(area, QKeySequence(Qt::CTRL | Qt::Key_V));
    // Read-only rules out pasting altogether: canPaste is false and Ctrl+V leaves the text as it
    // was.
    EXPECT_FALSE(area->canPaste());
    EXPECT_EQ(area->toPlainText(), u"журнал"_s);
}
