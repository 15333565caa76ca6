/*
 * Tests the functions that turn account records into the dialog's tables: column sets, sort keys,
 * sorted and filtered rows, summaries, cell texts, tick marks, the CSV export and the type menu.
 * The Records helper fills an account::Store and keeps pointers to the new records in the order
 * they were added. Tests pass that store and that list to fill_table along with a Sort, a filter
 * entry and a set of item keys shown unticked. They then read back the row ids, the headers, the
 * summary and cell texts. One test also passes a KeyCache and checks that the rows it gives match
 * a fill made without a cache.
 */
#include "core/tables/dialog_table.h"

#include "core/account/conversation.h"
#include "core/account/store.h"
#include "core/classify/segments.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

#include <string_view>
#include <utility>

using namespace marlinde;
using namespace marlinde::tables;
using namespace Qt::StringLiterals;

namespace {

using Fields = QList<std::pair<std::string_view, QString>>;

// Records of a store. The tests run on one thread: they fill tables without taking the store's
// lock, which a table's cells then take for themselves.
class Records
{
public:
    // Creates the record under the store's id through access(), sets each field as text in the
    // given order, and remembers the record so items() keeps the order of adding; the reference
    // lets a test change the record afterwards.
    account::Record &add(const QString &id, const Fields &fields)
    {
        account::Record &record = m_store->access().add(id);
        for (const auto &[field, value] : fields)
            record.set_text(field, value);
        m_items.push_back(&record);
        return record;
    }

    const std::shared_ptr<account::Store> &store() const { return m_store; }
    const std::vector<account::Record *> &items() const { return m_items; }

private:
    // Shared because fill_table takes the store itself next to the record list.
    std::shared_ptr<account::Store> m_store = std::make_shared<account::Store>();
    // Insertion order, which every test passes to fill_table as the input order of the records.
    std::vector<account::Record *> m_items;
};

// A person in the order the caller adds them, which stands for title order.
account::Record &person(Records &records, const QString &id, const QString &title, Fields fields = {})
{
    // Prepending kind and then title puts title first, so a title or kind that the caller also
    // passes is set later and wins.
    fields.prepend({"kind", account::PERSON});
    fields.prepend({"title", title});
    return records.add(id, fields);
}

// Maps the table's row ids back to record titles in row order; an id with no matching record adds
// nothing.
QStringList titles(const Table &table, Records &records)
{
    QStringList out;
    for (const QString &id : table.rows)
        for (const account::Record *record : records.items())
            if (record->id() == id)
                out << record->title();
    return out;
}

// One text per header, so the list has as many entries as the table has columns.
QStringList cells(const Table &table, qsizetype row)
{
    QStringList out;
    for (qsizetype column = 0; column < table.headers.size(); ++column)
        out << table.cell(row, column);
    return out;
}

} // namespace

TEST(DialogTable, KindsColumnsFiltersAndFiles)
{
    // The kind strings are the values stored in each record's kind field for these tables.
    EXPECT_EQ(store_kind(TableKind::People), u"человек"_s);
    EXPECT_EQ(store_kind(TableKind::Groups), u"группа"_s);
    EXPECT_EQ(store_kind(TableKind::Channels), u"канал"_s);

    auto keys = [](TableKind kind) {
        QStringList out;
        for (const Column &column : columns(kind))
            out << column.key + u':' + column.header;
        return out;
    };
    // People have nine columns, Groups seven and Channels five; the first is always the tick
    // column with an empty header.
    EXPECT_EQ(keys(TableKind::People),
              (QStringList{u"pick:"_s, u"title:Имя"_s, u"username:Username"_s, u"kind:Тип"_s,
                           u"company:Компания"_s, u"role:Должность"_s, u"extra:Обращение"_s,
                           u"about:О себе"_s, u"why:Почему так"_s}));
    EXPECT_EQ(keys(TableKind::Groups),
              (QStringList{u"pick:"_s, u"title:Группа"_s, u"username:Username"_s,
                           u"kind:Уместность"_s, u"extra:Тема, тон"_s, u"about:Описание"_s,
                           u"why:Почему так"_s}));
    EXPECT_EQ(keys(TableKind::Channels),
              (QStringList{u"pick:"_s, u"title:Канал"_s, u"username:Username"_s,
                           u"about:Описание"_s, u"date:Последнее"_s}));

    // The filter box lists "все", then the classifier's values, then "без типа"; channels get no
    // filter box at all.
    EXPECT_EQ(filter_entries(TableKind::People), QStringList{u"все"_s} + classify::KINDS + QStringList{u"без типа"_s});
    EXPECT_EQ(filter_entries(TableKind::Groups), QStringList{u"все"_s} + classify::FITS + QStringList{u"без типа"_s});
    EXPECT_TRUE(filter_entries(TableKind::Channels).isEmpty());

    EXPECT_EQ(export_file_name(TableKind::People), u"contacts.csv"_s);
    EXPECT_EQ(export_file_name(TableKind::Groups), u"groups.csv"_s);
    EXPECT_EQ(export_file_name(TableKind::Channels), u"channels.csv"_s);
}

TEST(DialogTable, SortKeysPerColumn)
{
    Records records;
    const account::Record &full = person(records, u"1"_s, u"Анна ПЕТРОВА"_s,
                                       {{"username", u"AnnaP"_s}, {"type", u"Клиент"_s}, {"company", u"ООО Ромашка"_s},
                                        {"role", u"CEO"_s}, {"address", u"Ты"_s}, {"topic", u"Дизайн"_s},
                                        {"about", u"Пишу О ДАННЫХ"_s}, {"why", u"Переписка"_s},
                                        {"date", u"2025-03-01"_s}});
    const account::Record &bare = person(records, u"2"_s, QString());
    // A group has no title or kind type, which shows how the extra column reads its topic.
    const account::Record &group = records.add(u"3"_s, {{"kind", account::GROUP}, {"topic", u"Маркетинг"_s}});

    struct Case
    {
        const account::Record &record;
        QString column;
        QString key;
    };
    // Empty kind, username, company and role map to "яяя", which the company test shows sorting
    // after filled values in ascending order. The kind is kept as stored rather than lowercased.
    // Empty title, extra and date stay empty.
    const Case cases[] = {
        {full, u"kind"_s, u"Клиент"_s}, // the type as stored
        {bare, u"kind"_s, u"яяя"_s},
        {full, u"username"_s, u"annap"_s},
        {bare, u"username"_s, u"яяя"_s},
        {full, u"company"_s, u"ооо ромашка"_s},
        {bare, u"company"_s, u"яяя"_s},
        {full, u"role"_s, u"ceo"_s},
        {bare, u"role"_s, u"яяя"_s},
        {full, u"extra"_s, u"ты"_s}, // the address form alone, not the greeting name
        {group, u"extra"_s, u"маркетинг"_s},
        {bare, u"extra"_s, u""_s},
        {full, u"title"_s, u"анна петрова"_s},
        {bare, u"title"_s, u""_s},
        {full, u"about"_s, u"пишу о данных"_s},
        {full, u"why"_s, u"переписка"_s},
        {full, u"date"_s, u"2025-03-01"_s},
        {bare, u"date"_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sort_value(c.record, c.column), c.key) << c.column.toStdString() << " of " << c.record.id().toStdString();
}

TEST(DialogTable, SortKeysAreLowerCasedAsQtDoes)
{
    // Every character of one and two bytes in UTF-8, and texts that mix them with others.
    Records records;
    QStringList titles;
    // Every code point from 1 to 0x7FF, which covers every one- and two-byte UTF-8 character, sits
    // between "Ab" and "Я" so it is lowercased in the middle of a text rather than alone.
    for (char32_t c = 1; c < 0x800; ++c)
        titles << u"Ab"_s + QString::fromUcs4(&c, 1) + u"Я"_s;
    // Mixed texts include a four-byte emoji and letters whose lowercase is longer or context
    // dependent (İ, Σ, ß, Ǆ), all expected to match QString::toLower.
    titles << u"ООО «Ромашка» 🌿"_s << u"ÀÉÎ Straße ĀĒ"_s << u"ДОМ Ǆ"_s << u"İSTANBUL"_s << u"ΣΟΦΙΑ"_s;
    for (qsizetype i = 0; i < titles.size(); ++i)
        person(records, QString::number(i), titles[i]);
    for (qsizetype i = 0; i < titles.size(); ++i)
        EXPECT_EQ(sort_value(*records.items()[std::size_t(i)], u"title"_s), titles[i].toLower()) << i;
}

TEST(DialogTable, CompanySortPutsEmptiesLastAscendingFirstDescendingAndKeepsTitleOrder)
{
    Records records;
    person(records, u"a"_s, u"Анна"_s, {{"company", u"Бета"_s}});
    person(records, u"b"_s, u"Борис"_s);
    person(records, u"c"_s, u"Вера"_s, {{"company", u"Альфа"_s}});
    person(records, u"d"_s, u"Глеб"_s, {{"company", u"бета"_s}});
    person(records, u"e"_s, u"Дина"_s);

    // Ascending: Альфа (Вера), then Бета and бета, which share the lowercased key "бета" and so
    // keep title order (Анна, Глеб), then the two empties in title order (Борис, Дина).
    const Table up = fill_table(TableKind::People, records.store(), records.items(), {u"company"_s, false}, SHOW_ALL, {});
    EXPECT_EQ(titles(up, records), (QStringList{u"Вера"_s, u"Анна"_s, u"Глеб"_s, u"Борис"_s, u"Дина"_s}));
    // Column 4 is the company column; the sorted column's header gets two spaces and an arrow.
    EXPECT_EQ(up.headers[4], u"Компания  ↑"_s);

    // Not the reverse of the ascending order: equal companies stay in title order.
    const Table down = fill_table(TableKind::People, records.store(), records.items(), {u"company"_s, true}, SHOW_ALL, {});
    // Descending puts the empties first, then бета before Альфа, while equal keys still run Анна
    // before Глеб.
    EXPECT_EQ(titles(down, records), (QStringList{u"Борис"_s, u"Дина"_s, u"Анна"_s, u"Глеб"_s, u"Вера"_s}));
    EXPECT_EQ(down.headers[4], u"Компания  ↓"_s);
}

TEST(DialogTable, TitlesSortByCodePointsNotUtf16Units)
{
    // U+FF5A comes before U+1F600 as a code point, after it as a UTF-16 unit (U+D83D).
    // Also past a long common beginning.
    Records records;
    person(records, u"1"_s, u"😀 смайл"_s);
    person(records, u"2"_s, u"ｚ"_s);
    person(records, u"3"_s, u"ооо «ромашка» 😀"_s);
    person(records, u"4"_s, u"ооо «ромашка» ｚ"_s);
    person(records, u"5"_s, u"ооо «ромашка»"_s);
    // An empty Sort sorts by title ascending. The shortest of the shared-prefix titles comes
    // first. Then U+FF5A comes before U+1F600 within the prefix group, and every Cyrillic title
    // comes before ｚ.
    const Table table = fill_table(TableKind::People, records.store(), records.items(), {}, SHOW_ALL, {});
    EXPECT_EQ(titles(table, records), (QStringList{u"ооо «ромашка»"_s, u"ооо «ромашка» ｚ"_s, u"ооо «ромашка» 😀"_s,
                                                   u"ｚ"_s, u"😀 смайл"_s}));
}

// Titles that part at every byte around the first sixteen, of every length, sort in both
// directions as their keys' bytes do, equal ones in title order.
TEST(DialogTable, LongSortsFollowTheKeysBytes)
{
    Records records;
    // Stems of 15, 16 and 17 letters put the point where titles part just before, at and after the
    // sixteenth character; the Cyrillic stems differ only in case or in the last letter.
    const QStringList stems = {QString(), u"a"_s, u"abcdefghijklmno"_s, u"abcdefghijklmnop"_s, u"abcdefghijklmnopq"_s,
                               u"Ааааааааа"_s, u"ааааааааб"_s, u"ааааааааа я"_s, u"Z"_s};
    int n = 0;
    // Nine stems times six tails make 54 records; "a" appears twice among the tails, so some
    // titles are equal and must keep their input order.
    for (const QString &stem : stems)
        for (const QString &tail : {QString(), u"a"_s, u"b"_s, u"ж"_s, u"😀"_s, u"a"_s})
            person(records, QString::number(n++), stem + tail);
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        const Table table = fill_table(TableKind::People, records.store(), records.items(), {u"title"_s, descending},
                                       SHOW_ALL, {});
        std::vector<std::pair<std::string, qsizetype>> expected;
        for (qsizetype i = 0; i < qsizetype(records.items().size()); ++i)
            expected.emplace_back(sort_value(*records.items()[std::size_t(i)], u"title"_s).toStdString(), i);
        // std::string compares as unsigned bytes, and UTF-8 byte order is code point order;
        // stable_sort keeps equal keys in input order in both directions, which is why descending
        // is not the reverse of ascending.
        std::stable_sort(expected.begin(), expected.end(), [descending](const auto &a, const auto &b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        QStringList rows;
        for (const auto &[key, i] : expected)
            rows << records.items()[std::size_t(i)]->id();
        EXPECT_EQ(table.rows, rows);
    }
}

// A kept cache gives the rows a fresh one gives, through flips, other columns, filters, changed
// records and records in another order: the last order is kept only while it still holds.
TEST(DialogTable, KeptKeysGiveTheRowsOfAFreshFill)
{
    Records records;
    // Seven companies repeat over 28 records, with two empties and duplicates (Альфа twice, Бета
    // and бета), so many rows tie on the company key.
    const QStringList companies = {u"Бета"_s, QString(), u"Альфа"_s, u"бета"_s, QString(), u"Альфа"_s, u"Гамма"_s};
    for (int i = 0; i < 28; ++i) {
        // Titles run from "Имя 27" down to "Имя 0" as i rises.
        account::Record &record = person(records, QString::number(i), u"Имя %1"_s.arg(27 - i),
                                         {{"company", companies[i % companies.size()]}});
        // Every third record gets a type, alternating between KINDS[0] and KINDS[1] by parity, so
        // KINDS[0] marks records 0, 6, 12, 18 and 24.
        if (i % 3 == 0)
            set_segment(record, classify::KINDS.value(i % 2));
    }
    // A copy, so swaps, removals and inserts reorder what fill_table sees without touching
    // Records.
    std::vector<account::Record *> items = records.items();
    // Set by the "a record fewer" step and read by "the record back in front", so these steps must
    // keep that order.
    account::Record *left_out = nullptr;
    const QString some_type = classify::KINDS.value(0);
    // Each step may first run its change. It then fills with the step's sort and filter, so the
    // steps' order is part of the test.
    const struct Step
    {
        const char *what;
        Sort sort;
        QString filter;
        std::function<void()> change;
    } steps[] = {
        {"company, up", {u"company"_s, false}, SHOW_ALL, {}},
        {"company, down", {u"company"_s, true}, SHOW_ALL, {}},
        {"company, up again", {u"company"_s, false}, SHOW_ALL, {}},
        {"company, down again", {u"company"_s, true}, SHOW_ALL, {}},
        {"a company changed", {u"company"_s, true}, SHOW_ALL, [&] { items[4]->set_text("company", u"Альфа"_s); }},
        {"filtered", {u"company"_s, true}, some_type, {}},
        {"filtered, up", {u"company"_s, false}, some_type, {}},
        {"all again", {u"company"_s, false}, SHOW_ALL, {}},
        {"title, down", {u"title"_s, true}, SHOW_ALL, {}},
        {"records in another order", {u"title"_s, true}, SHOW_ALL, [&] { std::swap(items[0], items[5]); }},
        {"a record fewer", {u"title"_s, false}, SHOW_ALL, [&] {
             left_out = items.back();
             items.pop_back();
         }},
        {"company once more", {u"company"_s, true}, SHOW_ALL, {}},
        {"the record back in front", {u"company"_s, true}, SHOW_ALL, [&] { items.insert(items.begin(), left_out); }},
        {"the same records, companies up", {u"company"_s, false}, SHOW_ALL, {}},
        {"back to titles, nothing changed", {u"title"_s, false}, SHOW_ALL, {}},
        {"back to companies, nothing changed", {u"company"_s, false}, SHOW_ALL, {}},
        {"a title changed, by company", {u"company"_s, false}, SHOW_ALL,
         [&] { items[2]->set_text("title", u"Ааа"_s); }},
        {"titles after that change", {u"title"_s, true}, SHOW_ALL, {}},
    };
    // One cache carried across all steps, so each fill starts from the keys and order of the fill
    // before it.
    KeyCache cache;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change)
            step.change();
        // The same inputs are filled twice, with and without the cache, and the rows and summary
        // must agree.
        const Table kept = fill_table(TableKind::People, records.store(), items, step.sort, step.filter, {}, &cache);
        const Table fresh = fill_table(TableKind::People, records.store(), items, step.sort, step.filter, {});
        EXPECT_EQ(kept.rows, fresh.rows);
        EXPECT_EQ(kept.summary, fresh.summary);
    }
}

TEST(DialogTable, HeaderClicksFlipTheSameColumnAndStartOthersAscending)
{
    // A default Sort is title ascending.
    const Sort start;
    EXPECT_EQ(start.column, u"title"_s);
    EXPECT_FALSE(start.descending);

    const Sort once = next_sort(start, u"kind"_s);
    const Sort twice = next_sort(once, u"kind"_s);
    EXPECT_EQ(once.column, u"kind"_s);
    EXPECT_FALSE(once.descending);
    EXPECT_EQ(twice.column, u"kind"_s);
    EXPECT_TRUE(twice.descending);
    EXPECT_FALSE(next_sort(twice, u"kind"_s).descending);
    // A click on the same column flips the direction each time, and a click on another column
    // always starts ascending.
    EXPECT_FALSE(next_sort(twice, u"title"_s).descending);

    Records records;
    person(records, u"1"_s, u"Анна"_s, {{"type", u"клиент"_s}});
    person(records, u"2"_s, u"Борис"_s);
    person(records, u"3"_s, u"Вера"_s, {{"type", u"близкие"_s}});
    person(records, u"4"_s, u"Глеб"_s, {{"type", u"клиент"_s}});
    // Kind descending: Борис, who has no type (key "яяя"), comes first, then the two клиент rows
    // in title order, then близкие.
    const Table table = fill_table(TableKind::People, records.store(), records.items(), twice, SHOW_ALL, {});
    EXPECT_EQ(table.headers, (QStringList{u""_s, u"Имя"_s, u"Username"_s, u"Тип  ↓"_s, u"Компания"_s,
                                          u"Должность"_s, u"Обращение"_s, u"О себе"_s, u"Почему так"_s}));
    EXPECT_EQ(titles(table, records), (QStringList{u"Борис"_s, u"Анна"_s, u"Глеб"_s, u"Вера"_s}));
}

TEST(DialogTable, FilterAndSummaries)
{
    Records records;
    person(records, u"1"_s, u"Анна"_s, {{"type", u"клиент"_s}});
    person(records, u"2"_s, u"Борис"_s);
    person(records, u"3"_s, u"Вера"_s, {{"type", u"ит и digital"_s}});
    person(records, u"4"_s, u"Глеб"_s, {{"type", u"клиент"_s}});
    person(records, u"5"_s, u"Дина"_s);

    struct Case
    {
        QString filter;
        QStringList shown;
        QString summary;
    };
    // The counts before the dot cover all records whatever the filter; only the number after
    // "показано" follows the filter.
    const QString counts = u"всего 5, разобрано 3 (ит и digital 1, клиент 2)   ·   показано %1"_s;
    const Case cases[] = {
        {u"все"_s, {u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s, u"Дина"_s}, counts.arg(5)},
        {u"без типа"_s, {u"Борис"_s, u"Дина"_s}, counts.arg(2)},
        {u"клиент"_s, {u"Анна"_s, u"Глеб"_s}, counts.arg(2)},
        {u"спам"_s, {}, counts.arg(0)},
    };
    for (const Case &c : cases) {
        const Table table = fill_table(TableKind::People, records.store(), records.items(), {}, c.filter, {});
        EXPECT_EQ(titles(table, records), c.shown) << c.filter.toStdString();
        EXPECT_EQ(table.summary, c.summary) << c.filter.toStdString();
        EXPECT_EQ(table.rows.size(), c.shown.size());
    }

    Records untyped;
    person(untyped, u"1"_s, u"Анна"_s);
    EXPECT_EQ(fill_table(TableKind::People, untyped.store(), untyped.items(), {}, SHOW_ALL, {}).summary,
              u"всего 1, разобрано 0   ·   показано 1"_s);
    // A null store with no records gives zero counts.
    EXPECT_EQ(fill_table(TableKind::People, nullptr, {}, {}, SHOW_ALL, {}).summary,
              u"всего 0, разобрано 0   ·   показано 0"_s);

    Records groups;
    groups.add(u"-1"_s, {{"title", u"Чат"_s}, {"kind", account::GROUP}, {"type", u"нельзя"_s}});
    groups.add(u"-2"_s, {{"title", u"Клуб"_s}, {"kind", account::GROUP}, {"type", u"можно"_s}});
    groups.add(u"-3"_s, {{"title", u"Флуд"_s}, {"kind", account::GROUP}});
    // Groups count their fit values the same way; only "можно" passes the filter.
    EXPECT_EQ(fill_table(TableKind::Groups, groups.store(), groups.items(), {}, u"можно"_s, {}).summary,
              u"всего 3, разобрано 2 (можно 1, нельзя 1)   ·   показано 1"_s);

    // Channels have no filter: whatever the box says, all are shown.
    Records channels;
    channels.add(u"-1001"_s, {{"title", u"Новости"_s}, {"kind", account::CHANNEL}, {"type", u"можно"_s}});
    channels.add(u"-1002"_s, {{"title", u"Блог"_s}, {"kind", account::CHANNEL}});
    // Channels get only a total, and a filter value such as UNTYPED is ignored.
    const Table table = fill_table(TableKind::Channels, channels.store(), channels.items(), {}, UNTYPED, {});
    EXPECT_EQ(table.summary, u"всего 2"_s);
    EXPECT_EQ(table.rows.size(), 2);
}

TEST(DialogTable, CellTexts)
{
    Records records;
    person(records, u"101"_s, u"Анна 🌸"_s,
           {{"username", u"Anna_P"_s}, {"type", u"клиент"_s}, {"company", u"ООО «Ромашка»"_s},
            {"role", u"директор"_s}, {"name", u"Анна"_s}, {"address", u"ты"_s}, {"about", u"Дизайн"_s},
            {"why", u"обсуждали заказ"_s}});
    person(records, u"777"_s, u"Борис"_s, {{"type", u"странное"_s}, {"address", u"вы"_s}});
    person(records, u"778"_s, u"Вера"_s, {{"name", u"Вера"_s}});
    person(records, u"779"_s, u"Глеб"_s);
    // The set holds item keys whose rows show unticked: "anna_p" matches the username Anna_P and
    // "id778" the record with id 778.
    const QSet<QString> excluded{u"anna_p"_s, u"id778"_s};

    const Table people = fill_table(TableKind::People, records.store(), records.items(), {}, SHOW_ALL, excluded);
    ASSERT_EQ(people.rows, (QStringList{u"101"_s, u"777"_s, u"778"_s, u"779"_s}));
    // The kind cell shows a colour marker for a known type, "· " before an unknown one and "—"
    // when empty. The extra cell joins the greeting name and the address form with " · ", and
    // falls back to the title when no name is set.
    const QList<QStringList> expected = {
        {u"☐"_s, u"Анна 🌸"_s, u"@Anna_P"_s, u"🟩 клиент"_s, u"ООО «Ромашка»"_s, u"директор"_s, u"Анна · ты"_s,
         u"Дизайн"_s, u"обсуждали заказ"_s},
        {u"☑"_s, u"Борис"_s, u"id 777"_s, u"· странное"_s, u""_s, u""_s, u"Борис · вы"_s, u""_s, u""_s},
        {u"☐"_s, u"Вера"_s, u"id 778"_s, u"—"_s, u""_s, u""_s, u"Вера"_s, u""_s, u""_s},
        {u"☑"_s, u"Глеб"_s, u"id 779"_s, u"—"_s, u""_s, u""_s, u"Глеб"_s, u""_s, u""_s},
    };
    for (qsizetype row = 0; row < expected.size(); ++row)
        EXPECT_EQ(cells(people, row), expected[row]) << "row " << row;
    // A row past the four rows, a column past the nine headers, and negative indexes all give an
    // empty text.
    for (const auto &[row, column] : {std::pair{4, 0}, std::pair{0, 9}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_TRUE(people.cell(row, column).isEmpty()) << row << ", " << column;

    Records groups;
    groups.add(u"-1001234567890"_s, {{"id", u"-1001234567890"_s}, {"title", u"Продакты"_s}, {"kind", account::GROUP},
                                     {"type", u"осторожно"_s}, {"topic", u"продукт"_s}, {"tone", u"деловой"_s},
                                     {"about", u"Чат продактов"_s}, {"why", u"много рекламы"_s}});
    groups.add(u"-42"_s, {{"title", u"Соседи"_s}, {"kind", account::GROUP}, {"tone", u"дружеский"_s}});
    // A group shows its id field after "id ", a coloured fit value, and the topic and tone joined
    // by " · ", or the tone alone when there is no topic.
    const Table group_table = fill_table(TableKind::Groups, groups.store(), groups.items(), {}, SHOW_ALL, {u"id-42"_s});
    EXPECT_EQ(cells(group_table, 0), (QStringList{u"☑"_s, u"Продакты"_s, u"id -1001234567890"_s, u"🟨 осторожно"_s,
                                                       u"продукт · деловой"_s, u"Чат продактов"_s, u"много рекламы"_s}));
    EXPECT_EQ(cells(group_table, 1),
              (QStringList{u"☐"_s, u"Соседи"_s, u"id -42"_s, u"—"_s, u"дружеский"_s, u""_s, u""_s}));

    // Texts far longer than the buffer guesses per record come through whole.
    Records long_texts;
    const QString about = u"Пишу о данных 📊 "_s.repeated(200);
    long_texts.add(u"-1006"_s, {{"title", u"Лонгриды"_s}, {"kind", account::CHANNEL}, {"about", about}});
    // 200 repeats of a text with an emoji must come back whole from the about column.
    EXPECT_EQ(fill_table(TableKind::Channels, long_texts.store(), long_texts.items(), {}, SHOW_ALL, {}).cell(0, 3), about);

    Records channels;
    channels.add(u"-1005"_s, {{"title", u"Новости"_s}, {"username", u"news"_s}, {"kind", account::CHANNEL},
                              {"about", u"Главное за день"_s}, {"date", u"2025-04-30"_s}, {"type", u"можно"_s}});
    // The channel's type is stored but no channel column shows it.
    EXPECT_EQ(cells(fill_table(TableKind::Channels, channels.store(), channels.items(), {}, SHOW_ALL, {}), 0),
              (QStringList{u"☑"_s, u"Новости"_s, u"@news"_s, u"Главное за день"_s, u"2025-04-30"_s}));
}

TEST(DialogTable, PickFollowsTheItemKeyOfEveryRecordForm)
{
    Records records;
    // Usernames with spaces around them, non-Latin letters, an id with spaces, a blank username
    // and a numeric id together cover each form the item key is built from.
    person(records, u"1"_s, u"Анна"_s, {{"username", u"  AnNa_P "_s}});
    person(records, u"2"_s, u"Борис"_s, {{"username", u"Борис_🌸"_s}});
    person(records, u"3"_s, u"Вера"_s, {{"id", u" 555 "_s}});
    person(records, u"4"_s, u"Глеб"_s, {{"username", u"   "_s}});
    account::Record &numeric = person(records, u"5"_s, u"Дина"_s);
    // A number in the id field is not text, so both the key and the shown id fall back to the
    // store's record id.
    numeric.set_value("id", json::Value(5)); // not text: the store's key stands in
    QSet<QString> all;
    for (const account::Record *record : records.items())
        all.insert(account::item_key(*record));
    // Five distinct keys make sure each ☐ below comes from that record's own key and not from a
    // shared one.
    ASSERT_EQ(all.size(), 5);

    const Table unticked = fill_table(TableKind::People, records.store(), records.items(), {}, SHOW_ALL, all);
    // A key no record has leaves every row ticked.
    const Table ticked = fill_table(TableKind::People, records.store(), records.items(), {}, SHOW_ALL, {u"someone_else"_s});
    for (qsizetype row = 0; row < 5; ++row) {
        EXPECT_EQ(unticked.cell(row, 0), u"☐"_s) << row;
        EXPECT_EQ(ticked.cell(row, 0), u"☑"_s) << row;
    }
    // The shown username is trimmed but keeps its case, while the blank one falls back to the
    // store id ("id 4").
    EXPECT_EQ(ticked.cell(0, 2), u"@AnNa_P"_s);
    EXPECT_EQ(ticked.cell(1, 2), u"@Борис_🌸"_s);
    EXPECT_EQ(ticked.cell(2, 2), u"id 555"_s);
    EXPECT_EQ(ticked.cell(3, 2), u"id 4"_s);
    EXPECT_EQ(ticked.cell(4, 2), u"id 5"_s);
}

TEST(DialogTable, GreetingFollowsTheNameAndTitleFromOneRefillToTheNext)
{
    Records records;
    account::Record &first = person(records, u"1"_s, u"Dr. Ivan Petrov"_s);
    account::Record &second = person(records, u"2"_s, u"Dr. Ivan Petrov"_s, {{"name", u"Ваня"_s}});
    const auto extra = [&] {
        const Table table = fill_table(TableKind::People, records.store(), records.items(), {}, SHOW_ALL, {});
        // Column 6 is the extra column, read again after every change because each call fills a
        // new table.
        return QStringList{table.cell(0, 6), table.cell(1, 6)};
    };
    // With no name set, the greeting comes from the title; the test only requires it to be
    // non-empty.
    const QString from_title = account::greeting_name(first);
    ASSERT_FALSE(from_title.isEmpty());
    EXPECT_EQ(extra(), (QStringList{from_title, u"Ваня"_s}));

    first.set_name(u"Иван"_s);
    second.set_name(QString());
    second.set_address(u"вы"_s);
    // The name set by hand replaces the title-based greeting, and clearing the name brings it
    // back, now followed by " · вы".
    EXPECT_EQ(extra(), (QStringList{u"Иван"_s, from_title + u" · вы"_s}));
}

TEST(DialogTable, SettingATypeByHandKeepsTheModelAnswerOnce)
{
    Records records;
    account::Record &record = person(records, u"1"_s, u"Анна"_s,
                                   {{"type", u"другое"_s}, {"why", u"пишет про код"_s}, {"by", u"модель"_s}});

    // A type set by hand records "человек" as its setter and a fixed reason, and moves the model's
    // type and reason into model_type and model_why.
    set_segment(record, u"клиент"_s);
    EXPECT_EQ(record.type(), u"клиент"_s);
    EXPECT_EQ(record.by(), u"человек"_s);
    EXPECT_EQ(record.why(), u"выставлено вручную"_s);
    EXPECT_EQ(record.model_type(), u"другое"_s);
    EXPECT_EQ(record.model_why(), u"пишет про код"_s);

    // The second change by hand keeps the model answer from the first move instead of saving the
    // earlier hand-set type.
    set_segment(record, u"подрядчик"_s);
    EXPECT_EQ(record.type(), u"подрядчик"_s);
    EXPECT_EQ(record.model_type(), u"другое"_s);
    EXPECT_EQ(record.model_why(), u"пишет про код"_s);

    // Clearing empties the type, setter and reason; the by field stays present, and the model
    // answer is kept.
    set_segment(record, QString()); // "убрать тип"
    EXPECT_EQ(record.type(), u""_s);
    EXPECT_EQ(record.by(), u""_s);
    EXPECT_EQ(record.why(), u""_s);
    EXPECT_TRUE(record.has("by"));
    EXPECT_EQ(record.model_type(), u"другое"_s);

    // A model answer without a reason moves aside with an empty one; an untyped record keeps
    // no model answer at all.
    account::Record &no_why = person(records, u"2"_s, u"Борис"_s, {{"type", u"спам"_s}});
    set_segment(no_why, u"коллеги"_s);
    EXPECT_EQ(no_why.model_type(), u"спам"_s);
    EXPECT_TRUE(no_why.has("model_why"));
    EXPECT_EQ(no_why.model_why(), u""_s);

    account::Record &untyped = person(records, u"3"_s, u"Вера"_s);
    set_segment(untyped, u"близкие"_s);
    EXPECT_FALSE(untyped.has("model_type"));
    EXPECT_EQ(untyped.type(), u"близкие"_s);
}

TEST(DialogTable, ExportBytes)
{
    Records records;
    person(records, u"5"_s, u"Борис, \"Бо\" Иванов"_s,
           {{"username", u"boris"_s}, {"type", u"клиент"_s}, {"company", u"ООО \"Ромашка\""_s}, {"address", u"ты"_s},
            {"about", u"строка один\nстрока два"_s}, {"why", u"🎉 ок"_s}});
    person(records, u"4"_s, u"Анна"_s);
    records.add(u"-1001234567890"_s, {{"id", u"-1001234567890"_s}, {"title", u"Клуб"_s}, {"kind", account::GROUP},
                                      {"topic", u"бег"_s}, {"tone", u"дружеский\r\n"_s}});

    // UTF-8 with a byte order mark, eleven columns and CRLF line ends. Fields holding a comma, a
    // quote or a line break are quoted with inner quotes doubled, and their LF or CRLF is kept as
    // is. Rows follow the input order, not a sort.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                + u"username,title,type,company,role,address,topic,tone,about,why,link\r\n"
                                  u"boris,\"Борис, \"\"Бо\"\" Иванов\",клиент,\"ООО \"\"Ромашка\"\"\",,ты,,,"
                                  u"\"строка один\nстрока два\",🎉 ок,tg://resolve?domain=boris\r\n"
                                  u",Анна,,,,,,,,,tg://openmessage?user_id=4\r\n"
                                  u",Клуб,,,,,бег,\"дружеский\r\n\",,,tg://openmessage?chat_id=1234567890\r\n"_s.toUtf8();
    EXPECT_EQ(export_csv(records.items()), expected);

    // No records still give the byte order mark and the header line.
    EXPECT_EQ(export_csv({}), QByteArray("\xEF\xBB\xBF") + "username,title,type,company,role,address,topic,tone,about,why,link\r\n");
}

TEST(DialogTable, TypeMenuEntries)
{
    Records records;
    const QString long_title = u"🎉"_s.repeated(30) + u"Анна Петрова-Водкина"_s;
    const account::Record &anna = person(records, u"1"_s, long_title, {{"type", u"клиент"_s}});
    const TypeMenu people = type_menu(TableKind::People, anna);
    // The title is cut to forty characters (30 emoji plus "Анна Петро"), with each emoji counted
    // as one.
    EXPECT_EQ(people.title, u"🎉"_s.repeated(30) + u"Анна Петро"_s);
    EXPECT_EQ(people.values, classify::KINDS);
    ASSERT_EQ(people.entries.size(), 8);
    EXPECT_EQ(people.entries[0], u"   🟦 ит и digital"_s);
    // The record's current type is marked with "✓ " and the others are padded with three spaces so
    // their markers line up.
    EXPECT_EQ(people.entries[1], u"✓ 🟩 клиент"_s);
    EXPECT_EQ(people.entries[7], u"   ⬜ другое"_s);

    const account::Record &club = records.add(u"-5"_s, {{"title", u"Клуб"_s}, {"kind", account::GROUP}});
    // Groups and channels share the fit values; an untyped record gets no check mark on any entry.
    for (const TableKind kind : {TableKind::Groups, TableKind::Channels}) {
        const TypeMenu menu = type_menu(kind, club);
        EXPECT_EQ(menu.title, u"Клуб"_s);
        EXPECT_EQ(menu.values, classify::FITS);
        EXPECT_EQ(menu.entries, (QStringList{u"   🟩 можно"_s, u"   🟨 осторожно"_s, u"   🟥 нельзя"_s}));
    }
}
