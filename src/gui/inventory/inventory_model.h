#pragma once

#include "core/drafts/inventory.h"

#include <QAbstractTableModel>
#include <QList>

namespace marlinde::gui {

// The inventory's rows as the table shows them: who, what became of the draft, when it was laid.
class InventoryModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The fate's name, for the filter.
    static constexpr int FATE_ROLE = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void clear();
    void append(const drafts::InventoryRow &row);
    const QList<drafts::InventoryRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<drafts::InventoryRow> m_rows;
};

} // namespace marlinde::gui
