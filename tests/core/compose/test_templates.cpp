/*
 * Tests the compose template engine. spin picks one alternative in each {a|b} group, substitute
 * fills in NAME and USERNAME, and render picks a variant, spins it and then substitutes.
 * split_variants, missing_placeholders, DEFAULT_TEXT and ensure_default cover how template texts
 * are split, checked and set up on disk. Random behaviour is checked through outcomes, which
 * gathers the results of 200 seeded generators into a set, so a test can require exactly the texts
 * that can be reached. The ensure_default tests use TempPaths for a throwaway data folder and read
 * back what was written there.
 */
#include "core/common/paths.h"
#include "core/compose/templates.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace marlinde::compose {
namespace {

using testing::TempPaths;

// Everything a function of the generator gives over many seeds.
template<typename Make> QSet<QString> outcomes(Make make)
{
    QSet<QString> seen;
    // A set keeps each distinct result once and ignores the order, so the result is the set of
    // texts reached across seeds 1 to 200.
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator random(seed);
        seen.insert(make(random));
    }
    return seen;
}

QSet<QString> spins(const QString &text)
{
    return outcomes([&text](QRandomGenerator &random) { return spin(text, random); });
}

// ---------------------------------------------------------------- spin groups

TEST(Spin, ChoosesAmongTheTrimmedNonEmptyPieces)
{
    // options is what spin_options reports: the product of the piece counts of the groups. Empty
    // pieces are dropped before counting and duplicates are not merged, so «{a|a}» counts 2 yet
    // only spins to «a». A group with no non-empty piece, as in «[{ | }]», counts 1 and vanishes.
    // Pieces are trimmed, including line breaks, and an unclosed or stray brace stays as text.
    const struct
    {
        QString text;
        QSet<QString> expected;
        int options;
    } cases[] = {
        { u"{Мы тут проводим|Проводим} конференцию"_s,
            { u"Мы тут проводим конференцию"_s, u"Проводим конференцию"_s }, 2 },
        { u"{NAME}"_s, { u"{NAME}"_s }, 1 },
        { u"{a|{b|c}}"_s, { u"{a|b}"_s, u"{a|c}"_s }, 2 },
        { u"{a||b}"_s, { u"a"_s, u"b"_s }, 2 },
        { u"[{ | }]"_s, { u"[]"_s }, 1 },
        { u"[{ a | b }]"_s, { u"[a]"_s, u"[b]"_s }, 2 },
        { u"{a|a}"_s, { u"a"_s }, 2 },
        { u"{один|}"_s, { u"один"_s }, 1 },
        { u"{😀|🎉}!"_s, { u"😀!"_s, u"🎉!"_s }, 2 },
        { u"{a\n|b}"_s, { u"a"_s, u"b"_s }, 2 },
        { u"{a|b"_s, { u"{a|b"_s }, 1 },
        { u"a|b}"_s, { u"a|b}"_s }, 1 },
        { u"без групп"_s, { u"без групп"_s }, 1 },
        { QString(), { QString() }, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(spins(c.text), c.expected);
        EXPECT_EQ(spin_options(c.text), c.options);
    }
}

TEST(Spin, GroupsAreIndependentAndCountMultiplies)
{
    const QString text = u"{a|b} и {x|y|z}"_s;
    // Worked number: 2 pieces times 3 pieces gives 6, and all six combinations are reached.
    EXPECT_EQ(spin_options(text), 6);
    EXPECT_EQ(spins(text).size(), 6);
}

TEST(Spin, OneLeftToRightPassWithoutRescanning)
{
    // The result "{xa|b}" would be a group again on a second scan.
    EXPECT_EQ(spins(u"{{|x}a|b}"_s), (QSet<QString> { u"{xa|b}"_s }));
}

TEST(Spin, ManyGroupsDoNotOverflowTheCount)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"{a|b}"_s;
    // Forty groups of two give 2^40 options, more than int holds, so the count stops at the
    // largest int instead of wrapping.
    EXPECT_EQ(spin_options(text), std::numeric_limits<int>::max());
}

TEST(Spin, SameSeedSameChoices)
{
    const QString text = u"{a|b|c|d} {e|f|g|h} {i|j|k|l}"_s;
    QRandomGenerator first(7);
    QRandomGenerator second(7);
    // Generators seeded alike stay in step over ten calls, so spin draws from the generator in the
    // same way each time.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(spin(text, first), spin(text, second));
}

// ---------------------------------------------------------------- placeholders

TEST(Substitute, BracedAndBareWords)
{
    // A bare NAME is replaced only when no letter, digit or underscore touches it on either side.
    // So «NAMES», «_NAME», «ИмяNAME», «NAME1» and «NAME_» stay, while emoji, «@», braces and bars
    // do not glue. Matching is case-sensitive, and in «{{NAME}}» the inner placeholder is filled
    // while the outer braces stay.
    const Values values { { u"NAME"_s, u"Анна"_s }, { u"USERNAME"_s, u"anna_k"_s } };
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        { u"Привет, {NAME}!"_s, u"Привет, Анна!"_s },
        { u"Привет, NAME, как дела"_s, u"Привет, Анна, как дела"_s },
        { u"NAME"_s, u"Анна"_s },
        { u"NAMES _NAME ИмяNAME NAME1 NAME_"_s, u"NAMES _NAME ИмяNAME NAME1 NAME_"_s },
        { u"😀NAME😀"_s, u"😀Анна😀"_s },
        { u"𝐀NAME"_s, u"𝐀NAME"_s }, // a letter outside the basic plane still glues
        { u"name Name"_s, u"name Name"_s },
        { u"@USERNAME и {USERNAME}"_s, u"@anna_k и anna_k"_s },
        { u"USERNAMES"_s, u"USERNAMES"_s },
        { u"{NAME} {NAME}"_s, u"Анна Анна"_s },
        { u"{{NAME}}"_s, u"{Анна}"_s },
        { u"{NAME|x}"_s, u"{Анна|x}"_s },
        { u"a\nNAME\nb"_s, u"a\nАнна\nb"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(substitute(c.text, values), c.expected);
    }
}

TEST(Substitute, ValuesAreInsertedLiterally)
{
    const QString value = u"\\0 \\1 $1 $& \\\\ ${0}"_s;
    // Backslash and dollar sequences that a regular-expression replacement would interpret come
    // out exactly as written, in both the braced and the bare position.
    EXPECT_EQ(substitute(u"{NAME} / NAME"_s, { { u"NAME"_s, value } }), value + u" / " + value);
}

TEST(Substitute, MissingAndEmptyValues)
{
    // An empty value and a missing key both remove the placeholder; with no values at all,
    // «{NAME}» and the bare «USERNAME» after «@» vanish and leave «Привет,  @».
    EXPECT_EQ(substitute(u"Привет, {NAME}!"_s, { { u"NAME"_s, QString() } }), u"Привет, !"_s);
    EXPECT_EQ(substitute(u"Привет, {NAME} @USERNAME"_s, {}), u"Привет,  @"_s);
}

// The text is read once: a value holding a placeholder, braced or bare, goes in as it is.
TEST(Substitute, ValuesAreNeverExpandedAgain)
{
    const Values crossed { { u"NAME"_s, u"USERNAME"_s }, { u"USERNAME"_s, u"NAME"_s } };
    // With crossed values, each placeholder yields the other's name as plain text and is not
    // replaced a second time.
    EXPECT_EQ(substitute(u"{NAME} / {USERNAME} / NAME / USERNAME"_s, crossed), u"USERNAME / NAME / USERNAME / NAME"_s);
    const QString markup = u"{<b>Жирный</b> &amp; {NAME}}"_s;
    EXPECT_EQ(substitute(u"Привет, {NAME}! NAME"_s, { { u"NAME"_s, markup } }),
        u"Привет, "_s + markup + u"! "_s + markup);
    // PLACEHOLDERS holds exactly these two names, and the template check treats only these as
    // known.
    EXPECT_EQ(PLACEHOLDERS, (QStringList { u"NAME"_s, u"USERNAME"_s }));
}

// Names come from sheets and Telegram: what nobody sees, or what reorders the letter around it,
// stays out of it.
TEST(Substitute, ValuesLoseInvisibleAndControlCharacters)
{
    // Bidirectional controls, zero-width characters, control characters and soft hyphens are
    // removed, and a line break becomes a space. A zero-width joiner stays between emoji but is
    // dropped when it stands alone.
    const struct
    {
        const char *why;
        QString name;
        QString expected;
    } cases[] = {
        { "a right-to-left override", u"\u202EАнна\u202C"_s, u"Привет, Анна!"_s },
        { "isolates and marks", u"\u2067Анна\u2069\u200F"_s, u"Привет, Анна!"_s },
        { "zero-width spaces only", u"\u200B\u200B\uFEFF"_s, u"Привет, !"_s },
        { "a line break in a cell", u"Анна\nМария"_s, u"Привет, Анна Мария!"_s },
        { "control characters", u"Ан\u0007на\u0000"_s, u"Привет, Анна!"_s },
        { "a soft hyphen", u"Ан\u00ADна"_s, u"Привет, Анна!"_s },
        { "a family emoji keeps its joiners", u"Анна 👨\u200D👩\u200D👧"_s, u"Привет, Анна 👨\u200D👩\u200D👧!"_s },
        { "a joiner alone", u"\u200D"_s, u"Привет, !"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(substitute(u"Привет, {NAME}!"_s, { { u"NAME"_s, c.name } }), c.expected);
    }
}

// ---------------------------------------------------------------- render

TEST(Render, SpinsBeforeSubstituting)
{
    const Values values { { u"NAME"_s, u"Олег"_s } };
    // The bare NAME inside each alternative is filled only after spin has chosen that alternative,
    // so both greetings are reached with the name in place.
    EXPECT_EQ(outcomes([&values](QRandomGenerator &random) {
        return render({ u"{Привет, NAME|Здравствуйте, NAME}!"_s }, values, random);
    }),
        (QSet<QString> { u"Привет, Олег!"_s, u"Здравствуйте, Олег!"_s }));
    // Braces inside the alternatives make it no group at all.
    EXPECT_EQ(outcomes([&values](QRandomGenerator &random) {
        // The inner {NAME} braces keep the outer pair from being a group, so its braces and bar
        // stay and only the placeholders are filled.
        return render({ u"{Привет, {NAME}|Здравствуйте, {NAME}}"_s }, values, random);
    }),
        (QSet<QString> { u"{Привет, Олег|Здравствуйте, Олег}"_s }));
}

TEST(Render, PicksEveryVariant)
{
    const QStringList variants { u"один NAME"_s, u"два {NAME}"_s, u"три"_s };
    // Every one of the three variants is reached, with bare and braced NAME both filled and a
    // variant without a name left as it is.
    EXPECT_EQ(outcomes([&variants](QRandomGenerator &random) {
        return render(variants, { { u"NAME"_s, u"Ю"_s } }, random);
    }),
        (QSet<QString> { u"один Ю"_s, u"два Ю"_s, u"три"_s }));
}

TEST(Render, NeedsAVariant)
{
    QRandomGenerator random(1);
    // With no variant to choose from, render throws std::invalid_argument instead of returning
    // text.
    EXPECT_THROW(render({}, {}, random), std::invalid_argument);
}

TEST(MissingPlaceholders, NamesVariantsWithoutTheName)
{
    const struct
    {
        QStringList variants;
        // missing_placeholders labels each variant that lacks NAME, braced or bare, by its
        // one-based number. USERNAME and a NAME glued to other letters do not count, and an empty
        // list gives an empty result.
        QStringList expected;
    } cases[] = {
        { { u"Привет!"_s, u"Привет, {NAME}!"_s }, { u"вариант 1"_s } },
        { { u"NAME, привет"_s, u"привет, {NAME}"_s }, {} },
        { { u"NAMES"_s, u"@USERNAME"_s, u"{USERNAME}"_s, u"ИмяNAME"_s },
            { u"вариант 1"_s, u"вариант 2"_s, u"вариант 3"_s, u"вариант 4"_s } },
        { {}, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variants.join(u" / ").toStdString());
        EXPECT_EQ(missing_placeholders(c.variants), c.expected);
    }
}

TEST(SplitVariants, LinesOfThreeOrMoreHyphens)
{
    const struct
    {
        QString text;
        // A line of three or more hyphens splits the text; trailing blanks, tabs, no-break spaces
        // and CRLF endings are allowed after it. Pieces are trimmed and empty ones dropped. Two
        // hyphens, spaced hyphens, a leading blank or trailing text keep the line as ordinary
        // text.
        QStringList expected;
    } cases[] = {
        { u"один\n---- \nдва"_s, { u"один"_s, u"два"_s } },
        { u"один\r\n---\r\nдва\r\n"_s, { u"один"_s, u"два"_s } },
        { u"один\n---\t\u00a0\nдва"_s, { u"один"_s, u"два"_s } },
        { u"---\nодин\n-----\n\n---\n два \n---"_s, { u"один"_s, u"два"_s } },
        { u"один\n--\n - - -\n---x\nтри"_s, { u"один\n--\n - - -\n---x\nтри"_s } },
        { u"строка 1\nстрока 2"_s, { u"строка 1\nстрока 2"_s } },
        { u"  \n---\n  "_s, {} },
        { QString(), {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(split_variants(c.text), c.expected);
    }
}

// ---------------------------------------------------------------- the default text

TEST(DefaultText, EightLinesAndAFinalLineBreak)
{
    const QStringList lines = DEFAULT_TEXT.split(u'\n');
    // The text ends with a line break, so splitting on «\n» gives nine pieces with an empty last
    // one.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], u"Привет, {NAME}! Мы тут проводим Velmorfest (ex KORVENs)."_s);
    EXPECT_EQ(lines[1], QString());
    EXPECT_FALSE(lines[2].trimmed().isEmpty());
    EXPECT_FALSE(lines[3].trimmed().isEmpty());
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[5], u"Это будет 28-го августа, в последнюю пятницу лета в Заречинске."_s);
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(lines[7], u"Буду рад видеть, если соберешься, то вышлю промокод на 11%."_s);
    EXPECT_EQ(lines[8], QString());
    EXPECT_TRUE(missing_placeholders({ DEFAULT_TEXT }).isEmpty());
    // The default text names the person and has no groups, so it spins to itself alone.
    EXPECT_EQ(spin_options(DEFAULT_TEXT), 1);
}

TEST(EnsureDefault, WritesTheDefaultTextWhenThereIsNone)
{
    TempPaths temp;
    // In an empty data folder, ensure_default writes DEFAULT_TEXT as UTF-8 to template_path and
    // creates templates_dir.
    ensure_default(temp.paths());
    EXPECT_EQ(TempPaths::read(temp.paths().template_path()), DEFAULT_TEXT.toUtf8());
    EXPECT_TRUE(QFileInfo(temp.paths().templates_dir).isDir());
}

TEST(EnsureDefault, CopiesTheBundledTemplate)
{
    TempPaths temp;
    TempPaths::write(temp.paths().bundled_template_path(), "Свой текст, {NAME} 😀\n");
    // A bundled template, when present, is copied byte for byte in place of DEFAULT_TEXT.
    ensure_default(temp.paths());
    EXPECT_EQ(TempPaths::read(temp.paths().template_path()), QByteArray("Свой текст, {NAME} 😀\n"));
}

TEST(EnsureDefault, LeavesTheUsersTextsAlone)
{
    const struct
    {
        const char *name;
        QString existing;
    } cases[] = {
        { "template.txt in the data folder", u"template.txt"_s },
        { "a text file in templates", u"templates/мой.txt"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempPaths temp;
        TempPaths::write(temp.paths().bundled_template_path(), "bundled");
        // A template.txt in the data folder keeps its content. A .txt file in templates counts as
        // the user's text too, so no template.txt is written even though a bundled one exists.
        TempPaths::write(QDir(temp.paths().data_dir).filePath(c.existing), "мой");
        ensure_default(temp.paths());
        if (c.existing == u"template.txt")
            EXPECT_EQ(TempPaths::read(temp.paths().template_path()), QByteArray("мой"));
        else
            EXPECT_FALSE(QFileInfo::exists(temp.paths().template_path()));
    }
}

TEST(EnsureDefault, OtherFilesInTemplatesDoNotCount)
{
    TempPaths temp;
    // A file that is not .txt in templates does not count, so the default text is still written.
    TempPaths::write(QDir(temp.paths().templates_dir).filePath(u"notes.md"_s), "x");
    ensure_default(temp.paths());
    EXPECT_EQ(TempPaths::read(temp.paths().template_path()), DEFAULT_TEXT.toUtf8());
}

} // namespace
} // namespace marlinde::compose
