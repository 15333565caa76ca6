/*
 * Keeps, per chat id, each laid draft and each pending intent as SHA-256 digests of its whole text
 * and of its opening, stored together in one JSON file. The constructor loads the file. remember,
 * intend and settle each change one map, rewrite the whole file, and put the entry back if the
 * write throws. Texts pass through kept_form before hashing, so the same wording always gives the
 * same digest.
 */
#include "core/drafts/laid_drafts.h"

#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/sources/contact.h"
#include "core/sources/sheets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace marlinde::drafts {

namespace {

struct KindName
{
    account::PeerKind kind;
    const char *name;
};

// The kind's name as stored in the file; a name outside this table makes the entry unreadable.
constexpr std::array<KindName, 4> KINDS{{
    {account::PeerKind::User, "user"},
    {account::PeerKind::Group, "group"},
    {account::PeerKind::Channel, "channel"},
    {account::PeerKind::Self, "self"},
}};

const char *kind_name(account::PeerKind kind)
{
    for (const KindName &entry : KINDS)
        if (entry.kind == kind)
            return entry.name;
    return "user";
}

std::optional<account::PeerKind> kind_of(const QString &name)
{
    for (const KindName &entry : KINDS)
        if (name == QLatin1StringView(entry.name))
            return entry.kind;
    return std::nullopt;
}

QString text_member(const json::Value &entry, std::string_view key)
{
    const json::Value *value = json::member(entry, key);
    return value ? json::to_string(*value) : QString();
}

// Exactly 64 characters of digits and lower-case a to f, the length of a SHA-256 digest in hex as
// text_digest writes it.
bool is_hex_digest(const QString &text)
{
    return text.size() == 64
           && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

// An entry as save writes it, or none for anything else.
std::optional<LaidDraft> entry_of(const json::Value &entry)
{
    if (!entry.IsObject())
        return std::nullopt;
    const json::Value *chat = json::member(entry, "chat_id");
    const qint64 id = chat ? json::integer(*chat).value_or(0) : 0;
    const std::optional<account::PeerKind> kind = kind_of(text_member(entry, "kind"));
    // An "at" that does not parse does not reject the entry: it stays an invalid time, and the
    // inventory then lets any outgoing message pass as sent after the laying.
    LaidDraft laid{.peer = {}, .label = text_member(entry, "label"), .username = text_member(entry, "username"),
                   .digest = text_member(entry, "digest"), .opening = text_member(entry, "opening"),
                   .at = QDateTime::fromString(text_member(entry, "at"), Qt::ISODate)};
    // Only the id, the kind and both digests decide whether the entry is kept; label and username
    // may be empty.
    if (id == 0 || !kind || !is_hex_digest(laid.digest) || !is_hex_digest(laid.opening))
        return std::nullopt;
    // The username goes into a link the desktop opens: only a well-formed one.
    if (!laid.username.isEmpty() && !sources::is_username(laid.username))
        laid.username.clear();
    laid.peer = account::Peer{id, *kind};
    return laid;
}

// Reads a list of entries into `into`; false when the member is there but no list.
bool read_entries(const json::Value &document, std::string_view key, QHash<qint64, LaidDraft> &into)
{
    const json::Value *list = json::member(document, key);
    if (!list)
        return true;
    if (!list->IsArray())
        return false;
    for (const json::Value &entry : list->GetArray()) {
        // Stops at MAX_LAID distinct chats. A chat listed twice keeps its later entry and counts
        // once.
        if (into.size() == MAX_LAID)
            break;
        // Malformed entries are skipped one by one without failing the list.
        if (std::optional<LaidDraft> laid = entry_of(entry))
            into.insert(laid->peer.id, *laid);
    }
    return true;
}

// The most recent first, then by chat.
QList<LaidDraft> newest_first(const QHash<qint64, LaidDraft> &entries)
{
    QList<LaidDraft> list = entries.values();
    std::stable_sort(list.begin(), list.end(), [](const LaidDraft &a, const LaidDraft &b) {
        // Ties on time go by chat id, so the order of the saved file does not depend on the hash's
        // order.
        return a.at != b.at ? a.at > b.at : a.peer.id < b.peer.id;
    });
    return list;
}

json::Value entries_value(const QList<LaidDraft> &entries, json::Allocator &allocator)
{
    json::Value list(rapidjson::kArrayType);
    for (const LaidDraft &laid : entries) {
        json::Value entry(rapidjson::kObjectType);
        entry.AddMember("chat_id", json::Value(static_cast<int64_t>(laid.peer.id)), allocator);
        entry.AddMember("kind", json::Value(rapidjson::StringRef(kind_name(laid.peer.kind))), allocator);
        entry.AddMember("label", json::string_value(laid.label, allocator), allocator);
        entry.AddMember("username", json::string_value(laid.username, allocator), allocator);
        entry.AddMember("digest", json::string_value(laid.digest, allocator), allocator);
        entry.AddMember("opening", json::string_value(laid.opening, allocator), allocator);
        entry.AddMember("at", json::string_value(laid.at.toString(Qt::ISODate), allocator), allocator);
        list.PushBack(entry, allocator);
    }
    return list;
}

// Puts an entry back as it was before a change that could not be saved.
void restore(QHash<qint64, LaidDraft> &entries, qint64 chat_id, const std::optional<LaidDraft> &before)
{
    if (before)
        entries.insert(chat_id, *before);
    else
        entries.remove(chat_id);
}

std::optional<LaidDraft> found(const QHash<qint64, LaidDraft> &entries, qint64 chat_id)
{
    const auto at = entries.constFind(chat_id);
    return at == entries.cend() ? std::nullopt : std::optional<LaidDraft>(*at);
}

} // namespace

QString kept_form(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Carriage returns and U+2028 to U+202E are dropped, and other units below 0x20 except the
        // line feed become a blank. For example, "Hi,\r\n\tyou " gives "Hi,\n you" after the trim.
        if (unit == u'\r' || (unit >= 0x2028 && unit <= 0x202E))
            continue;
        kept += unit < 0x20 && unit != u'\n' ? QChar(u' ') : c;
    }
    return kept.trimmed();
}

QString text_digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(kept_form(text).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString opening_digest(const QString &text)
{
    // Cuts the first 40 UTF-16 units of the kept form, and text_digest trims that cut again. A
    // sent message keeping those 40 characters but changing the rest still matches.
    return text_digest(kept_form(text).left(OPENING));
}

bool is_laid(const LaidDraft &laid, const QString &draft)
{
    // The draft is normalised inside text_digest, so one that Telegram stripped of carriage
    // returns or outer blanks still matches the digest of the text as laid.
    return text_digest(draft) == laid.digest;
}

bool begins_like(const LaidDraft &laid, const QString &message)
{
    return opening_digest(message) == laid.opening;
}

LaidDrafts::LaidDrafts(Paths paths, const Clock &clock)
    : m_paths(std::move(paths))
    , m_clock(clock)
{
    load();
}

QString LaidDrafts::path() const
{
    return QDir(m_paths.state_dir).filePath(u"laid_drafts.json"_s);
}

void LaidDrafts::load()
{
    const QFileInfo file(path());
    // A missing file is a fresh start: nothing is set aside and both maps stay empty.
    if (!file.exists())
        return;
    json::Document document;
    const std::optional<QByteArray> content
        = file.size() <= MAX_LAID_FILE ? files::read_all(file.filePath()) : std::nullopt;
    const bool parsed = content && json::parse(*content, document, nullptr) && document.IsObject();
    const json::Value *drafts = parsed ? json::member(document, "drafts") : nullptr;
    // "drafts" must be a list, while "intents" may be absent but not malformed. A failure clears
    // both maps, entries read before it included.
    if (!drafts || !drafts->IsArray() || !read_entries(document, "drafts", m_drafts)
        || !read_entries(document, "intents", m_intents)) {
        // Unknown drafts are the owner's: nothing is overwritten while the record is lost.
        m_drafts.clear();
        m_intents.clear();
        // The path the file was set aside to is kept for set_aside_to.
        m_set_aside_to = files::set_aside(file.filePath(), m_clock.now());
    }
}

std::optional<LaidDraft> LaidDrafts::find(qint64 chat_id) const
{
    return found(m_drafts, chat_id);
}

QList<LaidDraft> LaidDrafts::all() const
{
    return newest_first(m_drafts);
}

LaidDraft LaidDrafts::entry(const sources::Contact &contact, const account::Peer &peer, const QString &text) const
{
    // The time is taken now and stored in UTC; the text survives only as its two digests.
    return LaidDraft{.peer = peer, .label = contact.label(), .username = contact.username,
                     .digest = text_digest(text), .opening = opening_digest(text), .at = m_clock.now().toUTC()};
}

void LaidDrafts::remember(const sources::Contact &contact, const account::Peer &peer, const QString &kept)
{
    const std::optional<LaidDraft> before = find(peer.id);
    m_drafts.insert(peer.id, entry(contact, peer, kept));
    try {
        save();
    } catch (...) {
        // Undoes the insert before passing the error on, so the map holds what it held before the
        // call.
        restore(m_drafts, peer.id, before);
        throw;
    }
}

void LaidDrafts::intend(const sources::Contact &contact, const account::Peer &peer, const QString &text)
{
    const std::optional<LaidDraft> before = intent(peer.id);
    m_intents.insert(peer.id, entry(contact, peer, text));
    try {
        // Synced, so that the intent is on the disk before the draft is laid.
        save(true);
    } catch (...) {
        restore(m_intents, peer.id, before);
        throw;
    }
}

std::optional<LaidDraft> LaidDrafts::intent(qint64 chat_id) const
{
    return found(m_intents, chat_id);
}

void LaidDrafts::settle(qint64 chat_id)
{
    const std::optional<LaidDraft> before = intent(chat_id);
    // No intent for the chat: nothing changes and the file is not written.
    if (!before)
        return;
    m_intents.remove(chat_id);
    try {
        save();
    } catch (...) {
        restore(m_intents, chat_id, before);
        throw;
    }
}

void LaidDrafts::save(bool synced) const
{
    ensure_dirs(m_paths);
    json::Document document(rapidjson::kObjectType);
    json::Allocator &allocator = document.GetAllocator();
    // The drafts list is always written, an empty one included, because load rejects a file
    // without it.
    document.AddMember("drafts", entries_value(all(), allocator), allocator);
    // Older versions read only the drafts; the member is left out while there is no intent.
    if (!m_intents.isEmpty())
        document.AddMember("intents", entries_value(newest_first(m_intents), allocator), allocator);
    // Two-space indentation and a final line feed, readable by the owner only.
    files::write_atomically(path(), json::dump(document, 2) + '\n', files::Access::OwnerOnly);
    if (synced)
        files::sync_folder_of(path());
}

} // namespace marlinde::drafts
