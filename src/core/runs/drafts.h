#pragma once

#include "core/common/errors.h"
#include "core/compose/letter_length.h"
#include "core/sources/contact.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace marlinde {
class Sleeper;
} // namespace marlinde

namespace marlinde::drafts {
class LaidDrafts;
} // namespace marlinde::drafts

// The draft run: lays one invitation per recipient as a Telegram draft, with pauses between
// drafts, done lists so that nobody is resolved twice, and a stop on answers that put the
// whole account at risk. Nothing is ever sent.
namespace marlinde::runs {

class Progress;

// The longest FLOOD_WAIT that is waited out, in seconds.
inline constexpr int MAX_FLOOD_WAIT_SECONDS = 300;
inline constexpr int RECONNECT_ATTEMPTS = 3;
// Seconds; the wait after failed attempt n is n times this.
inline constexpr int RECONNECT_PAUSE = 5;
extern const QString CONNECTION_LOST;
// Why a chat holding a draft the program did not lay is left alone.
extern const QString OWNER_DRAFT;
// What a run says of a chat whose draft an earlier, cut-short run meant to lay.
extern const QString EARLIER_DRAFT_IN_PLACE;
extern const QString EARLIER_DRAFT_SENT;
extern const QString EARLIER_DRAFT_LOST;
// A message sent this long before the intent to lay a draft is not that draft sent.
inline constexpr int SENT_CLOCK_SLACK_SECONDS = 120;
// How many of a chat's newest messages are read for a draft that was sent.
inline constexpr int SENT_LOOKBACK = 10;

struct Summary
{
    int created = 0;        // drafts laid (in a dry run: texts shown)
    int skipped = 0;        // passed over for a known reason
    int failed = 0;         // hit an unexpected error
    int kept = 0;           // left alone for the owner's own draft, not marked done
    int too_long = 0;       // letters longer than Telegram takes (a dry run shows them; a real one skips them)
    QString aborted_reason; // empty unless the run was aborted
    QString halted;         // why the run stopped before the next draft: a record that could not be written
    bool stopped = false;   // ended on a stop request
    QStringList problems;   // "{label}: {reason}" per skipped or failed recipient, in run order

    int processed() const { return created + skipped + failed + kept; }
};

// The run must end for the whole account; the message is the reason.
class RunAborted final : public Error
{
public:
    explicit RunAborted(const QString &reason);
    const QString &reason() const noexcept { return message(); }
};

enum class EventKind {
    Start,         // index, total, contact, text: the text is final, before any Telegram call
    Prepared,      // contact, note
    PrepareFailed, // contact, error: the unprepared text is used
    Created,       // contact
    Skipped,       // contact, reason
    Kept,          // contact, reason: the chat holds the owner's draft; comes back next run
    TooLong,       // contact, reason: a dry run's letter Telegram would not take
    Recovered,     // contact, reason: an earlier run's draft is in the chat or sent; marked done now
    Relaying,      // contact, reason: an earlier run's draft is not in the chat; it is laid again
    Halted,        // contact, error, laid: a record could not be written; the run ends here
    Failed,        // contact, error
    Pause,         // seconds
    Tick,          // seconds still to wait
    Flood,         // seconds of a FLOOD_WAIT being waited out
    Reconnect,     // attempt, attempts
    Reconnected,
    Stopped,
    Aborted,       // reason; RunAborted follows
};

// "start", "prepared", "prepare_failed", "created", "skipped", "kept", "too_long", "recovered",
// "relaying", "halted", "failed", "pause", "tick", "flood", "reconnect", "reconnected", "stopped",
// "aborted".
QString event_name(EventKind kind);

// One step of a run. Only the values its kind names are filled in.
struct Event
{
    EventKind kind = EventKind::Start;
    int index = 0; // from 1
    int total = 0;
    // Braced so that designated initializers may leave them out.
    sources::Contact contact{};
    QString text{};
    QString note{};
    QString error{}; // the failure's message
    QString reason{};
    qint64 seconds = 0;
    int attempt = 0;
    int attempts = 0;
    bool laid = false; // Halted: the recipient's draft is in the chat

    QString name() const { return event_name(kind); }
};

// What the text hook makes of a recipient's text; an empty text keeps the rendered one.
struct Prepared
{
    QString text;
    QString note;
};

struct RunOptions
{
    // Connected client; may be null only for a dry run.
    account::Client *client = nullptr;
    QList<sources::Contact> contacts;
    // May be empty in column mode only.
    QStringList variants;
    // The done list of a recipient whose source is empty.
    QString contacts_file;
    // Pause between drafts, whole seconds, both ends included.
    std::pair<qint64, qint64> delay_range{20, 45};
    // Called synchronously for every step.
    std::function<void(const Event &)> on_event;
    // One generator for the run; a fresh system-seeded one when null.
    QRandomGenerator *random = nullptr;
    bool dry_run = false;
    // True asks the run to stop as soon as it can.
    std::function<bool()> should_stop;
    // Use the recipient's own message instead of the variants.
    bool column_mode = false;
    // May throw: the rendered text is used then.
    std::function<Prepared(const sources::Contact &, const QString &)> prepare;
    // A non-empty reason skips the recipient. May throw: nobody is skipped then.
    std::function<QString(const sources::Contact &)> should_skip;
    // The drafts laid before. When given, a chat whose draft is not one of them is left alone
    // (a dry run looks only at chats it knows without resolving), each draft's intent is written
    // down before it is laid, and every laid draft is recorded here as the chat kept it.
    drafts::LaidDrafts *laid = nullptr;
    // The longest letter Telegram takes, in UTF-16 units.
    qsizetype letter_limit = compose::DEFAULT_LETTER_LIMIT;
};

// Walks the batch. Every wait goes through the sleeper; TaskCancelled from it passes through.
// Throws RunAborted when the account must stop. A record that cannot be written (the progress,
// the laid drafts) ends the run before the next draft, with the summary's `halted` saying why.
Summary create_drafts(const RunOptions &options, Sleeper &sleeper, const Progress &progress);

} // namespace marlinde::runs
