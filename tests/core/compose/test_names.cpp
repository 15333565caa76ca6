#include "core/compose/names.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace marlinde;
using namespace Qt::StringLiterals;
namespace names = marlinde::compose;

namespace {

struct Case
{
    QString input;
    QString expected;
};

void expect_to_cyrillic(const std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(compose::to_cyrillic(c.input), c.expected);
    }
}

TEST(ToCyrillic, FollowsTheLetterRules)
{
    expect_to_cyrillic({
        { u"Pavel"_s, u"Павел"_s },
        { u"Sergey"_s, u"Сергей"_s },
        { u"Mikhail"_s, u"Михаил"_s },
        { u"Yaroslav"_s, u"Ярослав"_s },
        { u"Zhanna"_s, u"Жанна"_s },
        { u"Lidia"_s, u"Лидия"_s },
        { u"Shchukin"_s, u"Щукин"_s },
        { u"Christian"_s, u"Кристиан"_s },
        { u"Dmitrii"_s, u"Дмитрий"_s },
        { u"Maxim"_s, u"Максим"_s },
        { u"Philipp"_s, u"Филипп"_s },
        { u"Jorge"_s, u"Йорге"_s },
        { u"Jamal"_s, u"Ямал"_s },
        // only the first letter is raised; the rest of a compound stays lower case
        { u"Anna-Maria"_s, u"Анна-мария"_s },
        // too short for the ending rule: the word must be two letters longer than "ia"
        { u"Mia"_s, u"Миа"_s },
        // capitals matter only for short words
        { u"ANNAS"_s, u"Аннас"_s },
        { u"AnnA"_s, u"Анна"_s },
    });
}

TEST(ToCyrillic, WritesYoWhereTheLettersSayIt)
{
    expect_to_cyrillic({
        { u"Alyona"_s, u"Алёна"_s },
        { u"Seryozha"_s, u"Серёжа"_s },
        { u"Pyotr"_s, u"Пётр"_s },
        { u"Fyodor"_s, u"Фёдор"_s },
        { u"Semyon"_s, u"Семён"_s },
        { u"Artyom"_s, u"Артём"_s },
    });
}

// The ending is replaced before the letter groups run, and only the stem goes through
// them: the "j" of "Sanjai" must not pair with the "a" of its ending ("Саняи").
TEST(ToCyrillic, KeepsStemAndEndingApart)
{
    expect_to_cyrillic({
        { u"Sanjai"_s, u"Санджай"_s },
        { u"Rajai"_s, u"Раджай"_s },
        { u"Maya"_s, u"Мая"_s },
        { u"Zoya"_s, u"Зоя"_s },
        { u"Alexey"_s, u"Алексей"_s },
        { u"Matvey"_s, u"Матвей"_s },
        { u"Mihai"_s, u"Михай"_s },
        { u"Valeriya"_s, u"Валерия"_s },
    });
}

TEST(ToCyrillic, UsesExceptionsBeforeTheRules)
{
    expect_to_cyrillic({
        { u"mike"_s, u"Майк"_s },
        { u"Kseniia"_s, u"Ксения"_s },
        { u"Iurii"_s, u"Юрий"_s },
        { u"Natalie"_s, u"Наталья"_s },
        { u"Alex"_s, u"Александр"_s },
        // an exception wins over the rule for short capitals
        { u"ALEX"_s, u"Александр"_s },
        { u"Kate"_s, u"Катя"_s },
        { u"Cyril"_s, u"Кирилл"_s },
        { u"Irene"_s, u"Ирина"_s },
        { u"Eugene"_s, u"Евгений"_s },
        { u"Christopher"_s, u"Кристофер"_s },
        { u"Galymzhan"_s, u"Галымжан"_s },
        { u"jul"_s, u"Юля"_s },
        { u"Tolya"_s, u"Толя"_s },
    });
}

TEST(ToCyrillic, StripsWhiteSpaceAndPunctuationAtTheEnds)
{
    expect_to_cyrillic({
        { u"  Pavel!  "_s, u"Павел"_s },
        { u"«Anna»,"_s, u"Анна"_s },
        { u"\u00a0Oleg\u2003"_s, u"Олег"_s },
        { u"'Olga'"_s, u"Ольга"_s },
    });
}

TEST(ToCyrillic, GivesEmptyForWhatIsNoLatinName)
{
    expect_to_cyrillic({
        { u"CEO"_s, {} },
        { u"IT"_s, {} },
        { u"ANNA"_s, {} },
        { u"Support"_s, {} },
        { u"studio"_s, {} },
        { u"Oleg77"_s, {} },
        { u"O'Neil"_s, {} },
        { u"Анна"_s, {} },
        { u"Ёжик"_s, {} },
        { u"Anna🌸"_s, {} },
        { u"Anna Smith"_s, {} },
        { u""_s, {} },
        { u"   "_s, {} },
        { u"A"_s, {} },
        { u"Abcdefghiklmnopqrstuv"_s, {} },
        // one Cyrillic letter is too short for a name
        { u"Sh"_s, {} },
        { u"Ch"_s, {} },
        { u"--"_s, {} },
        // The whole word must match, up to its very end: not up to a last line break.
        { u"aa\n\""_s, {} },
        { u"Anna\n\n"_s, u"Анна"_s },
    });
}

TEST(ToCyrillic, AcceptsTwentyLetters)
{
    EXPECT_EQ(compose::to_cyrillic(u"Abcdefghiklmnopqrstu"_s), u"Абкдефгхиклмнопкрсту"_s);
}

TEST(StripTrim, RemovesOnlyTheListedCharactersAtTheEnds)
{
    EXPECT_EQ(compose::strip_trim(u"«Анна!?»"_s), u"Анна"_s);
    EXPECT_EQ(compose::strip_trim(u"\"O'Neil\";"_s), u"O'Neil"_s);
    EXPECT_EQ(compose::strip_trim(u"(Анна)"_s), u"(Анна)"_s);
    EXPECT_EQ(compose::strip_trim(u".,!?:;"_s), QString());
}

TEST(IsFirstName, ChecksTheCyrillicVocabulary)
{
    const struct
    {
        QString word;
        bool expected;
    } cases[] = { { u"Анна"_s, true }, { u" АННА. "_s, true }, { u",Олег,"_s, true }, { u"Артём"_s, true },
        { u"Артем"_s, true }, { u"макс"_s, true }, { u"Anna"_s, false }, { u"Анна!"_s, false },
        { u"Соня"_s, false }, { u"Анна Петровна"_s, false }, { u""_s, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(compose::is_first_name(c.word), c.expected);
    }
}

TEST(Gender, TakesTheFirstWordOfTheName)
{
    const Case cases[] = { { u"Саша"_s, {} }, { u"Женя"_s, {} }, { u"Слава"_s, {} }, { u"Никита"_s, u"м"_s },
        { u"Илья"_s, u"м"_s }, { u"Анна Петровна"_s, u"ж"_s }, { u"  АННА.  "_s, u"ж"_s },
        { u"Соня"_s, u"ж"_s }, { u"Нинель"_s, u"ж"_s }, { u"Стас"_s, u"м"_s }, { u"Пётр"_s, u"м"_s },
        { u"Олег\u00a0Иванов"_s, u"м"_s }, { u"Алекс"_s, {} }, { u"Anna"_s, {} }, { u""_s, {} },
        { u" . "_s, {} } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(compose::gender(c.input), c.expected);
    }
}

TEST(InTitle, KeepsOnlyFirstNamesInOrder)
{
    const struct
    {
        QString title;
        QStringList expected;
    } cases[] = { { u"Anna Smith"_s, { u"Анна"_s } },
        { u"Pavel (Acme Studio) | Olga / Marketing · Дима"_s, { u"Павел"_s, u"Ольга"_s, u"дима"_s } },
        { u"Олег [Digital Agency] / CEO"_s, { u"олег"_s } },
        { u"Anna·Oleg,Ира"_s, { u"Анна"_s, u"Олег"_s, u"ира"_s } },
        // pieces are lower-cased before transliteration, so capitals do not hide a name
        { u"ANNA"_s, { u"Анна"_s } }, { u"🌸 «Лена» 🌸"_s, { u"лена"_s } }, { u"Mike Johnson"_s, {} },
        { u"Support Team"_s, {} }, { u""_s, {} },
        // Words part at Unicode white space only: U+2003 is such, U+180E no longer is.
        { u"Anna\u2003Oleg"_s, { u"Анна"_s, u"Олег"_s } }, { u"Anna\u180EOleg"_s, {} } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(compose::in_title(c.title), c.expected);
    }
}

TEST(Trusted, ReplacesANameOfTheOtherGender)
{
    const struct
    {
        QString name;
        QString title;
        QString expected;
    } cases[] = { { u"Олег"_s, u"Anna Smith"_s, u"Анна"_s }, { u"Макс"_s, u"Максим Петров"_s, u"Макс"_s },
        { u"Саша"_s, u"Anna"_s, u"Саша"_s },
        // a Cyrillic name from the title comes back capitalised
        { u"Олег"_s, u"анна петрова"_s, u"Анна"_s }, { u"Олег"_s, u"АННА ПЕТРОВА"_s, u"Анна"_s },
        // names of either gender in the title say nothing
        { u"Олег"_s, u"Саша / Anna"_s, u"Анна"_s }, { u"Анна"_s, u"Женя Иванова"_s, u"Анна"_s },
        { u"  Макс "_s, u""_s, u"Макс"_s }, { u"Алекс"_s, u"Anna"_s, u"Алекс"_s },
        { u"Лена"_s, u"Елена 🌸"_s, u"Лена"_s }, { u""_s, u"Anna"_s, {} }, { u"   "_s, u"Anna"_s, {} } };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.name + u" | "_s + c.title).toStdString());
        EXPECT_EQ(compose::trusted(c.name, c.title), c.expected);
    }
}

TEST(Tables, HoldTheSharedWords)
{
    EXPECT_TRUE(compose::NOT_PEOPLE.contains(u"summit"_s));
    EXPECT_TRUE(compose::HONORIFICS.contains(u"prof"_s));
    EXPECT_TRUE(compose::FIRST_NAMES.contains(u"тёма"_s));
    EXPECT_TRUE(compose::TRIM.contains(u'«'));
}

} // namespace
