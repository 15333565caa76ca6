#include "gui/shell/flow_layout.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace marlinde::gui;
using namespace Qt::StringLiterals;

namespace {

// A widget of a fixed size in the layout.
QWidget *block(QWidget *parent, FlowLayout *layout, int width, Qt::Alignment alignment = {})
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(width, 20);
    layout->addWidget(widget);
    layout->setAlignment(widget, alignment);
    return widget;
}

} // namespace

TEST(FlowLayout, OneLineWhenThereIsRoomAndWrapsWhenNot)
{
    QWidget page;
    auto *layout = new FlowLayout(&page, 10, 5);
    QWidget *first = block(&page, layout, 100);
    QWidget *second = block(&page, layout, 100);
    QWidget *right = block(&page, layout, 50, Qt::AlignRight);
    // The hint is one line holding everything, 100 + 10 + 100 + 10 + 50 = 270, and the minimum
    // width is the widest item, 100.
    EXPECT_EQ(layout->sizeHint(), QSize(270, 20));
    EXPECT_EQ(layout->minimumSize(), QSize(100, 20));

    layout->setGeometry(QRect(0, 0, 400, 20));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(second->geometry(), QRect(110, 0, 100, 20));
    EXPECT_EQ(right->geometry(), QRect(350, 0, 50, 20)) << "at the right end of its line";
    EXPECT_EQ(layout->heightForWidth(400), 20);

    // At 220 the first two take 100 + 10 + 100 = 210 and the third would need 270, so it wraps to
    // y = 20 + 5 = 25, at x = 220 - 50 = 170.
    layout->setGeometry(QRect(0, 0, 220, 45));
    EXPECT_EQ(second->geometry(), QRect(110, 0, 100, 20));
    EXPECT_EQ(right->geometry(), QRect(170, 25, 50, 20)) << "wrapped, still at the right";
    EXPECT_EQ(layout->heightForWidth(220), 45);
    // At 100 each block needs a line of its own: 20 + 5 + 20 + 5 + 20 = 70.
    EXPECT_EQ(layout->heightForWidth(100), 70);

    right->hide();
    EXPECT_EQ(layout->heightForWidth(220), 20) << "a hidden item takes no room";
}

TEST(FlowLayout, AWrappingTextKeepsOneLineWhenItFits)
{
    QWidget page;
    auto *layout = new FlowLayout(&page, 10, 5);
    auto *text = new QLabel(u"вся таблица · получателей 3, из них новых 3"_s, &page);
    text->setWordWrap(true);
    layout->addWidget(text);
    QWidget *right = block(&page, layout, 50, Qt::AlignRight);
    const int one_line = text->heightForWidth(10000);

    layout->setGeometry(QRect(0, 0, 1000, 100));
    EXPECT_EQ(text->height(), one_line);
    // The label must leave room for the 50-pixel block and its 10-pixel gap, hence 1000 - 60;
    // QRect::right is x + width - 1, so 999 is the last column.
    EXPECT_LT(text->width(), 1000 - 60) << "no wider than its text";
    EXPECT_EQ(right->geometry().right(), 999);
    EXPECT_LT(right->y(), text->geometry().bottom()) << "on the same line";

    const int narrow = text->width() / 2;
    layout->setGeometry(QRect(0, 0, narrow, 300));
    EXPECT_GT(text->height(), one_line) << "wrapped";
    EXPECT_LE(text->width(), narrow);
    EXPECT_GT(right->y(), text->geometry().bottom()) << "on a line of its own";
}
