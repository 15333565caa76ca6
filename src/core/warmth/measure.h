#pragma once

#include "core/warmth/priority.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace marlinde::account {
class Client;
class FloodGuard;
class Record;
class Store;
} // namespace marlinde::account

// The warmth of stored dialogs: the statistics kept in a record's `warm`, its score, and the
// run that reads histories to measure the people who have none yet.
namespace marlinde::warmth {

inline constexpr int HISTORY_ROWS = 30;   // rows a run reads per dialog
inline constexpr int READERS = 3;         // histories read at once
inline constexpr int SAVE_EVERY = 50;     // measured dialogs between saves

// The stored statistics; none when the record has no `warm` object.
std::optional<WarmStats> warm_of(const account::Record &record);
void set_warm(account::Record &record, const WarmStats &stats);
// The record's score from its date, statistics and address form.
int score_of(const account::Record &record, QDate today = QDate::currentDate());

// Ids of the people of the work segments without statistics, latest last message first and
// those without a date last. The caller holds the store's lock.
QStringList pending(const std::vector<account::Record *> &records);

struct Outcome
{
    int done = 0;
    int failed = 0; // histories that could not be read
};

struct RunHooks
{
    std::function<bool()> should_stop;
    // After every SAVE_EVERY measured dialogs, with the count; it saves the store and may throw.
    std::function<void(int done)> on_batch;
};

// Reads the history of each dialog, READERS at a time under one guard, and stores the
// statistics of what was read. A dialog is left once a stop is asked or the guard stopped.
// Failures of on_batch and TaskCancelled reach the caller after every reader has ended.
Outcome measure(account::Client &client, account::Store &store, const QStringList &ids, account::FloodGuard &guard,
                const RunHooks &hooks);

} // namespace marlinde::warmth
