#pragma once

#include "core/account/client.h"
#include "core/common/paths.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace marlinde {
class Clock;
}

namespace marlinde::sources {
struct Contact;
}

// The record of the drafts the program laid, one per chat: what tells its own draft from one the
// owner typed, and what the inventory later compares the chats with. Texts are kept only as
// digests. Before a draft is laid, the intent to lay it is written down first, so a run cut short
// between laying and recording can tell from the chat afterwards what became of the draft.
namespace marlinde::drafts {

// The first characters of a laid draft that a sent message must begin with.
inline constexpr int OPENING = 40;
// More drafts than any account lays are not read back.
inline constexpr qsizetype MAX_LAID = 100000;
inline constexpr qint64 MAX_LAID_FILE = 64 * 1024 * 1024;

struct LaidDraft
{
    account::Peer peer;
    QString label;    // the recipient as the run named them
    QString username; // without "@"; empty when they came without one
    QString digest;   // of the draft as the chat kept it right after laying
    QString opening;  // digest of its first OPENING characters
    QDateTime at;     // UTC

    bool operator==(const LaidDraft &) const = default;
};

// The text as Telegram keeps a message: without carriage returns and the line, paragraph and
// direction marks U+2028-U+202E, other control characters but the line break as blanks, and
// without its outer blanks.
QString kept_form(const QString &text);
// SHA-256 in hex of the text's kept form.
QString text_digest(const QString &text);
QString opening_digest(const QString &text);
// The chat's draft is the one laid (or intended), as laid or as Telegram keeps it.
bool is_laid(const LaidDraft &laid, const QString &draft);
// A message begins as the laid draft did.
bool begins_like(const LaidDraft &laid, const QString &message);

// laid_drafts.json in the state folder, read once and rewritten atomically on each change.
// One run or inventory at a time uses it, on the worker.
class LaidDrafts final
{
public:
    // A file that cannot be read is set aside: every chat's draft then counts as the owner's.
    LaidDrafts(Paths paths, const Clock &clock);

    QString path() const;
    // Set aside at load, or empty.
    const QString &set_aside_to() const { return m_set_aside_to; }
    std::optional<LaidDraft> find(qint64 chat_id) const;
    // The most recent first.
    QList<LaidDraft> all() const;
    // Keeps the draft the chat holds now as the one laid for the contact. Throws
    // files::FileError when the record cannot be written; it is then unchanged.
    void remember(const sources::Contact &contact, const account::Peer &peer, const QString &kept);

    // Writes down, synced to the disk, that `text` is about to be laid into the chat; it stays
    // until settled. Throws files::FileError when it cannot be written; nothing is changed then.
    void intend(const sources::Contact &contact, const account::Peer &peer, const QString &text);
    // The intent written for the chat and not settled yet.
    std::optional<LaidDraft> intent(qint64 chat_id) const;
    // The chat's draft is accounted for: its intent goes. Throws files::FileError.
    void settle(qint64 chat_id);

private:
    void load();
    // Throws files::FileError; `synced` waits until the file's new name is on the disk too.
    void save(bool synced = false) const;
    LaidDraft entry(const sources::Contact &contact, const account::Peer &peer, const QString &text) const;

    Paths m_paths;
    const Clock &m_clock;
    QHash<qint64, LaidDraft> m_drafts;
    QHash<qint64, LaidDraft> m_intents;
    QString m_set_aside_to;
};

} // namespace marlinde::drafts
