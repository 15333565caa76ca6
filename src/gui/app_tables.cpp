// The pages "Контакты", "Группы" and "Каналы": the store records in tables, ticks, types set by
// hand, chats opened in Telegram and the CSV export.
#include "gui/app.h"

#include "core/account/conversation.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "gui/desktop.h"
#include "gui/dialog_page.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

QString page_name(tables::TableKind kind)
{
    // The Channels case and any other value reach the return after the switch.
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

App::DialogTab &App::tab(tables::TableKind kind)
{
    // The kind's underlying value is the index into m_tabs.
    return m_tabs[std::size_t(kind)];
}

void App::_build_list_pages()
{
    for (const tables::TableKind kind : tables::TABLE_KINDS) {
        // Each page goes inside the holder widget that the main window names after its kind.
        QWidget *holder = m_root.findChild<QWidget *>(page_name(kind));
        auto *layout = new QVBoxLayout(holder);
        auto *page = new DialogPage(kind, holder);
        layout->addWidget(page);
        tab(kind).page = page;
        // Classifying dialogs needs the language model, which this version does not call yet.
        if (QPushButton *classify = page->classify_button())
            classify->hide();
        connect(page->download_button(), &QPushButton::clicked, this, &App::on_download_contacts);
        // The warmth and stop buttons are optional on a page and are wired only when it has them.
        if (QPushButton *warmth = page->warmth_button())
            connect(warmth, &QPushButton::clicked, this, &App::on_measure_warmth);
        if (QPushButton *stop = page->stop_button())
            connect(stop, &QPushButton::clicked, this, &App::on_stop);
        // Each lambda captures its own kind, so one set of slots serves all pages.
        connect(page->export_button(), &QPushButton::clicked, this, [this, kind] { on_export(kind); });
        connect(page, &DialogPage::filter_changed, this, [this, kind] { fill_table(kind); });
        connect(page, &DialogPage::header_clicked, this,
                [this, kind](const QString &column) { sort_table(kind, column); });
        connect(page, &DialogPage::pick_clicked, this, [this, kind](int row) { on_table_click(kind, row); });
        connect(page, &DialogPage::open_requested, this, [this, kind](int row) { open_chat(kind, row); });
        connect(page, &DialogPage::menu_requested, this,
                [this, kind](int row, const QPoint &global) { segment_menu(kind, row, global); });
    }
}

// Keeps records whose view for today has this table's store kind; callers hold the store access
// while the pointers are used.
std::vector<account::Record *> App::items_of(tables::TableKind kind)
{
    const QString wanted = tables::store_kind(kind);
    const QDate today = m_clock.now().date();
    std::vector<account::Record *> items;
    for (account::Record *record : m_contacts_list) {
        if (m_views.of(*record, today).kind == wanted)
            items.push_back(record);
    }
    return items;
}

void App::fill_table(tables::TableKind kind)
{
    DialogTab &page = tab(kind);
    tables::Table table;
    {
        const account::Store::Access records = m_store->access();
        // Building the table reads records, so it happens under the access; showing the result
        // does not.
        table = tables::fill_table(kind, items_of(kind), page.sort, page.page->filter(), m_excluded);
    }
    // The row ids are kept so that row numbers reported by the page can be turned back into
    // records by row_id.
    page.rows = table.rows;
    page.page->show_table(table);
}

void App::fill_all_tables()
{
    for (const tables::TableKind kind : tables::TABLE_KINDS)
        fill_table(kind);
}

void App::sort_table(tables::TableKind kind, const QString &column)
{
    // The next sort is derived from the current one and the clicked column.
    tab(kind).sort = tables::next_sort(tab(kind).sort, column);
    fill_table(kind);
}

QString App::row_id(tables::TableKind kind, int row)
{
    const QStringList &rows = tab(kind).rows;
    // A row outside the last filled table gives an empty id, which every caller treats as nothing
    // to do.
    return row >= 0 && row < rows.size() ? rows.at(row) : QString();
}

void App::on_table_click(tables::TableKind kind, int row)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty())
        return;
    QString key;
    {
        const account::Store::Access records = m_store->access();
        if (const account::Record *record = records.find(id))
            key = account::item_key(*record);
    }
    if (key.isEmpty())
        return;
    // A click toggles the record's exclusion by its item key; then the table, the recipient list
    // and the buttons are refreshed.
    set_excluded(key, !m_excluded.contains(key));
    fill_table(kind);
    fill_who();
    refresh_ui();
}

void App::open_chat(tables::TableKind kind, int row)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty())
        return;
    QString link;
    {
        const account::Store::Access records = m_store->access();
        if (const account::Record *record = records.find(id))
            link = account::tg_link(*record);
    }
    // An empty link, or a row whose record is no longer in the store, shows this box.
    if (link.isEmpty()) {
        m_boxes.information(&m_root, u"Нет ссылки"_s, u"У этого чата нет ни username, ни id."_s);
        return;
    }
    m_desktop.open_link(link);
}

void App::segment_menu(tables::TableKind kind, int row, const QPoint &global)
{
    const QString id = row_id(kind, row);
    if (id.isEmpty())
        return;
    tables::TypeMenu menu;
    {
        // The menu is built while the store is held; the access ends before the menu is shown, so
        // the store is not held while it waits for a choice.
        const account::Store::Access records = m_store->access();
        const account::Record *record = records.find(id);
        if (!record)
            return;
        menu = tables::type_menu(kind, *record);
    }
    const TypeChoice choice = exec_type_menu(menu, global, &m_root);
    switch (choice.action) {
    case TypeChoice::Action::SetType:
        set_segment(kind, id, choice.value);
        break;
    case TypeChoice::Action::RemoveType:
        // Removing a type stores an empty value.
        set_segment(kind, id, QString());
        break;
    case TypeChoice::Action::OpenChat:
        open_chat(kind, row);
        break;
    case TypeChoice::Action::Nothing:
        break;
    }
}

void App::set_segment(tables::TableKind kind, const QString &id, const QString &value)
{
    {
        const account::Store::Access records = m_store->access();
        account::Record *record = records.find(id);
        if (!record)
            return;
        // The new type is set in memory first; a failed save shows an error but keeps it, and the
        // table is refilled either way.
        tables::set_segment(*record, value);
    }
    try {
        account::save_store(m_paths, *m_store);
    } catch (const files::FileError &failure) {
        m_boxes.error(&m_root, describe_failure(failure));
    }
    fill_table(kind);
}

void App::on_export(tables::TableKind kind)
{
    QByteArray content;
    {
        const account::Store::Access records = m_store->access();
        const std::vector<account::Record *> items = items_of(kind);
        // No items, or an empty export, leave content empty and produce the message below instead
        // of a file.
        if (!items.empty())
            content = tables::export_csv(items);
    }
    if (content.isEmpty()) {
        m_boxes.information(&m_root, u"Пусто"_s, u"Сначала обновите список из Telegram."_s);
        return;
    }
    // The file goes to the data folder under a name chosen by the table kind and is written
    // atomically.
    const QString path = QDir(m_paths.data_dir).filePath(tables::export_file_name(kind));
    try {
        files::write_atomically(path, content);
    } catch (const files::FileError &failure) {
        m_boxes.error(&m_root, failure.message());
        return;
    }
    const QString shown = QDir::toNativeSeparators(path);
    log(u"Выгружено в "_s + shown, LogLevel::Ok);
    // The export counts as done even if the folder cannot be revealed; only a warning with the
    // path is logged.
    if (!m_desktop.reveal_file(path))
        log(u"Не получилось открыть папку с файлом — откройте его сами: "_s + shown, LogLevel::Warn);
}

void App::refresh_table_buttons()
{
    for (const DialogTab &page : m_tabs) {
        page.page->download_button()->setEnabled(!busy());
        if (QPushButton *classify = page.page->classify_button())
            classify->setEnabled(!busy());
        if (QPushButton *stop = page.page->stop_button())
            stop->setEnabled(busy() && m_stoppable);
    }
}

} // namespace marlinde::gui
