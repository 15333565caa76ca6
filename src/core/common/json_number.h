#pragma once

#include "core/common/json.h"

#include <string_view>

// How a number that dump would not write back in its own form is kept: as its text, in a string
// value that begins with the byte 0xFF. No valid UTF-8 holds that byte and the reader admits only
// valid UTF-8, so no text value can be taken for such a number. Private to the JSON unit.
namespace marlinde::json::number_text {

inline constexpr char MARK = '\xFF';

inline bool holds(const Value &value)
{
    return value.IsString() && value.GetStringLength() > 0 && value.GetString()[0] == MARK;
}

// The number as it was written, without the mark.
inline std::string_view of(const Value &value)
{
    return {value.GetString() + 1, value.GetStringLength() - 1};
}

} // namespace marlinde::json::number_text
