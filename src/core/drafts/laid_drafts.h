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
// digests.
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

// SHA-256 in hex of the text without its outer blanks.
QString text_digest(const QString &text);
QString opening_digest(const QString &text);
// The chat's draft is the one laid.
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

private:
    void load();
    void save() const;

    Paths m_paths;
    const Clock &m_clock;
    QHash<qint64, LaidDraft> m_drafts;
    QString m_set_aside_to;
};

} // namespace marlinde::drafts
