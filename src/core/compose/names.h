#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

// First names: the vocabulary, their grammatical gender, the names seen in a chat's
// display name, the check of a suggested greeting name, and the fixed Latin -> Cyrillic
// transliteration of a name. Pure text rules without state.
//
// The sets are built once when the program loads; read them from running code only,
// never from another file's static initialiser.
namespace marlinde::compose {

// Known first names in lower case: full and short forms, male and female, with and
// without "ё" where both are written.
extern const QSet<QString> FIRST_NAMES;
// Latin words (lower case) naming an organisation or a function, never a person.
extern const QSet<QString> NOT_PEOPLE;
// Latin honorifics (lower case): "dr", "mr", ...
extern const QSet<QString> HONORIFICS;
// The characters stripped from the ends of words.
inline constexpr QStringView TRIM = u".,!?:;«»\"'";

// The word without TRIM characters at either end.
QString strip_trim(const QString &word);
// True when the word, trimmed, lower-cased and without dots and commas at its ends,
// is a known first name (Cyrillic only: "Anna" is not, "Анна" is).
bool is_first_name(const QString &word);
// "м", "ж" or empty (unknown or either gender), from the first word of the name.
QString gender(const QString &name);
// The known first names in a display name, in order: Latin ones in their capitalised
// Cyrillic form ("Анна"), Cyrillic ones lower-cased ("анна").
QStringList in_title(const QString &title);
// The greeting name to use: the suggested one, unless a name in the display name has
// the other gender (then that name, capitalised). Empty for an empty suggestion.
QString trusted(const QString &name, const QString &title);
// The Cyrillic form of a Latin first name ("Pavel" -> "Павел"), or empty when the word
// is not one (Cyrillic, digits, an abbreviation, an organisation word).
QString to_cyrillic(const QString &word);

} // namespace marlinde::compose
