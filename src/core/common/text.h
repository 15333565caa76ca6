#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string_view>

// Texts are measured in Unicode code points, never in UTF-16 units: an emoji is one
// character, and no cut may split a surrogate pair.
namespace marlinde::text {

qsizetype code_points(QStringView text);
// The first n code points.
QString first_code_points(QStringView text, qsizetype n);
// The last n code points.
QString last_code_points(QStringView text, qsizetype n);
// Unicode White_Space, the one definition of a blank, as the inside of a regular-expression class:
// the same characters QString::trimmed() and QChar::isSpace() take. PCRE's \\s would add U+180E.
inline const QString WHITE_SPACE = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}");

// True when every character is white space (also for an empty text).
bool is_blank(QStringView text);
// What becomes of line breaks in visible_text: kept as "\n" where a field may hold them, turned
// into blanks where it may not.
enum class LineBreaks { Keep, Blank };

// A text from outside (a sheet cell, a Telegram title, a model's answer) as it may go into a
// letter: without bidirectional controls, other invisible format characters and control
// characters; tabs become blanks, "\r\n", "\r" and the Unicode line and paragraph separators
// become "\n" or a blank. The joiners that emoji and some scripts are made of stay. Empty when
// nothing visible is left.
QString visible_text(QStringView text, LineBreaks breaks);

// True when the text holds one of the words; an empty word counts as none.
bool contains_any(QStringView text, const QStringList &words);
// The text without any of `chars` at either end.
QString strip(const QString &text, QStringView chars);
// What QString::toLower gives, made quickly for texts of Latin and Russian letters: ranking
// lower-cases thousands of names at a time. A text already in lower case comes back shared.
QString lower(const QString &text);
// The first code point in upper case, the rest in lower case: "иВАН" -> "Иван".
QString capitalised(QStringView word);
// The Russian form of a word for a count: `one` for 1, 21, 101 ("месяц"), `few` for 2-4, 22-24
// ("месяца"), `many` for 0, 5-20, 25 ("месяцев"); a negative count takes the form of its size.
QStringView plural(qint64 count, QStringView one, QStringView few, QStringView many);

// UTF-8 that is data, not a file: unlike QString::fromUtf8, a leading U+FEFF is kept as the
// character it is rather than dropped as a byte-order mark.
QString from_utf8(std::string_view utf8);
// A CSV field: quoted, inner quotes doubled, when it holds a comma, a quote or a line break.
QString csv_field(const QString &value);

} // namespace marlinde::text
