#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The rules that turn a model's free answer and a Telegram display name into a clean role,
// company and greeting name. They never fail, and every result has a fixed length at most,
// whatever length the text they are given.
namespace marlinde::classify {

// A canonical role and the synonyms that name it: substrings of the lower-cased text, some with
// a blank or a bracket at the edge ("рп ", "[pm]").
struct RoleSynonyms
{
    QStringList synonyms;
    QString role;
};

// The first row with a synonym in the text wins.
extern const QList<RoleSynonyms> ROLES;
// Positions that are a role only when they stand alone ("директор").
extern const QStringList GENERIC_ROLES;
// Words that do not count when a role is tested for being one generic word.
extern const QStringList ROLE_NOISE;
// Markers of an answer that names no company, found anywhere in the lower-cased text.
extern const QStringList NOT_A_COMPANY;
// Legal forms and kinds of business dropped from a company name, word by word.
extern const QStringList COMPANY_NOISE;
// A bracketed chunk of a display name ("Ведан[Brenvik]", "Анна (Ромашка)"): 2 to 32 characters.
extern const QRegularExpression BRACKETED;

inline constexpr qsizetype COMPANY_LENGTH = 32;
inline constexpr qsizetype ROLE_LENGTH = 24;
inline constexpr qsizetype NAME_LENGTH = 24;

// The canonical role the text names, a lone generic position, or empty.
QString known_role(const QString &text);
// A known role by its canonical name, else the text itself when it reads as a position
// (letters with a vowel, no digits), cut to ROLE_LENGTH; else empty.
QString normalize_role(const QString &text);
// The company name without legal form and quotes, cut to COMPANY_LENGTH; empty for an answer
// that names no company or names a role.
QString normalize_company(const QString &text);
// True when the text names a role or holds a generic position ("руководитель екома").
bool looks_like_role(const QString &text);
// The company written into a display name: in brackets, or as a last word in lower case.
QString title_company(const QString &title);
// The greeting name in Cyrillic: the first word of the answer, transliterated when it is Latin;
// empty when the answer is no single name (brackets, digits, an address, too long).
QString clean_name(const QString &name);

} // namespace marlinde::classify
