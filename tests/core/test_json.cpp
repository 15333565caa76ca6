#include "core/json.h"

#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <limits>

using namespace marlinde;
using namespace Qt::StringLiterals;

TEST(Json, FloatReprMatchesPython)
{
    struct Case { double value; const char *python; };
    const Case cases[] = {
        {1.0, "1.0"}, {2.5, "2.5"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {1e-5, "1e-05"}, {0.0001, "0.0001"}, {-0.0, "-0.0"}, {123456789.123, "123456789.123"},
        {1.5e-7, "1.5e-07"}, {1.2345678901234568e+17, "1.2345678901234568e+17"}, {1e300, "1e+300"},
        {-3.25, "-3.25"}, {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.python);
        EXPECT_EQ(json::float_repr(c.value), QByteArray(c.python));
    }
}

// What Python's json.dump(obj, f, ensure_ascii=False, indent=N) wrote for the same content.
TEST(Json, RoundTripIsByteIdenticalToPython)
{
    for (int indent : {1, 2}) {
        SCOPED_TRACE(indent);
        const QByteArray python = marlinde::testing::TempPaths::read(
            marlinde::testing::test_data(u"json_python_indent%1.json"_s.arg(indent)));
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
    EXPECT_FALSE(json::parse("{\n  \"a\": }", document, &error));
    EXPECT_TRUE(error.contains(u"строка 2"_s)) << error.toStdString();
    EXPECT_TRUE(document.IsNull());
    EXPECT_FALSE(json::parse("{} []", document, &error));
    EXPECT_FALSE(json::parse("", document, &error));
}

TEST(Json, MembersKeepOrderAndLastDuplicateWins)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"({"b": 1, "a": 2, "b": 3})", document, nullptr));
    EXPECT_EQ(json::member(document, "b")->GetInt(), 3);
    EXPECT_EQ(json::member(document, "missing"), nullptr);

    json::set_member(document, "a", json::Value(7), document.GetAllocator());
    json::set_member(document, "c", json::string_value(u"ё😀"_s, document.GetAllocator()),
                     document.GetAllocator());
    EXPECT_EQ(json::dump(document, 2),
              QByteArray("{\n  \"b\": 1,\n  \"a\": 7,\n  \"b\": 3,\n  \"c\": \"ё😀\"\n}"));
    EXPECT_EQ(json::to_string(*json::member(document, "c")), u"ё😀"_s);
    EXPECT_EQ(json::to_string(*json::member(document, "a")), QString());
}

TEST(Json, StringsKeepEmbeddedNul)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"(["a\u0000b"])", document, nullptr));
    EXPECT_EQ(json::dump(document, 2), QByteArray("[\n  \"a\\u0000b\"\n]"));
    EXPECT_EQ(json::to_string(document[0]).size(), 3);
}
