/*
 * Tests the text rules that classify free-form answers. known_role maps a position to a canonical
 * role by the first matching row. normalize_role and normalize_company clean a position or company
 * name and cut it to a length limit. looks_like_role, title_company and clean_name pull roles,
 * companies and first names out of display titles and names. Each table test passes its cases
 * through expect_each; the last test times every rule on very long built texts.
 */
#include "core/classify/roles.h"
#include "core/common/text.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using namespace classify;

// One rule input and the exact output expected; an empty expected string means the rule must give
// nothing.
struct Case
{
    QString input;
    QString expected;
};

// Checks are non-fatal, so every case runs and each mismatch is reported with its input.
void expect_each(const std::function<QString(const QString &)> &rule, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(rule(c.input), c.expected) << c.input.toStdString();
}

// A synonym may sit anywhere inside a longer text, as the bracketed and hyphenated cases show, and
// the result is always the canonical spelling.
TEST(KnownRole, TheFirstRowWithASynonymGivesTheCanonicalRole)
{
    expect_each(known_role,
        {
            { u"UX/UI дизайнер"_s, u"дизайнер"_s },
            { u"Технический директор"_s, u"CTO"_s },
            { u"Founder & CTO"_s, u"CTO"_s }, // the CTO row stands before the CEO row
            { u"директор по ИТ"_s, u"ИТ-директор"_s },
            { u"Директор по маркетингу"_s, u"маркетинг"_s },
            { u"СМО"_s, u"маркетинг"_s },
            { u"Head of Sales"_s, u"продажи"_s },
            { u"Product Owner"_s, u"продакт"_s }, // "owner" of the CEO row comes later
            { u"сооснователь"_s, u"CEO"_s },
            { u"Анна (PM)"_s, u"проджект"_s },
            { u"РП   в банке"_s, u"проджект"_s }, // the blank of "рп " survives the collapse
            { u"Backend-разработчик"_s, u"разработчик"_s },
            { u"HR-директор"_s, u"HR"_s },
            { u"PR-менеджер"_s, u"PR"_s },
            { u"юрист"_s, u"юрист"_s },
        });
}

// A bare generic word gives the generic role, and a trailing company word is allowed, but a
// qualifying phrase or a hyphenated compound makes the answer match no role.
TEST(KnownRole, AGenericPositionCountsOnlyAlone)
{
    expect_each(known_role,
        {
            { u"директор"_s, u"директор"_s },
            { u"Директор компании"_s, u"директор"_s },
            { u"Начальник отдела, по"_s, u"начальник"_s },
            { u"директор по развитию"_s, {} },
            { u"менеджер-консультант"_s, {} },
            { u"рп"_s, {} }, // "рп " needs the blank after it
        });
}

// Empty, blank and refusal answers give empty; refusal words match as substrings, so they also hit
// inside longer words.
TEST(KnownRole, AnAnswerThatSaysNothingIsNoRole)
{
    expect_each(known_role,
        {
            { {}, {} },
            { u"   "_s, {} },
            { u"нет"_s, {} },
            { u"Интернет-маркетолог"_s, {} }, // "нет" inside a word is enough
            { u"не указано"_s, {} },
            { u"Н/Д"_s, {} },
        });
}

// Whitespace runs collapse to one blank, known roles map to their canonical name, and rejected
// texts give empty. Expected outputs are cut at 24 code points: 13 for the first word and its
// blank plus 11 emoji. Each emoji counts as one, so no surrogate pair is split.
TEST(NormalizeRole, KeepsAPositionAsWrittenAndDropsWhatIsNone)
{
    expect_each(normalize_role,
        {
            { u"UX/UI дизайнер"_s, u"дизайнер"_s },
            { u"Head of Growth"_s, u"Head of Growth"_s },
            { u"  Head \n of\tGrowth "_s, u"Head of Growth"_s },
            { u"директор"_s, u"директор"_s },
            { u"директор по развитию"_s, u"директор по развитию"_s },
            { u"нет"_s, {} },
            { u"неизвестно"_s, {} },
            { u"грейд 3"_s, {} },
            { u"Lead ٣"_s, {} }, // any decimal digit
            { u"CPO"_s, u"CPO"_s },
            { u"ИИ"_s, {} }, // shorter than three
            { u"СММ"_s, {} }, // no vowel
            { u"Хранитель традиций и смыслов"_s, u"Хранитель традиций и смы"_s },
            { u"Вдохновитель 🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥"_s, u"Вдохновитель 🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥🔥"_s },
        });
}

// Legal forms, the group-of-companies prefix (in any case and spacing), quotes, stray commas and a
// leading generic word are removed. Expected outputs are cut at 32 code points: 12 for the first
// word and its blank plus 20 emoji.
TEST(NormalizeCompany, LeavesTheNameWithoutLegalFormAndQuotes)
{
    expect_each(normalize_company,
        {
            { u"ООО «Ромашка»"_s, u"Ромашка"_s },
            { u"Группа компаний Ромашка"_s, u"Ромашка"_s },
            { u"ГРУППА   КОМПАНИЙ «Лютик»"_s, u"Лютик"_s },
            { u"Brenvik Ltd."_s, u"Brenvik"_s },
            { u"ИП Иванов"_s, u"Иванов"_s },
            { u"Агентство Brenvik, LLC"_s, u"Brenvik"_s },
            { u"  «Ромашка»,  "_s, u"Ромашка"_s },
            { u"Дизайн-бюро 108"_s, u"Дизайн-бюро 108"_s }, // a role word with a number is a name
            { u"Международная ассоциация производителей"_s, u"Международная ассоциация произво"_s },
            { u"Лаборатория 🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊"_s,
                u"Лаборатория 🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊🦊"_s },
        });
}

// A role, a self-employment word, a refusal, or only legal forms and quotes leave no company name.
TEST(NormalizeCompany, AnswersThatNameNoCompanyGiveNothing)
{
    expect_each(normalize_company,
        {
            { {}, {} },
            { u" «» "_s, {} },
            { u"дизайнер"_s, {} },
            { u"CTO"_s, {} },
            { u"фрилансер"_s, {} },
            { u"Самозанятый"_s, {} },
            { u"Интернет Решения"_s, {} }, // "нет" inside a word
            { u"неизвестно"_s, {} },
            { u"ООО"_s, {} },
            { u"LLC, Inc."_s, {} },
            { u"группа компаний"_s, {} },
        });
}

// looks_like_role is broader than known_role: a hyphenated generic word that known_role rejects
// still counts here.
TEST(LooksLikeRole, AKnownRoleOrAnyGenericWord)
{
    const struct
    {
        QString text;
        bool role;
    } cases[] = {
        { u"руководитель екома"_s, true },
        { u"Менеджер-консультант"_s, true },
        { u"дизайнер"_s, true },
        { u"Brenvik"_s, false },
        { u"Ромашка"_s, false },
        { {}, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(looks_like_role(c.text), c.role) << c.text.toStdString();
}

// A bracketed chunk is preferred, and chunks that look like roles or are a single letter are
// passed over. Otherwise the last word of a multi-word title is taken, with trailing punctuation
// dropped and inner dots kept.
TEST(TitleCompany, FindsTheCompanyInBracketsOrAtTheEnd)
{
    expect_each(title_company,
        {
            { u"Ведан[Brenvik][дизайнер]"_s, u"Brenvik"_s },
            { u"Ведан[дизайнер][Brenvik]"_s, u"Brenvik"_s }, // a role in brackets is passed over
            { u"Анна (ООО Ромашка)"_s, u"Ромашка"_s },
            { u"Анна [ Ромашка )"_s, u"Ромашка"_s }, // the brackets need not match
            { u"Елисей Брусникин sorvel"_s, u"sorvel"_s },
            { u"Брусникин sorvel"_s, u"sorvel"_s },
            { u"Иван Петров bbk"_s, u"bbk"_s },
            { u"Елисей  Брусникин   sorvel!"_s, u"sorvel"_s },
            { u"Пётр Ефимов Tochka.Ru"_s, u"Tochka.Ru"_s },
            { u"Анна [Б] sorvel"_s, u"sorvel"_s }, // one letter is no chunk
        });
}

// The last word is refused when it is capitalised, a role, shorter than three characters, or only
// a legal form.
TEST(TitleCompany, GivesNothingWithoutACompany)
{
    expect_each(title_company,
        {
            { u"Елисей Брусникин"_s, {} },
            { u"sorvel"_s, {} }, // a single word is a name
            { u"Анна [руководитель екома]"_s, {} }, // role-like chunk, then one word
            { u"Мария (HR) Ромашка"_s, {} }, // the last word is capitalised
            { u"Иван Петров ceo"_s, {} },
            { u"Иван Петров ит"_s, {} }, // shorter than three
            { u"Иван Петров ооо"_s, {} }, // cleaned away
            { u"Анна [нет]"_s, {} },
            { {}, {} },
        });
}

// The first word is kept, Latin is transliterated to Cyrillic, and the case is fixed to one
// leading capital, with hyphenated parts lowercased. Twelve X give "Кс" plus 11 "кс", i.e. 2 + 22
// = 24 characters, which is still accepted.
TEST(CleanName, KeepsOneCyrillicFirstName)
{
    expect_each(clean_name,
        {
            { u"Oleg"_s, u"Олег"_s },
            { u"Мария Л."_s, u"Мария"_s },
            { u"Олег Иванов"_s, u"Олег"_s },
            { u"Oleg Ivanov"_s, u"Олег"_s },
            { u"«Иван»!"_s, u"Иван"_s },
            { u"иВАН"_s, u"Иван"_s },
            { u"ЯНА"_s, u"Яна"_s },
            { u"ЁСЯ"_s, u"Ёся"_s },
            { u"Семён"_s, u"Семён"_s },
            { u"Anna-Maria"_s, u"Анна-мария"_s },
            { u"Александра Константинова"_s, u"Александра"_s }, // 24 characters
            { u"Xxxxxxxxxxxx"_s, u"Кс"_s + u"кс"_s.repeated(11) }, // 24 characters in Cyrillic
        });
}

// The length limit also applies to the whole input: 25 characters are refused although the first
// word alone is short. Thirteen X give 26 Cyrillic characters, also over the limit.
TEST(CleanName, AnythingButANameGivesNothing)
{
    expect_each(clean_name,
        {
            { u"Анна[Brenvik]"_s, {} },
            { u"Александра Константиновна"_s, {} }, // 25 characters
            { u"(Иван)"_s, {} },
            { u"@ivan"_s, {} },
            { u"Иван2"_s, {} },
            { u"..."_s, {} },
            { u"— ?"_s, {} },
            { u"CEO"_s, {} },
            { u"Ölga"_s, {} },
            { u"Xxxxxxxxxxxxx"_s, {} }, // its Cyrillic form is 26 characters long
            { {}, {} },
        });
}

// Display names and answers come from strangers: each rule reads a long text in one pass.
TEST(CleaningRules, AreLinearOnHugeTexts)
{
    // 15000 copies of a 7-character unmatched-bracket pattern, about 105000 characters.
    const QString brackets = QString(u"(( [ab "_s).repeated(15000);
    // 5000 copies of a 24-character mix of company, role and lowercase words, 120000 characters.
    const QString words = u"Ромашка директор sorvel "_s.repeated(5000);
    // An opening bracket, 100000 blanks and a letter, so any bracket search must scan far without
    // a close.
    const QString spaces = u"[" + QString(100000, u' ') + u"x";
    QElapsedTimer timer;
    timer.start();
    for (const QString &text : { brackets, words, spaces }) {
        // Even on huge input the results stay within their length limits.
        EXPECT_TRUE(text::code_points(title_company(text)) <= COMPANY_LENGTH);
        EXPECT_TRUE(text::code_points(normalize_company(text)) <= COMPANY_LENGTH);
        EXPECT_TRUE(text::code_points(normalize_role(text)) <= ROLE_LENGTH);
        EXPECT_TRUE(clean_name(text).isEmpty());
        // The result is discarded; only the time looks_like_role takes counts toward the bound.
        looks_like_role(text);
    }
    // The 2-second bound covers all five rules over all three texts together.
    EXPECT_LT(timer.elapsed(), 2000);
}

} // namespace
} // namespace marlinde
