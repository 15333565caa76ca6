#include "core/account/store.h"

#include "core/common/json.h"
#include "core/common/paths.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

using namespace marlinde;
using namespace marlinde::account;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeClock;
using marlinde::testing::TempPaths;
using marlinde::testing::test_data;

namespace {

QByteArray fixture(const QString &name)
{
    const QByteArray content = TempPaths::read(test_data(name));
    EXPECT_FALSE(content.isEmpty()) << name.toStdString();
    return content;
}

QStringList ids(const std::vector<Record *> &records)
{
    QStringList out;
    for (const Record *record : records)
        out << record->id();
    return out;
}

class StoreTest : public ::testing::Test
{
protected:
    QString store_file() const { return temp.paths().store_path(); }
    void write_store(const QByteArray &content) { TempPaths::write(store_file(), content); }
    std::unique_ptr<Store> load(QString *set_aside = nullptr)
    {
        return load_store(temp.paths(), clock, set_aside);
    }

    TempPaths temp;
    FakeClock clock;
};

} // namespace

// What Python's json.dump(obj, f, ensure_ascii=False, indent=1) wrote: unknown fields, nested
// lists, floats, big integers, escapes, Cyrillic and emoji survive byte for byte.
TEST_F(StoreTest, RoundTripIsByteIdenticalToPython)
{
    const QByteArray python = fixture(u"store_python.json"_s);
    write_store(python);
    auto store = load();
    EXPECT_EQ(store->access().size(), 3);
    QFile::remove(store_file());
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), python);
    // A second save of the same store writes the same bytes: saving hands the records back.
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), python);
    // A change after a save is written by the next one, and only it differs.
    store->access().find(u"-42"_s)->set_title(u"Старый чат 🗂"_s);
    save_store(temp.paths(), *store);
    QByteArray changed = python;
    changed.replace("\"title\": \"\",", "\"title\": \"Старый чат 🗂\",");
    EXPECT_EQ(TempPaths::read(store_file()), changed);
}

TEST_F(StoreTest, TypedAccessorsReadTheStoredFields)
{
    write_store(fixture(u"store_python.json"_s));
    auto store = load();
    auto access = store->access();
    const Record *anna = access.find(u"123456789"_s);
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->title(), u"Анна Петрова 😀"_s);
    EXPECT_EQ(anna->username(), u"anna_p"_s);
    EXPECT_EQ(anna->kind(), PERSON);
    EXPECT_EQ(anna->unread(), 3);
    EXPECT_EQ(anna->date(), u"2026-11-02"_s);
    EXPECT_EQ(anna->type(), u"клиент"_s);
    EXPECT_EQ(anna->company(), u"ООО «Ромашка»"_s);
    EXPECT_EQ(anna->role(), u"директор — основатель"_s);
    EXPECT_EQ(anna->address(), u"ты"_s);
    EXPECT_EQ(anna->name(), u"Анна"_s);
    EXPECT_TRUE(anna->about().endsWith(u"👩‍💻🇷🇺"_s));
    ASSERT_TRUE(anna->warm());
    EXPECT_DOUBLE_EQ((*anna->warm())["loose"].GetDouble(), 0.6666666666666666);
    EXPECT_FALSE(anna->no_data());
    EXPECT_EQ(anna->draft(), QString());

    const Record *group = access.find(u"-1001234567890"_s);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind(), GROUP);
    EXPECT_EQ(group->topic(), u"организация"_s);
    EXPECT_EQ(group->tone(), u"дружеский"_s);
    EXPECT_TRUE(group->no_data());
    EXPECT_FALSE(group->warm());

    const Record *old = access.find(u"-42"_s);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->draft(), u"Привет!\n\nПриходи 🙂"_s);
    EXPECT_EQ(old->model_type(), u"коллеги"_s);
    EXPECT_EQ(old->model_why(), u"работали вместе"_s);
    EXPECT_EQ(old->by(), PERSON);
    EXPECT_EQ(access.find(u"999"_s), nullptr);
}

// Dead records and entries that are not objects are dropped and the file rewritten at once;
// old type names are renamed in type and model_type; `by` is restored for hand-set types.
// The expected file was made by Python from the same input.
TEST_F(StoreTest, LoadCleansAndRewritesWhenRecordsWereDropped)
{
    write_store(fixture(u"store_legacy.json"_s));
    auto store = load();
    EXPECT_EQ(TempPaths::read(store_file()), fixture(u"store_legacy_cleaned.json"_s));

    auto access = store->access();
    EXPECT_EQ(ids(access.records()), (QStringList{u"2"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s}));
    const Record *petr = access.find(u"5"_s);
    ASSERT_NE(petr, nullptr);
    EXPECT_EQ(petr->type(), u"коллеги"_s);
    EXPECT_EQ(petr->model_type(), u"ит и digital"_s);
    EXPECT_EQ(petr->by(), PERSON);
    EXPECT_EQ(access.find(u"6"_s)->type(), u"ит и digital"_s);
    EXPECT_EQ(access.find(u"6"_s)->by(), PERSON); // empty `by` is restored in its place
    EXPECT_EQ(access.find(u"1"_s), nullptr);
    EXPECT_EQ(access.find(u"4"_s), nullptr);
}

// A record is dead when both its username and its title are blank in any of Unicode's spaces,
// or it has no username and is titled "без имени"; letters anywhere keep it.
TEST_F(StoreTest, RecordsWithBlankNamesAreDroppedOnLoad)
{
    const struct
    {
        const char *title;
        const char *username;
        bool kept;
    } cases[] = {
        {"", "", false},
        {" \\t\\r\\n", "", false}, // as JSON escapes
        {"\u00a0\u3000\u2003", "", false},
        {" без имени ", "", false},
        {"Ж", "", true},
        {"\u00a0Ж", "", true},
        {"  ж", "", true},
        {"без имени!", "", true},
        {"Без имени", "", true},
        {"", "\u2003", false},
        {"", "ivan", true},
        {"", "Ж", true},
        {"без имени", "ivan", true},
    };
    QByteArray text = "{";
    QStringList kept;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray id = QByteArray::number(qulonglong(i + 1));
        text += QByteArray(i ? "," : "") + "\"" + id + "\": {\"title\": \"" + cases[i].title + "\", \"username\": \""
                + cases[i].username + "\"}";
        if (cases[i].kept)
            kept << QString::fromLatin1(id);
    }
    write_store(text + "}");
    auto store = load();
    EXPECT_EQ(ids(store->access().records()), kept);
}

// Renames alone wait for the next save; the file stays as it was until then.
TEST_F(StoreTest, RenamesAloneAreWrittenWithTheNextSave)
{
    const QByteArray before = R"({
 "5": {
  "title": "Пётр",
  "type": "сотрудник",
  "why": "выставлено вручную"
 }
})";
    write_store(before);
    auto store = load();
    EXPECT_EQ(TempPaths::read(store_file()), before);
    EXPECT_EQ(store->access().find(u"5"_s)->type(), u"коллеги"_s);
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), QByteArray(R"({
 "5": {
  "title": "Пётр",
  "type": "коллеги",
  "why": "выставлено вручную",
  "by": "человек"
 }
})"));
}

// Texts with escapes are decoded one after another into the same place: an old type name
// written with escapes is still renamed when another escaped text follows it.
TEST_F(StoreTest, OldTypeNamesWithEscapesAreRenamedToo)
{
    write_store(R"({"5": {"title": "\u041f\u0451\u0442\u0440",)"
                R"("type": "\u0441\u043e\u0442\u0440\u0443\u0434\u043d\u0438\u043a",)"
                R"("why": "\u0432\u044b\u0441\u0442\u0430\u0432\u043b\u0435\u043d\u043e )"
                R"(\u0432\u0440\u0443\u0447\u043d\u0443\u044e",)"
                R"("about": "\u0445\u0445\u0445\u0445\u0445\u0445\u0445\u0445\u0445\u0445\u0445\u0445"}})");
    auto store = load();
    const Record &record = *store->access().find(u"5"_s);
    EXPECT_EQ(record.type(), u"коллеги"_s);
    EXPECT_EQ(record.by(), PERSON);
}

TEST_F(StoreTest, MissingFileIsAnEmptyStore)
{
    QString set_aside;
    auto store = load(&set_aside);
    EXPECT_EQ(store->access().size(), 0);
    EXPECT_TRUE(set_aside.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store_file()));
}

TEST_F(StoreTest, EmptyObjectIsSavedAsPythonDoes)
{
    write_store("{}");
    auto store = load();
    EXPECT_EQ(store->access().size(), 0);
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), QByteArray("{}"));
}

// An unusable file is never overwritten unseen: it is set aside under a time-stamped name
// with its bytes intact, and the store starts empty.
TEST_F(StoreTest, UnusableFileIsSetAsideAndTheStoreStartsEmpty)
{
    struct Case
    {
        const char *what;
        QByteArray content;
    };
    const Case cases[] = {
        {"array at the top level", R"([{"id": "1", "title": "Анна"}])"},
        {"text at the top level", R"("contacts")"},
        {"not JSON", "Анна, Пётр"},
        {"cut short", R"({"1": {"title": "Анна")"},
        {"empty file", ""},
        {"nested 100,000 deep", R"({"1": {"title": "Анна", "x": )" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"},
        {"not UTF-8", "{\"1\": {\"title\": \"\xC0\xAF\"}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempPaths temp;
        TempPaths::write(temp.paths().store_path(), c.content);
        QString set_aside;
        auto store = load_store(temp.paths(), clock, &set_aside);
        EXPECT_EQ(store->access().size(), 0);
        EXPECT_EQ(set_aside, temp.paths().store_path() + u".broken-20261216-100000"_s);
        EXPECT_EQ(TempPaths::read(set_aside), c.content);
        EXPECT_FALSE(QFileInfo::exists(temp.paths().store_path()));
    }
}

TEST_F(StoreTest, SetAsideKeepsAnEarlierBrokenFileOfTheSameSecond)
{
    write_store("[1]");
    QString first;
    load(&first);
    write_store("[2]");
    QString second;
    auto store = load(&second);
    EXPECT_EQ(second, first + u"-2"_s);
    EXPECT_EQ(TempPaths::read(first), QByteArray("[1]"));
    EXPECT_EQ(TempPaths::read(second), QByteArray("[2]"));

    // The fresh store saves where the broken one was.
    store->access().add(u"7"_s).set_title(u"Олег"_s);
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), QByteArray("{\n \"7\": {\n  \"id\": \"7\",\n  \"title\": \"Олег\"\n }\n}"));
}

// Numbers survive a load and save as they were written, also ones a double cannot hold; only
// a record that changes is written anew, and even then its other numbers keep their form.
TEST_F(StoreTest, NumbersSurviveAsWritten)
{
    const QByteArray stored = "{\n \"1\": {\n  \"id\": \"1\",\n  \"title\": \"Анна\",\n  \"big\": 1e400,\n"
                              "  \"count\": 18446744073709551616,\n  \"unread\": 3\n },\n \"2\": {\n  \"id\": \"2\",\n"
                              "  \"title\": \"Пётр\",\n  \"unread\": 2E0,\n  \"warm\": {\n   \"msgs\": 1.50\n  }\n }\n}";
    write_store(stored);
    QString set_aside;
    auto store = load(&set_aside);
    EXPECT_TRUE(set_aside.isEmpty());
    {
        auto access = store->access();
        EXPECT_EQ(access.find(u"1"_s)->unread(), 3);
        EXPECT_EQ(access.find(u"2"_s)->unread(), 0); // 2E0 is no whole number, as in Python
        access.find(u"2"_s)->set_title(u"Пётр И."_s);
    }
    save_store(temp.paths(), *store);
    QByteArray expected = stored;
    expected.replace("\"Пётр\"", "\"Пётр И.\"");
    EXPECT_EQ(TempPaths::read(store_file()), expected);
}

// A U+FEFF that begins a stored text belongs to it.
TEST_F(StoreTest, TextsKeepALeadingZeroWidthNoBreakSpace)
{
    write_store("{\"1\": {\"title\": \"\xEF\xBB\xBFАнна\", \"username\": \"\\ufeff\"}}");
    auto store = load();
    auto access = store->access();
    EXPECT_EQ(access.find(u"1"_s)->title(), u"\uFEFFАнна"_s);
    EXPECT_EQ(access.find(u"1"_s)->username(), u"\uFEFF"_s);
}

TEST_F(StoreTest, ByteOrderMarkIsAccepted)
{
    write_store("\xEF\xBB\xBF{\"1\": {\"title\": \"Анна\"}}");
    auto store = load();
    EXPECT_EQ(store->access().size(), 1);
}

// Python's dict: of duplicate ids the last value wins, in the place of the first.
TEST_F(StoreTest, DuplicateIdsKeepTheLastValueInTheFirstPlace)
{
    write_store(R"({"1": {"title": "А"}, "2": {"title": "Б"}, "1": {"title": "В"}})");
    auto store = load();
    auto access = store->access();
    EXPECT_EQ(ids(access.records()), (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(access.find(u"1"_s)->title(), u"В"_s);
}

// A store large enough to be read in batches by several threads reads as a small one does: ids
// seen again far apart and close together, duplicate fields, fields in another order, names first
// met late in the file, values that are no objects, old type names.
TEST_F(StoreTest, ALargeStoreReadsAsASmallOneDoes)
{
    constexpr int RECORDS = 6000;
    constexpr int IDS = 5000; // the ids of the last thousand come again
    const QString about = u"Обсуждали доклад о метриках, \\\"как обычно\\\". "_s.repeated(24);
    const auto title = [](int i) { return i % 13 == 0 ? u"Чат %1 \"bis\""_s.arg(i) : u"Чат %1"_s.arg(i); };
    QByteArray text = "{";
    for (int i = 0; i < RECORDS; ++i) {
        QString fields = i % 3 == 1 ? u"\"username\": \"user_%1\", \"title\": \"Чат %1\""_s.arg(i)
                                    : u"\"title\": \"Чат %1\", \"username\": \"user_%1\""_s.arg(i);
        fields += i % 7 == 0 ? u", \"type\": \"сотрудник\""_s : u", \"type\": \"клиент\""_s;
        if (i % 11 == 0)
            fields += u", \"why\": \"выставлено вручную\""_s;
        if (i % 13 == 0)
            fields += u", \"title\": \"Чат %1 \\\"bis\\\"\""_s.arg(i);
        if (i >= 4000)
            fields += u", \"late_%1\": %2"_s.arg(i % 5).arg(i);
        fields += u", \"about\": \""_s + about + u'"';
        text += (i ? ",\n \"" : "\n \"") + QByteArray::number(i % IDS) + "\": {" + fields.toUtf8() + "}";
        if (i == 100)
            text += ",\n \"4999\": {\"title\": \"рано\"}, \"77\": {\"title\": \"рано\"}";
    }
    text += ",\n \"77\": [1, 2]\n}";
    write_store(text);

    auto store = load();
    auto access = store->access();
    // 4999 keeps the place it first had; 77 ends as no object and goes.
    QStringList expected_ids;
    for (int id = 0; id < IDS - 1; ++id) {
        if (id != 77)
            expected_ids << QString::number(id);
        if (id == 100)
            expected_ids << QString::number(IDS - 1);
    }
    ASSERT_EQ(ids(access.records()), expected_ids);
    for (int id = 0; id < IDS; ++id) {
        if (id == 77)
            continue;
        const int i = id < RECORDS - IDS ? id + IDS : id; // the last value of the id
        const Record &record = *access.find(QString::number(id));
        SCOPED_TRACE(i);
        EXPECT_EQ(record.title(), title(i));
        EXPECT_EQ(record.username(), u"user_%1"_s.arg(i));
        EXPECT_EQ(record.type(), i % 7 == 0 ? u"коллеги"_s : u"клиент"_s);
        EXPECT_EQ(record.by(), i % 11 == 0 ? PERSON : QString());
        EXPECT_EQ(record.about(), u"Обсуждали доклад о метриках, \"как обычно\". "_s.repeated(24));
        const std::string late = "late_" + std::to_string(i % 5);
        EXPECT_EQ(record.json_view(late), i >= 4000 ? std::to_string(i) : std::string());
        // A duplicate field keeps the first one's place.
        const std::string first = i % 3 == 1 ? "username" : "title";
        auto fields = record.fields();
        ASSERT_TRUE(fields.next());
        EXPECT_EQ(fields.name(), first);
    }
}

// The title list holds the store's own records: a change through it is seen through the map.
// Code-point order puts U+FF21 before an emoji (UTF-16 order would not); a missing title
// counts as empty; equal titles keep the store's order.
TEST_F(StoreTest, TitleListSharesRecordsWithTheMap)
{
    write_store(R"({
 "1": {"title": "😀 Смайл"},
 "2": {"title": "Ａнна"},
 "3": {"username": "no_title"},
 "4": {"title": "Борис"},
 "5": {"title": "Анна"},
 "6": {"title": "Борис"},
 "7": {"title": "Zed"}
})");
    auto store = load();
    {
        auto access = store->access();
        const std::vector<Record *> sorted = access.by_title();
        EXPECT_EQ(ids(sorted), (QStringList{u"3"_s, u"7"_s, u"5"_s, u"4"_s, u"6"_s, u"2"_s, u"1"_s}));
        sorted[1]->set_type(u"клиент"_s);
        EXPECT_EQ(sorted[1], access.find(u"7"_s));
        EXPECT_EQ(access.find(u"7"_s)->type(), u"клиент"_s);
        // Adding records keeps the earlier pointers valid.
        for (int i = 100; i < 1100; ++i)
            access.add(QString::number(i));
        EXPECT_EQ(sorted[1]->type(), u"клиент"_s);
        EXPECT_EQ(access.records().front(), access.find(u"1"_s));
    }
    save_store(temp.paths(), *store);
    EXPECT_TRUE(TempPaths::read(store_file()).contains("  \"title\": \"Zed\",\n  \"type\": \"клиент\"\n"));
}

TEST_F(StoreTest, RecallTellsAbsentFromEmpty)
{
    write_store(R"({"1": {"title": "А"}, "2": {"title": "Б", "recall": ""}, "3": {"title": "В", "recall": "про выставку"}})");
    auto store = load();
    auto access = store->access();
    EXPECT_EQ(access.find(u"1"_s)->recall(), std::nullopt);
    EXPECT_EQ(access.find(u"2"_s)->recall(), std::optional<QString>(QString()));
    EXPECT_EQ(access.find(u"3"_s)->recall(), std::optional<QString>(u"про выставку"_s));

    Record &asked = *access.find(u"1"_s);
    asked.set_recall(QString());
    EXPECT_EQ(asked.recall(), std::optional<QString>(QString()));
    asked.remove("recall");
    EXPECT_EQ(asked.recall(), std::nullopt);
}

// A new field goes to the end, a changed one keeps its place, a removed one leaves the
// others in their order; unknown fields stay where they were.
TEST_F(StoreTest, SettersKeepFieldOrder)
{
    write_store(R"({"1": {"id": "1", "title": "А", "x_unknown": 1.50, "type": "клиент", "no_data": true, "unread": 2}})");
    auto store = load();
    {
        auto access = store->access();
        Record &record = *access.find(u"1"_s);
        record.set_type(u"коллеги"_s);
        record.set_why(SET_BY_HAND);
        record.set_by(PERSON);
        record.set_no_data(false);
        record.set_unread(5);
        record.set_draft(u"Текст 🙂"_s);
        json::Document warm;
        ASSERT_TRUE(json::parse(R"({"msgs": 10, "short": 0.25})", warm, nullptr));
        record.set_warm(warm);
    }
    save_store(temp.paths(), *store);
    EXPECT_EQ(TempPaths::read(store_file()), QByteArray(R"({
 "1": {
  "id": "1",
  "title": "А",
  "x_unknown": 1.50,
  "type": "коллеги",
  "unread": 5,
  "why": "выставлено вручную",
  "by": "человек",
  "draft": "Текст 🙂",
  "warm": {
   "msgs": 10,
   "short": 0.25
  }
 }
})"));
}

TEST_F(StoreTest, AddGivesTheExistingRecordOrANewOneAtTheEnd)
{
    auto store = load();
    {
        auto access = store->access();
        Record &first = access.add(u"-1001234567890"_s);
        first.set_title(u"Группа"_s);
        first.set_kind(GROUP);
        EXPECT_EQ(&access.add(u"-1001234567890"_s), &first);
        access.add(u"5"_s).set_title(u"Анна"_s);
        EXPECT_EQ(ids(access.records()), (QStringList{u"-1001234567890"_s, u"5"_s}));
        EXPECT_EQ(first.id(), u"-1001234567890"_s);
        EXPECT_EQ(first.text("id"), u"-1001234567890"_s);
    }
    // The state folder is made when it is missing.
    QDir(temp.paths().state_dir).removeRecursively();
    save_store(temp.paths(), *store);
    auto again = load();
    EXPECT_EQ(ids(again->access().records()), (QStringList{u"-1001234567890"_s, u"5"_s}));
}

TEST(DialogIds, MarkedPeerIds)
{
    EXPECT_EQ(user_dialog_id(123456789), u"123456789"_s);
    EXPECT_EQ(group_dialog_id(4567), u"-4567"_s);
    EXPECT_EQ(channel_dialog_id(1234567890), u"-1001234567890"_s);
    EXPECT_EQ(channel_dialog_id(5), u"-1000000000005"_s);
}

// Saving waits for whoever holds the store; it cannot write a half-changed record.
TEST_F(StoreTest, SaveWaitsForTheLock)
{
    auto store = load();
    auto access = std::make_unique<Store::Access>(store->access());
    access->add(u"1"_s).set_type(u"клиент"_s);
    auto saving = std::async(std::launch::async, [&] { save_store(temp.paths(), *store); });
    EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    access->find(u"1"_s)->set_why(u"пишет про заказ"_s);
    access.reset();
    saving.get();
    EXPECT_TRUE(TempPaths::read(store_file()).contains("\"why\": \"пишет про заказ\""));
}

namespace {

// What json.dump(obj, f, ensure_ascii=False, indent=1) writes for the file's own content.
QByteArray rewritten(const QByteArray &file)
{
    json::Document document;
    EXPECT_TRUE(json::parse(file, document, nullptr));
    return json::dump(document, 1);
}

} // namespace

// A save copies the records unchanged since the last save from the file that save wrote and
// writes the changed ones anew: the file is the same as one written whole. A removed field
// stays out, new records go to the end.
TEST_F(StoreTest, SavesCopyWhatDidNotChangeAndWriteWhatDid)
{
    QByteArray stored = "{";
    for (int i = 1; i <= 40; ++i)
        stored += (i > 1 ? "," : "") + u"\"%1\": {\"id\": \"%1\", \"title\": \"Запись %1\", \"unread\": %1, \"x\": [%1, 1E%1]}"_s.arg(i).toUtf8();
    stored += "}";
    write_store(stored);
    auto store = load();
    save_store(temp.paths(), *store);
    const QByteArray first = TempPaths::read(store_file());
    EXPECT_EQ(first, rewritten(stored));

    const struct
    {
        const char *name;
        std::function<void(Store::Access &)> change;
    } rounds[] = {
        {"nothing changed", [](Store::Access &) {}},
        {"the first and the last", [](Store::Access &records) {
             records.find(u"1"_s)->set_type(u"клиент"_s);
             records.find(u"40"_s)->set_title(u"Последняя «запись» 🌿"_s);
         }},
        {"one in the middle loses a field", [](Store::Access &records) { records.find(u"20"_s)->remove("x"); }},
        {"a new record and a longer text", [](Store::Access &records) {
             records.add(u"41"_s).set_title(u"Новая"_s);
             records.find(u"7"_s)->set_about(QString(3000, u'ж'));
         }},
        {"every other one", [](Store::Access &records) {
             for (Record *record : records.records())
                 if (record->id().toInt() % 2)
                     record->set_unread(record->unread() + 100);
         }},
    };
    for (const auto &round : rounds) {
        SCOPED_TRACE(round.name);
        {
            Store::Access records = store->access();
            round.change(records);
        }
        save_store(temp.paths(), *store);
        const QByteArray written = TempPaths::read(store_file());
        EXPECT_EQ(written, rewritten(written)) << "the file is what a whole write gives";
        // A store loaded from it writes the same file whole.
        TempPaths again;
        TempPaths::write(again.paths().store_path(), written);
        auto reloaded = load_store(again.paths(), clock);
        save_store(again.paths(), *reloaded);
        EXPECT_EQ(TempPaths::read(again.paths().store_path()), written);
    }
    const QByteArray last = TempPaths::read(store_file());
    EXPECT_TRUE(last.contains("\"20\": {\n  \"id\": \"20\",\n  \"title\": \"Запись 20\",\n  \"unread\": 20\n }"));
    EXPECT_TRUE(last.contains("\"unread\": 139,\n  \"x\": [\n   39,\n   1E39\n  ]"));
    EXPECT_TRUE(last.endsWith("\"41\": {\n  \"id\": \"41\",\n  \"title\": \"Новая\",\n  \"unread\": 100\n }\n}"));
}

// A file changed by another hand since the last save is not copied from: the store writes all of
// itself, so nothing foreign or broken slips into the file.
TEST_F(StoreTest, AFileChangedSinceTheLastSaveIsWrittenWhole)
{
    write_store(R"({"1": {"id": "1", "title": "Анна"}, "2": {"id": "2", "title": "Пётр"}})");
    auto store = load();
    save_store(temp.paths(), *store);
    const QByteArray ours = TempPaths::read(store_file());
    // The same length, other bytes: only the time tells the file apart.
    QByteArray foreign = ours;
    foreign.replace("Анна", "Инна");
    TempPaths::write(store_file(), foreign);
    store->access().find(u"2"_s)->set_type(u"клиент"_s);
    save_store(temp.paths(), *store);
    const QByteArray written = TempPaths::read(store_file());
    EXPECT_TRUE(written.contains("\"title\": \"Анна\"")) << written.toStdString();
    EXPECT_EQ(written, rewritten(written));
}

// A load lets go of the pages of the file it has read, up to the record it reads. A text with
// escapes at the top level is decoded into a copy elsewhere (a short one on the stack): letting go
// up to there wiped every page in between and crashed the start.
TEST_F(StoreTest, TextsWithEscapesAtTheTopLevelAreDroppedLikeOtherValues)
{
    write_store(R"({"1": {"id": "1", "title": "Анна"}, "2": "a\nb", "3": "не \"запись\"", "4": {"id": "4", "title": "Олег"}})");
    const auto store = load();
    const auto access = store->access();
    EXPECT_EQ(ids(access.records()), QStringList({u"1"_s, u"4"_s}));
    EXPECT_EQ(access.find(u"4"_s)->title(), u"Олег"_s);
}

// Only a stored true is true: false, a text or a number are no mark.
TEST_F(StoreTest, NoDataIsTrueOnlyForTrue)
{
    write_store(R"({"1": {"title": "А", "no_data": true}, "2": {"title": "Б", "no_data": false},
                    "3": {"title": "В", "no_data": "true"}, "4": {"title": "Г", "no_data": 1}, "5": {"title": "Д"}})");
    auto store = load();
    const Store::Access records = store->access();
    EXPECT_TRUE(records.find(u"1"_s)->no_data());
    for (const QString &id : {u"2"_s, u"3"_s, u"4"_s, u"5"_s})
        EXPECT_FALSE(records.find(id)->no_data()) << id.toStdString();
}
