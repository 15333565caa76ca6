#pragma once

#include <QString>

// How warm a relationship is, as a score from 0 to 100 and its three-dot mark.
namespace marlinde::priority {

// "●●●" from 60, "●●○" from 40, "●○○" from 20, "○○○" below.
QString label(int points);

} // namespace marlinde::priority
