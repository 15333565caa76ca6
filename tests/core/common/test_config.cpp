/*
 * Tests the config module in three layers. Settings is an ordered, JSON-backed key-value object
 * with typed and lenient reads. load and save move credentials.json in and out of a fresh
 * temporary tree and are checked byte for byte against fixtures. Accessors derive delays, limits,
 * keys, columns and message tabs with fallbacks, and migrate_legacy_session copies an old session
 * file into place. from_json builds Settings straight from a literal without touching disk, so
 * accessor tests never depend on load.
 */
#include "core/common/config.h"
#include "core/common/files.h"
#include "core/common/paths.h"
#include "support/temp_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde::config {

// Lets failed checks print texts and tabs readably.
void PrintTo(const TextTab &tab, std::ostream *out)
{
    *out << '{' << tab.title.toStdString() << " | " << tab.text.toStdString() << '}';
}

namespace {

using testing::TempPaths;

// A settings object holding exactly the members of a JSON object literal.
Settings from_json(const char *text)
{
    // A parse failure is a non-fatal check, so a bad literal still returns an empty Settings and
    // the checks that follow fail visibly instead of crashing.
    json::Document document;
    QString error;
    EXPECT_TRUE(json::parse(QByteArray(text), document, &error)) << error.toStdString();
    Settings settings;
    for (const auto &m : document.GetObject())
        settings.set_value({ m.name.GetString(), m.name.GetStringLength() }, m.value);
    return settings;
}

// Dumping with indent 2 turns a whole Settings into text, so comparing dumps checks both the
// values and the key order.
QByteArray dumped(const Settings &settings)
{
    return json::dump(settings.document(), 2);
}

QByteArray fixture(const QString &name)
{
    const QByteArray content = TempPaths::read(testing::test_data(name));
    // A missing fixture reads as empty, which would make byte comparisons against it meaningless,
    // so emptiness is flagged here.
    EXPECT_FALSE(content.isEmpty()) << name.toStdString();
    return content;
}

// Every group and other bit; masking a permission set with it gives zero only when nothing beyond
// the owner bits is set.
constexpr QFileDevice::Permissions NOT_OWNER = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// ---------------------------------------------------------------- the settings object

TEST(Settings, CopiesAreDeepAndMovesLeaveAnEmptyObject)
{
    Settings original = from_json(R"({"a": "один", "list": ["x"]})");
    // The copy is changed through both a text and a list, so the checks on original prove that
    // nested arrays are not shared.
    Settings copy = original;
    copy.set_text("a", u"два"_s);
    copy.set_texts("list", { u"y"_s, u"z"_s });
    EXPECT_EQ(original.text("a"), u"один"_s);
    EXPECT_EQ(original.texts("list"), QStringList { u"x"_s });

    Settings assigned;
    assigned.set_text("old", u"gone"_s);
    // Assignment replaces every key, so the earlier "old" key must be gone.
    assigned = original;
    EXPECT_EQ(assigned.keys(), (QStringList { u"a"_s, u"list"_s }));

    Settings moved = std::move(original);
    EXPECT_EQ(moved.text("a"), u"один"_s);
    EXPECT_TRUE(original.keys().isEmpty()); // a moved-from object is an empty one
    original.set_text("b", u"ok"_s);
    EXPECT_EQ(original.text("b"), u"ok"_s);
}

TEST(Settings, WritesKeepPlacesAndNewKeysGoLast)
{
    Settings settings = from_json(R"({"a": 1, "b": 2, "c": 3})");
    // Rewriting "b" keeps its position, the new "d" is appended, and removing an absent key
    // changes nothing.
    settings.set_integer("b", 20);
    settings.set_flag("d", false);
    settings.remove("a");
    settings.remove("missing");
    EXPECT_EQ(settings.keys(), (QStringList { u"b"_s, u"c"_s, u"d"_s }));
    EXPECT_EQ(dumped(settings), QByteArray("{\n  \"b\": 20,\n  \"c\": 3,\n  \"d\": false\n}"));
}

// A key is listed as it is stored, a leading U+FEFF included, so it reads back by its name.
TEST(Settings, KeysAreListedAsStored)
{
    const Settings settings = from_json("{\"\xEF\xBB\xBFkey\": 1, \"b\": 2}");
    EXPECT_EQ(settings.keys(), (QStringList { u"\uFEFFkey"_s, u"b"_s }));
    // Reading the value back through the first listed key proves that keys() returns the name
    // exactly as stored.
    EXPECT_EQ(settings.integer(settings.keys().first().toStdString()), 1);
}

TEST(Settings, TypedReads)
{
    const Settings settings = from_json(R"({
        "text": "Привет 😀", "number": 12345, "fraction": 1.5, "none": null, "list": ["a", 1, "б"],
        "on": true, "off": false, "word": "true",
        "tabs": [{"title": "Первый", "text": "раз"}, "not a tab", {"text": "без заголовка"},
                 {"title": "", "text": 7}, {"title": 3}]
    })");
    // text() renders numbers as their JSON text, but gives empty for null, arrays and absent keys.
    // texts() keeps only the string items of an array.
    EXPECT_EQ(settings.text("text"), u"Привет 😀"_s);
    EXPECT_EQ(settings.text("number"), u"12345"_s);
    EXPECT_EQ(settings.text("fraction"), u"1.5"_s);
    EXPECT_EQ(settings.text("none"), QString());
    EXPECT_EQ(settings.text("list"), QString());
    EXPECT_EQ(settings.text("missing"), QString());

    EXPECT_EQ(settings.texts("list"), (QStringList { u"a"_s, u"б"_s }));
    EXPECT_EQ(settings.texts("text"), QStringList());

    EXPECT_TRUE(settings.flag("on", false));
    EXPECT_FALSE(settings.flag("off", true));
    // flag() accepts only a real JSON boolean; the string "true" falls back to the default,
    // whichever it is.
    EXPECT_TRUE(settings.flag("word", true));
    EXPECT_FALSE(settings.flag("word", false));
    EXPECT_TRUE(settings.flag("missing", true));

    // Non-object tab items are skipped. An absent or empty title becomes "Вариант", a number is
    // turned into text, and an absent text becomes empty.
    EXPECT_EQ(settings.tabs("tabs"),
        (QList<TextTab> { { u"Первый"_s, u"раз"_s }, { u"Вариант"_s, u"без заголовка"_s },
            { u"Вариант"_s, u"7"_s }, { u"3"_s, QString() } }));
}

// integer() accepts JSON integers and decimal strings with optional surrounding whitespace and a
// sign. It rejects fractions (even 30.0), exponents, non-ASCII digits, booleans, and anything
// outside int, e.g. 3000000000 is above 2147483647. -0 reads as 0.
TEST(Settings, WholeNumbersAreReadLeniently)
{
    const Settings settings = from_json(R"({
        "int": 30, "negative": -5, "text": "90", "padded": "  42\n", "plus": "+7", "minus": "-3",
        "word": "abc", "empty": "", "blank": "  ", "sign": "-", "decimal_text": "1.5",
        "underscore": "9_0", "fullwidth": "１２", "fraction": 1.5, "whole_float": 30.0,
        "flag": true, "none": null, "list": [1], "too_big": 3000000000, "too_big_text": "3000000000",
        "negative_zero": -0, "exponent": 3e1, "infinite": 1e400, "beyond_64_bits": 18446744073709551616
    })");
    const struct
    {
        const char *key;
        std::optional<int> expected;
    } cases[] = {
        { "int", 30 },
        { "negative", -5 },
        { "text", 90 },
        { "padded", 42 },
        { "plus", 7 },
        { "minus", -3 },
        { "word", {} },
        { "empty", {} },
        { "blank", {} },
        { "sign", {} },
        { "decimal_text", {} },
        { "underscore", {} },
        { "fullwidth", {} },
        { "fraction", {} },
        { "whole_float", {} },
        { "flag", {} },
        { "none", {} },
        { "list", {} },
        { "too_big", {} },
        { "too_big_text", {} },
        { "negative_zero", 0 },
        { "exponent", {} },
        { "infinite", {} },
        { "beyond_64_bits", {} },
        { "missing", {} },
    };
    for (const auto &c : cases) {
        // SCOPED_TRACE tags each failure with the key being read, since the loop hides which case
        // failed.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.integer(c.key), c.expected);
    }
}

// ---------------------------------------------------------------- load and save

TEST(ConfigDefaults, SavedDefaultsAreWhatPythonWrites)
{
    TempPaths temp;
    // save writes the defaults byte-identical to the fixture, so any change in key order, spacing
    // or escaping shows up here.
    save(temp.paths(), defaults());
    EXPECT_EQ(TempPaths::read(temp.paths().credentials_path()), fixture(u"config_defaults.json"_s));
    EXPECT_EQ(defaults().text("openrouter_model"), DEFAULT_OPENROUTER_MODEL);
    EXPECT_EQ(DEFAULT_OPENROUTER_MODEL, u"google/gemini-2.5-flash-lite"_s);
}

TEST(ConfigDefaults, DefaultsAreFreshCopies)
{
    // Changes to one result of defaults() must not leak into the next call, so defaults() builds a
    // new object each time.
    Settings first = defaults();
    first.set_text("columns", u"broken"_s);
    first.set_texts("excluded", { u"x"_s });
    const Settings second = defaults();
    EXPECT_EQ(columns(second).value(u"done"_s), 7);
    EXPECT_TRUE(second.texts("excluded").isEmpty());
}

TEST(ConfigLoad, NoFileGivesDefaultsAndWritesNothing)
{
    TempPaths temp;
    // A missing file is not an error: load returns the defaults and creates the state directory,
    // but not credentials.json.
    const Settings settings = load(temp.paths());
    EXPECT_EQ(dumped(settings), dumped(defaults()));
    EXPECT_FALSE(QFileInfo::exists(temp.paths().credentials_path()));
    EXPECT_TRUE(QFileInfo(temp.paths().state_dir).isDir());
}

// config_saved.json is what Python's json.dump(obj, f, ensure_ascii=False, indent=2) writes
// for config_stored.json laid over the defaults: duplicate keys (the last wins, in the first
// one's place), a partial columns mapping, unknown keys in read order, non-ASCII, escapes,
// big and small numbers. It is what Python writes, except that a number Python would write in
// another form ("huge": 1.5e300 becomes 1.5e+300 there) stays as it was written.
TEST(ConfigLoad, LoadThenSaveIsWhatPythonWrites)
{
    TempPaths temp;
    TempPaths::write(temp.paths().credentials_path(), fixture(u"config_stored.json"_s));
    const Settings settings = load(temp.paths());
    EXPECT_EQ(settings.text("api_hash"), u"новое"_s);
    EXPECT_EQ(settings.text("alpha"), u"ünïcödé 😀"_s);
    const QStringList keys = settings.keys();
    // Keys not among the defaults follow the last default key ("sender_gender") in the order the
    // file lists them.
    EXPECT_EQ(keys.mid(keys.indexOf(u"sender_gender"_s) + 1),
        (QStringList { u"zeta"_s, u"alpha"_s, u"big"_s, u"negative"_s, u"small"_s, u"huge"_s, u"third"_s }));

    save(temp.paths(), settings);
    const QByteArray written = TempPaths::read(temp.paths().credentials_path());
    EXPECT_EQ(written, fixture(u"config_saved.json"_s));
    EXPECT_TRUE(written.contains("\"Приглашение 🎉\""));
    EXPECT_FALSE(written.contains("\\u04"));
}

// An object under "columns" is laid over the default mapping, and its extra members are kept. Any
// other value leaves the defaults. With a duplicated key only the last object counts, so {"name":
// 1} is lost.
TEST(ConfigLoad, ColumnsAreLaidOverTheDefaults)
{
    const struct
    {
        const char *stored;
        const char *expected;
    } cases[] = {
        { R"({"columns": {"name": 1}})", R"({"name": 1, "telegram": 5, "group": 6, "done": 7})" },
        { R"({"columns": {"done": 0, "extra": "x"}})",
            R"({"name": 2, "telegram": 5, "group": 6, "done": 0, "extra": "x"})" },
        { R"({"columns": [1, 2]})", R"({"name": 2, "telegram": 5, "group": 6, "done": 7})" },
        { R"({"columns": null})", R"({"name": 2, "telegram": 5, "group": 6, "done": 7})" },
        { R"({"columns": {"name": 1}, "columns": {"group": 0}})",
            R"({"name": 2, "telegram": 5, "group": 0, "done": 7})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        TempPaths temp;
        TempPaths::write(temp.paths().credentials_path(), c.stored);
        const Settings settings = load(temp.paths());
        json::Document expected;
        ASSERT_TRUE(json::parse(c.expected, expected, nullptr));
        EXPECT_EQ(json::dump(*settings.value("columns"), 1), json::dump(expected, 1));
        // Laying columns over the defaults adds no top-level keys: the key list still equals that
        // of the defaults.
        EXPECT_EQ(settings.keys(), defaults().keys());
    }
}

// Valid JSON that is not an object gives an exact message. Parse failures give a prefix that names
// the file, followed by details.
TEST(ConfigLoad, FailuresNameTheFile)
{
    const struct
    {
        const char *name;
        QByteArray content;
        QString message_start;
    } cases[] = {
        { "list", "[1, 2]", u"credentials.json должен содержать JSON-объект"_s },
        { "text", "\"строка\"", u"credentials.json должен содержать JSON-объект"_s },
        { "broken", "{\"api_id\": ", u"Не удалось прочитать credentials.json: "_s },
        { "empty", "", u"Не удалось прочитать credentials.json: "_s },
        { "not utf-8", "{\"api_id\": \"\xff\"}", u"Не удалось прочитать credentials.json: "_s },
        { "nested 100,000 deep",
            "{\"api_id\": \"1\", \"deep\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
            u"Не удалось прочитать credentials.json: вложенность глубже 512 уровней (строка 1, позиция 536)"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempPaths temp;
        TempPaths::write(temp.paths().credentials_path(), c.content);
        try {
            load(temp.paths());
            ADD_FAILURE() << "no failure";
        } catch (const ConfigError &error) {
            EXPECT_TRUE(error.message().startsWith(c.message_start)) << error.message().toStdString();
            // A prefix ending in a space marks the cases where parser details follow, so only
            // those are checked by length instead of by equality.
            if (!c.message_start.endsWith(u' '))
                EXPECT_EQ(error.message(), c.message_start);
            else
                EXPECT_GT(error.message().size(), c.message_start.size());
        }
    }
}

TEST(ConfigLoad, UnreadableFileFails)
{
    TempPaths temp;
    // A directory at the file's path exists but cannot be read as a file, which must produce the
    // read-failure message.
    ASSERT_TRUE(QDir().mkpath(temp.paths().credentials_path()));
    try {
        load(temp.paths());
        ADD_FAILURE() << "no failure";
    } catch (const ConfigError &error) {
        EXPECT_TRUE(error.message().startsWith(u"Не удалось прочитать credentials.json: "_s))
            << error.message().toStdString();
    }
}

TEST(ConfigSave, TableKeysFirstAndRemovedKeysStayOut)
{
    TempPaths temp;
    Settings settings = from_json(R"({"own": "мой", "daily_limit": 5, "message": "старый"})");
    settings.remove("message");
    settings.set_text("api_id", u"1"_s);
    save(temp.paths(), settings);
    // api_id and daily_limit are written before "own" although set later, the removed "message" is
    // absent, and no default keys are added: save writes only what the Settings holds.
    EXPECT_EQ(TempPaths::read(temp.paths().credentials_path()),
        QByteArray("{\n  \"api_id\": \"1\",\n  \"daily_limit\": 5,\n  \"own\": \"мой\"\n}"));
}

TEST(ConfigSave, FileIsOwnerOnlyEvenOverAWorldReadableOne)
{
    TempPaths temp;
    ensure_dirs(temp.paths());
    const QString path = TempPaths::write(temp.paths().credentials_path(), "{}");
    // The existing file is made group- and world-readable first, so the check below proves save
    // narrows the permissions rather than inheriting them.
    ASSERT_TRUE(QFile::setPermissions(path,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_NE(QFile::permissions(path) & NOT_OWNER, QFileDevice::Permissions());

    save(temp.paths(), defaults());
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    EXPECT_EQ(permissions & NOT_OWNER, QFileDevice::Permissions());
    EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(TempPaths::read(path), fixture(u"config_defaults.json"_s));
}

TEST(ConfigSave, ReplacesABrokenFile)
{
    TempPaths temp;
    TempPaths::write(temp.paths().credentials_path(), "{broken");
    EXPECT_THROW(load(temp.paths()), ConfigError);
    // save does not need the old file to parse; after it, load succeeds and gives the defaults
    // again.
    save(temp.paths(), defaults());
    EXPECT_EQ(dumped(load(temp.paths())), dumped(defaults()));
}

// ---------------------------------------------------------------- accessors

TEST(ConfigAccessors, IsComplete)
{
    // Both api_id and api_hash must be non-blank after trimming; a numeric api_id counts, null or
    // absent does not, and the defaults are incomplete.
    const struct
    {
        const char *json;
        bool expected;
    } cases[] = {
        { R"({"api_id": "123", "api_hash": "abc"})", true },
        { R"({"api_id": 123, "api_hash": "abc"})", true },
        { R"({"api_id": " 123 ", "api_hash": " abc "})", true },
        { R"({"api_id": "  ", "api_hash": "abc"})", false },
        { R"({"api_id": "123", "api_hash": ""})", false },
        { R"({"api_id": null, "api_hash": "abc"})", false },
        { R"({"api_hash": "abc"})", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(is_complete(from_json(c.json)), c.expected);
    }
    EXPECT_FALSE(is_complete(defaults()));
}

// Each bound falls back to its default (20 or 45) when it is not an integer. The minimum is raised
// to at least 5, and a maximum not above the minimum becomes minimum + 1. E.g. 3/4 gives 5/6, and
// 2147483647/1 gives a maximum of 2147483648, which only fits because the pair is qint64.
TEST(ConfigAccessors, DelayRange)
{
    const struct
    {
        const char *json;
        std::pair<qint64, qint64> expected;
    } cases[] = {
        { R"({})", { 20, 45 } },
        { R"({"min_delay_seconds": 3, "max_delay_seconds": 4})", { 5, 6 } },
        { R"({"min_delay_seconds": 30, "max_delay_seconds": 10})", { 30, 31 } },
        { R"({"min_delay_seconds": "abc", "max_delay_seconds": 60})", { 20, 60 } },
        { R"({"min_delay_seconds": " 25 ", "max_delay_seconds": "50"})", { 25, 50 } },
        { R"({"min_delay_seconds": -10, "max_delay_seconds": -1})", { 5, 6 } },
        { R"({"min_delay_seconds": 2147483647, "max_delay_seconds": 1})", { 2147483647, 2147483648 } },
        { R"({"min_delay_seconds": 2147483646, "max_delay_seconds": 2147483647})", { 2147483646, 2147483647 } },
        { R"({"min_delay_seconds": 20.5, "max_delay_seconds": null})", { 20, 45 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(delay_range(from_json(c.json)), c.expected);
    }
}

// A value that is not a positive integer falls back to 180 days and a limit of 150; 1 is the
// smallest accepted value.
TEST(ConfigAccessors, InviteWindowAndDailyLimitFallBack)
{
    const struct
    {
        const char *json;
        int days;
        int limit;
    } cases[] = {
        { R"({})", 180, 150 },
        { R"({"invite_window_days": "90", "daily_limit": 40})", 90, 40 },
        { R"({"invite_window_days": 0, "daily_limit": 0})", 180, 150 },
        { R"({"invite_window_days": -5, "daily_limit": "-5"})", 180, 150 },
        { R"({"invite_window_days": "год", "daily_limit": [1]})", 180, 150 },
        { R"({"invite_window_days": 1, "daily_limit": 1})", 1, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const Settings settings = from_json(c.json);
        EXPECT_EQ(invite_window_days(settings), c.days);
        EXPECT_EQ(daily_limit(settings), c.limit);
    }
    EXPECT_EQ(daily_limit(defaults()), DEFAULT_DAILY_LIMIT);
}

// The own key, trimmed, wins. A blank one falls back to the bundled key file, also trimmed. A
// missing, blank or non-UTF-8 file gives an empty key.
TEST(ConfigAccessors, OpenRouterKey)
{
    const struct
    {
        const char *name;
        const char *json;
        std::optional<QByteArray> key_file;
        QString expected;
    } cases[] = {
        { "own key wins", R"({"openrouter_key": " own "})", QByteArray("bundled"), u"own"_s },
        { "blank own key, file", R"({"openrouter_key": "  "})", QByteArray("\n bundled \n"), u"bundled"_s },
        { "blank own key, no file", R"({"openrouter_key": "  "})", std::nullopt, QString() },
        { "no own key, empty file", R"({})", QByteArray(" \n"), QString() },
        { "no own key, not utf-8", R"({})", QByteArray("\xff\xfe"), QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempPaths temp;
        if (c.key_file)
            TempPaths::write(temp.paths().bundled_key_path(), *c.key_file);
        EXPECT_EQ(openrouter_key(from_json(c.json), temp.paths()), c.expected);
    }
}

TEST(ConfigAccessors, BundledKeyIsReadAnewEachTime)
{
    TempPaths temp;
    const Settings settings = defaults();
    // The file is read on every call, so writing, rewriting and deleting it changes the result
    // immediately.
    EXPECT_EQ(bundled_key(temp.paths()), QString());
    TempPaths::write(temp.paths().bundled_key_path(), "first\n");
    EXPECT_EQ(openrouter_key(settings, temp.paths()), u"first"_s);
    TempPaths::write(temp.paths().bundled_key_path(), "second");
    EXPECT_EQ(openrouter_key(settings, temp.paths()), u"second"_s);
    QFile::remove(temp.paths().bundled_key_path());
    EXPECT_EQ(openrouter_key(settings, temp.paths()), QString());
}

TEST(ConfigAccessors, OpenRouterModel)
{
    EXPECT_EQ(openrouter_model(defaults()), DEFAULT_OPENROUTER_MODEL);
    // A blank model falls back to the default; a set one is returned trimmed.
    EXPECT_EQ(openrouter_model(from_json(R"({"openrouter_model": "  "})")), DEFAULT_OPENROUTER_MODEL);
    EXPECT_EQ(openrouter_model(from_json(R"({})")), DEFAULT_OPENROUTER_MODEL);
    EXPECT_EQ(openrouter_model(from_json(R"({"openrouter_model": " openai/gpt-4o "})")), u"openai/gpt-4o"_s);
}

TEST(ConfigAccessors, Columns)
{
    const QMap<QString, int> defaults_only { { u"name"_s, 2 }, { u"telegram"_s, 5 }, { u"group"_s, 6 },
        { u"done"_s, 7 } };
    EXPECT_EQ(columns(defaults()), defaults_only);
    EXPECT_EQ(columns(from_json(R"({"columns": "x"})")), defaults_only);
    QMap<QString, int> changed = defaults_only;
    changed[u"name"_s] = 0;
    changed[u"group"_s] = 3;
    // Each column is read leniently as a whole number. 0 is accepted, but a negative or
    // non-numeric value keeps that column's default.
    EXPECT_EQ(columns(from_json(R"({"columns": {"name": 0, "group": " 3 ", "done": -1, "telegram": "F"}})")),
        changed);
}

// The stored tab list wins. Only when it yields no object tabs is the old "message" text split at
// lines of three or more hyphens, optionally followed by blanks. The pieces are trimmed, empty
// ones dropped, and the rest named "Вариант N" from 1.
TEST(ConfigAccessors, Messages)
{
    const struct
    {
        const char *name;
        const char *json;
        QList<TextTab> expected;
    } cases[] = {
        { "tabs as stored", R"({"messages": [{"title": "А", "text": "раз"}, {"title": "Б", "text": ""}],
                               "message": "старый"})",
            { { u"А"_s, u"раз"_s }, { u"Б"_s, QString() } } },
        { "tab without a title", R"({"messages": [{"text": "Привет, NAME"}]})",
            { { u"Вариант"_s, u"Привет, NAME"_s } } },
        { "old text split at a line of four hyphens and a blank",
            R"({"messages": [], "message": "  Первый 🎉\n---- \nВторой\n"})",
            { { u"Вариант 1"_s, u"Первый 🎉"_s }, { u"Вариант 2"_s, u"Второй"_s } } },
        { "non-object tabs fall back to the old text", R"({"messages": ["x", 1], "message": "один"})",
            { { u"Вариант 1"_s, u"один"_s } } },
        { "old text with empty pieces", R"({"message": "---\nа\n-----\n\n---\nб\n---"})",
            { { u"Вариант 1"_s, u"а"_s }, { u"Вариант 2"_s, u"б"_s } } },
        { "two hyphens do not split", R"({"message": "а\n--\nб"})", { { u"Вариант 1"_s, u"а\n--\nб"_s } } },
        { "blank old text", R"({"messages": "x", "message": "  \n "})", {} },
        { "nothing", R"({})", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(from_json(c.json)), c.expected);
    }
}

TEST(ConfigAccessors, TabsRoundTrip)
{
    Settings settings = defaults();
    const QList<TextTab> tabs { { u"Вариант 1"_s, u"Привет, {NAME}! 😀"_s }, { u"Два"_s, u"\"x\"\n"_s } };
    // Titles, braces, quotes and newlines survive set_tabs and come back unchanged through
    // messages.
    settings.set_tabs("messages", tabs);
    settings.remove("message");
    EXPECT_EQ(messages(settings), tabs);
}

// The stored index is used only when it lies in [0, count), and a numeric string counts. Otherwise
// the result is 0, including when count is 0.
TEST(ConfigAccessors, ActiveIndex)
{
    const struct
    {
        const char *json;
        qsizetype count;
        int expected;
    } cases[] = {
        { R"({"active_message": 2})", 3, 2 },
        { R"({"active_message": 5})", 3, 0 },
        { R"({"active_message": 3})", 3, 0 },
        { R"({"active_message": -1})", 3, 0 },
        { R"({"active_message": "1"})", 3, 1 },
        { R"({"active_message": "x"})", 3, 0 },
        { R"({})", 3, 0 },
        { R"({"active_message": 0})", 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(active_index(from_json(c.json), c.count), c.expected);
    }
}

// ---------------------------------------------------------------- old session files

TEST(ConfigSession, FirstOldSessionIsCopiedWithItsTimesAndPermissions)
{
    TempPaths temp;
    const Paths &paths = temp.paths();
    const QString lorn = TempPaths::write(QDir(paths.data_dir).filePath(u"lorn.session"_s), "lorn");
    TempPaths::write(QDir(paths.data_dir).filePath(u"anon.session"_s), "anon");
    // A time 40 days back makes a preserved modification time distinguishable from the moment of
    // copying.
    const QDateTime old_time = QDateTime::currentDateTimeUtc().addDays(-40);
    {
        QFile file(lorn);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    // Read-only for its owner: the copy must still take the times.
    ASSERT_TRUE(QFile::setPermissions(lorn, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    // lorn.session is preferred over anon.session when both exist, and the copy carries its
    // modification time and permission bits.
    EXPECT_TRUE(migrate_legacy_session(paths));
    EXPECT_EQ(TempPaths::read(paths.session_file()), QByteArray("lorn"));
    EXPECT_EQ(QFileInfo(paths.session_file()).lastModified().toUTC(), old_time.toUTC());
    EXPECT_EQ(QFile::permissions(paths.session_file()), QFile::permissions(lorn));
    EXPECT_TRUE(QFileInfo::exists(lorn)); // copied, not moved

    // Once the session file exists migration is a no-op and returns false, leaving the copy
    // untouched.
    EXPECT_FALSE(migrate_legacy_session(paths)); // the session is in place now
    EXPECT_EQ(TempPaths::read(paths.session_file()), QByteArray("lorn"));
}

TEST(ConfigSession, OnlyTheSecondOldName)
{
    TempPaths temp;
    TempPaths::write(QDir(temp.paths().data_dir).filePath(u"anon.session"_s), "anon");
    // With only anon.session present, that file is the one copied.
    EXPECT_TRUE(migrate_legacy_session(temp.paths()));
    EXPECT_EQ(TempPaths::read(temp.paths().session_file()), QByteArray("anon"));
}

TEST(ConfigSession, ExistingSessionOrNoOldOneCopiesNothing)
{
    TempPaths with_session;
    TempPaths::write(QDir(with_session.paths().data_dir).filePath(u"lorn.session"_s), "lorn");
    TempPaths::write(with_session.paths().session_file(), "current");
    // An existing session is never overwritten, even when an old file exists.
    EXPECT_FALSE(migrate_legacy_session(with_session.paths()));
    EXPECT_EQ(TempPaths::read(with_session.paths().session_file()), QByteArray("current"));

    TempPaths empty;
    EXPECT_FALSE(migrate_legacy_session(empty.paths()));
    EXPECT_FALSE(QFileInfo::exists(empty.paths().session_file()));
    // With nothing to migrate, the call still creates the state directory but no session file.
    EXPECT_TRUE(QFileInfo(empty.paths().state_dir).isDir());
}

} // namespace

} // namespace marlinde::config
