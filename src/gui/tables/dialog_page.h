#pragma once

#include "core/tables/dialog_table.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QTableView;

namespace marlinde::gui {

// The cell texts of one dialog table, refilled whole.
class DialogModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    void set_table(const tables::Table &table);
    // The tooltip of a row's cell in the column, made only when the pointer rests on it.
    void set_tip(int column, std::function<QString(int row)> tip);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    tables::Table m_table;
    int m_tip_column = -1;
    std::function<QString(int row)> m_tip;
};

// One of the pages "Контакты", "Группы", "Каналы": the button bar, the filter and summary
// line, the hint and the table. It knows nothing of the store or the runs: the controller
// connects to its buttons and signals and hands it filled tables. Widget names start with
// the page's prefix: "people_", "groups_" or "channels_".
class DialogPage final : public QWidget
{
    Q_OBJECT

public:
    explicit DialogPage(tables::TableKind kind, QWidget *parent = nullptr);

    tables::TableKind kind() const { return m_kind; }

    QPushButton *download_button() const { return m_download; }
    // Only on the people and groups pages; null on the channels page.
    QPushButton *classify_button() const { return m_classify; }
    QPushButton *warmth_button() const { return m_warmth; }
    QPushButton *stop_button() const { return m_stop; }
    QPushButton *export_button() const { return m_export; }

    // The chosen filter entry; "все" on the channels page, which has no filter.
    QString filter() const;
    QString summary() const;
    QTableView *table() const { return m_table; }
    const DialogModel &model() const { return *m_model; }
    // The tooltip of a row's title cell.
    void set_title_tip(std::function<QString(int row)> tip);

    // Replaces headers, rows and summary.
    void show_table(const tables::Table &table);
    // While the stored dialogs are being read: no rows, and the summary says so.
    void show_loading();

Q_SIGNALS:
    void filter_changed(const QString &entry);
    // A sortable column's header was clicked.
    void header_clicked(const QString &column);
    // The pick cell of a row was clicked; the row is not selected by it.
    void pick_clicked(int row);
    // A double click on a row (past its pick cell); the row is selected.
    void open_requested(int row);
    // The right button, or Control with a click, on a row; the row is selected.
    void menu_requested(int row, const QPoint &global);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *build_buttons();
    QWidget *build_filter_line();
    void build_table();
    bool on_press(QMouseEvent *event, bool double_click);
    void fit_columns();

    tables::TableKind m_kind;
    QString m_prefix;
    QPushButton *m_download = nullptr;
    QPushButton *m_classify = nullptr;
    QPushButton *m_warmth = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_export = nullptr;
    QComboBox *m_filter = nullptr;
    QLabel *m_summary = nullptr;
    DialogModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    // A press the page took for itself: its release must not reach the table either.
    Qt::MouseButton m_swallowed = Qt::NoButton;
};

// What was chosen in the type menu.
struct TypeChoice
{
    enum class Action { Nothing, SetType, RemoveType, OpenChat };
    Action action = Action::Nothing;
    QString value; // the type or fit for SetType
};

// A column's own width in pixels; the table widens the stretching columns beyond it.
int column_width(tables::TableKind kind, const QString &key);

// The type menu of a record, built and not shown: the title (disabled), a separator, one entry
// per value, a separator, "убрать тип" and "открыть чат".
QMenu *build_type_menu(const tables::TypeMenu &menu, QWidget *parent);
// What an entry of that menu stands for; Nothing for none.
TypeChoice type_choice(const QAction *action);
// Shows the type menu at the global position until an entry is chosen or it is closed.
TypeChoice exec_type_menu(const tables::TypeMenu &menu, const QPoint &global, QWidget *parent);

} // namespace marlinde::gui
