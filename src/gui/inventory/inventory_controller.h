#pragma once

#include "core/common/paths.h"
#include "core/drafts/inventory.h"

#include <QObject>

#include <functional>

class QComboBox;
class QLabel;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace marlinde {
class Clock;
}

namespace marlinde::account {
class Client;
}

namespace marlinde::gui {

class InventoryModel;
class Poster;
class Shell;
class WindowState;

// The «Черновики» page: what became of the drafts the program laid, read from the chats on the
// worker, counted per fate, filtered, exported; a double click opens the chat.
class InventoryController final : public QObject
{
    Q_OBJECT

public:
    InventoryController(Shell &shell, WindowState &state, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(InventoryController)

    void on_check();
    void on_export();
    // The filtered table's row.
    void open_chat(const QModelIndex &index);
    // Its share of refresh_ui.
    void refresh();

    const InventoryModel &model() const { return *m_model; }

private:
    void build(QWidget *page);
    void add_row(const drafts::InventoryRow &row);
    void apply_filter();
    void show_counts();

    Shell &m_shell;
    WindowState &m_state;
    InventoryModel *m_model = nullptr;
    QSortFilterProxyModel *m_shown = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_export = nullptr;
    QComboBox *m_filter = nullptr;
    QLabel *m_counts = nullptr;
    bool m_reading = false;
};

// The reading on the worker: each row is handed to the window as it is read.
void read_drafts_inventory(const Poster &post, account::Client &client, const Paths &paths, const Clock &clock,
                           const std::function<void(const drafts::InventoryRow &)> &on_row);

} // namespace marlinde::gui
