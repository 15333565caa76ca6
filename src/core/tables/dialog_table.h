#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <vector>

namespace marlinde::account {
class Record;
}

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

// A filled table, ready for the page. It holds copies of what its cells show, taken while the
// store's lock was held, so it is read without the lock; a cell's text is put together only
// when asked: a table of thousands of rows is refilled on every click, and making the text of
// every cell each time would cost most of a refill.
class Table final
{
public:
    QStringList headers; // per column; the sort column's with "  ↑" or "  ↓"
    QStringList rows;    // the store ids of the shown records, in row order
    QString summary;

    // The text of a cell; empty outside the table.
    QString cell(qsizetype row, qsizetype column) const;

private:
    friend Table fill_table(TableKind, const std::vector<account::Record *> &, const Sort &, const QString &,
                            const QSet<QString> &);

    TableKind m_kind = TableKind::People;
    QSet<QString> m_excluded;
    QByteArray m_texts;        // per shown record its parts as UTF-8, in the order given
    QList<qsizetype> m_bounds; // where each part starts in m_texts, and where the last ends
    QList<qsizetype> m_order;  // per row, the index of its record's parts
};

// The table of the records of one kind, given in title order: filtered, sorted (stable in both
// directions, so equal keys keep title order) and summed up. `filter` is one of
// filter_entries(kind); channels ignore it. `excluded` holds the item keys of unticked dialogs.
Table fill_table(TableKind kind, const std::vector<account::Record *> &items, const Sort &sort,
                 const QString &filter, const QSet<QString> &excluded);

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
