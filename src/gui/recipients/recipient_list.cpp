/*
 * Shows the recipients as a six-column table under a title line with three buttons, and turns user
 * actions into signals without acting on them itself. RecipientModel holds rows that are already
 * formatted as text and is refilled whole through set_rows. It answers only display text, plus a
 * tooltip for the warmth column that it asks of a callback only when the view requests that role.
 * RecipientList builds every widget once in its constructor, gives the table its model, and passes
 * on cell clicks, the two pick buttons and the reset button as signals for its owner to handle.
 */
#include "gui/recipients/recipient_list.h"

#include "gui/shell/flow_layout.h"
#include "gui/shell/visuals.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

// Replaces every row at once. The reset brackets tell attached views to drop all cached indexes,
// because the new rows may differ from the old ones in count and order.
void RecipientModel::set_rows(QList<WhoRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The model is a flat table: only the invisible root has children, so any valid parent reports
// zero rows and zero columns.
int RecipientModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecipientModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecipientModel::data(const QModelIndex &index, int role) const
{
    // The row check keeps an index past the end of m_rows from reading out of range.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // The tooltip is checked before the display-only filter so the Rank column can answer
    // ToolTipRole. With no callback set, this falls through and the request gets an empty value.
    if (role == Qt::ToolTipRole && index.column() == Rank && m_rank_tip)
        return m_rank_tip(index.row());
    if (role != Qt::DisplayRole)
        return {};
    const WhoRow &row = m_rows[index.row()];
    switch (index.column()) {
    case Pick: return row.pick;
    case Rank: return row.rank;
    case Who: return row.who;
    case Where: return row.where;
    case Note: return row.note;
    case Edit: return row.edit;
    }
    // Reached only for a column outside the enum, such as ColumnCount or higher.
    return {};
}

QVariant RecipientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The six labels are listed in Column order, Pick first and Edit last, so section n names
    // column n.
    static const QStringList headers{u"✓"_s, u"Шанс"_s, u"Кому"_s, u"Компания, должность"_s,
                                     u"Уже писали / тип"_s, u"Текст"_s};
    return left_header(headers, section, orientation, role);
}

RecipientList::RecipientList(QWidget *parent)
    : QWidget(parent)
    , m_model(new RecipientModel(this))
    , m_table(new QTableView(this))
    , m_title(new QLabel(this))
{
    setObjectName(u"recipient_list"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);

    // The title and the buttons share a line when there is room.
    auto *top = new FlowLayout(nullptr, 12, 6);
    m_title->setObjectName(u"who_title"_s);
    m_title->setWordWrap(true);
    top->addWidget(m_title);
    // The three buttons sit in one widget, so the flow layout places them as a single item next to
    // the title.
    auto *buttons_group = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttons_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    // Sets each button's minimum width to chars zero-digit advances in its own font, for example
    // 13 for the first button, so the width follows the font rather than a fixed pixel count.
    auto button = [buttons_group, buttons](const QString &text, const QString &name, int chars) {
        auto *b = new QPushButton(text, buttons_group);
        b->setObjectName(name);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QString(chars, u'0')));
        buttons->addWidget(b);
        return b;
    };
    // Both pick buttons go through one signal with a flag: true ticks everyone and false unticks
    // everyone.
    connect(button(u"Выбрать все"_s, u"pick_all"_s, 13), &QPushButton::clicked, this,
            [this] { Q_EMIT pick_all_clicked(true); });
    connect(button(u"Забыть «уже писали»"_s, u"reset_done"_s, 21), &QPushButton::clicked, this,
            &RecipientList::reset_done_clicked);
    buttons->addSpacing(16);
    connect(button(u"Снять все"_s, u"pick_none"_s, 11), &QPushButton::clicked, this,
            [this] { Q_EMIT pick_all_clicked(false); });
    top->addWidget(buttons_group);
    top->setAlignment(buttons_group, Qt::AlignRight);
    column->addLayout(top);

    m_table->setObjectName(u"who_table"_s);
    m_table->setModel(m_model);
    // The table has no selection and no editing. A click is reported only as a row and column
    // through cell_clicked.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    QHeaderView *header = m_table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // These are the starting pixel widths in Column order. The loop below reads exactly
    // ColumnCount entries from this array.
    const int widths[] = {34, 52, 230, 210, 170, 52};
    for (int c = 0; c < RecipientModel::ColumnCount; ++c)
        header->resizeSection(c, widths[c]);
    // Only the Who column stretches, so it takes up any width left beyond the fixed columns.
    header->setSectionResizeMode(RecipientModel::Who, QHeaderView::Stretch);
    // The minimum height fits the header, six rows at the default row height, and 4 more pixels.
    m_table->setMinimumHeight(header->sizeHint().height()
                              + 6 * m_table->verticalHeader()->defaultSectionSize() + 4);
    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex &index) { Q_EMIT cell_clicked(index.row(), index.column()); });
    // No pointer to the Tip is kept here; it is given the table's viewport as its parent.
    new Tip(m_table->viewport(),
            u"Клик по галочке слева — писать этому человеку или нет.\n"
            u"Клик по имени или компании — открыть человека в Telegram.\n"
            u"Клик по «✎» — посмотреть и поправить письмо этому человеку.\n"
            u"Клик по «уже писали» переключает отметку в обе стороны:\n"
            u"снять — чтобы написать заново, поставить — чтобы пропустить.\n"
            u"\n"
            u"Список отсортирован по «шансу»: свежесть переписки, её\n"
            u"плотность, частота и неформальность. Сверху — те, кому\n"
            u"приглашение уместнее всего."_s);
    // A stretch factor of 1 gives the table all the spare height in the column.
    column->addWidget(m_table, 1);
}

void RecipientList::set_title(const QString &text)
{
    m_title->setText(text);
}

QString RecipientList::title() const
{
    return m_title->text();
}

} // namespace marlinde::gui
