#pragma once

#include "core/account/conversation.h"
#include "core/runs/driver.h"
#include "core/runs/letter_input.h"
#include "core/sources/contact.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace marlinde {
struct Paths;
}

namespace marlinde::account {
class Record;
}

// One recipient's letter as the preview shows it, the person's edit of it and the edit log the
// owner reads later to improve the rules of the opening. The program never reads that log.
namespace marlinde::drafts {

struct Letter
{
    QString text;
    QString note; // what was done to the opening

    bool operator==(const Letter &) const = default;
};

// The letter a run would lay for this recipient: the stored edit when there is one, else the
// variant with its placeholders filled (alternatives in braces left as written) and the personal
// opening built from the transcript, the event talk and the record (may be null). The model is
// never asked here: the recall is taken as stored.
Letter draft_for(const sources::Contact &contact, const account::Record *record, const QString &base_text,
                 const QString &transcript, const account::EventTalk &talk, const runs::Sender &sender,
                 const QDate &today);

// One line of the edit log: {"when": ..., "who": ..., "made": ..., "edited": ...} and a line feed,
// `when` as local "YYYY-MM-DD HH:MM".
QByteArray edit_line(const QDateTime &when, const QString &who, const QString &made, const QString &edited);
// Appends that line to the edit log, creating it when missing; a failure is ignored, since the
// edit itself is stored all the same.
void log_edit(const Paths &paths, const QDateTime &when, const QString &who, const QString &made,
              const QString &edited);

// What a save does to the record's stored edit.
enum class DraftChange { Keep, Remove, Set };

struct SaveDecision
{
    DraftChange change = DraftChange::Keep;
    QString draft;       // the edit to store when Set
    bool logged = false; // whether the pair goes to the edit log

    bool operator==(const SaveDecision &) const = default;
};

// A save of `edited` in a window opened with `made`: the same text (both trimmed) keeps what is
// stored and logs nothing; an empty one removes the edit; anything else is stored and logged.
SaveDecision decide_save(const QString &made, const QString &edited);

} // namespace marlinde::drafts
