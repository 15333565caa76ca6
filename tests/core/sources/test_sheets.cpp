/*
 * Tests the sheet source from link to report. to_csv_url turns a share link into a CSV export
 * address, and decode turns the downloaded bytes into text. CsvReader splits the text into
 * records, and detect_columns maps headers to keys, falling back to the settings. parse groups the
 * rows by writer and tallies skipped rows in Skipped, which keeps up to three example rows per
 * reason. to_contacts and read_report then turn the parsed sheet into recipients and log lines,
 * and SheetError's message is read through message_of.
 */
#include "core/sources/sheets.h"

#include "core/common/text.h"
#include "support/qt_printers.h"
#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <functional>

using namespace marlinde;
using namespace marlinde::sources;
using namespace Qt::StringLiterals;

namespace marlinde::sources {

// Lets gtest print a failing LogLine as its level name followed by its text.
void PrintTo(const LogLine &line, std::ostream *out)
{
    *out << '[' << log_level_name(line.level).toStdString() << "] " << line.text.toStdString();
}

} // namespace marlinde::sources

namespace {

// Base address given to to_csv_url; the export path is resolved against it.
const QUrl GOOGLE(u"https://docs.google.com"_s);

// The settings' defaults: name C, telegram F, group G, done H.
const QMap<QString, int> FALLBACK {
    { u"name"_s, 2 },
    { u"telegram"_s, 5 },
    { u"group"_s, 6 },
    { u"done"_s, 7 },
};

// Four columns that match the FALLBACK keys by header. A row therefore needs four cells to reach
// the done column.
const QString HEADER = u"Имя,Telegram,Группа,Позвали"_s;

// Returns the message of a thrown SheetError, or a marker when nothing is thrown. Any other
// exception escapes and fails the test.
QString message_of(const std::function<void()> &action)
{
    try {
        action();
    } catch (const SheetError &error) {
        return error.message();
    }
    return u"(no error)"_s;
}

// Collects every record CsvReader yields, turning each cell view into an owned string so whole
// records can be compared. A blank line yields an empty record.
QList<QStringList> records(const QString &text)
{
    CsvReader reader(text);
    std::vector<QStringView> cells;
    QList<QStringList> out;
    while (reader.next(cells)) {
        QStringList record;
        for (QStringView cell : cells)
            record.append(cell.toString());
        out.append(record);
    }
    return out;
}

// "title: user(row), user(row)" per group, for compact comparisons.
QStringList outline(const RowGroups &groups)
{
    QStringList lines;
    for (const auto &[title, rows] : groups) {
        QStringList people;
        for (const Row &row : rows)
            people.append(row.username + u'(' + QString::number(row.row_num) + u')');
        lines.append(title + u": "_s + people.join(u", "_s));
    }
    return lines;
}

// Joins the lines with LF and adds a final line end, so each list item is one sheet row. Rows are
// numbered from 1, the header included.
ParsedSheet parse_lines(const QStringList &lines)
{
    return parse(lines.join(u'\n') + u'\n', FALLBACK);
}

} // namespace

// The id after /d/ ends at a slash, ? or #. A gid made only of ASCII digits, taken from the query
// or the fragment, is appended as &gid. An empty gid, or one holding letters or non-ASCII digits,
// is dropped.
TEST(SheetUrl, ExportAddressFromShareLinks)
{
    struct Case { QString link; QString address; };
    const QString export_of_abc = u"https://docs.google.com/spreadsheets/d/1AbC-x_9/export?format=csv"_s;
    const Case cases[] = {
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=123"_s, export_of_abc + u"&gid=123"_s},
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit?usp=sharing"_s, export_of_abc},
        {u"  https://docs.google.com/spreadsheets/d/1AbC-x_9  "_s, export_of_abc},
        // The id ends at a query or a fragment too, not only at a slash.
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9?usp=sharing"_s, export_of_abc},
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9#gid=0"_s, export_of_abc + u"&gid=0"_s},
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit?gid=77&usp=sharing#gid=77"_s,
         export_of_abc + u"&gid=77"_s},
        // A gid that is not all digits names no tab.
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=12a"_s, export_of_abc},
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid="_s, export_of_abc},
        {u"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=١٢"_s, export_of_abc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(to_csv_url(c.link, GOOGLE).toString(QUrl::FullyEncoded), c.address);
    }
}

// The export path is resolved against the base path, so a server under /base/ receives
// /base/spreadsheets/d/ID/export.
TEST(SheetUrl, ExportAddressKeepsTheBasePath)
{
    EXPECT_EQ(to_csv_url(u"https://docs.google.com/spreadsheets/d/ID/edit"_s, QUrl(u"http://127.0.0.1:8123/base/"_s))
                  .toString(),
              u"http://127.0.0.1:8123/base/spreadsheets/d/ID/export?format=csv"_s);
}

// A link without /d/ is rejected outright. A link with /d/ but nothing before the next slash, ? or
// # fails for the missing id.
TEST(SheetUrl, LinksWithoutAnIdFail)
{
    struct Case { QString link; QString message; };
    const QString no_d = u"Ссылка не похожа на Google-таблицу: нет /d/ в адресе"_s;
    const QString no_id = u"Не удалось выделить идентификатор таблицы из ссылки"_s;
    const Case cases[] = {
        {u""_s, no_d},
        {u"https://docs.google.com/spreadsheets/u/0/"_s, no_d},
        {u"https://docs.google.com/spreadsheets/d/"_s, no_id},
        {u"https://docs.google.com/spreadsheets/d//edit"_s, no_id},
        {u"https://docs.google.com/spreadsheets/d/?usp=sharing"_s, no_id},
        {u"https://docs.google.com/spreadsheets/d/#gid=1"_s, no_id},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(message_of([&] { to_csv_url(c.link, GOOGLE); }), c.message);
    }
}

// decode tries UTF-8 first and drops a leading BOM. Otherwise it reads the whole body as
// Windows-1251, and bytes with no character there become U+FFFD. Overlong forms, surrogates, code
// points past U+10FFFF and a cut sequence all count as invalid UTF-8. In that case the BOM bytes
// are decoded as text too.
TEST(SheetDecode, Utf8WithoutMarkThenWindows1251ThenReplacement)
{
    struct Case { const char *name; QByteArray body; QString text; };
    const Case cases[] = {
        {"utf-8", "Имя,ник\r\n"_ba, u"Имя,ник\r\n"_s},
        {"utf-8 with BOM", "\xEF\xBB\xBFИмя,ник"_ba, u"Имя,ник"_s},
        {"windows-1251", "\xC8\xEC\xFF \xA8\xB8 \xB9 \xAB\xBB \x96"_ba, u"Имя Ёё № «» –"_s},
        {"windows-1251 edges", "\xC0\xDF\xE0\xFF\x80\xBF"_ba, u"АЯаяЂї"_s},
        // 0x98 is no Windows-1251 character either.
        {"neither", "ok\x98\xFF"_ba, u"ok\uFFFD\uFFFD"_s},
        {"empty", ""_ba, u""_s},
        {"four bytes and the last code points", "\xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"_ba,
         u"😀 \uFFFF \U0010FFFF"_s},
        // Not UTF-8: overlong forms, a surrogate, beyond U+10FFFF, a cut sequence.
        {"overlong two", "\xC0\x80"_ba, u"АЂ"_s},
        {"overlong three", "\xE0\x80\x80"_ba, u"аЂЂ"_s},
        {"surrogate", "\xED\xA0\x80"_ba, u"н\u00A0Ђ"_s},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"_ba, u"фђЂЂ"_s},
        {"cut short", "ok\xD0"_ba, u"okР"_s},
        {"BOM kept when not UTF-8", "\xEF\xBB\xBF\xC0"_ba, u"п»їА"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.body), c.text);
    }
}

// Reads a Windows-1251 file from the test data to check the same path on a real export.
TEST(SheetDecode, Windows1251Fixture)
{
    const QString text = decode(marlinde::testing::TempPaths::read(marlinde::testing::test_data(u"sheet_cp1251.csv"_s)));
    EXPECT_TRUE(text.startsWith(u"Имя,Telegram,Кто напишет,Готово\r\nЁлка Сидорова,@yolka_s,Команда №1,"_s));
    EXPECT_TRUE(text.contains(u"«Василий»"_s));
}

// CsvReader is lenient. A quote inside an unquoted cell is literal, text after a closing quote
// joins the cell, and an unclosed quote runs to the end. A blank line becomes an empty record
// instead of being skipped.
TEST(SheetCsv, ReadsRfc4180Records)
{
    struct Case { const char *name; QString text; QList<QStringList> records; };
    const Case cases[] = {
        {"plain LF", u"a,b\nc,d\n"_s, {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {"CRLF, no final line end", u"a,b\r\nc,d"_s, {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {"empty cells", u",a,\n"_s, {{u""_s, u"a"_s, u""_s}}},
        {"quoted comma and quote", u"\"x, \"\"y\"\"\",z\n"_s, {{u"x, \"y\""_s, u"z"_s}}},
        {"quoted line breaks", u"\"1\n2\r\n3\",b\r\nc\r\n"_s, {{u"1\n2\r\n3"_s, u"b"_s}, {u"c"_s}}},
        {"empty quoted cell", u"\"\",\"\"\"\"\n"_s, {{u""_s, u"\""_s}}},
        {"blank lines are records without cells", u"a\n\n\r\nb\n"_s, {{u"a"_s}, {}, {}, {u"b"_s}}},
        {"quote inside an unquoted cell", u"a\"b,c\n"_s, {{u"a\"b"_s, u"c"_s}}},
        {"text after the closing quote", u"\"ab\"c,d\n"_s, {{u"abc"_s, u"d"_s}}},
        {"unclosed quote runs to the end", u"a,\"b\nc"_s, {{u"a"_s, u"b\nc"_s}}},
        {"Cyrillic and emoji", u"Анна 😀,\"ё,ж\"\n"_s, {{u"Анна 😀"_s, u"ё,ж"_s}}},
        {"nothing", u""_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records(c.text), c.records);
    }
}

// Headers are trimmed, lose a trailing ?, : or . and are matched against hints case-insensitively,
// either whole or by prefix. Each key takes the leftmost matching column, and blank headers never
// match. One column may serve two keys.
TEST(SheetColumns, HeadersFoundByHintsAfterNormalising)
{
    struct Case { const char *name; QStringList headers; QMap<QString, int> indices; };
    const Case cases[] = {
        {"exact and prefixed hints",
         {u"ФИО участника"_s, u"Ник"_s, u"Менеджер"_s, u"Done"_s, u"Текст приглашения"_s},
         {{u"name"_s, 0}, {u"telegram"_s, 1}, {u"group"_s, 2}, {u"done"_s, 3}, {u"message"_s, 4}}},
        {"trailing ?, : and . and blanks",
         {u" Имя. "_s, u"Telegram?"_s, u"Кто напишет:"_s, u"ПОЗВАЛИ ?"_s},
         {{u"name"_s, 0}, {u"telegram"_s, 1}, {u"group"_s, 2}, {u"done"_s, 3}}},
        // "Контактное лицо" is a name hint and begins with the telegram hint "контакт".
        {"one column serves two keys",
         {u"Контактное лицо"_s, u"Telegram"_s, u"Группа"_s, u"Позвали"_s},
         {{u"name"_s, 0}, {u"telegram"_s, 0}, {u"group"_s, 2}, {u"done"_s, 3}}},
        {"the leftmost match wins, empty headers are passed",
         {u""_s, u" "_s, u"тг"_s, u"Telegram"_s, u"Имя"_s, u"Owner"_s, u"Готово"_s},
         {{u"name"_s, 4}, {u"telegram"_s, 2}, {u"group"_s, 5}, {u"done"_s, 6}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect_columns(c.headers, FALLBACK).indices, c.indices);
    }
}

TEST(SheetColumns, ExplanationNamesTheHeaderAsWritten)
{
    const Columns columns = detect_columns({u" Кто напишет: "_s, u"Telegram?"_s}, FALLBACK);
    // The note keeps the header trimmed but with its trailing colon or question mark, as the user
    // wrote it.
    EXPECT_EQ(columns.explanation.value(u"group"_s), (ColumnNote{0, u"Кто напишет:"_s, u"по заголовку"_s}));
    EXPECT_EQ(columns.explanation.value(u"telegram"_s), (ColumnNote{1, u"Telegram?"_s, u"по заголовку"_s}));
}

// When no header matches, each key takes its index from the settings. The note quotes the trimmed
// header at that index, or ? when there are fewer headers: indices 6 and 7 lie past the six given.
// A key missing from the settings falls back to the built-in default, which is 7 for done.
TEST(SheetColumns, UnknownHeadersFallBackToTheSettings)
{
    const QStringList headers {u"a"_s, u"b"_s, u" c "_s, u"d"_s, u"e"_s, u"f"_s};
    const Columns columns = detect_columns(headers, FALLBACK);
    EXPECT_EQ(columns.indices, FALLBACK);
    const Explanation expected {
        {u"name"_s, {2, u"c"_s, u"по номеру из настроек"_s}},
        {u"telegram"_s, {5, u"f"_s, u"по номеру из настроек"_s}},
        {u"group"_s, {6, u"?"_s, u"по номеру из настроек"_s}},
        {u"done"_s, {7, u"?"_s, u"по номеру из настроек"_s}},
    };
    EXPECT_EQ(columns.explanation, expected);
    EXPECT_FALSE(columns.explanation.contains(u"message"_s));

    // A fallback without a key uses the built-in default for it.
    EXPECT_EQ(detect_columns(headers, {{u"name"_s, 0}}).indices.value(u"done"_s), 7);
}

// The message column is found by its header only: a number for it in the settings is no
// reason to take some column's cells as letters.
TEST(SheetColumns, TheMessageColumnIsNeverTakenByNumber)
{
    const QStringList headers {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s};
    QMap<QString, int> settings = FALLBACK;
    settings.insert(u"message"_s, 3);
    const Columns columns = detect_columns(headers, settings);
    EXPECT_FALSE(columns.indices.contains(u"message"_s));
    EXPECT_FALSE(columns.explanation.contains(u"message"_s));
}

// Surrounding blanks and the @ signs at the start are dropped; a second @ after a blank stays. For
// t.me or telegram.me links, in any case and with or without scheme and www, the first path
// segment is taken. Other addresses keep only their host, and anything after ? is cut.
TEST(SheetUsername, CleansLinksAndAtSigns)
{
    struct Case { QString raw; QString username; };
    const Case cases[] = {
        {u"  @ivan_petrov "_s, u"ivan_petrov"_s},
        {u"@@ivan_petrov"_s, u"ivan_petrov"_s},
        {u"ivan_petrov"_s, u"ivan_petrov"_s},
        {u"https://t.me/ivan_petrov?start=abc"_s, u"ivan_petrov"_s},
        {u"HTTP://WWW.T.ME/Ivan_Petrov/"_s, u"Ivan_Petrov"_s},
        {u"http://telegram.me/ivan_petrov"_s, u"ivan_petrov"_s},
        {u"www.telegram.me/ivan_petrov/12"_s, u"ivan_petrov"_s},
        {u"t.me/@ivan_petrov"_s, u"ivan_petrov"_s},
        {u"https://example.com/ivan_petrov"_s, u"example.com"_s},
        {u"t.me"_s, u"t.me"_s},
        {u"ivan?x"_s, u"ivan"_s},
        {u"@ "_s, u""_s},
        {u"@ @ivan_petrov"_s, u"@ivan_petrov"_s},
        {u" \t "_s, u""_s},
        {u"Иван 😀"_s, u"Иван 😀"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(clean_username(c.raw), c.username);
    }
}

// A username is 4 to 32 ASCII letters, digits or underscores and starts with a letter. Cyrillic,
// emoji, dots and hyphens fail.
TEST(SheetUsername, FourToThirtyTwoLatinCharactersFromALetter)
{
    struct Case { QString text; bool ok; };
    const Case cases[] = {
        {u"abcd"_s, true},
        {u"A_1_b"_s, true},
        {QString(32, u'a'), true},
        {u"abc"_s, false},
        {QString(33, u'a'), false},
        {u"1abcd"_s, false},
        {u"_abcd"_s, false},
        {u"ab-cd"_s, false},
        {u"ivan.petrov"_s, false},
        {u"иванов"_s, false},
        {u"abcd😀"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(is_username(c.text), c.ok);
    }
}

// The fixture exercises grouping, every skip reason and a message column found by header at index
// 8. Skip lines run from the largest count down; with every count at 1 they keep the order in
// which the reasons were first met.
TEST(SheetParse, FixtureGroupsSkipsAndMessages)
{
    const QString text = decode(marlinde::testing::TempPaths::read(marlinde::testing::test_data(u"sheet_people.csv"_s)));
    const ParsedSheet sheet = parse(text, FALLBACK);

    EXPECT_EQ(outline(sheet.groups), (QStringList{u"Мария: anna_petrova(2)"_s, u"Иван: petr_ivanov(5)"_s,
                                                  u"не назначено: nogroup_user(9)"_s}));
    const Row &anna = sheet.groups[0].second[0];
    EXPECT_EQ(anna.name, u"Анна Петрова"_s);
    // A quoted line break belongs to the message.
    EXPECT_EQ(anna.message, u"Аня, привет!\r\nЖдём тебя на конференции."_s);
    EXPECT_EQ(sheet.groups[1].second[0].message, u""_s);
    EXPECT_EQ(sheet.groups[2].second[0].message, u"Лично от Ивана"_s);

    EXPECT_EQ(sheet.skipped.as_lines(), (QStringList{
        u"отмечены как уже позванные — 1 шт. (например строка 3)"_s,
        u"в колонке telegram не username — 1 шт. (например строка 6: \"ab1\")"_s,
        u"не указан telegram — 1 шт. (например строка 7)"_s,
        u"дубль username — 1 шт. (например строка 8: @ANNA_PETROVA)"_s,
        u"в строке меньше колонок, чем нужно — 1 шт. (например строка 10)"_s,
    }));
    EXPECT_EQ(sheet.skipped.total(), 5);
    EXPECT_EQ(sheet.explanation.value(u"message"_s), (ColumnNote{8, u"Сообщение"_s, u"по заголовку"_s}));
}

TEST(SheetParse, SkipReasonsInTheirOrder)
{
    // Each row breaks several rules: only the first one in order counts.
    const ParsedSheet sheet = parse_lines({
        HEADER,
        u"Коротко,@short_row,А"_s,          // short, even though the rest would be empty
        u"Галочка,ab1,А,TRUE"_s,            // ticked before the username is looked at
        u"Пусто,,А,FALSE"_s,                // no telegram
        u"Плохой,1abcd,А,"_s,               // not a username
        u"Хороший,@good_user,,"_s,
        u"Дубль,https://t.me/GOOD_USER,Б,"_s,
    });
    // Each rule is checked in turn: short row, ticked, empty telegram, not a username, duplicate.
    EXPECT_EQ(sheet.skipped.count(u"в строке меньше колонок, чем нужно"_s), 1);
    EXPECT_EQ(sheet.skipped.count(u"отмечены как уже позванные"_s), 1);
    EXPECT_EQ(sheet.skipped.count(u"не указан telegram"_s), 1);
    EXPECT_EQ(sheet.skipped.count(u"в колонке telegram не username"_s), 1);
    EXPECT_EQ(sheet.skipped.count(u"дубль username"_s), 1);
    // Row 7 is the same username written as a link and in capitals, so it counts as a duplicate of
    // row 6.
    EXPECT_EQ(outline(sheet.groups), QStringList{u"не назначено: good_user(6)"_s});
}

// The done cell is trimmed and compared with TRUE, ignoring case. An empty done cell does not make
// the row short, because the trailing comma still creates a fourth cell.
TEST(SheetParse, OnlyTrueInAnyCaseIsTicked)
{
    struct Case { QString done; bool ticked; };
    const Case cases[] = {
        {u"TRUE"_s, true}, {u"true"_s, true}, {u" True "_s, true},
        {u"FALSE"_s, false}, {u"ДА"_s, false}, {u"1"_s, false}, {u"x"_s, false}, {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.done.toStdString());
        const ParsedSheet sheet = parse_lines({HEADER, u"Аня,@anna_k,А,"_s + c.done});
        EXPECT_EQ(sheet.skipped.count(u"отмечены как уже позванные"_s), c.ticked ? 1 : 0);
        EXPECT_EQ(sheet.groups.size(), c.ticked ? 0 : 1);
    }
}

// Duplicates are checked only against accepted usernames, ignoring case and link form, so the
// ticked row 2 does not hide row 3. Rows 4 and 5 are listed as @ plus the cleaned cell, in the
// case it was written.
TEST(SheetParse, OnlyAcceptedRowsHideDuplicates)
{
    const ParsedSheet sheet = parse_lines({
        HEADER,
        u"Было,@Anna_K,А,TRUE"_s, // skipped: does not hide the next one
        u"Аня,@anna_k,А,"_s,
        u"Снова,ANNA_K,Б,"_s,
        u"Ещё,t.me/anna_k,Б,"_s,
    });
    EXPECT_EQ(outline(sheet.groups), QStringList{u"А: anna_k(3)"_s});
    EXPECT_EQ(sheet.skipped.as_lines(), (QStringList{
        u"дубль username — 2 шт. (например строка 4: @ANNA_K; строка 5: @anna_k)"_s,
        u"отмечены как уже позванные — 1 шт. (например строка 2)"_s,
    }));
}

// Usernames that differ only in the case of one Latin letter are the same person, for every
// letter of the alphabet, A and Z included.
TEST(SheetParse, DuplicatesDifferOnlyInTheCaseOfAnyLetter)
{
    for (char16_t upper = u'A'; upper <= u'Z'; ++upper) {
        // Adding 32 gives the ASCII lower-case form of the same letter: 'A' (65) becomes 'a' (97).
        const QString lower{QChar(char16_t(upper + 32))};
        const QString capital{QChar(upper)};
        SCOPED_TRACE(capital.toStdString());
        const ParsedSheet sheet = parse_lines({
            HEADER,
            u"Первая,@user_"_s + lower + u"x,А,"_s,
            u"Вторая,@user_"_s + capital + u"x,А,"_s,
        });
        EXPECT_EQ(outline(sheet.groups), QStringList{u"А: user_"_s + lower + u"x(2)"_s});
        EXPECT_EQ(sheet.skipped.as_lines().size(), 1);
    }
}

// A person's own text is trimmed: blanks and line breaks around it are no part of the letter.
TEST(SheetParse, MessageCellsAreTrimmed)
{
    // The fifth header adds the message column. Its quoted cell holds leading blanks and a line
    // break, which trimming removes.
    const ParsedSheet sheet = parse(HEADER + u",Сообщение\nАня,@anna_k,А,,\"  Привет\n\"\n"_s, FALLBACK);
    ASSERT_EQ(sheet.groups.size(), 1);
    ASSERT_EQ(sheet.groups.first().second.size(), 1);
    EXPECT_EQ(sheet.groups.first().second.first().message, u"Привет"_s);
}

// A cell that is not a username is shown trimmed and cut to its first 40 code points, so the emoji
// counts as one.
TEST(SheetParse, NotAUsernameShowsTheRawCellCutToFortyCharacters)
{
    const QString long_cell = u"Иван Петров 😀 пишите в личку, номер +7 999 000 00 00"_s;
    const ParsedSheet sheet = parse_lines({HEADER, u"А,abc,Г,"_s, u"Б,\" "_s + long_cell + u" \",Г,"_s});
    EXPECT_EQ(sheet.skipped.as_lines(), QStringList{
        u"в колонке telegram не username — 2 шт. (например строка 2: \"abc\"; строка 3: \""_s
        + text::first_code_points(long_cell, 40) + u"\")"_s});
    EXPECT_EQ(text::first_code_points(long_cell, 40), u"Иван Петров 😀 пишите в личку, номер +7 9"_s);
}

// Row numbers count records, not physical lines. The empty record is row 2 and the blank-cell row
// is 3; both are passed over without a skip reason. Аня is row 4 even though her message spans two
// lines, so Боря is 5 and Вера 6.
TEST(SheetParse, RowNumbersCountBlankRecordsAndQuotedLines)
{
    const ParsedSheet sheet = parse(u"Имя,Telegram,Группа,Позвали,Сообщение\r\n"
                                    "\r\n"
                                    " , ,,\r\n"
                                    "Аня,@anna_k,А,,\"два\r\nабзаца\"\r\n"
                                    "Боря,@boris_b,А,\r\n"
                                    "Вера,@vera_v,,,\r\n"_s,
                                    FALLBACK);
    EXPECT_EQ(outline(sheet.groups), (QStringList{u"А: anna_k(4), boris_b(5)"_s, u"не назначено: vera_v(6)"_s}));
    EXPECT_EQ(sheet.groups[0].second[0].message, u"два\r\nабзаца"_s);
    // The row ends before the message column: no message, no skip.
    EXPECT_EQ(sheet.groups[0].second[1].message, u""_s);
    EXPECT_EQ(sheet.skipped.total(), 0);
}

// Group titles are trimmed, so " Антон " joins Антон. Groups keep the order of their first
// appearance, and rows without a group go under не назначено, which comes last here.
TEST(SheetParse, GroupsInOrderOfFirstOccurrence)
{
    const ParsedSheet sheet = parse_lines({
        HEADER,
        u"1,@user_one,Яна,"_s,
        u"2,@user_two, Антон ,"_s,
        u"3,@user_three,Яна,"_s,
        u"4,@user_four,,"_s,
        u"5,@user_five,Антон,"_s,
    });
    EXPECT_EQ(outline(sheet.groups), (QStringList{u"Яна: user_one(2), user_three(4)"_s,
                                                  u"Антон: user_two(3), user_five(6)"_s,
                                                  u"не назначено: user_four(5)"_s}));
}

// A body with no non-blank record raises SheetError. A header with no rows parses to nothing but
// still explains the four fallback keys.
TEST(SheetParse, EmptyBodyFailsHeaderOnlyReadsAsNoPeople)
{
    for (const QString &empty : {u""_s, u"\r\n\n "_s}) {
        SCOPED_TRACE(empty.toStdString());
        EXPECT_EQ(message_of([&] { parse(empty, FALLBACK); }), u"Таблица пустая"_s);
    }
    const ParsedSheet sheet = parse(HEADER + u"\r\n"_s, FALLBACK);
    EXPECT_TRUE(sheet.groups.isEmpty());
    EXPECT_EQ(sheet.skipped.total(), 0);
    EXPECT_EQ(sheet.explanation.size(), 4);
}

// Reasons are ordered by count, largest first; ties keep the order of their first add, so б comes
// before а. Only the first three example rows are shown, each followed by its detail after a colon
// when one was given. The total sums every add: 5 + 2 + 2 = 9.
TEST(SheetSkipped, ThreeExamplesLargestFirstTiesInFirstOrder)
{
    Skipped skipped;
    skipped.add(u"б"_s, 2);
    skipped.add(u"а"_s, 3, u"x"_s);
    for (int row = 4; row < 9; ++row)
        skipped.add(u"в"_s, row);
    skipped.add(u"а"_s, 9);
    skipped.add(u"б"_s, 10);
    EXPECT_EQ(skipped.as_lines(), (QStringList{
        u"в — 5 шт. (например строка 4; строка 5; строка 6)"_s,
        u"б — 2 шт. (например строка 2; строка 10)"_s,
        u"а — 2 шт. (например строка 3: x; строка 9)"_s,
    }));
    EXPECT_EQ(skipped.total(), 9);
    EXPECT_EQ(Skipped().as_lines(), QStringList{});
}

// to_contacts keeps the username as written but lowercases it for the key, trims the name, builds
// the source from the group title and leaves peer empty.
TEST(SheetContacts, RowsBecomeRecipientsOfTheirGroup)
{
    const SheetContacts sheet = to_contacts(parse_lines({HEADER, u" Аня ,@Anna_K,Спикеры,"_s, u"Б,@boris_b,,"_s}));
    ASSERT_EQ(sheet.groups.size(), 2);
    EXPECT_EQ(sheet.groups[0].first, u"Спикеры"_s);
    const sources::Contact &anna = sheet.groups[0].second.at(0);
    EXPECT_EQ(anna.username, u"Anna_K"_s);
    EXPECT_EQ(anna.name, u"Аня"_s);
    EXPECT_EQ(anna.row_num, 2);
    EXPECT_EQ(anna.source, u"таблица · Спикеры"_s);
    EXPECT_EQ(anna.key, u"anna_k"_s);
    EXPECT_EQ(anna.kind, u"человек"_s);
    EXPECT_FALSE(anna.peer.has_value());
    EXPECT_EQ(sheet.groups[1].second.at(0).source, u"таблица · не назначено"_s);
}

// Row 2 is accepted and rows 3 to 8 are duplicates. Rows 9 to 14 are not usernames, 15 is ticked,
// 16 has no telegram and 17 is short. Гена makes 2 people in groups А and Б, with 6 + 6 + 1 + 1 +
// 1 = 15 rows skipped. Column numbers are shown one-based.
TEST(SheetReport, ColumnsCountsAndSixSkipLines)
{
    QStringList lines {u"Имя,Ник,Кто напишет?,Готово,Текст"_s};
    // Each cell fails is_username: it is too short, starts with a digit, or holds blanks, dots,
    // hyphens or Cyrillic.
    const char16_t *bad[] = {u"abc", u"1abc", u"a b c d", u"x.y.z.w", u"--", u"ёжик"};
    for (int reason = 0; reason < 7; ++reason)
        lines.append(u"Аня,@anna_k,А,"_s); // 1 accepted, then 6 duplicates
    for (const char16_t *cell : bad)
        lines.append(u"Б,"_s + QString::fromUtf16(cell) + u",Б,"_s);
    lines.append(u"В,,,TRUE"_s);
    lines.append(u"В,,,"_s);
    lines.append(u"В"_s);
    lines.append(u"Гена,@gena_g,Б,"_s);
    SheetContacts sheet = to_contacts(parse_lines(lines));

    const QList<LogLine> expected {
        {LogLevel::Head, u"Колонки:"_s},
        {LogLevel::Muted, u"  имя:             колонка 1 «Имя» (по заголовку)"_s},
        {LogLevel::Muted, u"  telegram:        колонка 2 «Ник» (по заголовку)"_s},
        {LogLevel::Muted, u"  кто пишет:       колонка 3 «Кто напишет?» (по заголовку)"_s},
        {LogLevel::Muted, u"  уже позвали:     колонка 4 «Готово» (по заголовку)"_s},
        {LogLevel::Muted, u"  текст сообщения: колонка 5 «Текст» (по заголовку)"_s},
        {LogLevel::Ok, u"Прочитано: 2 человек в 2 группах, пропущено строк 15"_s},
        {LogLevel::Muted, u"  дубль username — 6 шт. (например строка 3: @anna_k; строка 4: @anna_k; строка 5: @anna_k)"_s},
        {LogLevel::Muted, u"  в колонке telegram не username — 6 шт. (например строка 9: \"abc\"; строка 10: \"1abc\"; "
                          u"строка 11: \"a b c d\")"_s},
        {LogLevel::Muted, u"  отмечены как уже позванные — 1 шт. (например строка 15)"_s},
        {LogLevel::Muted, u"  не указан telegram — 1 шт. (например строка 16)"_s},
        {LogLevel::Muted, u"  в строке меньше колонок, чем нужно — 1 шт. (например строка 17)"_s},
    };
    EXPECT_EQ(read_report(sheet), expected);
}

// Eight reasons with 1 to 8 rows each, 36 in all. A single header matches nothing, so each key
// falls back to the settings and is shown one-based, and the missing message column gets its own
// line. The first 7 lines are the heading, five column lines and the summary; the six largest
// reasons follow, from причина 8 down to причина 3.
TEST(SheetReport, SixReasonsAtMostAndTheMissingMessageColumn)
{
    SheetContacts sheet;
    sheet.explanation = detect_columns({u"a"_s}, FALLBACK).explanation;
    for (int reason = 1; reason <= 8; ++reason)
        for (int row = 0; row < reason; ++row)
            sheet.skipped.add(u"причина %1"_s.arg(reason), row + 2);
    const QList<LogLine> report = read_report(sheet);
    QStringList texts;
    for (const LogLine &line : report)
        texts.append(line.text);
    EXPECT_EQ(texts.mid(1, 6), (QStringList{
        u"  имя:             колонка 3 «?» (по номеру из настроек)"_s,
        u"  telegram:        колонка 6 «?» (по номеру из настроек)"_s,
        u"  кто пишет:       колонка 7 «?» (по номеру из настроек)"_s,
        u"  уже позвали:     колонка 8 «?» (по номеру из настроек)"_s,
        u"  колонки с текстом сообщения в таблице нет"_s,
        u"Прочитано: 0 человек в 0 группах, пропущено строк 36"_s,
    }));
    ASSERT_EQ(report.size(), 7 + 6);
    EXPECT_TRUE(report[7].text.startsWith(u"  причина 8 — 8 шт."_s));
    EXPECT_TRUE(report[12].text.startsWith(u"  причина 3 — 3 шт."_s));
}
