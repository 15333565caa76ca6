/*
 * Builds a DialogPage inside each of the three holder widgets, which are found by object name in
 * the shell's root, and routes each page's signals to handlers for that kind. Each page's sort,
 * row ids and key cache are kept in a DialogTab. A fill holds the store's access only while
 * tables::fill_table builds the table. It then keeps the table's row ids, so later clicks, double
 * clicks and menu requests map a view row back to a store record by id. Records are split by kind
 * once into m_by_kind and reused until contacts_changed resets the split.
 */
#include "gui/tables/tables_controller.h"

#include "core/account/conversation.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/warmth/explanation.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/tables/dialog_page.h"

#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// Channels, and any value matched by no case, reach the final return and get "channels_page".
QString page_name(tables::TableKind kind)
{
    switch (kind) {
    case tables::TableKind::People:
        return u"people_page"_s;
    case tables::TableKind::Groups:
        return u"groups_page"_s;
    case tables::TableKind::Channels:
        break;
    }
    return u"channels_page"_s;
}

} // namespace

TablesController::TablesController(Shell &shell, WindowState &state, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_state(state)
{
    for (const tables::TableKind kind : tables::TABLE_KINDS) {
        // The holder must already exist in the root's widget tree under this object name; the new
        // layout and page are parented to it.
        QWidget *holder = m_shell.root().findChild<QWidget *>(page_name(kind));
        auto *layout = new QVBoxLayout(holder);
        auto *page = new DialogPage(kind, holder);
        layout->addWidget(page);
        // tab indexes m_tabs by the enum's value, so each kind takes one of the three slots 0 to
        // 2.
        tab(kind).page = page;
        // The stop button is wired to the shell rather than to this controller, and only where the
        // page has one.
        if (QPushButton *stop = page->stop_button())
            connect(stop, &QPushButton::clicked, &m_shell, &Shell::on_stop);
        connect(page->export_button(), &QPushButton::clicked, this, [this, kind] { on_export(kind); });
        // The filter entry is not passed on: fill_table reads it back through page->filter().
        connect(page, &DialogPage::filter_changed, this, [this, kind] { fill_table(kind); });
        connect(page, &DialogPage::header_clicked, this,
                [this, kind](const QString &column) { sort_table(kind, column); });
        connect(page, &DialogPage::pick_clicked, this, [this, kind](int row) { on_table_click(kind, row); });
        connect(page, &DialogPage::open_requested, this, [this, kind](int row) { open_chat(kind, row); });
        connect(page, &DialogPage::menu_requested, this,
                [this, kind](int row, const QPoint &global) { segment_menu(kind, row, global); });
    }
    // Only the people page gets title tooltips; the model asks for a row's tip when the pointer
    // rests on it, and warmth_tip computes it then.
    page(tables::TableKind::People).set_title_tip([this](int row) { return warmth_tip(row); });
    // After the store is replaced, each page's cached keys would belong to records no longer
    // there, so they are dropped; the next fill rebuilds them.
    connect(&m_state, &WindowState::store_replaced, this, [this] {
        for (DialogTab &page : m_tabs)
            page.keys.clear();
    });
    // The per-kind split is reset before the refill, so items_of regroups the changed contacts.
    connect(&m_state, &WindowState::contacts_changed, this, [this] {
        m_by_kind.reset();
        fill_all_tables();
    });
    // Until the store is read, this shows the loading state on every page.
    fill_all_tables();
    connect(&m_state, &WindowState::exclusions_changed, this, &TablesController::fill_all_tables);
}

std::vector<account::Record *> TablesController::items_of(tables::TableKind kind)
{
    if (!m_by_kind) {
        // One pass over the shown records for all three tables; kinds change only with a download.
        m_by_kind.emplace();
        // Each kind's store string is converted to UTF-8 once, so each record's "kind" text can be
        // compared as bytes. A record whose kind equals store_kind(Groups) lands in the Groups
        // slot, and one matching no kind is in no list. Order within a list is the order
        // contacts_list gives.
        std::array<QByteArray, 3> kinds;
        for (const tables::TableKind each : tables::TABLE_KINDS)
            kinds[std::size_t(each)] = tables::store_kind(each).toUtf8();
        for (account::Record *record : m_state.contacts_list()) {
            const std::string_view stored = record->text_view("kind");
            for (std::size_t i = 0; i < kinds.size(); ++i)
                if (stored == std::string_view(kinds[i].constData(), size_t(kinds[i].size())))
                    (*m_by_kind)[i].push_back(record);
        }
    }
    // The vector is returned by value, but its pointers stay valid only as long as the records
    // they point to, which is why the caller holds the store's lock.
    return (*m_by_kind)[std::size_t(kind)];
}

void TablesController::fill_table(tables::TableKind kind)
{
    DialogTab &page = tab(kind);
    // The previous rows are left in the tab as they were; only the page shows that it is loading.
    if (!m_state.store_loaded()) {
        page.page->show_loading();
        return;
    }
    tables::Table table;
    {
        // The access lasts only for this block, so the page's widgets are updated after the store
        // is released.
        const account::Store::Access records = m_state.store().access();
        table = tables::fill_table(kind, m_state.shared_store(), items_of(kind), page.sort, page.page->filter(),
                                   m_state.excluded(), &page.keys);
    }
    // These ids are what row_id maps view rows to; they stay in step with the page only because
    // both come from the same table.
    page.rows = table.rows;
    page.page->show_table(table);
}

void TablesController::fill_all_tables()
{
    for (const tables::TableKind kind : tables::TABLE_KINDS)
        fill_table(kind);
}

void TablesController::sort_table(tables::TableKind kind, const QString &column)
{
    // next_sort derives the new sort from the old one and the clicked column; the refill then
    // applies it.
    tab(kind).sort = tables::next_sort(tab(kind).sort, column);
    fill_table(kind);
}

QString TablesController::row_id(tables::TableKind kind, int row)
{
    const QStringList &rows = tab(kind).rows;
    // Example: with three rows, row 3 or row -1 gives an empty id, and every handler treats an
    // empty id as nothing to do.
    return row >= 0 && row < rows.size() ? rows.at(row) : QString();
}

QString TablesController::warmth_tip(int row)
{
    const QString id = row_id(tables::TableKind::People, row);
    // No tooltip is shown before the store is read or for a row without an id.
    if (id.isEmpty() || !m_state.store_loaded())
        return {};
    const account::Store::Access records = m_state.store().access();
    const account::Record *record = records.find(id);
    // The explanation is computed against today's date from the shell's clock; a record removed
    // since the fill gives an empty tip.
    return record ? warmth::explanation_of(*record, m_shell.clock().now().date()) : QString();
}

void TablesController::on_table_click(tables::TableKind kind, int row)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty())
        return;
    QString key;
    {
        const account::Store::Access records = m_state.store().access();
        if (const account::Record *record = records.find(id))
            key = account::item_key(*record);
    }
    // A record that is gone, or that has an empty item key, changes nothing.
    if (key.isEmpty())
        return;
    // The tick flips: a key already excluded is passed with false, so it is included again, and
    // vice versa. The UI is refreshed whether or not the save succeeded.
    m_shell.save_or_log([&] { m_state.set_excluded({key}, !m_state.excluded().contains(key)); });
    m_shell.refresh_ui();
}

void TablesController::open_chat(tables::TableKind kind, int row)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty())
        return;
    QString link;
    {
        const account::Store::Access records = m_state.store().access();
        if (const account::Record *record = records.find(id))
            link = account::tg_link(*record);
    }
    // A record that is gone also ends here, with the same message.
    if (link.isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Нет ссылки"_s, u"У этого чата нет ни username, ни id."_s);
        return;
    }
    m_shell.desktop().open_link(link);
}

void TablesController::segment_menu(tables::TableKind kind, int row, const QPoint &global)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty() || !m_state.store_loaded())
        return;
    tables::TypeMenu menu;
    {
        const account::Store::Access records = m_state.store().access();
        const account::Record *record = records.find(id);
        if (!record)
            return;
        // The menu is built under the lock, but exec_type_menu runs after the lock is released, so
        // the store is not held while the menu waits for a choice.
        menu = tables::type_menu(kind, *record);
    }
    const TypeChoice choice = exec_type_menu(menu, global, &m_shell.root());
    switch (choice.action) {
    case TypeChoice::Action::SetType:
        // The id is passed rather than the record pointer, because the lock that made the pointer
        // usable has ended.
        set_segment(kind, id, choice.value);
        break;
    case TypeChoice::Action::RemoveType:
        set_segment(kind, id, QString());
        break;
    case TypeChoice::Action::OpenChat:
        open_chat(kind, row);
        break;
    case TypeChoice::Action::Nothing:
        break;
    }
}

void TablesController::set_segment(tables::TableKind kind, const QString &id, const QString &value)
{
    if (!m_state.store_loaded())
        return;
    {
        // The record is looked up again under a fresh access; a record removed meanwhile ends the
        // call without a save.
        const account::Store::Access records = m_state.store().access();
        account::Record *record = records.find(id);
        if (!record)
            return;
        tables::set_segment(*record, value);
    }
    // A failed save is shown as an error box, yet the table is still refilled from the changed
    // record in memory.
    try {
        account::save_store(m_shell.paths(), m_state.store());
    } catch (const files::FileError &failure) {
        m_shell.boxes().error(&m_shell.root(), describe_failure(failure));
    }
    fill_table(kind);
}

void TablesController::on_export(tables::TableKind kind)
{
    QByteArray content;
    {
        const account::Store::Access records = m_state.store().access();
        const std::vector<account::Record *> items = items_of(kind);
        // No records of this kind, or an export with no bytes, leads to the "Пусто" message
        // instead of a file.
        if (!items.empty())
            content = tables::export_csv(items);
    }
    if (content.isEmpty()) {
        m_shell.boxes().information(&m_shell.root(), u"Пусто"_s, u"Сначала обновите список из Telegram."_s);
        return;
    }
    m_shell.export_file(tables::export_file_name(kind), content);
}

void TablesController::refresh()
{
    // Nothing that changes or saves the store runs before the stored one is read.
    const bool idle = !m_shell.busy() && m_state.store_loaded();
    // Export needs only a loaded store, even during a run; download, classify and warmth also need
    // the shell to be idle; stop needs a busy shell whose run can be stopped.
    for (const DialogTab &page : m_tabs) {
        page.page->download_button()->setEnabled(idle);
        page.page->export_button()->setEnabled(m_state.store_loaded());
        if (QPushButton *classify = page.page->classify_button())
            classify->setEnabled(idle);
        if (QPushButton *warmth = page.page->warmth_button())
            warmth->setEnabled(idle);
        if (QPushButton *stop = page.page->stop_button())
            stop->setEnabled(m_shell.busy() && m_shell.stoppable());
    }
}

} // namespace marlinde::gui
