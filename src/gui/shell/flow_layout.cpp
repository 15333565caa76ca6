/*
 * Lays out items left to right and wraps to a new line when the next item does not fit. It reports
 * a height for any width so that parents can size it. arrange does both the measuring (from
 * heightForWidth, with apply false) and the placing (from setGeometry, with apply true), so the
 * height it reports matches the placement. Items that wrap text are narrowed to snug_width. Within
 * a line, items are centred vertically, and the first right-aligned item pushes itself and every
 * item after it to the right edge. The layout owns its items.
 */
#include "gui/shell/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace marlinde::gui {

namespace {

// The narrowest width at which an item that wraps its text needs no more lines than at the
// widest: a short text keeps one line and leaves the rest of the line to the next items.
int snug_width(const QLayoutItem *item, int widest)
{
    // This is a binary search for the smallest width that gives the same height as widest. For
    // example, if widest is 300 and a short text keeps one line down to 120, the result is about
    // 120.
    const int height = item->heightForWidth(widest);
    // Capping at widest keeps low ≤ high even when the item's minimum is wider than the line.
    int low = std::min(item->minimumSize().width(), widest);
    int high = widest;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (item->heightForWidth(middle) > height)
            low = middle + 1;
        else
            high = middle;
    }
    return high;
}

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent)
    , m_horizontal_spacing(horizontal_spacing)
    , m_vertical_spacing(vertical_spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Items added through addItem belong to the layout and are deleted with it.
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range, as QLayout expects.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // The layout asks for no extra space in either direction.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // A rect of height 0 at the origin is enough, because arrange only measures when apply is
    // false.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Any item can end up alone on a line, so the minimum is the largest single item's minimum
    // plus the margins.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size puts every non-empty item on one line, with spacing between them.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_horizontal_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
    };
    QList<Placed> line;
    int line_width = 0;
    int y = area.top();
    int lines = 0;
    const auto finish_line = [&] {
        int height = 0;
        for (const Placed &placed : std::as_const(line))
            height = std::max(height, placed.size.height());
        if (apply) {
            int x = area.left();
            bool pushed_right = false;
            for (const Placed &placed : std::as_const(line)) {
                // Only the first right-aligned item shifts x, by the unused width. For example,
                // with an area of 400 and a line of 250, x moves by 150 and every later item
                // follows it.
                if (!pushed_right && (placed.item->alignment() & Qt::AlignRight)) {
                    x += std::max(0, area.width() - line_width);
                    pushed_right = true;
                }
                // Items are centred in the line's height. For example, an item of height 20 in a
                // line of height 30 is placed 5 px down.
                placed.item->setGeometry(QRect(QPoint(x, y + (height - placed.size.height()) / 2), placed.size));
                x += placed.size.width() + m_horizontal_spacing;
            }
        }
        y += height + m_vertical_spacing;
        ++lines;
        line.clear();
        line_width = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // An item wider than the whole line gets the line, and the height that width needs.
        const int width = std::max(item->hasHeightForWidth() ? snug_width(item, area.width())
                                                             : std::min(item->sizeHint().width(), area.width()),
                                   item->minimumSize().width());
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        // The first item of a line never wraps, so an item wider than the line still gets a line
        // of its own.
        if (!line.isEmpty() && line_width + m_horizontal_spacing + width > area.width())
            finish_line();
        line_width += (line.isEmpty() ? 0 : m_horizontal_spacing) + width;
        line.append({item, QSize(width, height)});
    }
    if (!line.isEmpty())
        finish_line();
    // The spacing added after the last line is taken off again. A layout with no lines returns
    // only the margins.
    const int used = lines > 0 ? y - area.top() - m_vertical_spacing : 0;
    return used + margins.top() + margins.bottom();
}

} // namespace marlinde::gui
