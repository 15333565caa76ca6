#pragma once

#include "core/common/log.h"
#include "core/runs/drafts.h"
#include "core/sources/contact.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

// The rules between the window and the draft run: who is still pending, the checks before a
// run, the log lines and progress texts of a run and its summary. No window, no thread: the
// window shows what these return, and the worker feeds the run events through RunFeed.
namespace marlinde::runs {

class Progress;

// Recipients in order without the unticked ones and those already in their source's done
// list. Each source's done list is read once per call.
QList<sources::Contact> pending(const QList<sources::Contact> &recipients, const QSet<QString> &excluded,
                       const Progress &progress);

// The recipient counts of the current source, as the window shows and caches them.
struct Counts
{
    std::optional<QList<sources::Contact>> recipients; // none when the source is not loaded
    QString label;                            // empty when there are no recipients
    int total = 0;
    int left = 0; // still pending
};

Counts counts(const std::optional<QList<sources::Contact>> &recipients, const QString &label,
              const QSet<QString> &excluded, const Progress &progress);

enum class SourceMode { Sheet, TgFolder, Segment };

// "tgfolder" and "segment" as stored in last_source; anything else is the spreadsheet.
SourceMode source_mode(const QString &name);

// What the window knows when a run button is pressed.
struct StartInput
{
    std::optional<QList<sources::Contact>> recipients; // none when the source is not loaded
    QString label;
    SourceMode source_mode = SourceMode::Sheet;
    bool column_mode = false;
    QStringList variants; // the editor's: one trimmed text, or empty when blank
    QString batch_size;   // as typed
    QSet<QString> excluded;
    bool dry_run = false;
    // Without a personal opening only the text itself can name the person.
    bool personalise = true;
    bool logged_in = false;
    int today_count = 0;
    int daily_limit = 0;
    // What a letter may hold, for the check of the text.
    compose::Room room;
};

enum class BoxKind { Information, Error };

// A box that ends the checks; nothing has changed.
struct Refusal
{
    BoxKind kind = BoxKind::Information;
    QString title; // "Ошибка" for an error box
    QString text;

    bool operator==(const Refusal &) const = default;
};

struct Question
{
    QString title;
    QString text;

    bool operator==(const Question &) const = default;
};

// The checks passed: what to run.
struct Plan
{
    QList<sources::Contact> batch;
    QStringList variants; // empty in column mode
    int pending = 0;
    // Logged once the run really starts (after the limit question, if any).
    QList<LogLine> head_lines;
    // A real run with a text that may not come out as meant: No ends it here. A dry run logs
    // the same remarks instead, as it only shows the texts.
    std::optional<Question> template_question;
    // A real run past the daily limit: No ends it here.
    std::optional<Question> limit_question;
};

struct StartCheck
{
    // Logged on the way, also when a later check refuses.
    QList<LogLine> warnings;
    std::variant<Refusal, Plan> outcome;
};

// What a letter to these recipients may hold: the account's limit and their longest name and
// username, as they stand (what the letter gets of them is never longer).
compose::Room letter_room(const QList<sources::Contact> &recipients, qsizetype limit);

// The checks before a run, in their order; reads the done lists only once the earlier
// checks have passed.
StartCheck check_start(const StartInput &input, const Progress &progress);

// Logged when Stop is pressed.
LogLine stop_line();

struct ProgressUpdate
{
    int total = 0;
    int done = 0;
    QString text;

    bool operator==(const ProgressUpdate &) const = default;
};

// What one run event asks the window to show: the progress first, then the lines.
struct FeedUpdate
{
    std::optional<ProgressUpdate> progress;
    QList<LogLine> lines;
};

// Turns a run's events into window updates and keeps its done counter. Lives on the worker
// for one run.
class RunFeed final
{
public:
    RunFeed(int total, bool dry_run);

    FeedUpdate on_event(const Event &event);
    int done() const { return m_done; }

private:
    int m_total;
    bool m_dry_run;
    int m_done = 0;
};

// A letter is shown in the log up to this many characters.
inline constexpr qsizetype LOGGED_LETTER_LENGTH = 1000;
// The letter as the log shows it: cut after LOGGED_LETTER_LENGTH characters with "…".
QString logged_letter(const QString &letter);

// The lines logged after a run that returned its summary.
QList<LogLine> summary_lines(const Summary &summary, bool dry_run);
// The last progress text; none means the run failed before its summary.
QString final_progress_text(const std::optional<Summary> &summary, int total);
// The error box text of a failed run: the abort reason, else "{kind}: {message}".
QString failure_message(const std::exception &failure);

// The note of a letter the person edited by hand.
inline const QString HAND_EDITED = QStringLiteral("правлено руками");

using PrepareHook = std::function<Prepared(const sources::Contact &, const QString &)>;
// The hand edit stored for a recipient, or an empty text.
using StoredEdit = std::function<QString(const sources::Contact &)>;

// The engine's text hook: a stored hand edit wins ("правлено руками"); otherwise, with
// personalisation on, the preparation's result (when one is given); otherwise nothing, and
// the engine keeps its rendered text.
PrepareHook text_hook(StoredEdit stored_edit, bool personalise, PrepareHook preparation);

} // namespace marlinde::runs
