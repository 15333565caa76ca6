/*
 * A flat table model over a list of inventory rows, with one column per entry in HEADERS. Rows are
 * only appended one at a time or all cleared, each inside begin/end notifications, so the
 * controller's proxy and view stay in step. data returns display text per column, a tooltip on
 * column 0, and, for any column, the fate's name under FATE_ROLE, which the filter uses.
 */
#include "gui/inventory/inventory_model.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

const QStringList HEADERS{u"Кому"_s, u"Что с черновиком"_s, u"Положен"_s};

} // namespace

void InventoryModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void InventoryModel::append(const drafts::InventoryRow &row)
{
    // The new row takes the index equal to the current size. With 4 rows, it is inserted as row 4.
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.append(row);
    endInsertRows();
}

int InventoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int InventoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(HEADERS.size());
}

QVariant InventoryModel::data(const QModelIndex &index, int role) const
{
    // Invalid indexes and rows past the end of the list give an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const drafts::InventoryRow &row = m_rows[index.row()];
    if (role == FATE_ROLE)
        return drafts::fate_name(row.fate);
    if (role == Qt::ToolTipRole && index.column() == 0)
        return u"Двойной щелчок — открыть чат в Telegram"_s;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0: return row.laid.label;
    case 1: return drafts::fate_name(row.fate);
    // The laid time is shown in local time as day.month.year hours:minutes.
    case 2: return row.laid.at.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s);
    }
    return {};
}

QVariant InventoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // value() returns an empty string for a section outside HEADERS.
    return HEADERS.value(section);
}

} // namespace marlinde::gui
