// How long a letter may come out: the longest rendering of a variant against Telegram's limit.
#include "core/compose/letter_length.h"
#include "core/compose/template_check.h"
#include "core/compose/templates.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde::compose {
namespace {

// Each placeholder counts at the room's maximum (NAME as 7, USERNAME as 12), and each group counts
// at its longest alternative with blanks at its edges trimmed. So "{a|bbb| cc }!" gives 3 for
// "bbb" or "cc", plus 1 for "!", which is 4.
TEST(LongestLetter, TakesEveryGroupAndPlaceholderAtItsLongest)
{
    // The limit of 100 is above every case's length, so over_at is expected to stay -1 throughout.
    const Room room{.limit = 100, .longest_name = 7, .longest_username = 12};
    const struct
    {
        const char *why;
        QString variant;
        qsizetype length;
    } cases[] = {
        {"plain text", u"Привет!"_s, 7},
        {"an emoji is two units, as Telegram counts", u"🙂"_s, 2},
        {"braced and bare placeholders", u"{NAME} и @USERNAME"_s, 7 + 4 + 12},
        {"the longest alternative", u"{a|bbb| cc }!"_s, 4},
        {"a placeholder inside an alternative", u"{Привет|Здравствуй, NAME}"_s, 12 + 7},
        {"a group of blanks vanishes", u"x{ | }y"_s, 2},
        {"a brace pair without a bar stays", u"{x}"_s, 3},
        {"glued words are no placeholders", u"NAMES"_s, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const LongestLetter longest = longest_letter(c.variant, room);
        EXPECT_EQ(longest.length, c.length);
        EXPECT_EQ(longest.over_at, -1);
    }
}

// The longest rendering is never shorter than any rendering the generator makes.
TEST(LongestLetter, BoundsEveryRendering)
{
    const QString variant = u"{Привет|Здравствуйте}, NAME! {Мы|Мы тут} {проводим|организуем} встречу @USERNAME 🙂"_s;
    const Values values{{u"NAME"_s, u"Александра"_s}, {u"USERNAME"_s, u"alexandra_k"_s}};
    // The maxima equal the lengths of the two values, 10 and 11, so the longest rendering is
    // reachable. With only eight combinations of groups and a fixed seed, 200 draws are expected
    // to reach it, hence equality rather than at most.
    const Room room{.limit = 4096, .longest_name = 10, .longest_username = 11};
    const qsizetype longest = longest_letter(variant, room).length;
    QRandomGenerator random(7);
    qsizetype seen = 0;
    for (int i = 0; i < 200; ++i)
        seen = std::max(seen, render({variant}, values, random).size());
    EXPECT_EQ(seen, longest);
}

// Where the longest rendering passes the limit: inside plain text at that very unit, at a
// placeholder or group as a whole.
TEST(LongestLetter, SaysWhereTheLimitIsPassed)
{
    // over_at is an index into the variant, not into the rendering. In "{a|b}cdefgh" with limit 3,
    // the fourth rendered unit "e" passes it, and "e" sits at source index 7. In "ab{NAME}cd" the
    // limit falls inside the name, so index 2, the brace, is reported.
    const struct
    {
        const char *why;
        QString variant;
        Room room;
        qsizetype over_at;
    } cases[] = {
        {"plain text", u"abcdefgh"_s, {.limit = 5}, 5},
        {"exactly the limit", u"abcde"_s, {.limit = 5}, -1},
        {"at a name", u"ab{NAME}cd"_s, {.limit = 5, .longest_name = 4}, 2},
        {"at a group", u"ab{xxxx|y}"_s, {.limit = 5}, 2},
        {"after a group", u"{a|b}cdefgh"_s, {.limit = 3}, 7},
        {"inside an emoji: where it begins", u"a🙂"_s, {.limit = 2}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(longest_letter(c.variant, c.room).over_at, c.over_at);
    }
}

TEST(LetterLength, CountsWhatTelegramKeeps)
{
    // White space at both ends is dropped before counting. "Привет 🙂" is 6 + 1 + 2 = 9 units.
    EXPECT_EQ(letter_length(u"  Привет 🙂 \n"_s), 9);
    EXPECT_EQ(length_line(1234, 4096), u"1234 из 4096 знаков"_s);
    EXPECT_EQ(length_line(5000, 4096), u"5000 из 4096 знаков — длиннее, Telegram не примет"_s);
    EXPECT_EQ(too_long_reason(4096), u"письмо длиннее 4096 знаков — Telegram его не примет"_s);
}

TEST(TemplateCheck, WarnsWhereTheLongestLetterPassesTheLimit)
{
    const QString text = u"\n  Привет, {NAME}!\nЭто длинная строка."_s;
    const Room room{.limit = 12, .longest_name = 10};
    // The longest letter is "Привет, " (8) + name (10) + "!" (1) + line break (1) + the 19-unit
    // last line = 39. The limit of 12 falls inside the name, so the warning points at its brace,
    // column 11 after two leading spaces.
    const QList<Warning> warnings = check_template(text, true, room);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first().problem, Problem::TooLong);
    EXPECT_EQ(warnings.first().line, 2);
    EXPECT_EQ(warnings.first().column, 11);
    EXPECT_EQ(warnings.first().message,
              u"отсюда письмо может выйти длиннее 12 знаков (до 39) — Telegram его не примет"_s);
    // A limit equal to the longest length gives no warning, and without a Room this text gives no
    // warning at all.
    EXPECT_TRUE(check_template(text, true, Room{.limit = 39, .longest_name = 10}).isEmpty());
    EXPECT_TRUE(check_template(text, true).isEmpty());
}

} // namespace
} // namespace marlinde::compose
