#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QPushButton;
class QTableView;

namespace marlinde::gui {

// One row of the recipient list, as shown.
struct WhoRow
{
    QString pick;  // "☑" ticked, "☐" left out
    QString rank;  // the warmth mark
    QString who;   // name and username
    QString where; // company and role
    QString note;  // done mark or type
    QString edit;  // "✎" or "✎ есть"
};

// The recipients of the chosen source as a table, refilled whole.
class RecipientModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Pick, Rank, Who, Where, Note, Edit, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void set_rows(QList<WhoRow> rows);
    // The tooltip of a row's warmth mark, made only when the pointer rests on it.
    void set_rank_tip(std::function<QString(int row)> tip) { m_rank_tip = std::move(tip); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<WhoRow> m_rows;
    std::function<QString(int row)> m_rank_tip;
};

// The list with its title line and its three buttons.
class RecipientList final : public QWidget
{
    Q_OBJECT

public:
    explicit RecipientList(QWidget *parent = nullptr);

    RecipientModel &model() { return *m_model; }
    QTableView *table() const { return m_table; }
    void set_title(const QString &text);
    QString title() const;

Q_SIGNALS:
    void cell_clicked(int row, int column);
    void pick_all_clicked(bool on);
    void reset_done_clicked();

private:
    RecipientModel *m_model;
    QTableView *m_table;
    QLabel *m_title;
};

} // namespace marlinde::gui
