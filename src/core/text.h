#pragma once

#include <QString>
#include <QStringView>

// Texts are measured in Unicode code points, never in UTF-16 units: an emoji is one
// character, and no cut may split a surrogate pair.
namespace marlinde::text {

qsizetype code_points(QStringView text);
// The first n code points.
QString first_code_points(QStringView text, qsizetype n);
// The last n code points.
QString last_code_points(QStringView text, qsizetype n);
// True when every character is white space (also for an empty text).
bool is_blank(QStringView text);

} // namespace marlinde::text
