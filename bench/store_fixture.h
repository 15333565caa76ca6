#pragma once

#include <QByteArray>

namespace marlinde::bench {

// The text of a store as a busy account has it: Cyrillic titles and emoji, classified people
// with warmth statistics, groups, every fifth record with a long profile text, some old type
// names and hand-set types without `by` for the cleaning to fix. Record i has the username
// "user_{i}" unless i is a multiple of 3; one record in 7 is a group.
QByteArray make_store_text(int records);

} // namespace marlinde::bench
