/*
 * Tests the JSON helpers against the bytes Python's json module writes. The helpers cover float
 * text, string escaping without ASCII escapes, indented dumps, appending a member into an open
 * object, parse errors, member order with duplicate keys, and strings with NUL. Most tests build a
 * json::Document with parse or by hand and compare dump or to_string against fixed bytes. One test
 * reads files that Python wrote and dumps them unchanged.
 */
#include "core/json.h"

#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

using namespace marlinde;
using namespace Qt::StringLiterals;

TEST(Json, FloatReprMatchesPython)
{
    struct Case { double value; const char *python; };
    // Python's repr: shortest digits that round-trip, fixed notation below 1e16
    // (9999999999999998.0 stays fixed, 1e16 becomes "1e+16"), down to 1e-4 (0.0001 stays fixed,
    // 1e-5 becomes "1e-05"). Exponents have a sign and at least two digits, and infinities and NaN
    // are written as Python writes them.
    const Case cases[] = {
        {1.0, "1.0"}, {2.5, "2.5"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {1e-5, "1e-05"}, {0.0001, "0.0001"}, {-0.0, "-0.0"}, {123456789.123, "123456789.123"},
        {1.5e-7, "1.5e-07"}, {1.2345678901234568e+17, "1.2345678901234568e+17"}, {1e300, "1e+300"},
        {-3.25, "-3.25"}, {5e-324, "5e-324"},
        // Where the form switches, three-digit exponents, and the longest digit strings.
        {9999999999999998.0, "9999999999999998.0"}, {-1.5e16, "-1.5e+16"},
        {1234567890123456.8, "1234567890123456.8"}, {9.999999999999999e-05, "9.999999999999999e-05"},
        {0.00012345678901234567, "0.00012345678901234567"}, {-1e-05, "-1e-05"}, {0.001, "0.001"},
        {0.1 + 0.2, "0.30000000000000004"}, {100.0, "100.0"}, {9007199254740992.0, "9007199254740992.0"},
        {1e22, "1e+22"}, {12345678901234567890.0, "1.2345678901234567e+19"}, {1e-100, "1e-100"},
        {1e101, "1e+101"}, {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"}, {-2.5e-310, "-2.5e-310"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.python);
        EXPECT_EQ(json::float_repr(c.value), QByteArray(c.python));
    }
}

// What Python's json.dumps(text, ensure_ascii=False) gives. Plain text is copied eight bytes at a
// time, so the cases put escapes at the edges of such words and plain tails after them.
TEST(Json, StringsEscapeAsPython)
{
    std::string controls;
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    controls += "\x7f\u2028é";
    // A long text with escapes all through it outgrows the writer's first room mid-string.
    const std::string long_text = QByteArray("ж\"\n").repeated(500).toStdString();
    const std::string long_python = '"' + QByteArray("ж\\\"\\n").repeated(500).toStdString() + '"';

    struct Case { std::string_view text; std::string_view python; };
    const Case cases[] = {
        {"", R"("")"},
        {"ab\"c", R"("ab\"c")"},
        {"12345678", R"("12345678")"},
        {"1234567\"", R"("1234567\"")"},
        {"12345678\"", R"("12345678\"")"},
        {"\"123456789abcdef", R"("\"123456789abcdef")"},
        {"a\nbcdefghijk", R"("a\nbcdefghijk")"},
        {"abcdefghij\"", R"("abcdefghij\"")"},
        {"123456789abcdef\\", R"("123456789abcdef\\")"},
        {"приветмир, ёжик", R"("приветмир, ёжик")"},
        {"строка\tс табуляцией и эмодзи 😀 в конце", R"("строка\tс табуляцией и эмодзи 😀 в конце")"},
        {controls, R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
                   R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e)"
                   R"(\u001f)" "\x7f\u2028é\""},
        {long_text, long_python},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.python.substr(0, 60));
        json::Document document;
        // The value is built with an explicit length because the control text starts with a NUL
        // byte.
        const json::Value value(c.text.data(), rapidjson::SizeType(c.text.size()), document.GetAllocator());
        EXPECT_EQ(json::dump(value, 1), QByteArray(c.python.data(), qsizetype(c.python.size())));
    }
}

// A member is appended after what the array holds already; indent 0 still breaks lines.
TEST(Json, MemberAndZeroIndentAsPython)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"({"a": [1, 0.5], "b": {}})", document, nullptr));
    QByteArray out = "{\n  ";
    // Level 1 at indent 2 puts the value's inner lines at four and six spaces and its closing
    // brace at two, while an empty object stays "{}".
    json::append_member(out, "ключ", document, 2, 1);
    EXPECT_EQ(out, QByteArray("{\n  \"ключ\": {\n    \"a\": [\n      1,\n      0.5\n    ],\n    \"b\": {}\n  }"));
    // Indent 0 still puts each item on its own line but with no leading spaces, as Python does.
    EXPECT_EQ(json::dump(document, 0), QByteArray("{\n\"a\": [\n1,\n0.5\n],\n\"b\": {}\n}"));
}

// What Python's json.dump(obj, f, ensure_ascii=False, indent=N) wrote for the same content.
TEST(Json, RoundTripIsByteIdenticalToPython)
{
    for (int indent : {1, 2}) {
        SCOPED_TRACE(indent);
        // Reads the data files Python wrote for indent 1 and 2; parsing and dumping each must give
        // back the same bytes.
        const QByteArray python = marlinde::testing::TempPaths::read(
            marlinde::testing::test_data(u"json_python_indent%1.json"_s.arg(indent)));
        // A missing or empty file stops the case here instead of being compared.
        ASSERT_FALSE(python.isEmpty());
        json::Document document;
        QString error;
        ASSERT_TRUE(json::parse(python, document, &error)) << error.toStdString();
        EXPECT_EQ(json::dump(document, indent), python);
    }
}

TEST(Json, ParseErrorsSayWhere)
{
    json::Document document;
    QString error;
    // The error names the line of the failure ("строка 2") and leaves the document null.
    EXPECT_FALSE(json::parse("{\n  \"a\": }", document, &error));
    EXPECT_TRUE(error.contains(u"строка 2"_s)) << error.toStdString();
    EXPECT_TRUE(document.IsNull());
    // Trailing content after a full value and empty input are both rejected.
    EXPECT_FALSE(json::parse("{} []", document, &error));
    EXPECT_FALSE(json::parse("", document, &error));
}

TEST(Json, MembersKeepOrderAndLastDuplicateWins)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"({"b": 1, "a": 2, "b": 3})", document, nullptr));
    // Both "b" members are kept in order, and member finds the last one.
    EXPECT_EQ(json::member(document, "b")->GetInt(), 3);
    EXPECT_EQ(json::member(document, "missing"), nullptr);

    // Setting an existing key replaces its value in place, and a new key is appended at the end.
    json::set_member(document, "a", json::Value(7), document.GetAllocator());
    json::set_member(document, "c", json::string_value(u"ё😀"_s, document.GetAllocator()),
                     document.GetAllocator());
    EXPECT_EQ(json::dump(document, 2),
              QByteArray("{\n  \"b\": 1,\n  \"a\": 7,\n  \"b\": 3,\n  \"c\": \"ё😀\"\n}"));
    EXPECT_EQ(json::to_string(*json::member(document, "c")), u"ё😀"_s);
    // to_string of a non-string value gives an empty QString.
    EXPECT_EQ(json::to_string(*json::member(document, "a")), QString());
}

TEST(Json, StringsKeepEmbeddedNul)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"(["a\u0000b"])", document, nullptr));
    EXPECT_EQ(json::dump(document, 2), QByteArray("[\n  \"a\\u0000b\"\n]"));
    EXPECT_EQ(json::to_string(document[0]).size(), 3);
}
