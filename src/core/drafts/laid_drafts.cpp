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
    const std::optional<qint64> id = chat ? json::integer(*chat) : std::nullopt;
    const std::optional<account::PeerKind> kind = kind_of(text_member(entry, "kind"));
    LaidDraft laid{.peer = {}, .label = text_member(entry, "label"), .username = text_member(entry, "username"),
                   .digest = text_member(entry, "digest"), .opening = text_member(entry, "opening"),
                   .at = QDateTime::fromString(text_member(entry, "at"), Qt::ISODate)};
    if (!id || *id == 0 || !kind || !is_hex_digest(laid.digest) || !is_hex_digest(laid.opening))
        return std::nullopt;
    // The username goes into a link the desktop opens: only a well-formed one.
    if (!laid.username.isEmpty() && !sources::is_username(laid.username))
        laid.username.clear();
    laid.peer = account::Peer{*id, *kind};
    return laid;
}

} // namespace

QString text_digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString opening_digest(const QString &text)
{
    return text_digest(text.trimmed().left(OPENING));
}

bool is_laid(const LaidDraft &laid, const QString &draft)
{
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
    if (!file.exists())
        return;
    json::Document document;
    const std::optional<QByteArray> content
        = file.size() <= MAX_LAID_FILE ? files::read_all(file.filePath()) : std::nullopt;
    const json::Value *list = nullptr;
    if (content && json::parse(*content, document, nullptr))
        list = json::member(document, "drafts");
    if (!list || !list->IsArray()) {
        // Unknown drafts are the owner's: nothing is overwritten while the record is lost.
        m_set_aside_to = files::set_aside(file.filePath(), m_clock.now());
        return;
    }
    for (const json::Value &entry : list->GetArray()) {
        if (m_drafts.size() == MAX_LAID)
            break;
        if (std::optional<LaidDraft> laid = entry_of(entry))
            m_drafts.insert(laid->peer.id, *laid);
    }
}

std::optional<LaidDraft> LaidDrafts::find(qint64 chat_id) const
{
    const auto found = m_drafts.constFind(chat_id);
    return found == m_drafts.cend() ? std::nullopt : std::optional<LaidDraft>(*found);
}

QList<LaidDraft> LaidDrafts::all() const
{
    QList<LaidDraft> drafts = m_drafts.values();
    std::stable_sort(drafts.begin(), drafts.end(), [](const LaidDraft &a, const LaidDraft &b) {
        return a.at != b.at ? a.at > b.at : a.peer.id < b.peer.id;
    });
    return drafts;
}

void LaidDrafts::remember(const sources::Contact &contact, const account::Peer &peer, const QString &kept)
{
    const std::optional<LaidDraft> before = find(peer.id);
    m_drafts.insert(peer.id, LaidDraft{.peer = peer, .label = contact.label(), .username = contact.username,
                                       .digest = text_digest(kept), .opening = opening_digest(kept),
                                       .at = m_clock.now().toUTC()});
    try {
        save();
    } catch (...) {
        if (before)
            m_drafts.insert(peer.id, *before);
        else
            m_drafts.remove(peer.id);
        throw;
    }
}

void LaidDrafts::save() const
{
    ensure_dirs(m_paths);
    json::Document document(rapidjson::kObjectType);
    json::Allocator &allocator = document.GetAllocator();
    json::Value list(rapidjson::kArrayType);
    for (const LaidDraft &laid : all()) {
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
    document.AddMember("drafts", list, allocator);
    files::write_atomically(path(), json::dump(document, 2) + '\n', files::Access::OwnerOnly);
}

} // namespace marlinde::drafts
