/*
 * Produces the picture for each wizard step on a canvas CANVAS_W wide. load_shot reads the step's
 * screenshot from the shots folder, crops it and thins it by shrink_factor. render_canvas draws
 * that shot centred with a 1-pixel frame and the step's marks. When no shot loads, it instead
 * draws the step's scheme with Sketch, a QPainter wrapper for rounded boxes, text, browser frames,
 * fields, buttons, arrows and link rows. helvetica and shots_folder are shared with the dialog.
 */
#include "gui/onboarding/step_canvas.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace marlinde::gui::wizard {

namespace {

using onboarding::CANVAS_H;
using onboarding::CANVAS_W;
using onboarding::Scheme;

constexpr int SHOT_TOP = 10;
constexpr int SHOT_MIN_LEFT = 10;
constexpr int FIELD_H = 30;
constexpr int BUTTON_H = 28;
constexpr int BAR_H = 34;

// The sample values of the drawn pages: made up, never a real account's.
const QString SAMPLE_PHONE = u"+7 912 345-67-89"_s;
const QString SAMPLE_CODE = u"48213"_s;
const QString SAMPLE_API_ID = u"2718281"_s;
const QString SAMPLE_API_HASH = u"5f1e2d3c4b5a69788796a5b4c3d2e1f0"_s;

// A nearest-pixel downscale that keeps the pixel at (x * factor, y * factor). Sizes round up, so a
// 1001-pixel-wide image with factor 2 gives 501 columns, the last taken from source column 1000.
QImage every_nth_pixel(const QImage &image, int factor)
{
    // Converted to ARGB32 so each scan line can be read as a row of QRgb values.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage kept((source.width() + factor - 1) / factor, (source.height() + factor - 1) / factor,
                QImage::Format_ARGB32);
    for (int y = 0; y < kept.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y * factor));
        auto *to = reinterpret_cast<QRgb *>(kept.scanLine(y));
        for (int x = 0; x < kept.width(); ++x)
            to[x] = from[x * factor];
    }
    return kept;
}

// A drawing pen on the canvas with the elements the schemes are made of.
class Sketch
{
public:
    explicit Sketch(QPainter &painter) : m_painter(painter) { m_painter.setRenderHint(QPainter::Antialiasing); }

    void rounded(const QRectF &box, qreal radius, const QColor &fill, const QColor &outline, qreal width = 1)
    {
        // Pen and brush are set on every call, so elements never inherit state from the one drawn
        // before.
        m_painter.setPen(QPen(outline, width));
        m_painter.setBrush(fill);
        m_painter.drawRoundedRect(box, radius, radius);
    }

    void text(const QRectF &box, const QString &what, const QFont &with, const QColor &colour,
              int flags = Qt::AlignLeft | Qt::AlignVCenter)
    {
        m_painter.setFont(with);
        m_painter.setPen(colour);
        m_painter.drawText(box, flags, what);
    }

    // A rounded white page with a bar of three grey dots and the address field.
    void browser(const QRect &frame, const QString &address)
    {
        rounded(frame, 8, BG, LINE);
        m_painter.setPen(QPen(LINE, 1));
        // The bar is BAR_H high. The three dots sit 16, 28 and 40 pixels from the left edge.
        m_painter.drawLine(frame.left(), frame.top() + BAR_H, frame.right(), frame.top() + BAR_H);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(DOT_AHEAD);
        for (int i = 0; i < 3; ++i)
            m_painter.drawEllipse(QPointF(frame.left() + 16 + 12 * i, frame.top() + BAR_H / 2.0), 4, 4);
        // The address field starts 60 pixels in and 7 below the top, ends 12 pixels before the
        // right edge, and is BAR_H - 14 = 20 pixels high.
        const QRectF field(frame.left() + 60, frame.top() + 7, frame.width() - 72, BAR_H - 14);
        rounded(field, 6, FIELD, LINE);
        text(field.adjusted(10, 0, -10, 0), address, helvetica(10), MUTED);
    }

    void field(const QRect &box, const QString &value, const QString &label = {}, bool highlighted = false)
    {
        if (!label.isEmpty())
            text(QRectF(box.left(), box.top() - 8 - 10, box.width(), 16), label, helvetica(10), MUTED);
        rounded(QRectF(box.left(), box.top(), box.width(), FIELD_H), 6, highlighted ? HILITE : FIELD,
                highlighted ? HILITE_LINE : LINE);
        text(QRectF(box.left() + 10, box.top(), box.width() - 20, FIELD_H), value, helvetica(11), INK);
    }

    // 7 pixels per character plus 26 when no width is given.
    void button(QPoint at, const QString &caption, bool primary, int width = 0)
    {
        // For example, "Next" has 4 characters and gets 7 * 4 + 26 = 54 pixels.
        const QRectF box(at.x(), at.y(), width > 0 ? width : 7 * int(caption.size()) + 26, BUTTON_H);
        rounded(box, 6, primary ? ACCENT : FIELD, primary ? ACCENT : LINE);
        text(box, caption, helvetica(11, true), primary ? BG : INK, Qt::AlignCenter);
    }

    void arrow(QPointF from, QPointF to, const QString &label = {})
    {
        m_painter.setPen(QPen(HILITE_LINE, 2, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(from, to);
        // The shaft's angle sets the head: two wing points 9 pixels back from the tip, turned
        // ±0.45 radians. A label is centred on the shaft's midpoint, 160 pixels wide and raised 21
        // pixels.
        const qreal angle = std::atan2(to.y() - from.y(), to.x() - from.x());
        const auto wing = [&](qreal turn) {
            return to - QPointF(std::cos(angle + turn), std::sin(angle + turn)) * 9;
        };
        m_painter.setBrush(HILITE_LINE);
        m_painter.drawPolygon(QPolygonF{to, wing(0.45), wing(-0.45)});
        if (label.isEmpty())
            return;
        const QPointF middle = (from + to) / 2;
        text(QRectF(middle.x() - 80, middle.y() - 12 - 9, 160, 18), label, helvetica(10, true), HILITE_LINE,
             Qt::AlignCenter);
    }

    void link_row(const QRect &box, const QString &caption, bool highlighted)
    {
        if (highlighted)
            rounded(box, 6, HILITE, HILITE_LINE);
        text(box.adjusted(10, 0, -10, 0), caption, helvetica(11), highlighted ? INK : ACCENT);
    }

    // A 2-pixel outline around the box; a label 46 px to its right with an arrow pointing back.
    void mark(const onboarding::Mark &mark, QPoint offset)
    {
        // The mark's box is given relative to the shot, so it is moved by the point where the shot
        // was drawn.
        const QRect box = mark.box.rect().translated(offset);
        m_painter.setPen(QPen(HILITE_LINE, 2));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(box);
        if (mark.label.isEmpty())
            return;
        const qreal middle = box.top() + box.height() / 2.0;
        // The arrow runs from 40 pixels right of the box to 6 pixels right of it, pointing back at
        // the box.
        arrow(QPointF(box.left() + box.width() + 40, middle), QPointF(box.left() + box.width() + 6, middle));
        text(QRectF(box.left() + box.width() + 46, middle - 10, 200, 20), mark.label, helvetica(11, true), HILITE_LINE);
    }

private:
    QPainter &m_painter;
};

// Appended to SITE_HOST in the address bar of the two app pages.
const QString APPS = u"/apps"_s;

void draw_phone(Sketch &sketch)
{
    // Scheme coordinates are absolute on the canvas; the full-width browser frames span x from 20
    // to 620.
    sketch.browser(QRect(20, 10, 600, 230), onboarding::SITE_HOST);
    sketch.text(QRectF(60, 56, 300, 40), u"Telegram"_s, helvetica(26, true), INK);
    sketch.field(QRect(60, 126, 300, FIELD_H), SAMPLE_PHONE, u"Your phone number"_s);
    sketch.button(QPoint(60, 176), u"Next"_s, true, 300);
    sketch.arrow(QPointF(470, 141), QPointF(372, 141), u"ваш номер"_s);
}

void draw_code(Sketch &sketch)
{
    sketch.browser(QRect(20, 10, 360, 230), onboarding::SITE_HOST);
    sketch.text(QRectF(50, 60, 300, 24), u"Enter your password"_s, helvetica(14, true), INK);
    sketch.field(QRect(50, 110, 220, FIELD_H), u"•••••"_s, u"Confirmation code"_s, true);
    sketch.button(QPoint(50, 160), u"Sign in"_s, true, 120);

    sketch.rounded(QRectF(430, 30, 190, 190), 8, BG, LINE);
    sketch.rounded(QRectF(446, 46, 28, 28), 14, ACCENT, ACCENT);
    sketch.text(QRectF(484, 46, 130, 28), u"Telegram"_s, helvetica(12, true), INK);
    sketch.rounded(QRectF(446, 86, 158, 0.5), 0, LINE, LINE);
    sketch.text(QRectF(446, 96, 160, 18), u"Login code:"_s, helvetica(11), MUTED);
    sketch.text(QRectF(446, 116, 160, 36), SAMPLE_CODE, helvetica(22, true), INK);
    sketch.text(QRectF(446, 160, 160, 18), u"Код приходит"_s, helvetica(10), MUTED);
    sketch.text(QRectF(446, 178, 160, 18), u"в само приложение"_s, helvetica(10), MUTED);
    sketch.arrow(QPointF(426, 134), QPointF(282, 126));
}

void draw_tools(Sketch &sketch)
{
    sketch.browser(QRect(20, 10, 600, 230), onboarding::SITE_HOST);
    sketch.text(QRectF(60, 56, 400, 30), u"Telegram core"_s, helvetica(18, true), INK);
    sketch.link_row(QRect(60, 100, 260, 30), u"API development tools"_s, true);
    sketch.link_row(QRect(60, 140, 260, 30), u"Delete account or manage apps"_s, false);
    sketch.link_row(QRect(60, 180, 260, 30), u"Log out"_s, false);
    sketch.arrow(QPointF(430, 115), QPointF(332, 115), u"сюда"_s);
}

void draw_create(Sketch &sketch)
{
    sketch.browser(QRect(20, 10, 600, 230), onboarding::SITE_HOST + APPS);
    sketch.text(QRectF(50, 50, 400, 26), u"Create new application"_s, helvetica(16, true), INK);
    sketch.field(QRect(50, 100, 250, FIELD_H), u"invites"_s, u"App title"_s);
    sketch.field(QRect(330, 100, 250, FIELD_H), u"invites"_s, u"Short name"_s);
    sketch.field(QRect(50, 156, 530, FIELD_H), u"можно оставить как есть"_s, u"Platform / URL"_s);
    sketch.button(QPoint(50, 200), u"Create application"_s, true);
}

void draw_keys(Sketch &sketch)
{
    sketch.browser(QRect(20, 10, 600, 230), onboarding::SITE_HOST + APPS);
    sketch.text(QRectF(50, 50, 400, 26), u"App configuration"_s, helvetica(16, true), INK);
    sketch.field(QRect(50, 102, 200, FIELD_H), SAMPLE_API_ID, u"App api_id"_s, true);
    sketch.field(QRect(50, 158, 400, FIELD_H), SAMPLE_API_HASH, u"App api_hash"_s, true);
    sketch.text(QRectF(50, 200, 540, 24), u"Скопируйте оба значения — их и надо вставить ниже."_s, helvetica(11), INK);
}

void draw_scheme(Sketch &sketch, Scheme scheme)
{
    // There is no default case, so a scheme outside these five leaves only the background.
    switch (scheme) {
    case Scheme::Phone: draw_phone(sketch); break;
    case Scheme::Code: draw_code(sketch); break;
    case Scheme::Tools: draw_tools(sketch); break;
    case Scheme::Create: draw_create(sketch); break;
    case Scheme::Keys: draw_keys(sketch); break;
    }
}

} // namespace

QFont helvetica(int points, bool bold)
{
    QFont font(u"Helvetica"_s, points);
    font.setBold(bold);
    return font;
}

QString shots_folder(const QString &bundled_dir)
{
    return QDir(bundled_dir).filePath(u"assets/onboarding"_s);
}

QImage load_shot(const QString &folder, const onboarding::Step &step)
{
    // Qt's allocation limit keeps an absurdly large file from being decoded.
    QImageReader reader(QDir(folder).filePath(step.shot));
    // A missing or unreadable file gives a null image, and render_canvas then falls back to the
    // drawn scheme.
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (step.crop) {
        const QRect box = step.crop->rect();
        // The crop is at least 1x1 even when the stored box is empty.
        image = image.copy(box.x(), box.y(), std::max(1, box.width()), std::max(1, box.height()));
    }
    // A factor of 1 or less keeps the image as it is.
    const int factor = onboarding::shrink_factor(image.size());
    return factor > 1 ? every_nth_pixel(image, factor) : image;
}

QImage render_canvas(const QString &folder, const onboarding::Step &step)
{
    const QImage shot = load_shot(folder, step);
    // The height is at least CANVAS_H and grows to fit the shot plus SHOT_TOP above and below.
    const int height = shot.isNull() ? CANVAS_H : std::max(CANVAS_H, shot.height() + 2 * SHOT_TOP);
    QImage canvas(CANVAS_W, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(BG);
    QPainter painter(&canvas);
    Sketch sketch(painter);
    if (shot.isNull()) {
        draw_scheme(sketch, step.scheme);
        return canvas;
    }
    // Centred across but at least 10 pixels from the left. A shot wider than the canvas starts at
    // 10 and is cut off on the right.
    const QPoint at(std::max(SHOT_MIN_LEFT, (CANVAS_W - shot.width()) / 2), SHOT_TOP);
    painter.drawImage(at, shot);
    painter.setPen(QPen(LINE, 1));
    painter.setBrush(Qt::NoBrush);
    // Antialiasing is off for the frame so the 1-pixel line stays on the pixel grid. It is turned
    // back on for the marks.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The rectangle starts one pixel up and left of the shot and is one pixel larger, so the line
    // runs just outside the image.
    painter.drawRect(QRect(at - QPoint(1, 1), shot.size() + QSize(1, 1)));
    painter.setRenderHint(QPainter::Antialiasing);
    for (const onboarding::Mark &mark : step.marks)
        sketch.mark(mark, at);
    return canvas;
}

} // namespace marlinde::gui::wizard
