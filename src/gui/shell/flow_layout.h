#pragma once

#include <QLayout>
#include <QList>

namespace marlinde::gui {

// Lays its items out left to right and starts a new line when the width runs out, so a row of
// controls stays whole in a narrow window instead of widening the page. Items aligned right
// (addWidget's alignment) go to the right end of their line.
class FlowLayout final : public QLayout
{
    Q_OBJECT

public:
    FlowLayout(QWidget *parent, int horizontal_spacing, int vertical_spacing);
    ~FlowLayout() override;
    Q_DISABLE_COPY_MOVE(FlowLayout)

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in the rectangle (or only measures, when apply is false); the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontal_spacing;
    int m_vertical_spacing;
};

} // namespace marlinde::gui
