// The spreadsheet reader on any export body: decoding, the CSV records (written back with quotes,
// they read the same), the columns, and the rows. Every accepted row is a username by the rule,
// taken from its own record's columns, unique whatever its letter case; accepted, skipped and
// blank rows add up to the records; the message column is only ever found by its header.
#include "core/common/config.h"
#include "core/common/text.h"
#include "core/sources/sheets.h"
#include "fuzz_support.h"

#include <QSet>

#include <array>
#include <vector>

using namespace marlinde;
using namespace marlinde::sources;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

using Records = QList<QStringList>;

// The settings' columns: the defaults, a table from A, one that names a message column by number
// (never to be used), and one with keys left out.
const std::array<QMap<QString, int>, 4> FALLBACKS{
    config::columns(config::defaults()),
    QMap<QString, int>{{u"name"_s, 0}, {u"telegram"_s, 1}, {u"group"_s, 2}, {u"done"_s, 3}},
    QMap<QString, int>{{u"name"_s, 0}, {u"telegram"_s, 0}, {u"group"_s, 0}, {u"done"_s, 0}, {u"message"_s, 1}},
    QMap<QString, int>{{u"telegram"_s, 3}},
};

// The base every link is resolved against; an accepted export must keep its scheme and host and
// put its path under /base/spreadsheets/d/, ending in /export.
const QUrl DOCUMENTS(u"https://docs.example.test/base/"_s);

// Copies each cell CsvReader gives as a view into an owned string, so the records no longer depend
// on the text or the reader.
Records read_records(const QString &text)
{
    CsvReader reader(text);
    std::vector<QStringView> cells;
    Records records;
    while (reader.next(cells)) {
        QStringList record;
        for (const QStringView cell : cells)
            record.append(cell.toString());
        records.append(record);
    }
    return records;
}

// Puts every cell in double quotes with inner quotes doubled, commas between cells and a newline
// after each record; a cell a"b becomes "a""b".
QString quoted(const Records &records)
{
    QString text;
    for (const QStringList &record : records) {
        QStringList cells;
        for (QString cell : record)
            cells.append(u'"' + cell.replace(u'"', u"\"\""_s) + u'"');
        text += cells.join(u',') + u'\n';
    }
    return text;
}

// Holds decode to two rules: never more UTF-16 units than the body has bytes, and a body valid as
// UTF-8 after any leading byte-order mark decodes exactly as text::from_utf8 does.
void check_decode(const QByteArray &body, const QString &text)
{
    require(text.size() <= body.size(), "decoding never gives more characters than bytes");
    QByteArrayView content(body);
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    if (content.isValidUtf8())
        require(text == text::from_utf8(std::string_view(content.data(), size_t(content.size()))),
                "valid UTF-8 decodes as UTF-8");
}

// Checks clean_username on one raw telegram cell; the result must be trimmed and free of '/' and
// '?', whatever the cell held.
void check_username_cell(QStringView cell)
{
    const QString username = clean_username(cell);
    require(username == username.trimmed() && !username.contains(u'/') && !username.contains(u'?'),
            "a cleaned username has no blanks at its ends and no link parts");
    // Leading at-signs go before the second trim, so "@ @name" keeps one; nothing else may.
    const auto at_then_blank = [&] {
        // i + 1 < size keeps cell[i + 1] in range; a cell shorter than two characters has no such
        // pair and gives false.
        for (qsizetype i = 0; i + 1 < cell.size(); ++i)
            if (cell[i] == u'@' && cell[i + 1].isSpace())
                return true;
        return false;
    };
    require(!username.startsWith(u'@') || at_then_blank(),
            "a cleaned username keeps a leading @ only when a blank followed the cell's at-signs");
}

// Ties each accepted row to its own record: the header is record 1, so a row numbered 3 is read
// from records[2].
void check_rows(const ParsedSheet &sheet, const Records &records)
{
    const auto column = [&](const QString &key) { return sheet.explanation.value(key).index; };
    for (const QStringView key : REQUIRED)
        require(sheet.explanation.contains(key.toString()), "every required column is explained");
    if (sheet.explanation.contains(u"message"_s))
        require(sheet.explanation.value(u"message"_s).how == u"по заголовку", "the message column is found by its header");
    // A negative index or one past the record's end reads as an empty cell, so short records and
    // an absent message column expect empty text.
    const auto cell = [](const QStringList &record, int index) {
        return index >= 0 && index < record.size() ? record[index] : QString();
    };

    // These sets live across all groups, so usernames and row numbers must be unique in the whole
    // sheet, not only within a group.
    QSet<QString> usernames;
    QSet<QString> titles;
    QSet<int> row_nums;
    int accepted = 0;
    for (const auto &[title, rows] : sheet.groups) {
        require(!title.isEmpty() && title == title.trimmed(), "a group title is trimmed and not empty");
        require(!titles.contains(title), "each group comes once");
        titles.insert(title);
        require(!rows.isEmpty(), "a group has rows");
        // Reset for each group: row numbers must rise within a group only.
        int previous = 0;
        for (const Row &row : rows) {
            require(is_username(row.username), "an accepted username follows the username rule");
            require(!usernames.contains(row.username.toLower()), "usernames are unique whatever their case");
            usernames.insert(row.username.toLower());
            // At least 2 skips the header; at most records.size() keeps records[row_num - 1] in
            // range.
            require(row.row_num > previous && row.row_num >= 2 && row.row_num <= records.size(),
                    "rows keep the sheet's order and numbers");
            require(!row_nums.contains(row.row_num), "a row is accepted once");
            row_nums.insert(row.row_num);
            previous = row.row_num;
            const QStringList &record = records[row.row_num - 1];
            require(row.username == clean_username(cell(record, column(u"telegram"_s))),
                    "the username comes from the row's telegram cell");
            require(row.name == cell(record, column(u"name"_s)).trimmed(), "the name comes from the row's name cell");
            // Without an explained message column the index -1 makes the expected message empty.
            const int message_at = sheet.explanation.contains(u"message"_s) ? column(u"message"_s) : -1;
            require(row.message == cell(record, message_at).trimmed(), "the message comes from the row's message cell");
            ++accepted;
        }
    }
    // Counts records after the header whose every cell trims to nothing; a record with no cells
    // counts too, as all_of over an empty range is true.
    int blank = 0;
    for (qsizetype i = 1; i < records.size(); ++i)
        blank += std::all_of(records[i].begin(), records[i].end(), [](const QString &c) { return c.trimmed().isEmpty(); });
    // With 5 records, a header and 4 more, accepted, skipped and blank rows must add up to 4.
    require(accepted + sheet.skipped.total() + blank == records.size() - 1,
            "every record after the header is accepted, skipped or blank");
}

// Requires to_contacts to keep one contact group per sheet group and one contact per row.
void check_contacts(const ParsedSheet &sheet)
{
    qsizetype rows = 0;
    for (const auto &group : sheet.groups)
        rows += group.second.size();
    const SheetContacts contacts = to_contacts(sheet);
    require(contacts.groups.size() == sheet.groups.size(), "every group becomes recipients");
    qsizetype people = 0;
    for (const auto &[title, group] : contacts.groups) {
        for (const Contact &contact : group) {
            require(contact.key == contact.username.toLower(), "a recipient's key is its username in lower case");
            require(contact.source == u"таблица · " + title, "a recipient's source names its group");
        }
        people += group.size();
    }
    require(people == rows, "every row becomes a recipient");
    require(!read_report(contacts).isEmpty(), "a read is reported");
}

// A refused link must come with a message; an accepted one must stay on the documents' host and
// ask for CSV.
void check_link(const QString &link)
{
    QUrl url;
    try {
        url = to_csv_url(link, DOCUMENTS);
    } catch (const SheetError &error) {
        require(!error.message().isEmpty(), "a refused link is explained");
        return;
    }
    require(url.isValid() && url.host() == DOCUMENTS.host() && url.scheme() == DOCUMENTS.scheme(),
            "the export stays on the document host");
    require(url.path().startsWith(u"/base/spreadsheets/d/") && url.path().endsWith(u"/export"),
            "the export address has the document's path");
    require(url.query().startsWith(u"format=csv") && !url.hasFragment(), "the export asks for CSV");
}

} // namespace

// Decodes and checks the body, then parses it; only a blank text may be refused, and a parsed
// sheet is checked against the records read here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decode(body);
    check_decode(body, text);

    const Records records = read_records(text);
    require(read_records(quoted(records)) == records, "records written back with quotes read the same");
    const qsizetype line_end = text.indexOf(u'\n');
    // The first line, or the whole text when there is no newline, is tried as a sheet link.
    check_link(line_end < 0 ? text : text.first(line_end));

    ParsedSheet sheet;
    try {
        // The input's length picks the fallback columns: a 10-byte input uses FALLBACKS[2], as 10
        // % 4 is 2.
        sheet = parse(text, FALLBACKS[size % FALLBACKS.size()]);
    } catch (const SheetError &error) {
        require(text.trimmed().isEmpty() && !error.message().isEmpty(), "only an empty table is refused");
        return 0;
    }
    require(!text.trimmed().isEmpty(), "an empty table is refused");
    const int telegram_at = sheet.explanation.value(u"telegram"_s).index;
    for (qsizetype i = 1; i < records.size(); ++i)
        if (telegram_at < records[i].size())
            check_username_cell(records[i][telegram_at]);
    check_rows(sheet, records);
    check_contacts(sheet);
    return 0;
}
