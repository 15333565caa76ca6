#pragma once

#include <QString>

namespace marlinde {

// The program's version as the build defines it ("2.5.7").
QString app_version();

} // namespace marlinde
