/*
 * Tests the text helpers: counting and cutting by code points, blank checks, word search, edge
 * stripping, capitalising, the shared white-space class, UTF-8 decoding that keeps U+FEFF, Russian
 * plural forms, a quick lower case that must match QString::toLower, and visible_text, which drops
 * invisible characters and either keeps or blanks line breaks. Most tests compare helper output
 * with Qt's own answer or with a table of cases.
 */
#include "core/common/text.h"

#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using namespace marlinde;
using namespace Qt::StringLiterals;

TEST(Text, CountsCodePointsNotUtf16Units)
{
    // The emoji is two UTF-16 units but counts as one.
    EXPECT_EQ(text::code_points(u"😀ё"_s), 2);
    EXPECT_EQ(text::code_points(u""_s), 0);
    // A lone surrogate counts as one character rather than vanishing.
    EXPECT_EQ(text::code_points(QString(QChar(0xD83D))), 1);
}

TEST(Text, CutsNeverSplitAPair)
{
    const QString sample = u"а😀б😀"_s;
    // Cuts count code points from the front or the back: with n = 2, first gives "а😀", which is
    // three units long, and an n past the end gives the whole text.
    struct Case { qsizetype n; QString first; QString last; };
    const Case cases[] = {
        {0, u""_s, u""_s},
        {1, u"а"_s, u"😀"_s},
        {2, u"а😀"_s, u"б😀"_s},
        {3, u"а😀б"_s, u"😀б😀"_s},
        {10, sample, sample},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(text::first_code_points(sample, c.n), c.first);
        EXPECT_EQ(text::last_code_points(sample, c.n), c.last);
    }
}

TEST(Text, BlankMeansOnlyWhiteSpace)
{
    EXPECT_TRUE(text::is_blank(u""_s));
    EXPECT_TRUE(text::is_blank(u" \t\n\u00a0"_s));
    EXPECT_FALSE(text::is_blank(u" ё "_s));
}

TEST(Text, ContainsAnyWordButNeverAnEmptyOne)
{
    EXPECT_TRUE(text::contains_any(u"зову на митап"_s, { u"конф"_s, u"митап"_s }));
    EXPECT_FALSE(text::contains_any(u"зову на митап"_s, { u"конф"_s }));
    // An empty word would match any text, so it never counts as found.
    EXPECT_FALSE(text::contains_any(u"зову на митап"_s, { u""_s }));
    EXPECT_FALSE(text::contains_any(u"зову"_s, {}));
}

TEST(Text, StripsTheGivenCharactersAtBothEndsOnly)
{
    // Only characters from the set are removed, and only at the ends; the inner comma stays.
    EXPECT_EQ(text::strip(u"«.Ромашка, и Лютик.»"_s, u"«».,"), u"Ромашка, и Лютик"_s);
    EXPECT_EQ(text::strip(u".,.,"_s, u".,"), u""_s);
    EXPECT_EQ(text::strip(u" а "_s, u".,"), u" а "_s);
}

// The first code point is raised whole, also outside the basic plane (Deseret "𐐨" -> "𐐀").
TEST(Text, CapitalisesByCodePoint)
{
    EXPECT_EQ(text::capitalised(u"иВАН"_s), u"Иван"_s);
    EXPECT_EQ(text::capitalised(u"\U00010428\U00010428"_s), u"\U00010400\U00010428"_s);
    EXPECT_EQ(text::capitalised(u""_s), u""_s);
}

// Patterns split at the same blanks that trimming removes: Unicode White_Space, without U+180E.
TEST(Text, WhiteSpaceIsOneDefinitionEverywhere)
{
    // A class built from WHITE_SPACE must match exactly the characters that QChar::isSpace accepts
    // and that trimmed removes, checked over the whole basic plane without surrogates.
    const QRegularExpression blank(u"^["_s + text::WHITE_SPACE + u"]\\z"_s);
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one{QChar(char16_t(c))};
        ASSERT_EQ(blank.match(one).hasMatch(), QChar(char16_t(c)).isSpace()) << std::hex << unsigned(c);
        ASSERT_EQ(one.trimmed().isEmpty(), QChar(char16_t(c)).isSpace()) << std::hex << unsigned(c);
    }
    EXPECT_FALSE(blank.match(u"\u180E"_s).hasMatch());
    EXPECT_TRUE(blank.match(u"\u2028"_s).hasMatch());
}

// Text that is data keeps a leading U+FEFF; QString::fromUtf8 would drop it as a byte-order mark.
TEST(Text, FromUtf8KeepsALeadingZeroWidthNoBreakSpace)
{
    // Every leading EF BB BF stays as U+FEFF, and empty input gives a null QString.
    EXPECT_EQ(text::from_utf8("\xEF\xBB\xBF"), QString(QChar(0xFEFF)));
    EXPECT_EQ(text::from_utf8("\xEF\xBB\xBF\xEF\xBB\xBFа"), u"\uFEFF\uFEFFа"_s);
    EXPECT_EQ(text::from_utf8("ж\xEF\xBB\xBF"), u"ж\uFEFF"_s);
    EXPECT_EQ(text::from_utf8(""), QString());
    EXPECT_EQ(text::from_utf8("😀"), u"😀"_s);
}

TEST(Text, RussianPluralByTheLastDigits)
{
    struct Case { qint64 count; QStringView form; };
    const Case cases[] = {
        {1, u"месяц"},    {2, u"месяца"},   {4, u"месяца"},   {5, u"месяцев"},  {0, u"месяцев"},
        {11, u"месяцев"}, {12, u"месяцев"}, {14, u"месяцев"}, {21, u"месяц"},   {22, u"месяца"},
        {25, u"месяцев"}, {101, u"месяц"},  {111, u"месяцев"}, {112, u"месяцев"}, {1001, u"месяц"},
        {-1, u"месяц"},   {-3, u"месяца"},  {-12, u"месяцев"},
        {std::numeric_limits<qint64>::min(), u"месяцев"}, // ...808
        {std::numeric_limits<qint64>::max(), u"месяцев"}, // ...807
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // If the last two digits are 11 to 14, the many form is used; otherwise a last digit of 1
        // gives the one form, 2 to 4 the few form, and anything else the many form. Negatives use
        // their digits, so -3 takes the few form, and the minimum (ending in 808) must work even
        // though its absolute value does not fit a qint64.
        EXPECT_EQ(text::plural(c.count, u"месяц", u"месяца", u"месяцев"), c.form);
    }
}

// The quick lower case is QString::toLower to the character: every single character, and texts
// that mix the quick letters with others.
TEST(Text, LowerIsWhatQtGives)
{
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QString one{QChar(char16_t(c))};
        // Every basic-plane character is checked, lone surrogates included.
        ASSERT_EQ(text::lower(one), one.toLower()) << "U+" << std::hex << quint32(c);
    }
    const QString texts[] = {u""_s, u"Алексей Петров"_s, u"ЁЛКА и ёлка"_s, u"Ѐ Ѝ Џ Ѡ"_s, u"already lower"_s,
                             u"Straße"_s, u"İstanbul"_s, u"ΑΒΓ Петя"_s, u"Ärger"_s, u"ПРИВЕТ 😀 МИР"_s,
                             u"Ǆ ǅ"_s, u"Mc\u0130"_s};
    for (const QString &t : texts)
        EXPECT_EQ(text::lower(t), t.toLower()) << t.toStdString();
    // Nothing to change: the same text, not a copy.
    const QString done = u"марлинде 2026"_s;
    // Text that is already lower case comes back sharing its data, with no copy made.
    EXPECT_EQ(text::lower(done).constData(), done.constData());
}

TEST(Text, VisibleTextKeepsWhatCanBeSeen)
{
    const struct
    {
        const char *why;
        QString text;
        QString kept;  // LineBreaks::Keep
        QString blank; // LineBreaks::Blank
    } cases[] = {
        {"plain", u"Анна Петрова"_s, u"Анна Петрова"_s, u"Анна Петрова"_s},
        {"bidirectional controls", u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069"_s,
         u"abcdefgh"_s, u"abcdefgh"_s},
        {"line breaks of every kind", u"a\r\nb\rc\nd\u2028e\u2029f"_s, u"a\nb\nc\nd\ne\nf"_s, u"a b c d e f"_s},
        {"a tab", u"a\tb"_s, u"a b"_s, u"a b"_s},
        {"controls", u"a\u0001\u001B\u007F\u0085b"_s, u"ab"_s, u"ab"_s},
        {"zero-width and byte-order marks", u"\uFEFFa\u200Bb\u2060c\u00ADd"_s, u"abcd"_s, u"abcd"_s},
        {"nothing visible", u"\u200B \u200C\u200D\n"_s, QString(), QString()},
        {"a lone surrogate", u"a"_s + QChar(0xD800) + u"b"_s, u"ab"_s, u"ab"_s},
        {"emoji sequences stay whole", u"👩\u200D💻 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"_s,
         u"👩\u200D💻 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"_s,
         u"👩\u200D💻 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"_s},
        {"a Persian joiner", u"می\u200Cخواهم"_s, u"می\u200Cخواهم"_s, u"می\u200Cخواهم"_s},
        {"empty", QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Keep turns each kind of line break into "\n", with CRLF counted as one, and Blank turns
        // them into spaces; a tab becomes a space in both. Controls, bidirectional marks and
        // zero-width characters go, but joiners inside emoji sequences and between Persian letters
        // stay, and text with nothing visible becomes a null QString.
        EXPECT_EQ(text::visible_text(c.text, text::LineBreaks::Keep), c.kept);
        EXPECT_EQ(text::visible_text(c.text, text::LineBreaks::Blank), c.blank);
    }
}
