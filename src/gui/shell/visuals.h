#pragma once

#include "core/common/paths.h"

#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QAbstractScrollArea;
class QKeyEvent;
class QMimeData;
class QWheelEvent;
class QWidget;

// Looks shared by every window of the program: text area colours for light and dark themes,
// wheel scrolling that hands over to the page at the edges, and hover tooltips.
namespace marlinde::gui {

// Grey of hints, status texts and secondary labels.
extern const QColor MUTED;

// The colours of a multi-line text area.
struct TextColors
{
    QColor background;
    QColor text;
    QColor insertion_cursor;
    QColor selection_background;
    QColor selection_text;

    bool operator==(const TextColors &) const = default;
};

extern const TextColors DARK_TEXT;
extern const TextColors LIGHT_TEXT;

// DARK_TEXT when the window background of the widget's palette (the application's when
// widget is null) is dark, LIGHT_TEXT otherwise or when that colour can't be told.
TextColors theme_colors(const QWidget *widget);

// Colours a text area (QPlainTextEdit, QTextEdit) for the theme and gives it bind_wheel.
void paint_text(QAbstractScrollArea *area);

// Signed lines to scroll for a wheel event, negative upwards; 0 for no vertical turn.
int wheel_lines(const QWheelEvent *event);
// The same rule on bare deltas: angle in eighths of a degree, pixels as a trackpad reports.
int wheel_lines(int angle_delta, int pixel_delta, OperatingSystem system);

// Wheel scrolling by wheel_lines; at the top going up or at the bottom going down the event
// is left to the widgets beneath (the page scrolls instead). Calling it twice binds once.
void bind_wheel(QAbstractScrollArea *area);

// The program's editable text area: Helvetica 13 (the system font at that size where it is
// missing), wrapping at words, a solid 1 px border without a focus ring, inner margins of 8 px
// across and 6 px down in the area's own colour, room for `lines` lines; coloured by paint_text.
// Pastes and drops take plain text only, and only when there is some: Qt 6.4's own paste of an
// empty clipboard ends the process on some desktops, and rich formats would lose characters.
class TextArea : public QPlainTextEdit
{
public:
    TextArea(int lines, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

// The plain text a paste or a drop may insert: none when the data is absent, holds no text or
// an empty one.
std::optional<QString> pasted_text(const QMimeData *source);

// Paints a label's text in MUTED.
void paint_muted(QWidget *widget);

// The header of a table whose columns are all left-aligned: the title of the column from
// headers, nothing for rows.
QVariant left_header(const QStringList &headers, int section, Qt::Orientation orientation, int role);

// A text from outside (a sheet cell, a Telegram name) wrapped in a directional isolate, so a
// right-to-left override inside it cannot reorder what is shown next to it. Empty stays empty.
QString isolated(const QString &text);

// The label of a field in a step; labels of all steps share one width, so the fields line up.
QLabel *field_label(QWidget *parent, const QString &text);
// The width of `chars` digits in the widget's font: minimum widths of buttons and boxes.
int chars_wide(const QWidget *widget, int chars);

// The grey "ⓘ  как это работает" label with a question-mark pointer and its explanation on hover.
QLabel *hint_label(QWidget *parent, const QString &tip, const QString &text = QStringLiteral("ⓘ  как это работает"));

// A hover tooltip: shown at once below the widget while the pointer is over it. Owned by the
// widget; its text may be replaced at any time and the next showing uses the new one.
class Tip final : public QObject
{
    Q_OBJECT

public:
    Tip(QWidget *widget, const QString &text);
    ~Tip() override;
    Q_DISABLE_COPY_MOVE(Tip)

    void set_text(const QString &text);
    const QString &text() const { return m_text; }
    // The open tooltip window, or null.
    QLabel *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void close();

    QWidget *m_widget;
    QString m_text;
    QPointer<QLabel> m_window;
};

} // namespace marlinde::gui
