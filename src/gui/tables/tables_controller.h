#pragma once

#include "core/tables/dialog_table.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QPoint;
class QTabWidget;

namespace marlinde::account {
class Record;
}

namespace marlinde::gui {

class DialogPage;
class Shell;
class WindowState;

// The pages "Контакты", "Группы" and "Каналы": the store records in tables, ticks, types set by
// hand, chats opened in Telegram and the CSV export. The buttons that read from Telegram belong to
// the flows that do the reading; they find them on the pages.
class TablesController final : public QObject
{
    Q_OBJECT

public:
    TablesController(Shell &shell, WindowState &state, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(TablesController)

    DialogPage &page(tables::TableKind kind) { return *tab(kind).page; }

    // Records of one kind, in title order; the caller holds the store's lock.
    std::vector<account::Record *> items_of(tables::TableKind kind);
    void fill_table(tables::TableKind kind);
    void fill_all_tables();
    void sort_table(tables::TableKind kind, const QString &column);
    // A click on the pick cell of a row: the dialog is ticked or unticked for the runs.
    void on_table_click(tables::TableKind kind, int row);
    void open_chat(tables::TableKind kind, int row);
    // The type menu of a row at the pointer.
    void segment_menu(tables::TableKind kind, int row, const QPoint &global);
    // Sets (or, with an empty value, removes) a type by hand and saves the store.
    void set_segment(tables::TableKind kind, const QString &id, const QString &value);
    void on_export(tables::TableKind kind);
    // Its share of refresh_ui: the pages' buttons.
    void refresh();

private:
    // A page with its sort and the store ids of its rows.
    struct DialogTab
    {
        DialogPage *page = nullptr;
        tables::Sort sort;
        QStringList rows;
        tables::KeyCache keys;
    };
    DialogTab &tab(tables::TableKind kind) { return m_tabs[std::size_t(kind)]; }
    // The id of a table row; empty for a row beyond the records.
    QString row_id(tables::TableKind kind, int row);
    // Why a person's dialog has its warmth score.
    QString warmth_tip(int row);

    Shell &m_shell;
    WindowState &m_state;
    std::array<DialogTab, 3> m_tabs;
    // The shown records of each kind, in title order, until the records change.
    std::optional<std::array<std::vector<account::Record *>, 3>> m_by_kind;
};

} // namespace marlinde::gui
