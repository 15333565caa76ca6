/*
 * Turns free text from a model's answer or a display name into a canonical role, a company name
 * and a greeting name. Role tests pass through role_text, which lower-cases the text, collapses
 * its white space and empties it when a NOT_A_COMPANY marker appears, and then through role_in,
 * which scans ROLES in order and falls back to a lone generic position. normalize_company strips
 * quotes, legal forms and "группа компаний", and refuses text that reads as a role. title_company
 * reuses it on bracketed chunks and on a trailing word of a display name. clean_name checks a
 * single greeting word and writes it in Cyrillic. No function keeps state between calls.
 */
#include "core/classify/roles.h"

#include "core/common/text.h"
#include "core/compose/names.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

// Row order decides ties, because role_in returns the first row with a matching substring. For
// example, "технический директор по продажам" holds "технический директор", so it becomes CTO
// before the sales row's "директор по продажам" is ever tried.
const QList<RoleSynonyms> ROLES = {
    { { u"технический директор"_s, u"cto"_s, u"тех дир"_s }, u"CTO"_s },
    { { u"ит-директор"_s, u"it-директор"_s, u"cio"_s, u"директор по ит"_s, u"директор по информационным"_s },
        u"ИТ-директор"_s },
    { { u"директор по маркетингу"_s, u"cmo"_s, u"смо"_s, u"маркетолог"_s, u"маркетинг"_s }, u"маркетинг"_s },
    { { u"коммерческий директор"_s, u"директор по продажам"_s, u"sales"_s, u"продаж"_s, u"bdm"_s,
          u"business development"_s },
        u"продажи"_s },
    { { u"операционный директор"_s, u"coo"_s }, u"COO"_s },
    { { u"product owner"_s, u"product manager"_s, u"продакт"_s, u"продуктолог"_s }, u"продакт"_s },
    { { u"основател"_s, u"сооснователь"_s, u"founder"_s, u"owner"_s, u"ceo"_s, u"генеральный директор"_s,
          u"гендиректор"_s, u"управляющий партн"_s },
        u"CEO"_s },
    { { u"project manager"_s, u"проджект"_s, u"руководитель проект"_s, u"менеджер проект"_s,
          u"проектный менеджер"_s, u"рп "_s, u"[pm]"_s, u"pm)"_s },
        u"проджект"_s },
    { { u"дизайн"_s, u"designer"_s, u"ux"_s, u"ui"_s }, u"дизайнер"_s },
    { { u"разработ"_s, u"developer"_s, u"программист"_s, u"backend"_s, u"frontend"_s, u"fullstack"_s,
          u"девелопер"_s, u"инженер"_s },
        u"разработчик"_s },
    { { u"аналитик"_s, u"analyst"_s }, u"аналитик"_s },
    { { u"тимлид"_s, u"team lead"_s, u"teamlead"_s, u"techlead"_s, u"тех лид"_s }, u"тимлид"_s },
    { { u"рекрут"_s, u"hr"_s, u"кадров"_s, u"подбор персонала"_s }, u"HR"_s },
    { { u"пиар"_s, u"pr "_s, u"pr-"_s, u"public relations"_s }, u"PR"_s },
    { { u"seo"_s, u"сео-"_s }, u"SEO"_s },
    { { u"копирайт"_s, u"редактор"_s, u"контент"_s }, u"контент"_s },
    { { u"бухгалтер"_s, u"финанс"_s, u"cfo"_s }, u"финансы"_s },
    { { u"юрист"_s, u"правов"_s }, u"юрист"_s },
};

// role_in accepts one of these only when it is the sole word left after noise is removed, while
// looks_like_role accepts one anywhere among the words.
const QStringList GENERIC_ROLES
    = { u"директор"_s, u"менеджер"_s, u"специалист"_s, u"руководитель"_s, u"консультант"_s, u"начальник"_s };

// Dropped before the lone-word test. For example, "директор компании" leaves just "директор",
// which role_in then returns.
const QStringList ROLE_NOISE = { u"компании"_s, u"фирмы"_s, u"организации"_s, u"отдела"_s, u"департамента"_s,
    u"по"_s, u"в"_s, u"и"_s, u"the"_s, u"of"_s };

// These are matched as substrings by names_no_company. Both normalize_company and role_text use
// it, so an answer like "не указан" yields neither a company nor a role.
const QStringList NOT_A_COMPANY = { u"неизвестн"_s, u"не указан"_s, u"нет данных"_s, u"отсутств"_s, u"н/д"_s,
    u"unknown"_s, u"фрилансер"_s, u"самозанят"_s, u"частное лицо"_s, u"нет"_s };

// Compared as whole words after lower-casing and stripping dots and commas. So "ООО," and "Ltd."
// are dropped, but a word that merely starts with "ип" stays.
const QStringList COMPANY_NOISE = { u"ооо"_s, u"зао"_s, u"оао"_s, u"ип"_s, u"ltd"_s, u"llc"_s, u"inc"_s,
    u"гк"_s, u"компания"_s, u"агентство"_s, u"студия"_s };

// The shortest run, so that "[Brenvik][дизайнер]" gives two chunks rather than one.
const QRegularExpression BRACKETED(
    u"[\\[(][" + text::WHITE_SPACE + u"]*([^\\])]{2,32}?)[" + text::WHITE_SPACE + u"]*[\\])]");

namespace {

// Removed case-insensitively before the word-by-word noise pass, since it spans two words and that
// pass sees only one at a time.
const QString GROUP_OF_COMPANIES = u"группа компаний"_s;
// Stripped from both ends of a company name.
constexpr QStringView QUOTES_AND_DOTS = u"«»\"'.,";
// Stripped from both ends of a greeting name.
constexpr QStringView NAME_PUNCTUATION = u".,!?\"'«»";
// Characters that mark a tag or a handle rather than a name; any one of them rejects the name in
// clean_name.
constexpr QStringView NOT_IN_A_NAME = u"[]()@";
// Lower case only, because normalize_role tests them against the lower-cased text.
constexpr QStringView VOWELS = u"аеёиоуыэюяaeiou";

// Tested by code point: a letter or digit outside the basic plane is two QChar.
template<typename Test> bool any_code_point(QStringView text, Test test)
{
    // Decoding to UCS-4 lets a character outside the basic plane reach the test as one value, not
    // as two surrogate halves.
    const QList<uint> code_points = text.toUcs4();
    return std::any_of(code_points.begin(), code_points.end(), [&](uint c) { return test(char32_t(c)); });
}

bool has_digit(QStringView text)
{
    return any_code_point(text, [](char32_t c) { return QChar::isDigit(c); });
}

bool has_letter(QStringView text)
{
    return any_code_point(text, [](char32_t c) { return QChar::isLetter(c); });
}

bool names_no_company(const QString &lower)
{
    return std::any_of(NOT_A_COMPANY.begin(), NOT_A_COMPANY.end(),
        [&](const QString &marker) { return lower.contains(marker); });
}

// simplified() trims the text and turns each run of white space into one blank. For an empty or
// blank text, SkipEmptyParts then gives an empty list rather than one empty word.
QStringList words_of(const QString &text)
{
    return text.simplified().split(u' ', Qt::SkipEmptyParts);
}

// The text as the role rules read it: lower case, white space collapsed; empty when it says
// there is nothing to read.
QString role_text(const QString &text)
{
    const QString lower = text.toLower().simplified();
    // An empty result makes every later role test fail, so a "no data" answer never turns into a
    // role.
    return names_no_company(lower) ? QString() : lower;
}

// Expects text already lower-cased by role_text. For example, "senior backend developer" holds
// "developer", so it returns "разработчик".
QString role_in(const QString &lower)
{
    for (const RoleSynonyms &row : ROLES) {
        const bool named = std::any_of(row.synonyms.begin(), row.synonyms.end(),
            [&](const QString &synonym) { return lower.contains(synonym); });
        if (named)
            return row.role;
    }
    QString spaced = lower;
    // Hyphens and commas become blanks so that "директор-, отдела" splits into words the same way
    // as "директор отдела".
    spaced.replace(u'-', u' ').replace(u',', u' ');
    QStringList words = words_of(spaced);
    words.removeIf([](const QString &word) { return ROLE_NOISE.contains(word); });
    if (words.size() == 1 && GENERIC_ROLES.contains(words.front()))
        return words.front();
    return {};
}

// Letters and none of them in upper case, as in "sorvel".
bool is_lower_case_word(QStringView word)
{
    // Digits and dots may appear, so "tochka.ru" counts, but a word with no letter at all does
    // not.
    return has_letter(word) && !any_code_point(word, [](char32_t c) { return QChar::isUpper(c); });
}

bool is_cyrillic_letter(char32_t c)
{
    // Only the basic Russian range and ё count; a letter from any other alphabet, Cyrillic ones
    // included, makes the word foreign.
    return (c >= U'а' && c <= U'я') || (c >= U'А' && c <= U'Я') || c == U'ё' || c == U'Ё';
}

// The word in Cyrillic: as written when all its letters are Cyrillic (capitalised), else its
// transliteration.
QString cyrillic_name(const QString &word)
{
    // A single non-Cyrillic letter sends the whole word to transliteration. Digits and punctuation
    // are not letters, so they never trigger it.
    const bool foreign
        = any_code_point(word, [](char32_t c) { return QChar::isLetter(c) && !is_cyrillic_letter(c); });
    return foreign ? compose::to_cyrillic(word) : text::capitalised(word);
}

} // namespace

QString known_role(const QString &text)
{
    return role_in(role_text(text));
}

// For example, "Head of Growth" matches no ROLES row and leaves two words after noise removal, so
// role_in gives nothing. It has no digits, is three or more code points long and has a vowel, so
// it is returned in its original case, cut to ROLE_LENGTH.
QString normalize_role(const QString &text)
{
    const QString lower = role_text(text);
    if (lower.isEmpty())
        return {};
    if (QString role = role_in(lower); !role.isEmpty())
        return role;
    const QString collapsed = text.simplified();
    if (has_digit(collapsed) || text::code_points(collapsed) < 3)
        return {};
    // The vowel test runs on the lower-cased text, so capitals pass, and it weeds out
    // abbreviations and symbol strings.
    if (!std::any_of(lower.begin(), lower.end(), [](QChar c) { return VOWELS.contains(c); }))
        return {};
    return text::first_code_points(collapsed, ROLE_LENGTH);
}

// Quotes are stripped twice because a legal form can sit between them. For example, «ООО
// "Ромашка"» becomes ООО "Ромашка after the first strip; dropping ООО leaves "Ромашка, and the
// second strip gives Ромашка.
QString normalize_company(const QString &text)
{
    QString name = text::strip(text.simplified(), QUOTES_AND_DOTS);
    if (name.isEmpty() || names_no_company(name.toLower()))
        return {};
    name.remove(GROUP_OF_COMPANIES, Qt::CaseInsensitive);
    QStringList words = words_of(name);
    words.removeIf(
        [](const QString &word) { return COMPANY_NOISE.contains(text::strip(word.toLower(), u".,")); });
    name = text::strip(words.join(u' '), QUOTES_AND_DOTS);
    if (name.isEmpty())
        return {};
    // A position the model wrote where the company belongs; "1С-разработчик" names a company.
    if (!known_role(name).isEmpty() && !has_digit(name))
        return {};
    return text::first_code_points(name, COMPANY_LENGTH);
}

// Looser than role_in: commas are kept, noise words are not removed, and a generic position
// anywhere among the words is enough.
bool looks_like_role(const QString &text)
{
    if (!known_role(text).isEmpty())
        return true;
    QString lower = text.toLower();
    const QStringList words = words_of(lower.replace(u'-', u' '));
    return std::any_of(
        words.begin(), words.end(), [](const QString &word) { return GENERIC_ROLES.contains(word); });
}

// Bracketed chunks are tried in order of appearance, and any that read as a role are skipped. For
// example, "Анна [дизайнер] (Ромашка)" skips дизайнер and returns Ромашка.
QString title_company(const QString &title)
{
    const QString collapsed = title.simplified();
    for (QRegularExpressionMatchIterator chunks = BRACKETED.globalMatch(collapsed); chunks.hasNext();) {
        const QString chunk = chunks.next().captured(1);
        if (looks_like_role(chunk))
            continue;
        if (QString company = normalize_company(chunk); !company.isEmpty())
            return company;
    }

    // When no chunk gives a company, the chunks are blanked out and the remaining words are
    // searched. At least two words are needed, so a lone first name is never taken for a company.
    QString unbracketed = collapsed;
    const QStringList words = words_of(unbracketed.replace(BRACKETED, u" "_s));
    if (words.size() < 2)
        return {};
    // A company written after the name: "Елисей Брусникин sorvel", "Анна tochka.ru".
    const QString last = compose::strip_trim(words.back());
    if (text::code_points(last) < 3 || looks_like_role(last))
        return {};
    // A capitalised last word reads as a surname, so "Анна Петрова" gives nothing, while "Анна
    // tochka.ru" gives tochka.ru.
    if (is_lower_case_word(last) || last.contains(u'.'))
        return normalize_company(last);
    return {};
}

QString clean_name(const QString &name)
{
    const QString stripped = text::strip(name.trimmed(), NAME_PUNCTUATION);
    // The length limit is checked on the whole stripped answer, before its first word is taken, so
    // a long multi-word answer is rejected even when its first word is short.
    if (stripped.isEmpty() || text::code_points(stripped) > NAME_LENGTH)
        return {};
    const bool marked
        = std::any_of(stripped.begin(), stripped.end(), [](QChar c) { return NOT_IN_A_NAME.contains(c); });
    if (marked || has_digit(stripped) || !has_letter(stripped))
        return {};
    // A transliteration can outgrow its Latin word ("x" becomes "кс"): a name longer than any
    // greeting is none.
    const QString cyrillic = cyrillic_name(words_of(stripped).front());
    return text::code_points(cyrillic) > NAME_LENGTH ? QString() : cyrillic;
}

} // namespace marlinde::classify
