#pragma once

#include "core/compose/letter_length.h"

#include <QList>
#include <QString>

// What in an invitation text will probably not come out as meant: braces that the spin rules
// leave as they are, placeholders that are not known, empty alternatives, and a text that never
// names the person when no personal opening does it, and a text Telegram would refuse as too long. Warnings only: the person may mean it.
namespace marlinde::compose {

enum class Problem {
    Unclosed, // "{" with no "}" after it
    Stray, // "}" with no "{" before it
    Nested, // a brace pair holding braces: not a group
    NotAGroup, // a brace pair without "|" that is no placeholder either
    UnknownPlaceholder, // "{NAEM}", "{name }", "{Name}"
    EmptyAlternative, // "{Привет|}", "{|a}", "{a||b}"
    NoName, // no name at all while personalisation is off
    TooLong, // a rendering may pass what Telegram takes in one message
};

struct Warning
{
    Problem problem = Problem::NoName;
    // Counted in characters (code points) from 0; line and column from 1.
    qsizetype position = 0;
    qsizetype line = 1;
    qsizetype column = 1;
    QString message;

    bool operator==(const Warning &) const = default;
};

// The warnings of one variant in the order of their places; the room is what a letter may hold
// and the longest values of the recipients. Linear in the text's length.
QList<Warning> check_template(const QString &text, bool personalise, const Room &room = {});

// "строка 3, символ 14: …"
QString describe(const Warning &warning);
// One line per warning, at most `most` of them, then how many more there are.
QString listing(const QList<Warning> &warnings, qsizetype most);

} // namespace marlinde::compose
