/*
 * Tests check_template, which scans a message template for brace problems, unknown placeholders,
 * empty alternatives and a missing name. It also checks that these warnings agree with what spin
 * actually does to the braces. Each Warning carries a Problem, a character position, a line, a
 * column and a message. spots reduces warnings to problem-and-position pairs so the tables can
 * compare them, and PrintTo lets gtest show those pairs. opens and closes tell which warnings
 * account for an opening or a closing brace, and expect_agrees_with_spin uses them to balance the
 * brace counts before and after spinning.
 */
#include "core/compose/template_check.h"
#include "core/compose/templates.h"

#include <QRandomGenerator>

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::compose {
namespace {

// Only the problem and the position are compared here; messages, lines and columns have their own
// tests below.
struct Spot
{
    Problem problem;
    qsizetype position;

    // The defaulted equality lets EXPECT_EQ compare whole vectors of spots.
    bool operator==(const Spot &) const = default;
};

std::vector<Spot> spots(const QList<Warning> &warnings)
{
    std::vector<Spot> out;
    for (const Warning &warning : warnings)
        out.push_back({ warning.problem, warning.position });
    return out;
}

// gtest finds PrintTo by argument-dependent lookup and uses it to print a Spot in failure output,
// with the Problem shown as its integer value.
void PrintTo(const Spot &spot, std::ostream *out)
{
    *out << "{" << int(spot.problem) << ", " << spot.position << "}";
}

// The braces a warning stands on: the opening one of a pair or a lone brace.
bool opens(Problem problem)
{
    // Nested, NotAGroup and UnknownPlaceholder stand on a whole pair, so they count here and in
    // closes; Unclosed has only its opening brace.
    return problem == Problem::Unclosed || problem == Problem::Nested || problem == Problem::NotAGroup
        || problem == Problem::UnknownPlaceholder;
}

bool closes(Problem problem)
{
    // Stray is the one problem with only a closing brace; the three pair problems count on both
    // sides, so one such warning accounts for one «{» and one «}».
    return problem == Problem::Stray || problem == Problem::Nested || problem == Problem::NotAGroup
        || problem == Problem::UnknownPlaceholder;
}

// Every brace is a group's that spin expands, a known placeholder's, or warned about; spin
// removes the braces of exactly the groups the check leaves alone.
void expect_agrees_with_spin(const QString &text)
{
    // With personalise set, no NoName warning appears, and NoName stands on no brace anyway.
    const QList<Warning> warnings = check_template(text, true);
    // A fixed seed keeps the spun text, and so these counts, the same on every run.
    QRandomGenerator random(1);
    const QString spun = spin(text, random);
    // Each brace that spin removes belongs to a group it expanded, so the drop in «{» counts the
    // groups; the ASSERT checks that «}» dropped by the same number.
    const qsizetype groups = text.count(u'{') - spun.count(u'{');
    ASSERT_EQ(text.count(u'}') - spun.count(u'}'), groups);
    // {NAME} and {USERNAME} keep their braces through spin and draw no warning, so they are
    // counted apart.
    const qsizetype known = text.count(u"{NAME}"_s) + text.count(u"{USERNAME}"_s);
    const auto opened
        = std::count_if(warnings.begin(), warnings.end(), [](const Warning &w) { return opens(w.problem); });
    const auto closed
        = std::count_if(warnings.begin(), warnings.end(), [](const Warning &w) { return closes(w.problem); });
    // Worked example for «}{a|b}{»: there are 2 opening braces, made of 1 group plus the Unclosed
    // one. There are 2 closing braces, made of 1 group plus the Stray one.
    EXPECT_EQ(text.count(u'{'), groups + known + opened);
    EXPECT_EQ(text.count(u'}'), groups + known + closed);
}

TEST(TemplateCheck, FindsEachProblemAtItsPlace)
{
    // Positions are character indexes counted from 0, and NoName is reported at 0. Bare «NAMES»
    // does not count as the name, while «{Name}» is unknown because matching is case-sensitive. A
    // group with empty pieces gets one warning, at the start of its first empty piece: in «{a|
    // |b|}» that is the blank at 3, and the empty piece at the end draws no second warning.
    const struct
    {
        QString text;
        bool personalise;
        std::vector<Spot> expected;
    } cases[] = {
        // Clean texts.
        { DEFAULT_TEXT, false, {} },
        { DEFAULT_TEXT, true, {} },
        { u"Привет, {NAME}! {Мы тут проводим|Проводим} встречу"_s, false, {} },
        { u"{Привет|Здравствуйте}, NAME (@{USERNAME})"_s, false, {} },
        { u"{Привет, NAME|Здравствуйте, NAME}!"_s, false, {} },
        { u"Привет!"_s, true, {} },
        { QString(), false, {} },
        { u" \n\t"_s, false, {} },
        // No name while no personal opening gives one.
        { u"Привет!"_s, false, { { Problem::NoName, 0 } } },
        { u"Привет, NAMES и {Name}"_s, false,
            { { Problem::NoName, 0 }, { Problem::UnknownPlaceholder, 16 } } },
        // Empty alternatives: spin drops them.
        { u"{Привет|}, {NAME}"_s, true, { { Problem::EmptyAlternative, 8 } } },
        { u"{|a}"_s, true, { { Problem::EmptyAlternative, 1 } } },
        { u"{a||b}"_s, true, { { Problem::EmptyAlternative, 3 } } },
        { u"{a| |b|}"_s, true, { { Problem::EmptyAlternative, 3 } } },
        { u"[{ | }]"_s, true, { { Problem::EmptyAlternative, 2 } } },
        // Placeholders that are not known.
        { u"{NAEM}"_s, true, { { Problem::UnknownPlaceholder, 0 } } },
        { u"Привет, {name }!"_s, true, { { Problem::UnknownPlaceholder, 8 } } },
        { u"{ NAME}"_s, true, { { Problem::UnknownPlaceholder, 0 } } },
        { u"{ИМЯ}"_s, true, { { Problem::UnknownPlaceholder, 0 } } },
        { u"{user_name}"_s, true, { { Problem::UnknownPlaceholder, 0 } } },
        // Brace pairs that are no group.
        { u"{Мы тут проводим}"_s, true, { { Problem::NotAGroup, 0 } } },
        { u"{}"_s, true, { { Problem::NotAGroup, 0 } } },
        { u"{Привет!}"_s, true, { { Problem::NotAGroup, 0 } } },
        { u"{a|b"_s, true, { { Problem::Unclosed, 0 } } },
        { u"a|b}"_s, true, { { Problem::Stray, 3 } } },
        { u"}{a|b}{"_s, true, { { Problem::Stray, 0 }, { Problem::Unclosed, 6 } } },
        { u"{{NAME}"_s, true, { { Problem::Unclosed, 0 } } },
        { u"{a|{b|c}}"_s, true, { { Problem::Nested, 0 } } },
        { u"{Привет, {NAME}|Здравствуйте, {NAME}}"_s, true, { { Problem::Nested, 0 } } },
        // Several, in the order of their places.
        { u"Привет {NAEM}, {a||b} и }"_s, false,
            { { Problem::NoName, 0 }, { Problem::UnknownPlaceholder, 7 }, { Problem::EmptyAlternative, 18 },
                { Problem::Stray, 24 } } },
        // Places are counted in characters: an emoji is one.
        { u"😀 {NAEM} 🎉 {|x}"_s, true,
            { { Problem::UnknownPlaceholder, 2 }, { Problem::EmptyAlternative, 12 } } },
    };
    // Each case is also checked against spin, so no table entry can expect warnings that disagree
    // with how the braces really behave.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(spots(check_template(c.text, c.personalise)), c.expected);
        expect_agrees_with_spin(c.text);
    }
}

// A bracketed text counts as a group exactly when spin removes its braces for every seed.
// check_template must give a brace warning exactly when the text is neither a group nor a known
// placeholder.
TEST(TemplateCheck, NotAGroupExactlyWhenSpinLeavesTheBracesAlone)
{
    const struct
    {
        QString text;
        bool group;
    } cases[] = {
        { u"{a|b}"_s, true },
        { u"{Привет|}"_s, true },
        { u"{|}"_s, true },
        { u"{a\n|b}"_s, true },
        { u"{a|a}"_s, true },
        { u"{NAME}"_s, false },
        { u"{NAEM}"_s, false },
        { u"{без черты}"_s, false },
        { u"{a|b"_s, false },
        { u"a|b}"_s, false },
        { u"{a|{b}}"_s, false },
        { u"{{a|b}"_s, false },
        { u"{a}|b}"_s, false },
    };
    const auto structural = [](const Warning &w) { return opens(w.problem) || closes(w.problem); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<Warning> warnings = check_template(c.text, true);
        const bool flagged = std::any_of(warnings.begin(), warnings.end(), structural);
        // mid(1, size − 2) takes the text between the outer characters, so only «{NAME}» is known
        // here; for «a|b}» it takes «|b», which is no placeholder.
        const bool known = PLACEHOLDERS.contains(c.text.mid(1, c.text.size() - 2));
        EXPECT_EQ(flagged, !c.group && !known);
        // Twenty seeds make a group lose its braces whichever alternative is chosen, and make
        // every non-group keep a brace under every choice.
        for (quint32 seed = 1; seed <= 20; ++seed) {
            QRandomGenerator random(seed);
            const QString spun = spin(c.text, random);
            EXPECT_EQ(spun.contains(u'{') || spun.contains(u'}'), !c.group);
        }
    }
}

TEST(TemplateCheck, MessagesSayWhatHappensAndWhatWasMeant)
{
    // An unknown placeholder close to a known one, differing by case, spacing or letter order,
    // gets that name suggested. Others, such as «{ИМЯ}» and «{AGE}», get the list of both known
    // names instead.
    const struct
    {
        QString text;
        bool personalise;
        QString message;
    } cases[] = {
        { u"{NAEM}"_s, true, u"{NAEM} не подставится — такой подстановки нет; может быть, {NAME}?"_s },
        { u"{name }"_s, true, u"{name } не подставится — такой подстановки нет; может быть, {NAME}?"_s },
        { u"{USER NAME}"_s, true,
            u"{USER NAME} не подставится — такой подстановки нет; может быть, {USERNAME}?"_s },
        { u"{Username}"_s, true,
            u"{Username} не подставится — такой подстановки нет; может быть, {USERNAME}?"_s },
        { u"{ИМЯ}"_s, true, u"{ИМЯ} не подставится — программа знает только {NAME} и {USERNAME}"_s },
        { u"{AGE}"_s, true, u"{AGE} не подставится — программа знает только {NAME} и {USERNAME}"_s },
        { u"{Мы тут проводим}"_s, true,
            u"в скобках нет «|»: это не выбор вариантов, скобки останутся в сообщении"_s },
        { u"{Привет|}"_s, true,
            u"пустой вариант в группе пропускается — эта часть не станет необязательной"_s },
        { u"{ | }"_s, true, u"в группе все варианты пустые — она исчезнет из сообщения"_s },
        { u"{a|b"_s, true, u"«{» не закрыта — скобка останется в сообщении"_s },
        { u"a}"_s, true, u"лишняя «}» без пары — останется в сообщении"_s },
        { u"{a|{b|c}}"_s, true,
            u"скобки внутри скобок: внешняя пара не станет выбором вариантов и останется в сообщении"_s },
        { u"Привет!"_s, false,
            u"нет {NAME}, а «Дорабатывать под каждого» выключено — письмо не назовёт человека по имени"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<Warning> warnings = check_template(c.text, c.personalise);
        // Each text yields exactly one warning, so «{ | }» gets one message for the whole
        // all-empty group rather than one per empty piece.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].message, c.message);
    }
}

TEST(TemplateCheck, LinesAndColumnsCountFromOne)
{
    const QString text = u"Привет, {NAME}!\n\nМы тут {проводим|}\n😀{x"_s;
    const QList<Warning> warnings = check_template(text, true);
    ASSERT_EQ(warnings.size(), 2);
    // The third line of the text starts at character 17, so the closing brace after the empty
    // piece, at 34, is column 34 − 17 + 1 = 18.
    EXPECT_EQ(warnings[0].position, 34);
    EXPECT_EQ(warnings[0].line, 3);
    EXPECT_EQ(warnings[0].column, 18);
    // The emoji counts as one character, so the unclosed brace after it is at position 37 and
    // column 2.
    EXPECT_EQ(warnings[1].position, 37);
    EXPECT_EQ(warnings[1].line, 4);
    EXPECT_EQ(warnings[1].column, 2);
    EXPECT_EQ(describe(warnings[1]), u"строка 4, символ 2: «{» не закрыта — скобка останется в сообщении"_s);
}

TEST(TemplateCheck, ListingNamesHowManyItLeavesOut)
{
    const QList<Warning> warnings = check_template(u"} } }"_s, true);
    ASSERT_EQ(warnings.size(), 3);
    // With a limit of 2, listing shows the first two warnings, one per line, and then a tail
    // naming how many were left out.
    EXPECT_EQ(listing(warnings, 2),
        u"строка 1, символ 1: лишняя «}» без пары — останется в сообщении\n"
        u"строка 1, символ 3: лишняя «}» без пары — останется в сообщении\n"
        u"…и ещё 1"_s);
    // With a limit of 3 all three fit, so there are only the two separators and no tail; an empty
    // list gives an empty string.
    EXPECT_EQ(listing(warnings, 3).count(u'\n'), 2);
    EXPECT_EQ(listing({}, 3), QString());
}

// Thousands of braces deep: no recursion, one warning for each pair.
TEST(TemplateCheck, DeepNestingIsCheckedWithoutRecursion)
{
    // Fifty thousand opening braces followed by as many closing ones nest into pairs. Every outer
    // pair holds braces and is Nested, and only the innermost «{}» is NotAGroup, at position depth
    // − 1.
    constexpr qsizetype depth = 50000;
    const QString text = QString(depth, u'{') + QString(depth, u'}');
    // Room for the whole text: only the braces are under test here.
    const Room room{.limit = text.size()};
    const QList<Warning> warnings = check_template(text, true, room);
    ASSERT_EQ(warnings.size(), depth);
    EXPECT_EQ(warnings.first().problem, Problem::Nested);
    EXPECT_EQ(warnings.last().problem, Problem::NotAGroup);
    EXPECT_EQ(warnings.last().position, depth - 1);
    expect_agrees_with_spin(text);

    // Opening braces alone give one warning each, still without recursion.
    EXPECT_EQ(check_template(QString(depth, u'{'), true, room).size(), depth);
}

} // namespace
} // namespace marlinde::compose
