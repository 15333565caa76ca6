#pragma once

#include "core/account/store.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The tables of people, groups and channels: what their headers, rows and summaries read, how
// they sort and filter, the type set by hand, the type menu's entries and the CSV export.
// Every function that takes records expects the caller to hold the store's lock (Store::Access).
namespace marlinde::tables {

enum class TableKind { People, Groups, Channels };

inline constexpr std::array<TableKind, 3> TABLE_KINDS = {TableKind::People, TableKind::Groups,
                                                         TableKind::Channels};

// The record `kind` a table shows: "человек", "группа" or "канал".
QString store_kind(TableKind kind);

struct Column
{
    QString key;
    QString header;
};

// The columns of each table in order, indexed by TableKind. The pick column has no header.
extern const std::array<QList<Column>, 3> TABLE_COLUMNS;

inline const QList<Column> &columns(TableKind kind) { return TABLE_COLUMNS[std::size_t(kind)]; }

inline const QString PICK = QStringLiteral("pick");

// The filter entries: "все", the person types or group fits, "без типа"; none for channels.
inline const QString SHOW_ALL = QStringLiteral("все");
inline const QString UNTYPED = QStringLiteral("без типа");
QStringList filter_entries(TableKind kind);

struct Sort
{
    QString column = QStringLiteral("title");
    bool descending = false;
};

// The sort after a click on a column's header: the same column flips, another sorts ascending.
Sort next_sort(const Sort &sort, const QString &column);

// The key a record sorts by in a column; keys compare as text by code points.
QString sort_value(const account::Record &record, const QString &column);

// What a table keeps of each record between refills: its type and its keys in the columns it was
// sorted by, made again only when the record changes, and the order of each such column while no
// record changes. A header click on a large table then sorts keys it has rather than making them
// anew, or sorts nothing at all. Use one per table and store, under the store's lock;
// clear it when the store is replaced.
class KeyCache final
{
public:
    // The types are kept: few, and the same in the next store.
    void clear()
    {
        m_entries.clear();
        m_items.clear();
        m_slots.clear();
        m_orders.clear();
    }

private:
    friend class Filler;
    // A column's last rows in ascending order, as places among the records shown: a refill of
    // the same records, none changed since, by that column then needs no sort in either direction.
    struct Order
    {
        QString filter;
        std::vector<quint32> ascending;
    };
    struct Entry
    {
        quint64 version = ~quint64(0); // none yet: no record has come this far
        quint32 type = 0;              // in m_types
        std::vector<std::pair<int, std::string>> keys; // per column sorted by
    };
    std::unordered_map<const account::Record *, Entry> m_entries;
    // The types met, each once: a store has a handful of them and a hundred thousand records.
    std::deque<std::string> m_types{std::string()};
    std::unordered_map<std::string_view, quint32> m_type_numbers{{std::string_view(), 0}};
    std::vector<const account::Record *> m_items; // the records of the last fill, which the orders are of
    // Each of m_items' entries by place, found as it is first read: a refill of the same records
    // then walks them in order rather than looking a hundred thousand of them up.
    std::vector<Entry *> m_slots;
    std::unordered_map<QString, Order> m_orders;  // per column
};

// A filled table, ready for the page: its records in row order. A cell's text is read from its
// record when asked, for the few rows in sight, so a refill copies nothing of the records.
class Table final
{
public:
    QStringList headers; // per column; the sort column's with "  ↑" or "  ↓"
    QStringList rows;    // the store ids of the shown records, in row order
    QString summary;

    // The text of a cell as the record holds it now; empty outside the table. Takes the store's
    // lock; the second form is for a caller that holds it.
    QString cell(qsizetype row, qsizetype column) const;
    QString cell(qsizetype row, qsizetype column, const account::Store::Access &records) const;

private:
    friend class Filler;

    TableKind m_kind = TableKind::People;
    QSet<QString> m_excluded;
    std::shared_ptr<account::Store> m_store; // keeps the records alive while the table shows them
    std::vector<const account::Record *> m_records;
};

// The table of the records of one kind, given in title order: filtered, sorted (stable in both
// directions, so equal keys keep title order) and summed up. `filter` is one of
// filter_entries(kind); channels ignore it. `excluded` holds the item keys of unticked dialogs.
// The records belong to `store`, whose lock the caller holds; `cache` (optional) keeps the keys
// for the next refill.
Table fill_table(TableKind kind, std::shared_ptr<account::Store> store, const std::vector<account::Record *> &items,
                 const Sort &sort, const QString &filter, const QSet<QString> &excluded, KeyCache *cache = nullptr);

// A type or fit set by hand, or removed with an empty value. A model's answer is kept aside
// the first time a person overrides it. The caller saves the store.
void set_segment(account::Record &record, const QString &value);

// The CSV file of the records, in the order given: UTF-8 with a byte-order mark, CR LF line
// ends, a header line, quotes only where needed.
QByteArray export_csv(const std::vector<account::Record *> &items);

// "contacts.csv", "groups.csv" or "channels.csv".
QString export_file_name(TableKind kind);

// The last two entries of the type menu.
inline const QString REMOVE_TYPE = QStringLiteral("убрать тип");
inline const QString OPEN_CHAT = QStringLiteral("открыть чат");

// What the type menu of one record offers: its title (40 code points at most), the values a
// person can pick (person types on people, group fits on groups and channels) and their entry
// texts, the current one checked.
struct TypeMenu
{
    QString title;
    QStringList values;
    QStringList entries; // one per value
};

TypeMenu type_menu(TableKind kind, const account::Record &record);

} // namespace marlinde::tables
