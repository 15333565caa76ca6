#include "core/common/json.h"

#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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
    json::append_member(out, "ключ", document, 2, 1);
    EXPECT_EQ(out, QByteArray("{\n  \"ключ\": {\n    \"a\": [\n      1,\n      0.5\n    ],\n    \"b\": {}\n  }"));
    EXPECT_EQ(json::dump(document, 0), QByteArray("{\n\"a\": [\n1,\n0.5\n],\n\"b\": {}\n}"));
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

// A skimmed object ends where a checked one does, whatever stands in its strings and wherever
// it stands: quotes, backslashes and brackets inside strings, at every offset of eight bytes and
// across the blocks of 64 a long object is read in.
TEST(Json, SkimmedObjectsEndWhereCheckedOnesDo)
{
    const std::vector<std::string> texts = {R"(a\"b)", R"(\\)", R"(}])", R"({[\"}\"]})", "ёж\\n", "",
                                            R"(\\\\\"\\)", R"(\\\")"};
    // Small pads, and pads that put the texts across the blocks a long object is read in.
    std::vector<int> pads;
    for (int pad = 0; pad < 9; ++pad)
        pads.push_back(pad);
    for (int pad = 40; pad < 136; ++pad)
        pads.push_back(pad);
    for (const std::string &inside : texts) {
        for (const int pad : pads) {
            const std::string value = "{\"k\": \"" + std::string(size_t(pad), 'x') + inside
                                      + "\", \"n\": [1, {\"m\": \"" + inside + "\"}]}";
            const QByteArray text = QByteArray::fromStdString("{\"r\": " + value + ", \"s\": 2}");
            for (const json::Nested nested : {json::Nested::Checked, json::Nested::Skimmed}) {
                std::vector<std::string> seen;
                ASSERT_TRUE(json::for_each_member(text, 0, [&](const json::Member &member) {
                    seen.emplace_back(member.text);
                    return true;
                }, nullptr, nested)) << text.toStdString();
                EXPECT_EQ(seen, (std::vector<std::string>{value, "2"})) << text.toStdString();
            }
        }
    }
    // An object cut inside a string is refused when skimmed too.
    EXPECT_FALSE(json::for_each_member(R"({"r": {"k": "abcdefgh\"}})", 0, [](const json::Member &) { return true; },
                                       nullptr, json::Nested::Skimmed));
}

// Member names come out as parse reads them, whether plain ASCII, empty, escaped or not ASCII;
// a name that parse refuses is refused here too.
TEST(Json, MemberNamesReadAsParseReadsThem)
{
    const std::vector<std::pair<QByteArray, std::string>> good = {
        {R"({"id": 1})", "id"},
        {R"({"": 1})", ""},
        {R"({"a\"b": 1})", "a\"b"},
        {R"({"a\\": 1})", "a\\"},
        {R"({"\u0438d": 1})", "иd"},
        {R"({"ключ": 1})", "ключ"},
        {R"({"x😀": 1})", "x😀"},
    };
    for (const auto &[text, key] : good) {
        std::vector<std::string> keys;
        ASSERT_TRUE(json::for_each_member(text, 0, [&](const json::Member &member) {
            keys.emplace_back(member.key);
            return true;
        }, nullptr)) << text.toStdString();
        json::Document document;
        ASSERT_TRUE(json::parse(text, document, nullptr));
        EXPECT_EQ(keys, std::vector<std::string>{std::string(json::text_view(document.MemberBegin()->name))});
        EXPECT_EQ(keys, std::vector<std::string>{key}) << text.toStdString();
    }
    for (const QByteArray &text : {QByteArray("{\"a\tb\": 1}"), QByteArray("{\"ab"), QByteArray("{\"a\xFF\": 1}"),
                                  QByteArray("{\"a\\q\": 1}")}) {
        QString error;
        EXPECT_FALSE(json::for_each_member(text, 0, [](const json::Member &) { return true; }, &error))
            << text.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// Pieces written through one appender make what the separate appends make, however many there
// are and however the array grows meanwhile; the array then holds exactly them.
TEST(Json, AnAppenderWritesWhatTheSeparateAppendsWrite)
{
    const std::string escaped = "ж\"\\\n\x01" + std::string(300, 'x');
    const std::string_view object = R"({"a": [1, {"b": "ж\u0041"}], "c": {}})";
    QByteArray separate = "начало";
    QByteArray together = separate;
    {
        json::Appender json(together);
        for (int i = 0; i < 200; ++i) {
            json.text(", ");
            json.string(escaped);
            json.formatted(object, 1, 2);
        }
    }
    for (int i = 0; i < 200; ++i) {
        separate += ", ";
        json::append_string(separate, escaped);
        json::append_formatted(separate, object, 1, 2);
    }
    EXPECT_EQ(together, separate);
    EXPECT_EQ(together.size(), qsizetype(std::strlen(together.constData())));
}

TEST(Json, StringsKeepEmbeddedNul)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"(["a\u0000b"])", document, nullptr));
    EXPECT_EQ(json::dump(document, 2), QByteArray("[\n  \"a\\u0000b\"\n]"));
    EXPECT_EQ(json::to_string(document[0]).size(), 3);
}

namespace {

QByteArray nested(int depth, char open, char close, QByteArrayView inner = "1")
{
    return QByteArray(depth, open) + inner.toByteArray() + QByteArray(depth, close);
}

} // namespace

// Nesting is bounded: the parse is iterative and refuses what is deeper than the limit, so no
// file can exhaust the stack here or later in the writer.
TEST(Json, NestingDeeperThanTheLimitIsRefused)
{
    QByteArray objects;
    for (int i = 0; i < json::MAX_DEPTH + 1; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(json::MAX_DEPTH + 1, '}');
    const struct
    {
        const char *name;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(json::MAX_DEPTH, '[', ']'), true},
        {"arrays one deeper", nested(json::MAX_DEPTH + 1, '[', ']'), false},
        {"objects one deeper", objects, false},
        {"100,000 arrays", nested(100000, '[', ']'), false},
        {"100,000 unclosed arrays", QByteArray(100000, '['), false},
        {"a settings file with a deep member",
         R"({"api_id": "1", "deep": )" + nested(100000, '[', ']', "") + "}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json::Document document;
        QString error;
        EXPECT_EQ(json::parse(c.text, document, &error), c.accepted) << error.toStdString();
        if (c.accepted) {
            // The deepest document the reader gives is written and read back whole.
            json::Document again;
            ASSERT_TRUE(json::parse(json::dump(document, 1), again, nullptr));
            EXPECT_TRUE(again == document);
        } else {
            EXPECT_TRUE(error.startsWith(u"вложенность глубже 512 уровней (строка 1, позиция "_s))
                << error.toStdString();
        }
    }
}

// A number is written back as it was read; the program reads its value as Python would.
TEST(Json, NumbersAreCarriedAsWritten)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *written;
        std::optional<qint64> integer;
        double real;
        bool plain; // held as a plain number: writing it gives the same text anyway
    } cases[] = {
        {"157e308", std::nullopt, INF, false},
        {"1.7976934163823157e308", std::nullopt, INF, false},
        {"1e400", std::nullopt, INF, false},
        {"-1e400", std::nullopt, -INF, false},
        {"1e-400", std::nullopt, 0.0, false},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000001", std::nullopt, 0.0, false},
        {"18446744073709551616", std::nullopt, 1.8446744073709552e19, false},
        {"-9223372036854775809", std::nullopt, -9.223372036854776e18, false},
        {"18446744073709551615", std::nullopt, 1.8446744073709552e19, true},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), -9.223372036854776e18, true},
        {"1E5", std::nullopt, 1e5, false},
        {"1.0e+10", std::nullopt, 1e10, false},
        {"0.10", std::nullopt, 0.1, false},
        {"-0", 0, -0.0, false},
        {"30.0", std::nullopt, 30.0, true},
        {"42", 42, 42.0, true},
        {"-7", -7, -7.0, true},
        {"0.5", std::nullopt, 0.5, true},
        {"1e+16", std::nullopt, 1e16, true},
        {"Infinity", std::nullopt, INF, true},
        {"-Infinity", std::nullopt, -INF, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        const QByteArray text = QByteArray("[\n ") + c.written + "\n]";
        json::Document document;
        QString error;
        ASSERT_TRUE(json::parse(text, document, &error)) << error.toStdString();
        const json::Value &number = document[0];
        EXPECT_EQ(json::dump(document, 1), text);
        EXPECT_TRUE(json::is_number(number));
        EXPECT_EQ(number.IsNumber(), c.plain);
        EXPECT_FALSE(json::is_text(number));
        EXPECT_EQ(json::to_string(number), QString());
        EXPECT_EQ(json::integer(number), c.integer);
        EXPECT_EQ(json::real(number), c.real);
        EXPECT_EQ(std::signbit(*json::real(number)), std::signbit(c.real));
        // A copy into another document keeps the form.
        json::Document copy;
        copy.CopyFrom(document, copy.GetAllocator());
        EXPECT_EQ(json::dump(copy, 1), text);
    }
    json::Document nan;
    ASSERT_TRUE(json::parse("[NaN]", nan, nullptr));
    EXPECT_TRUE(std::isnan(*json::real(nan[0])));
    EXPECT_EQ(json::dump(nan, 0), QByteArray("[\nNaN\n]"));
}

// Digits are taken eight at a time: a number of any length ends right before the byte that
// follows it, whether that byte sits just past the digits' range or is a separator.
TEST(Json, NumbersEndWhereTheirDigitsDo)
{
    for (int length = 1; length <= 20; ++length) {
        const QByteArray digits = QByteArray("12345678901234567890").first(length);
        const QByteArray numbers[] = {digits, QByteArray("0.") + digits, QByteArray("-") + digits + "e1" + digits.first(1)};
        for (const QByteArray &number : numbers) {
            SCOPED_TRACE(number.toStdString());
            json::Document document;
            const QByteArray pair = QByteArray("[") + number + "," + number + "]";
            ASSERT_TRUE(json::parse(pair, document, nullptr));
            EXPECT_EQ(json::dump(document, 0), QByteArray("[\n") + number + ",\n" + number + "\n]");
            for (const char after : {':', '/', '?', 'a'}) {
                const QByteArray bad = QByteArray("[") + number + after + "]";
                EXPECT_FALSE(json::parse(bad, document, nullptr)) << after;
            }
        }
    }
}

// Where a number in JSON's own form ends, and whether it is whole; null where none begins.
TEST(Json, PastANumberInJsonsOwnForm)
{
    const struct
    {
        const char *text;
        int length; // -1: no number
        bool whole;
    } cases[] = {
        {"0", 1, true},           {"-0", 2, true},        {"01", 1, true},         {"12345678901234567890x", 20, true},
        {"1.5e3,", 5, false},     {"1E-7]", 4, false},    {"0.010309278350515464}", 20, false},
        {"2e+10 ", 5, false},     {"1.", -1, false},      {".5", -1, false},       {"1e", -1, false},
        {"1e+", -1, false},       {"-", -1, false},       {"", -1, false},         {"+1", -1, false},
        {"Infinity", -1, false},  {"-x", -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *const end = c.text + std::strlen(c.text);
        bool whole = !c.whole;
        const char *const past = json::past_number(c.text, end, &whole);
        if (c.length < 0) {
            EXPECT_EQ(past, nullptr);
            continue;
        }
        ASSERT_NE(past, nullptr);
        EXPECT_EQ(past - c.text, c.length);
        EXPECT_EQ(whole, c.whole);
    }
}

// Inputs that made RapidJSON's own number reader misbehave are read exactly.
TEST(Json, NumbersRapidJsonMisreadSurvive)
{
    const QByteArray long_digits = "[1.0,678, 234564" + QByteArray(400, '7') + "157e308]";
    json::Document document;
    ASSERT_TRUE(json::parse(long_digits, document, nullptr));
    EXPECT_EQ(json::dump(document, 0), QByteArray("[\n1.0,\n678,\n234564") + QByteArray(400, '7') + "157e308\n]");
    EXPECT_EQ(json::real(document[2]), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(json::parse("{\"2026-12-16\": 0E47}", document, nullptr));
    EXPECT_EQ(json::real(document["2026-12-16"]), 0.0);
}

TEST(Json, TextsThatAreNotJsonAreRefused)
{
    const struct
    {
        QByteArray text;
        const char *fault;
    } cases[] = {
        {"[01]", "ожидалась «,» или «]»"},
        {"[+1]", "неверное значение"},
        {"[.5]", "неверное значение"},
        {"[1.]", "неверное число"},
        {"[1e]", "неверное число"},
        {"[Inf]", "неверное значение"},
        {"[-NaN]", "неверное значение"},
        {"[nul]", "неверное значение"},
        {"[1,]", "неверное значение"},
        {"{\"a\":1,}", "ожидалось имя поля в кавычках"},
        {"{\"a\" 1}", "ожидалось «:» после имени поля"},
        {"{1: 2}", "ожидалось имя поля в кавычках"},
        {"[\"a\x01\"]", "управляющий символ внутри строки"},
        {"[\"a\xff\"]", "текст не в кодировке UTF-8"},
        {"[\"\xc0\xaf\"]", "текст не в кодировке UTF-8"},     // an overlong "/"
        {"[\"\xed\xa0\x80\"]", "текст не в кодировке UTF-8"}, // a surrogate
        {"[\"\xf4\x90\x80\x80\"]", "текст не в кодировке UTF-8"}, // beyond U+10FFFF
        {"[\"\\ud800\"]", "одиночный суррогат в \\u"},
        {"[\"\\udc00x\"]", "одиночный суррогат в \\u"},
        {"[\"\\u12\"]", "неверная последовательность \\u"},
        {"[\"\\x\"]", "неверная escape-последовательность"},
        {"[\"abc", "строка не закрыта кавычкой"},
        {"[1] 2", "лишний текст после значения"},
        {"   ", "нет ни одного значения"},
        {"[1,", "текст оборвался"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        json::Document document;
        QString error;
        EXPECT_FALSE(json::parse(c.text, document, &error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.fault) + u" (строка 1, позиция "_s)) << error.toStdString();
        EXPECT_TRUE(document.IsNull());
    }
}

// Texts are read eight bytes at a time where they are plain; a sequence that straddles two words,
// or a fault at any place in a word, reads as it does one byte at a time.
TEST(Json, TextsReadTheSameAtEveryPlaceInAWord)
{
    const struct
    {
        QByteArray piece;
        bool good;
    } cases[] = {
        {"Привет, мир", true},
        {"ёЁ\xc2\x80\xdf\xbf", true}, // the ends of the two-byte range
        {"€ и 😀 и Ж", true},          // three and four bytes among two-byte letters
        {"Жaaaaaaaaaaaaaaaaaaa", true},
        {"\xd0", false},               // a lead byte that the closing quote follows
        {"\xd0" "a", false},              // ... or a plain one
        {"\xd0\xd0\x96", false},       // ... or another lead byte
        {"\x96", false},               // a continuation byte alone
        {"\xc0\x80", false},           // overlong forms
        {"\xc1\xbf", false},
        {"Жж\x01жЖ", false},           // a control character among letters
        {"Жж\xd0", false},             // a lead byte after letters, the closing quote next
        {"Жж\x96", false},             // a continuation byte after whole letters
        {"Жж\xc0\x80", false},         // an overlong form after letters
        {"\xed\xa0\x80", false},       // a surrogate
        {"\xff", false},
    };
    for (const auto &c : cases) {
        for (int before = 0; before < 16; ++before) {
            for (int after = 0; after < 9; after += 8) {
                const QByteArray text = QByteArray(before, 'a') + c.piece + QByteArray(after, 'b');
                SCOPED_TRACE(text.toStdString());
                json::Document document;
                QString error;
                const QByteArray whole = "[\"" + text + "\", \"Ж\"]";
                const bool read = json::parse(whole, document, &error);
                ASSERT_EQ(read, c.good) << error.toStdString();
                if (read)
                    EXPECT_EQ(json::text_view(document[0]), std::string_view(text.constData(), size_t(text.size())));
                else
                    EXPECT_TRUE(error.startsWith(u"текст не в кодировке UTF-8"_s)
                                || error.startsWith(u"управляющий символ внутри строки"_s))
                        << error.toStdString();
            }
        }
    }
    // Escapes after letters, at every place in a word.
    for (int before = 0; before < 16; ++before) {
        const QByteArray pad(before, 'a');
        json::Document document;
        const QByteArray text = "[\"" + pad + R"(Жж\"ж\\\nЖ"])";
        ASSERT_TRUE(json::parse(text, document, nullptr));
        EXPECT_EQ(json::text_view(document[0]), pad.toStdString() + "Жж\"ж\\\nЖ");
    }
}

TEST(Json, EscapesAndTextsAsPythonReadsThem)
{
    json::Document document;
    ASSERT_TRUE(json::parse(R"(["\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t", "\ufeffкод", "ключ 🙂"])", document, nullptr));
    EXPECT_EQ(json::to_string(document[0]), u"é😀/\"\\\b\f\n\r\t"_s);
    // U+FEFF at the start of a text is a character of it, not a byte-order mark.
    EXPECT_EQ(json::to_string(document[1]), u"\uFEFFкод"_s);
    EXPECT_EQ(json::text_view(document[2]), std::string_view("ключ 🙂"));
    EXPECT_TRUE(json::is_text(document[2]));
}

// Formatting a checked text directly gives what parsing it and dumping the value gives.
TEST(Json, FormattedTextIsWhatTheWriterWrites)
{
    const char *texts[] = {
        R"({"msgs": 10, "short": 0.25, "x": 1E5, "big": 18446744073709551616})",
        "{ \"a\" :[ ] ,\"b\":{\t},\n\"c\": [1,[2,[3, {}]]], \"d\": null, \"e\": true, \"f\": -Infinity}",
        R"(["plain", "\u00e9\n\"quoted\" \\ \/", "ключ 🙂", ""])",
        R"({"nested": {"deeper": {"deepest": [NaN, -0, 0.10, "{[,:]}"]}}})",
        "[]",
        "{}",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        for (int depth : {0, 2}) {
            json::Document document;
            ASSERT_TRUE(json::parse(text, document, nullptr));
            QByteArray expected;
            json::append_value(expected, document, 1, depth);
            QByteArray formatted;
            json::append_formatted(formatted, text, 1, depth);
            EXPECT_EQ(formatted, expected);
            // What the writer wrote is copied as it stands.
            QByteArray again;
            json::append_formatted(again, std::string_view(expected.constData(), size_t(expected.size())), 1, depth);
            EXPECT_EQ(again, expected);
        }
    }
    // Nearly as the writer puts it: each is taken apart and written anew.
    const char *near[] = {
        "{\n   \"a\": 1\n  }",   // one blank too many on the line
        "{\n  \"a\":  1\n }",    // two blanks after the colon
        "{\n  \"a\": 1 \n }",    // a blank before the line break
        "{\r\n  \"a\": 1\r\n }",
        "{\n  \"a\": \"\\u0041\"\n }", // an escape the writer does not write
        "{\n  \"a\": { }\n }",
        "{\"a\": 1}",
        " {\n  \"a\": 1\n }",
        "{\n  \"a\": 1\n }\n",
        "{\n\n}",              // empty containers written open
        "{\n \n}",
        "[\n  \n ]",
    };
    for (const char *text : near) {
        SCOPED_TRACE(text);
        json::Document document;
        ASSERT_TRUE(json::parse(text, document, nullptr));
        for (int indent : {0, 1}) {
            QByteArray expected;
            json::append_value(expected, document, indent, 0);
            QByteArray formatted;
            json::append_formatted(formatted, text, indent, 0);
            EXPECT_EQ(formatted, expected) << "indent " << indent;
        }
    }
}
