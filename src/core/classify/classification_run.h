#pragma once

#include "core/classify/classification.h"
#include "core/classify/model_answer.h"
#include "core/common/clock.h"
#include "core/common/log.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace marlinde::account {
class Client;
class Record;
class Store;
} // namespace marlinde::account

// The run that gives untyped dialogs a type: it reads each one, measures its warmth on the way,
// asks the model and writes the answer into the record.
namespace marlinde::classify {

inline constexpr int RUN_BATCH = 40;        // records started together; the store is saved after each
inline constexpr int AT_WORK = 3;           // records read and asked about at once
inline constexpr int RUN_HISTORY_ROWS = 30; // messages read per dialog
inline constexpr int SAVE_EVERY = 10;       // classified records between saves
inline constexpr int LOGGED_FAILURES = 5;   // failures told in the log one by one
inline constexpr int EXAMPLES = 12;         // manual corrections sent with every person

// The records of a page that the run would take: of this kind, in the order given (the loaded
// list, by display name), with neither a type nor `no_data`; and how many others lack a type
// but have `no_data`. The caller holds the store's lock.
struct Todo
{
    QStringList ids;
    int nothing_to_read = 0;
};
Todo todo_of(const std::vector<account::Record *> &by_title, const QString &kind);

// The owner's own corrections: persons typed by hand, in the order given, the last twelve.
QList<Example> manual_examples(const std::vector<account::Record *> &by_title, const QString &kind);

// The texts of the boxes before a run.
QString all_done_text(int nothing_to_read);
QString confirmation_text(int count, const QString &model);

// What a run needs besides the records: the service, the owner and the corrections.
struct RunSettings
{
    QString api_key;
    QString model;
    QString about;   // the owner description; the default one when empty
    QString company; // the owner's company names, separated by commas
    QList<Example> examples;
};

struct RunCounts
{
    int classified = 0;
    int failed = 0;
    int empty = 0;      // nothing to read: marked `no_data`
    int unreadable = 0; // the history could not be read even after the listing was walked
    QString fatal;      // why the run stopped before its end; empty while it may go on
};

struct RunHooks
{
    std::function<bool()> should_stop;
    std::function<void(const QString &text, LogLevel level)> log;
    std::function<void(int total, int done, const QString &text)> progress;
    // Writes the store; throws files::FileError.
    std::function<void()> save;
    // The records changed: the window refills its tables and segments.
    std::function<void()> contacts;
};

// Classifies the records of `ids`, all of one kind, RUN_BATCH at a time with AT_WORK at work
// under one flood guard. Posts its log lines, progress and the summary through the hooks;
// a save that fails stops the run with its message. TaskCancelled reaches the caller after
// every record at work has ended.
RunCounts classify_contacts(account::Client &client, account::Store &store, const QStringList &ids, const Ask &ask,
                           const RunSettings &settings, Sleeper &sleeper, const RunHooks &hooks);

} // namespace marlinde::classify
