#pragma once

#include "core/common/errors.h"
#include "core/common/log.h"
#include "core/sources/contact.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <array>
#include <utility>
#include <vector>

// The spreadsheet source: the export address of a shared link, the CSV text of the export,
// which column holds what, and the rows that become recipients, with the reasons for every
// row left out. Pure rules; the download lives in services/sheet_download.h.
namespace marlinde::sources {

// Reading the sheet failed; the message tells the person what to do.
class SheetError final : public Error
{
public:
    using Error::Error;
};

// The column keys, required ones first; "message" is optional.
inline constexpr std::array<QStringView, 4> REQUIRED { u"name", u"telegram", u"group", u"done" };
inline constexpr std::array<QStringView, 5> KEYS { u"name", u"telegram", u"group", u"done", u"message" };

// Key -> the headers that mark its column (equal to one, or beginning with one), in KEYS order.
extern const QList<std::pair<QString, QStringList>> HEADER_HINTS;

// How one key found its column.
struct ColumnNote
{
    int index = 0; // zero-based
    QString header; // as written in the sheet, trimmed; "?" beyond the header row
    QString how; // "по заголовку" or "по номеру из настроек"

    bool operator==(const ColumnNote &) const = default;
};
using Explanation = QMap<QString, ColumnNote>;

struct Columns
{
    QMap<QString, int> indices; // key -> zero-based column; no "message" when there is none
    Explanation explanation;
};

// One accepted row of the sheet.
struct Row
{
    QString username; // cleaned, without "@"
    QString name;
    QString message;
    int row_num = 0; // the sheet's own row number: the header is row 1

    bool operator==(const Row &) const = default;
};

} // namespace marlinde::sources

Q_DECLARE_TYPEINFO(marlinde::sources::Row, Q_RELOCATABLE_TYPE);

namespace marlinde::sources {

// Group title -> its rows, groups in the order of their first row, rows in sheet order.
using RowGroups = QList<std::pair<QString, QList<Row>>>;
using ContactGroups = QList<std::pair<QString, QList<Contact>>>;

// Rows left out, per reason: a count and the first three examples.
class Skipped final
{
public:
    // An example reads "строка {row_num}", followed by ": {detail}" when there is a detail.
    void add(const QString &reason, int row_num, const QString &detail = {});
    // "{reason} — {count} шт. (например {examples})", the largest count first; equal counts
    // keep the order in which the reasons first occurred.
    QStringList as_lines() const;
    int total() const { return m_total; }
    int count(const QString &reason) const;

private:
    struct Reason
    {
        QString text;
        int count = 0;
        QStringList examples;
    };
    QList<Reason> m_reasons; // in the order of first occurrence
    int m_total = 0;
};

struct ParsedSheet
{
    RowGroups groups;
    Skipped skipped;
    Explanation explanation;
};

struct SheetContacts
{
    ContactGroups groups;
    Skipped skipped;
    Explanation explanation;
};

// Reads RFC 4180 CSV one record at a time: commas, optional double quotes with "" for a
// quote, LF or CRLF line ends, commas and line breaks inside quoted cells.
class CsvReader final
{
public:
    explicit CsvReader(QStringView text)
        : m_text(text)
    { }
    // The next record's cells, valid until the next call and while the text lives; false
    // at the end. A line with nothing on it gives a record without cells.
    bool next(std::vector<QStringView> &cells);

private:
    QString &buffer();

    QStringView m_text;
    qsizetype m_pos = 0;
    // Cells whose quotes had to be undone; kept with their capacity from record to record.
    std::vector<QString> m_buffers;
    std::size_t m_buffers_used = 0;
};

// The CSV export address of a share link on the given document host; throws SheetError.
QUrl to_csv_url(const QString &sheet_url, const QUrl &base);
// The export's text: UTF-8 without a byte-order mark, else Windows-1251, else UTF-8 with
// replacement characters.
QString decode(const QByteArray &body);

// The columns from the header cells; required keys without a recognised header keep their
// fallback index (the settings' "columns").
Columns detect_columns(const QStringList &headers, const QMap<QString, int> &fallback);
// The username part of a cell: no link prefix, no query or path, no leading "@". May be empty.
QString clean_username(QStringView raw);
// A Telegram username: ^[A-Za-z][A-Za-z0-9_]{3,31}$.
bool is_username(QStringView text);

// Groups, skipped rows and the column explanation of the CSV text; throws SheetError for
// an empty table. A sheet without usable rows is no failure.
ParsedSheet parse(const QString &content, const QMap<QString, int> &columns);
// The rows as recipients: source "таблица · {group}", key the lower-cased username.
SheetContacts to_contacts(ParsedSheet sheet);

// What the window logs after a read: the columns, the counts and the six largest skip lines.
QList<LogLine> read_report(const SheetContacts &sheet);

} // namespace marlinde::sources
