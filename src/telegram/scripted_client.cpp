/*
 * Loads a JSON scenario describing one Telegram account into an immutable Scenario, and answers
 * account::Client calls from it through ScriptedClient. load_scenario parses the file, and Reader
 * checks each field, throwing ScenarioError that names the file and the field. Most ScriptedClient
 * calls take the mutex and pass through begin(), which counts calls per operation and may throw a
 * scripted error. Most then require the marker file that authorize() writes into the session
 * folder after a successful sign_in or check_password. Drafts from save_draft are appended to a
 * .drafts.jsonl file beside the scenario, and chat_draft and history read them back after applying
 * the dialog's scripted owner action. scripted_client_factory loads the scenario once and shares
 * it with every client it builds.
 */
#include "telegram/scripted_client.h"

#include "core/common/files.h"
#include "core/common/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

namespace {

// The marker file's presence in the session folder is what counts as logged in for is_authorized,
// get_me, require_authorized and message_length_limit, so a login outlives the client that made
// it.
const QString MARKER_NAME = u"scripted_session.json"_s;

// Ties an Operation to the name a scenario's errors[].operation uses for it.
struct OperationName
{
    Operation operation;
    const char *name;
};

// Reader::choice scans these names in order, and choices() lists them in the fault message.
constexpr std::array<OperationName, 19> OPERATIONS { {
    { Operation::Connect, "connect" },
    { Operation::IsAuthorized, "is_authorized" },
    { Operation::GetMe, "get_me" },
    { Operation::SendCode, "send_code" },
    { Operation::SignIn, "sign_in" },
    { Operation::CheckPassword, "check_password" },
    { Operation::LogOut, "log_out" },
    { Operation::Resolve, "resolve" },
    { Operation::SaveDraft, "save_draft" },
    { Operation::ChatDraft, "chat_draft" },
    { Operation::ListDialogs, "list_dialogs" },
    { Operation::Blocked, "blocked" },
    { Operation::History, "history" },
    { Operation::Entity, "entity" },
    { Operation::About, "about" },
    { Operation::Search, "search" },
    { Operation::CachedPeer, "cached_peer" },
    { Operation::ChatFolders, "chat_folders" },
    { Operation::Entities, "entities" },
} };

// Ties a peers.<name>.kind name to a PeerKind; unlike ENTITY_KINDS it accepts "self".
struct KindName
{
    account::PeerKind kind;
    const char *name;
};

constexpr std::array<KindName, 4> KINDS { {
    { account::PeerKind::User, "user" },
    { account::PeerKind::Group, "group" },
    { account::PeerKind::Channel, "channel" },
    { account::PeerKind::Self, "self" },
} };

struct EntityKindName
{
    account::Entity::Kind kind;
    const char *name;
};

// Names for dialogs[].kind; "group" means a basic group, and check_marked_id binds each kind to
// its own id range.
constexpr std::array<EntityKindName, 4> ENTITY_KINDS { {
    { account::Entity::Kind::User, "user" },
    { account::Entity::Kind::BasicGroup, "group" },
    { account::Entity::Kind::Supergroup, "supergroup" },
    { account::Entity::Kind::Channel, "channel" },
} };

struct OwnerActionName
{
    OwnerAction action;
    const char *name;
};

// Names for dialogs[].then, which is what the owner is scripted to do with a laid draft once the
// client has read it back; see owner_acted, chat_draft and history.
constexpr std::array<OwnerActionName, 4> OWNER_ACTIONS { {
    { OwnerAction::None, "none" },
    { OwnerAction::Edits, "edits" },
    { OwnerAction::Sends, "sends" },
    { OwnerAction::Clears, "clears" },
} };

// The drafts file is the scripted account's memory of laid drafts; one far larger than any
// test or demo lays is not read.
constexpr qint64 MAX_DRAFTS_FILE = 16 * 1024 * 1024;

// Marked ids of supergroups and channels lie below this; basic groups between it and 0.
constexpr qint64 CHANNEL_ID_BASE = -1000000000000;

struct CategoryName
{
    account::TelegramError::Category category;
    const char *name;
};

// Names for errors[].category and peers error categories; Reader::error falls back to "rpc" when
// none is given.
constexpr std::array<CategoryName, 4> CATEGORIES { {
    { account::TelegramError::Category::Rpc, "rpc" },
    { account::TelegramError::Category::Connection, "connection" },
    { account::TelegramError::Category::NotFound, "not_found" },
    { account::TelegramError::Category::BadPeer, "bad_peer" },
} };

// Joins the table's names with ", ", for example "user, group, channel, self" for KINDS, so a
// fault lists every accepted choice.
template<typename Table> QString choices(const Table &table)
{
    QStringList names;
    for (const auto &entry : table)
        names << QString::fromLatin1(entry.name);
    return names.join(u", ");
}

// The fault text for any date that fits neither the absolute form nor the relative form.
const QString DATE_FORMS = u"нужны дата и время UTC вида 2026-03-01T09:30:00Z или сдвиг назад вида -30d, -6h, "
                           u"-45m, -30d 10:00"_s;

// A relative date reaches back a century at most, so no count overflows the arithmetic.
constexpr qint64 MAX_DAYS_BACK = 36500;
// 36500 × 86400 = 3,153,600,000 seconds; counted_back divides this by the unit's length to get the
// largest count it will accept.
constexpr qint64 MAX_SECONDS_BACK = MAX_DAYS_BACK * 86400;

// Any unit other than d or h counts as minutes; counted_back's pattern only lets d, h and m
// through.
constexpr qint64 seconds_in(QChar unit)
{
    return unit == u'd' ? 86400 : unit == u'h' ? 3600 : 60;
}

// Reads the scenario's fields; every fault names the file and the field.
class Reader
{
public:
    // now arrives from load_scenario in UTC with the milliseconds cut, and every relative date
    // counts back from it.
    Reader(QString path, QDateTime now)
        : m_path(std::move(path))
        , m_now(std::move(now))
    { }

    // Never returns, so each failed check ends parsing of the whole scenario.
    [[noreturn]] void fail(const QString &field, const QString &what) const
    {
        throw ScenarioError(u"Сценарий Telegram %1: поле «%2» — %3"_s.arg(m_path, field, what));
    }

    // The value, or nullptr when it is missing or null; a missing required value fails.
    const json::Value *present(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
        // An explicit JSON null is treated the same as a missing member, so "code": null fails a
        // required field just as its absence does.
        const json::Value *value = json::member(parent, key);
        if ((!value || value->IsNull()) && required)
            fail(field, u"поле обязательно"_s);
        return value && !value->IsNull() ? value : nullptr;
    }

    const json::Value *object(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
        const json::Value *value = present(parent, key, field, required);
        if (!value)
            return nullptr;
        if (!value->IsObject())
            fail(field, u"нужен объект"_s);
        return value;
    }

    std::optional<QString> text(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
        const json::Value *value = present(parent, key, field, required);
        if (!value)
            return std::nullopt;
        // Only a JSON string passes; a number such as 1234 is not turned into text.
        if (!json::is_text(*value))
            fail(field, u"нужен текст"_s);
        return json::to_string(*value);
    }

    std::optional<qint64> integer(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
        const json::Value *value = present(parent, key, field, required);
        if (!value)
            return std::nullopt;
        return integer(*value, field);
    }

    qint64 integer(const json::Value &value, const QString &field) const
    {
        // Accepts only what json::integer accepts as a whole number; anything else fails with the
        // field's name.
        const std::optional<qint64> number = json::integer(value);
        if (!number)
            fail(field, u"нужно целое число"_s);
        return *number;
    }

    // A whole number from 0 that fits an int; a missing field reads as 0.
    int count(const json::Value &parent, std::string_view key, const QString &field) const
    {
        // A missing field gives 0; -1 fails, and so does 3000000000 because it exceeds the int
        // range.
        const qint64 number = integer(parent, key, field, false).value_or(0);
        if (number < 0 || number > std::numeric_limits<int>::max())
            fail(field, u"нужно целое число от 0"_s);
        return int(number);
    }

    bool flag(const json::Value &parent, std::string_view key, const QString &field, bool fallback) const
    {
        // A missing or null value gives the fallback; a string such as "true" fails.
        const json::Value *value = present(parent, key, field, false);
        if (!value)
            return fallback;
        if (!value->IsBool())
            fail(field, u"нужно true или false"_s);
        return value->GetBool();
    }

    // The array, or nullptr when it is missing.
    const json::Value *list(const json::Value &parent, std::string_view key, const QString &field) const
    {
        const json::Value *value = present(parent, key, field, false);
        if (value && !value->IsArray())
            fail(field, u"нужен список"_s);
        return value;
    }

    // A moment in UTC written as 2026-03-01T09:30:00Z, or counted back from the moment the
    // scenario is loaded; invalid when the field is missing.
    QDateTime date(const json::Value &parent, std::string_view key, const QString &field) const
    {
        // Both tests must pass. The pattern rules out time zone offsets, fractions and missing
        // seconds that ISO parsing would accept, and fromString rules out impossible values such
        // as month 13 that the pattern lets through.
        static const QRegularExpression form(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\\z"_s);
        const std::optional<QString> written = text(parent, key, field, false);
        if (!written)
            return {};
        // A leading minus selects the relative form, so a value like "-30d" never reaches the ISO
        // parser.
        if (written->startsWith(u'-'))
            return counted_back(*written, field);
        const QDateTime moment = QDateTime::fromString(*written, Qt::ISODate);
        if (!form.match(*written).hasMatch() || !moment.isValid())
            fail(field, DATE_FORMS);
        return moment.toUTC();
    }

    // "-30d", "-6h", "-45m" back from now; "-30d 10:00" or "-30d 10:00:15" is that day at that
    // time of day in UTC.
    QDateTime counted_back(const QString &written, const QString &field) const
    {
        static const QRegularExpression form(
            u"^-([0-9]+)([dhm])(?: ([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?\\z"_s);
        const QRegularExpressionMatch match = form.match(written);
        const bool at_time = match.hasCaptured(3);
        // A time of day is allowed only after a day count: "-6h 10:00" fails here.
        if (!match.hasMatch() || (at_time && match.capturedView(2) != u"d"))
            fail(field, DATE_FORMS);
        const qint64 unit_seconds = seconds_in(match.capturedView(2).front());
        bool fits = false;
        const qint64 count = match.capturedView(1).toLongLong(&fits);
        // A count too long for qint64 fails to convert. The bound is 36500 for days, 876000 for
        // hours and 52,560,000 for minutes, so "-36501d" fails while "-36500d" passes.
        if (!fits || count > MAX_SECONDS_BACK / unit_seconds)
            fail(field, u"сдвиг назад — не больше %1 дней"_s.arg(MAX_DAYS_BACK));
        if (!at_time)
            return m_now.addSecs(-count * unit_seconds);
        // A missing seconds group yields an empty view, which converts to 0, so "10:00" means
        // 10:00:00.
        const QTime time(match.capturedView(3).toInt(), match.capturedView(4).toInt(), match.capturedView(5).toInt());
        // Hours above 23, or minutes or seconds above 59, give an invalid QTime, for example
        // "24:00" or "10:61".
        if (!time.isValid())
            fail(field, u"нужно время дня от 00:00 до 23:59:59"_s);
        // Counts whole calendar days back from today's UTC date and then sets the clock time, so
        // the time of day of now plays no part in "-30d 10:00".
        return QDateTime(m_now.date().addDays(-count), time, Qt::UTC);
    }

    // One of the table's names; a missing field reads as the fallback, or fails without one.
    template<typename Table>
    auto choice(const json::Value &parent, std::string_view key, const QString &field, const Table &table,
        const char *fallback = nullptr) const
    {
        // The field is required only when no fallback is given; matching is case-sensitive, so
        // "User" fails where "user" passes.
        const std::optional<QString> name = text(parent, key, field, fallback == nullptr);
        const QString wanted = name ? *name : QString::fromLatin1(fallback);
        for (const auto &entry : table)
            if (wanted == QLatin1String(entry.name))
                return entry;
        // fail never returns, so no value needs to be returned after the loop.
        fail(field, u"нужно одно из: "_s + choices(table));
    }

    account::TelegramError error(const json::Value &spec, const QString &field) const
    {
        // The error name is required and must not be blank.
        const QString name = *text(spec, "error", field + u".error", true);
        if (name.trimmed().isEmpty())
            fail(field + u".error", u"нужно имя ошибки"_s);
        const auto category = choice(spec, "category", field + u".category", CATEGORIES, "rpc").category;
        const QString message = text(spec, "message", field + u".message", false).value_or(QString());
        const std::optional<qint64> seconds = integer(spec, "seconds", field + u".seconds", false);
        if (category == account::TelegramError::Category::Rpc && name == u"FLOOD_WAIT") {
            // For FLOOD_WAIT a missing value, 0, or 90000 all fail.
            if (!seconds || *seconds < 1 || *seconds > 86400)
                fail(field + u".seconds", u"для FLOOD_WAIT нужно число секунд от 1 до 86400"_s);
            return account::TelegramError::flood_wait(int(*seconds));
        }
        if (category == account::TelegramError::Category::Rpc)
            return account::TelegramError::rpc(name, message);
        // A non-RPC error with no message uses its name as the message, for example a not_found
        // error named CHAT_GONE.
        return account::TelegramError(category, name, message.isEmpty() ? name : message);
    }

private:
    QString m_path;
    // The reference moment for relative dates, in UTC and whole seconds.
    QDateTime m_now; // UTC
};

// A list of messages, newest first. A message without "sender" gets the given one, or the
// account's own id when it is outgoing.
QList<account::Message> read_messages(
    const Reader &read, const json::Value &list, const QString &field, qint64 own_id, qint64 other_id)
{
    // Only dated messages are checked for order; undated ones may appear anywhere in the list.
    QList<account::Message> messages;
    int index = 0;
    for (const auto &spec : list.GetArray()) {
        // Each item is labelled by its position, for example history[2], so a fault points at the
        // exact message.
        const QString item = u"%1[%2]"_s.arg(field).arg(index++);
        if (!spec.IsObject())
            read.fail(item, u"нужен объект"_s);
        account::Message message;
        message.outgoing = read.flag(spec, "out", item + u".out", false);
        message.time = read.date(spec, "date", item + u".date");
        message.text = read.text(spec, "text", item + u".text", false).value_or(QString());
        // When a message has no sender, an outgoing one gets the account's id and any other gets
        // other_id, which is 0 when the caller knows no single sender.
        message.sender_id = read.integer(spec, "sender", item + u".sender", false)
                                .value_or(message.outgoing ? own_id : other_id);
        // Walks back to the nearest earlier message that has a date and compares against that one
        // alone. With 10:00, then an undated message, then 11:00, the third fails because 11:00 is
        // newer than 10:00.
        for (auto newer = messages.crbegin(); newer != messages.crend(); ++newer) {
            if (!newer->time.isValid())
                continue;
            if (message.time.isValid() && message.time > newer->time)
                read.fail(item + u".date", u"сообщения идут от новых к старым"_s);
            break;
        }
        messages << message;
    }
    return messages;
}

// The id must be of the kind's range, so the kind and the id never disagree.
void check_marked_id(const Reader &read, qint64 id, const EntityKindName &kind, const QString &field)
{
    // A user needs a positive id, a basic group needs an id from -999,999,999,999 to -1, and a
    // supergroup or channel needs an id below -1,000,000,000,000, such as -1001234567890.
    switch (kind.kind) {
    case account::Entity::Kind::User:
        if (id <= 0)
            read.fail(field, u"у user нужен положительный id"_s);
        return;
    case account::Entity::Kind::BasicGroup:
        if (id >= 0 || id <= CHANNEL_ID_BASE)
            read.fail(field, u"у group нужен id от -999999999999 до -1"_s);
        return;
    case account::Entity::Kind::Supergroup:
    case account::Entity::Kind::Channel:
        if (id >= CHANNEL_ID_BASE)
            read.fail(field, u"у %1 нужен id меньше -1000000000000"_s.arg(QLatin1String(kind.name)));
        return;
    }
}

// Reads one dialogs[] entry into the dialog shown to the client plus the scripted extras: the
// about text, whether the peer is cached, the server-side draft, the owner action and the history.
ScriptedDialog read_dialog(const Reader &read, const json::Value &spec, const QString &field, qint64 own_id)
{
    if (!spec.IsObject())
        read.fail(field, u"нужен объект"_s);
    ScriptedDialog scripted;
    account::Entity &entity = scripted.dialog.entity;
    entity.id = *read.integer(spec, "id", field + u".id", true);
    const EntityKindName kind = read.choice(spec, "kind", field + u".kind", ENTITY_KINDS, "user");
    // The kind is read and checked against the id before either is stored, so an out-of-range id
    // fails before the entity is used.
    check_marked_id(read, entity.id, kind, field + u".id");
    entity.kind = kind.kind;
    entity.first_name = read.text(spec, "first_name", field + u".first_name", false).value_or(QString());
    entity.last_name = read.text(spec, "last_name", field + u".last_name", false).value_or(QString());
    entity.title = read.text(spec, "title", field + u".title", false).value_or(QString());
    entity.username = read.text(spec, "username", field + u".username", false).value_or(QString());
    entity.bot = read.flag(spec, "bot", field + u".bot", false);
    entity.deleted = read.flag(spec, "deleted", field + u".deleted", false);
    entity.scam = read.flag(spec, "scam", field + u".scam", false);
    entity.fake = read.flag(spec, "fake", field + u".fake", false);
    entity.support = read.flag(spec, "support", field + u".support", false);
    // self is derived rather than read: only a user dialog whose id equals the account's id
    // counts. With no account, own_id is 0 and user ids must be positive, so no dialog can be
    // self.
    entity.self = entity.kind == account::Entity::Kind::User && entity.id == own_id;
    entity.migrated = read.flag(spec, "migrated", field + u".migrated", false);
    entity.deactivated = read.flag(spec, "deactivated", field + u".deactivated", false);
    entity.creator = read.flag(spec, "creator", field + u".creator", false);
    entity.admin = read.flag(spec, "admin", field + u".admin", false);

    scripted.dialog.last_date = read.date(spec, "date", field + u".date");
    // A dialog counts as having a last message exactly when it has a date.
    scripted.dialog.has_last_message = scripted.dialog.last_date.isValid();
    scripted.dialog.unread = read.count(spec, "unread", field + u".unread");
    scripted.about = read.text(spec, "about", field + u".about", false).value_or(QString());
    // The default is true; cached_peer fails only for dialogs that set it to false.
    scripted.cached = read.flag(spec, "cached", field + u".cached", true);
    // This is the draft chat_draft returns when nothing has been laid for the chat.
    scripted.draft = read.text(spec, "draft", field + u".draft", false).value_or(QString());
    scripted.then = read.choice(spec, "then", field + u".then", OWNER_ACTIONS, "none").action;
    // In a group the other side is any member: unknown without a "sender".
    const bool one_sender = entity.kind == account::Entity::Kind::User || entity.kind == account::Entity::Kind::Channel;
    // For a user or channel, a message without a sender gets the dialog's id; for a group it gets
    // 0.
    if (const json::Value *history = read.list(spec, "history", field + u".history"))
        scripted.history
            = read_messages(read, *history, field + u".history", own_id, one_sender ? entity.id : 0);
    return scripted;
}

// A folder's chat by the type of its dialog; the account's own id is its saved messages.
account::FolderPeer folder_peer(const Reader &read, const json::Value &value, const QString &field, const Scenario &scenario)
{
    // The id must name a dialog, except the account's own id, which needs no dialog and maps to
    // Other, as does a self user dialog. Supergroups and channels fall through to Channel.
    const qint64 id = read.integer(value, field);
    const ScriptedDialog *scripted = scenario.dialog(id);
    if (!scripted && scenario.account && scenario.account->id == id)
        return {account::FolderPeer::Type::Other, id};
    if (!scripted)
        read.fail(field, u"нет диалога с id %1 в dialogs"_s.arg(id));
    switch (scripted->dialog.entity.kind) {
    case account::Entity::Kind::User:
        return {scripted->dialog.entity.self ? account::FolderPeer::Type::Other : account::FolderPeer::Type::User, id};
    case account::Entity::Kind::BasicGroup:
        return {account::FolderPeer::Type::BasicGroup, id};
    case account::Entity::Kind::Supergroup:
    case account::Entity::Kind::Channel:
        break;
    }
    return {account::FolderPeer::Type::Channel, id};
}

// Reads one folders[] entry. folder_peer looks every id up in scenario.dialogs, so dialogs must
// already be read when this runs.
account::ChatFolder read_folder(const Reader &read, const json::Value &spec, const QString &field, const Scenario &scenario)
{
    if (!spec.IsObject())
        read.fail(field, u"нужен объект"_s);
    account::ChatFolder folder;
    folder.title = read.text(spec, "title", field + u".title", false).value_or(QString());
    // pinned and included are read the same way; each id's field label uses the list's current
    // size, which is that id's position, for example folders[0].included[3].
    for (const auto &[key, chats] : {std::pair{"pinned", &folder.pinned}, std::pair{"included", &folder.included}}) {
        const QString list_field = field + u'.' + QLatin1String(key);
        if (const json::Value *ids = read.list(spec, key, list_field)) {
            for (const auto &id : ids->GetArray())
                *chats << folder_peer(read, id, u"%1[%2]"_s.arg(list_field).arg(chats->size()), scenario);
        }
    }
    folder.contacts = read.flag(spec, "contacts", field + u".contacts", false);
    folder.non_contacts = read.flag(spec, "non_contacts", field + u".non_contacts", false);
    folder.groups = read.flag(spec, "groups", field + u".groups", false);
    folder.broadcasts = read.flag(spec, "broadcasts", field + u".broadcasts", false);
    folder.bots = read.flag(spec, "bots", field + u".bots", false);
    return folder;
}

// The order of the sections matters. account comes first because own_id depends on it, peers come
// before dialogs so an explicit peers entry wins over a dialog's username, and dialogs come before
// folders, which look them up.
Scenario parse(const QString &path, const json::Value &root, const QDateTime &now)
{
    const Reader read(path, now);
    Scenario scenario;
    scenario.path = path;

    if (const json::Value *account = read.object(root, "account", u"account"_s, false)) {
        account::Account me;
        me.id = *read.integer(*account, "id", u"account.id"_s, true);
        me.first_name = read.text(*account, "first_name", u"account.first_name"_s, false).value_or(QString());
        me.last_name = read.text(*account, "last_name", u"account.last_name"_s, false).value_or(QString());
        me.username = read.text(*account, "username", u"account.username"_s, false).value_or(QString());
        scenario.account = me;
    }

    // login is required, and its code must be present and not blank; phone and password are
    // optional.
    const json::Value &login = *read.object(root, "login", u"login"_s, true);
    scenario.phone = read.text(login, "phone", u"login.phone"_s, false).value_or(QString());
    scenario.code = *read.text(login, "code", u"login.code"_s, true);
    if (scenario.code.trimmed().isEmpty())
        read.fail(u"login.code"_s, u"нужен непустой код"_s);
    scenario.password = read.text(login, "password", u"login.password"_s, false).value_or(QString());

    // When false, connect throws a connection error; the default is true.
    scenario.reachable = read.flag(root, "reachable", u"reachable"_s, true);
    if (const std::optional<qint64> limit
        = read.integer(root, "message_text_length_max", u"message_text_length_max"_s, false)) {
        // Accepts 1 up to the int maximum; when the field is absent, message_length_limit keeps
        // the value Scenario gives it.
        if (*limit < 1 || *limit > std::numeric_limits<int>::max())
            read.fail(u"message_text_length_max"_s, u"нужно целое число от 1"_s);
        scenario.message_length_limit = *limit;
    }

    if (const json::Value *peers = read.object(root, "peers", u"peers"_s, false)) {
        for (const auto &m : peers->GetObject()) {
            const QString username
                = QString::fromUtf8(m.name.GetString(), qsizetype(m.name.GetStringLength()));
            const QString field = u"peers."_s + username;
            if (!m.value.IsObject())
                read.fail(field, u"нужен объект"_s);
            // Keys are trimmed and lowercased, the same way resolve_username normalizes, so
            // "Alice" and "alice" share one key, and the later entry replaces the earlier one.
            const QString key = username.trimmed().toLower();
            // An entry that has an "error" member becomes a scripted failure that resolve_username
            // throws, with no id or kind read.
            if (json::member(m.value, "error")) {
                scenario.peers.insert(key, read.error(m.value, field));
                continue;
            }
            account::Peer peer;
            peer.id = *read.integer(m.value, "id", field + u".id", true);
            peer.kind = read.choice(m.value, "kind", field + u".kind", KINDS, "user").kind;
            scenario.peers.insert(key, peer);
        }
    }

    // With no account this is 0, so outgoing messages get sender 0.
    const qint64 own_id = scenario.account ? scenario.account->id : 0;
    if (const json::Value *dialogs = read.list(root, "dialogs", u"dialogs"_s)) {
        for (const auto &spec : dialogs->GetArray()) {
            const QString field = u"dialogs[%1]"_s.arg(scenario.dialogs.size());
            ScriptedDialog scripted = read_dialog(read, spec, field, own_id);
            const qint64 id = scripted.dialog.entity.id;
            // A duplicate id fails and names the index of the first dialog that has it.
            if (const auto twin = scenario.dialog_index.constFind(id); twin != scenario.dialog_index.cend())
                read.fail(field + u".id", u"id %1 уже есть в dialogs[%2]"_s.arg(id).arg(*twin));
            scenario.dialog_index.insert(id, qsizetype(scenario.dialogs.size()));
            // A username of the peers map keeps what the map says about it.
            const QString key = scripted.dialog.entity.username.trimmed().toLower();
            // The username is added only when the peers map lacks it, so resolving a dialog's
            // username works without repeating it under peers.
            if (!key.isEmpty() && !scenario.peers.contains(key))
                scenario.peers.insert(key, account::Peer { id, account::peer_of(scripted.dialog.entity).kind });
            scenario.dialogs.push_back(std::move(scripted));
        }
    }

    if (const json::Value *folders = read.list(root, "folders", u"folders"_s)) {
        for (const auto &spec : folders->GetArray())
            scenario.folders << read_folder(read, spec, u"folders[%1]"_s.arg(scenario.folders.size()), scenario);
    }

    if (const json::Value *blocked = read.list(root, "blocked", u"blocked"_s)) {
        int index = 0;
        for (const auto &value : blocked->GetArray()) {
            const QString field = u"blocked[%1]"_s.arg(index++);
            // Positive ids are users and negative ids are chats; blocked() pages through the users
            // before the chats.
            const qint64 id = read.integer(value, field);
            if (id == 0)
                read.fail(field, u"нужен id, не 0"_s);
            (id > 0 ? scenario.blocked.user_ids : scenario.blocked.chat_ids) << id;
        }
    }

    if (const json::Value *search = read.object(root, "search", u"search"_s, false)) {
        for (const auto &m : search->GetObject()) {
            const QString word = QString::fromUtf8(m.name.GetString(), qsizetype(m.name.GetStringLength()));
            const QString field = u"search."_s + word;
            if (!m.value.IsArray())
                read.fail(field, u"нужен список"_s);
            // Each search word is normalized the same way search_global normalizes its query;
            // messages here get sender 0 unless they are outgoing or name one.
            scenario.search.insert(word.trimmed().toLower(), read_messages(read, m.value, field, own_id, 0));
        }
    }

    if (const json::Value *errors = json::member(root, "errors"); errors && !errors->IsNull()) {
        if (!errors->IsArray())
            read.fail(u"errors"_s, u"нужен список"_s);
        int index = 0;
        for (const auto &spec : errors->GetArray()) {
            const QString field = u"errors[%1]"_s.arg(index++);
            if (!spec.IsObject())
                read.fail(field, u"нужен объект"_s);
            const Operation operation
                = read.choice(spec, "operation", field + u".operation", OPERATIONS).operation;
            // The call number is 1-based and is matched against begin's running count for that
            // operation.
            const qint64 call = *read.integer(spec, "call", field + u".call", true);
            if (call < 1 || call > std::numeric_limits<int>::max())
                read.fail(field + u".call", u"нужен номер вызова от 1"_s);
            InjectedError injected { read.error(spec, field), read.count(spec, "after", field + u".after") };
            // after is the number of dialogs list_dialogs hands out before failing; begin throws
            // every other injected error at once.
            if (injected.after > 0 && operation != Operation::ListDialogs)
                read.fail(field + u".after", u"бывает только у list_dialogs"_s);
            // A later entry for the same operation and call replaces an earlier one.
            scenario.errors.insert_or_assign({ operation, int(call) }, std::move(injected));
        }
    }
    return scenario;
}

QString digits_of(const QString &phone)
{
    // Keeps only the digits, so "+7 999 123-45-67" becomes "79991234567".
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit())
            digits += c;
    return digits;
}

// "+7 999 123-45-67" and "79991234567" are numbers; letters or a wrong length are not.
bool is_phone_number(const QString &phone)
{
    static const QRegularExpression form(u"^\\+?[0-9 ()\\-]+\\z"_s);
    const qsizetype count = digits_of(phone).size();
    // Allows only an optional leading plus, digits, spaces, brackets and hyphens, with 7 to 15
    // digits in all; "123-45" fails with only 5 digits.
    return form.match(phone.trimmed()).hasMatch() && count >= 7 && count <= 15;
}

bool is_username(const QString &username)
{
    // Starts with a lowercase letter and is 5 to 32 characters long; uppercase letters fail, so
    // callers pass a lowercased name.
    static const QRegularExpression form(u"^[a-z][a-z0-9_]{4,31}\\z"_s);
    return form.match(username).hasMatch();
}

account::TelegramError invalid_peer()
{
    return account::TelegramError::rpc(u"PEER_ID_INVALID"_s, u"Chat not found"_s);
}

void check_limit(int limit)
{
    if (limit < 1)
        throw account::TelegramError::rpc(u"LIMIT_INVALID"_s);
}

} // namespace

// Throws ScenarioError if the file cannot be read, is not JSON, or is not a JSON object, and
// otherwise whatever parse throws.
Scenario load_scenario(const QString &path, const Clock &clock)
{
    // The path is made absolute, so Scenario::path and the drafts file beside it do not depend on
    // later changes to the working directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto content = files::read_all(absolute);
    if (!content)
        throw ScenarioError(u"Не удалось прочитать сценарий Telegram %1"_s.arg(absolute));
    json::Document root;
    QString fault;
    if (!json::parse(*content, root, &fault))
        throw ScenarioError(u"Сценарий Telegram %1 — не JSON: %2"_s.arg(absolute, fault));
    if (!root.IsObject())
        throw ScenarioError(u"Сценарий Telegram %1: нужен объект JSON"_s.arg(absolute));
    // Whole seconds, as an absolute date is written.
    const QDateTime now = clock.now().toUTC();
    // Cutting the milliseconds makes a relative date such as "-6h" land on a whole second, just
    // like an absolute one.
    return parse(absolute, root, now.addMSecs(-now.time().msec()));
}

const ScriptedDialog *Scenario::dialog(qint64 id) const
{
    const auto found = dialog_index.constFind(id);
    // dialog_index maps an id to its position in dialogs; the returned pointer stays valid while
    // the shared Scenario lives.
    return found == dialog_index.cend() ? nullptr : &dialogs[std::size_t(*found)];
}

QString edited_by_owner(const QString &laid)
{
    // Appends a fixed postscript; chat_draft returns this for a dialog whose owner action is
    // Edits.
    return laid + u"\n\nP.S. Поправил сам."_s;
}

QString drafts_path(const QString &scenario_path)
{
    const QFileInfo info(scenario_path);
    // "/x/demo.json" gives "/x/demo.drafts.jsonl". completeBaseName keeps inner dots, so
    // "a.b.json" gives "a.b.drafts.jsonl". Every client built on the same scenario shares this
    // file.
    return info.absoluteDir().filePath(info.completeBaseName() + u".drafts.jsonl");
}

ScriptedClient::ScriptedClient(std::shared_ptr<const Scenario> scenario, account::Parameters parameters)
    : m_scenario(std::move(scenario))
    , m_parameters(std::move(parameters))
{ }

bool ScriptedClient::is_connected()
{
    const std::lock_guard lock(m_mutex);
    return m_connected;
}

void ScriptedClient::connect()
{
    const std::lock_guard lock(m_mutex);
    // The flag is cleared first, so a scripted failure or an unreachable server leaves the client
    // disconnected.
    m_connected = false;
    // begin is told connect needs no connection, and an injected Connect error is thrown before
    // reachable is checked.
    begin(Operation::Connect, false);
    if (!m_scenario->reachable)
        throw account::TelegramError::connection(u"сервер не отвечает"_s);
    m_connected = true;
}

void ScriptedClient::disconnect()
{
    const std::lock_guard lock(m_mutex);
    m_connected = false;
}

bool ScriptedClient::is_authorized()
{
    const std::lock_guard lock(m_mutex);
    // Unlike most calls, this one does not require authorization, but it still needs a connection.
    begin(Operation::IsAuthorized);
    return QFileInfo(marker_path()).isFile();
}

std::optional<account::Account> ScriptedClient::get_me()
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::GetMe);
    // Before login this gives nullopt; after login it still gives nullopt when the scenario has no
    // account.
    if (!QFileInfo(marker_path()).isFile())
        return std::nullopt;
    return m_scenario->account;
}

QString ScriptedClient::send_code(const QString &phone)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SendCode);
    // A scenario with no phone accepts any well-formed number; otherwise only the digits are
    // compared, so spacing and a plus sign do not matter.
    if (!is_phone_number(phone)
        || (!m_scenario->phone.isEmpty() && digits_of(phone) != digits_of(m_scenario->phone)))
        throw account::TelegramError::rpc(u"PHONE_NUMBER_INVALID"_s);
    m_phone = phone;
    // The hash carries the call count, so a second send_code gives "scripted-2" and makes the
    // first hash stale.
    m_code_hash = u"scripted-%1"_s.arg(m_calls[Operation::SendCode]);
    m_awaiting_password = false;
    return m_code_hash;
}

void ScriptedClient::sign_in(const QString &phone, const QString &code, const QString &code_hash)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SignIn);
    // The checks run in this order: a hash must have been issued and not yet used, it must be the
    // latest one, the phone digits must match, and the code must be non-blank and equal to the
    // scenario's code.
    if (m_code_hash.isEmpty())
        throw account::TelegramError::rpc(u"PHONE_CODE_HASH_EMPTY"_s);
    // A hash from an earlier request: Telegram has already replaced that code.
    if (code_hash != m_code_hash)
        throw account::TelegramError::rpc(u"PHONE_CODE_EXPIRED"_s);
    if (digits_of(phone) != digits_of(m_phone))
        throw account::TelegramError::rpc(u"PHONE_NUMBER_INVALID"_s);
    if (code.trimmed().isEmpty())
        throw account::TelegramError::rpc(u"PHONE_CODE_EMPTY"_s);
    if (code.trimmed() != m_scenario->code.trimmed())
        throw account::TelegramError::rpc(u"PHONE_CODE_INVALID"_s);
    // Clearing the hash makes reusing it fail with PHONE_CODE_HASH_EMPTY, even when the password
    // step follows.
    m_code_hash.clear();
    if (!m_scenario->password.isEmpty()) {
        m_awaiting_password = true;
        // The password step comes next: check_password now accepts a password until one is right.
        throw account::TelegramError::rpc(u"SESSION_PASSWORD_NEEDED"_s);
    }
    authorize();
}

void ScriptedClient::check_password(const QString &password)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::CheckPassword);
    // Without an earlier SESSION_PASSWORD_NEEDED this fails; a wrong password leaves the flag set,
    // so the user can try again.
    if (!m_awaiting_password)
        throw account::TelegramError::rpc(u"AUTH_RESTART"_s);
    // The comparison is exact, with no trimming, unlike the login code.
    if (password != m_scenario->password)
        throw account::TelegramError::rpc(u"PASSWORD_HASH_INVALID"_s);
    m_awaiting_password = false;
    authorize();
}

void ScriptedClient::log_out()
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::LogOut);
    require_authorized();
    // Only the marker is removed; the drafts file beside the scenario stays.
    QFile::remove(marker_path());
    // Only an emptied folder goes: whatever else lives there is not ours to delete.
    QDir().rmdir(m_parameters.session_path);
    m_awaiting_password = false;
    m_code_hash.clear();
}

account::Peer ScriptedClient::resolve_username(const QString &username)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Resolve);
    require_authorized();
    const QString key = username.trimmed().toLower();
    // The lookup order is the peers map, which includes dialog usernames added by parse, then the
    // account's own username as Self, and only then the format check that decides between the two
    // errors.
    if (const auto known = m_scenario->peers.constFind(key); known != m_scenario->peers.cend()) {
        if (const auto *failure = std::get_if<account::TelegramError>(&*known))
            throw *failure;
        return std::get<account::Peer>(*known);
    }
    const auto &me = m_scenario->account;
    if (me && !me->username.isEmpty() && me->username.toLower() == key)
        return account::Peer { me->id, account::PeerKind::Self };
    if (!is_username(key))
        throw account::TelegramError::rpc(u"USERNAME_INVALID"_s);
    throw account::TelegramError::rpc(u"USERNAME_NOT_OCCUPIED"_s);
}

void ScriptedClient::save_draft(const account::Peer &peer, const QString &text)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SaveDraft);
    require_authorized();
    json::Document scratch;
    // Each draft is one JSON line holding the chat id and the text; the text goes through
    // json::dump, so its quotes and line breaks are escaped and the line stays whole.
    QByteArray line = "{\"chat_id\": " + QByteArray::number(peer.id)
        + ", \"text\": " + json::dump(json::string_value(text, scratch.GetAllocator()), 0) + "}\n";
    files::append(drafts_path(m_scenario->path), line);
    // The chat is marked as laid but not yet read back, so the next chat_draft returns the draft
    // unchanged.
    m_unread_laid.insert(peer.id);
}

qsizetype ScriptedClient::message_length_limit()
{
    // No begin here, so this call is never counted, never gets an injected error and needs no
    // connection.
    const std::lock_guard lock(m_mutex);
    // Telegram tells the account's limits once it is logged in.
    return QFileInfo(marker_path()).isFile() ? m_scenario->message_length_limit : compose::DEFAULT_LETTER_LIMIT;
}

// Takes no lock because its callers, chat_draft and history, already hold the mutex. The last line
// for the chat wins; blank, malformed or unrelated lines are skipped; a missing, unreadable or
// oversized file gives nullopt.
std::optional<QString> ScriptedClient::laid_draft(qint64 chat_id) const
{
    const QFileInfo file(drafts_path(m_scenario->path));
    if (!file.isFile() || file.size() > MAX_DRAFTS_FILE)
        return std::nullopt;
    const std::optional<QByteArray> content = files::read_all(file.filePath());
    if (!content)
        return std::nullopt;
    std::optional<QString> last;
    for (const QByteArray &line : content->split('\n')) {
        json::Document entry;
        if (line.trimmed().isEmpty() || !json::parse(line, entry, nullptr) || !entry.IsObject())
            continue;
        const auto id = entry.FindMember("chat_id");
        const auto text = entry.FindMember("text");
        if (id != entry.MemberEnd() && json::integer(id->value) == chat_id && text != entry.MemberEnd()
            && json::is_text(text->value))
            last = json::to_string(text->value);
    }
    return last;
}

bool ScriptedClient::owner_acted(qint64 chat_id) const
{
    const ScriptedDialog *dialog = m_scenario->dialog(chat_id);
    // True only when the dialog scripts an action and its laid draft has already been read back
    // once since save_draft. After save_draft, the first chat_draft shows the draft as laid and
    // the next one shows the owner's action.
    return dialog && dialog->then != OwnerAction::None && !m_unread_laid.contains(chat_id);
}

std::optional<QString> ScriptedClient::chat_draft(const account::Peer &peer)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::ChatDraft);
    require_authorized();
    const std::optional<QString> laid = laid_draft(peer.id);
    // acted is taken before the unread mark is removed, so the read that clears the mark still
    // returns the draft unchanged.
    const bool acted = laid && owner_acted(peer.id);
    m_unread_laid.remove(peer.id);
    if (!laid) {
        const ScriptedDialog *dialog = m_scenario->dialog(peer.id);
        return dialog && !dialog->draft.isEmpty() ? std::optional<QString>(dialog->draft) : std::nullopt;
    }
    if (!acted)
        return laid;
    // The lookup cannot give null here, because acted being true means owner_acted found the
    // dialog.
    switch (m_scenario->dialog(peer.id)->then) {
    case OwnerAction::Edits: return edited_by_owner(*laid);
    case OwnerAction::Sends:
    // After Sends, history shows the laid draft as an outgoing message, so the draft itself is
    // gone.
    case OwnerAction::Clears: return std::nullopt;
    case OwnerAction::None: break;
    }
    return laid;
}

void ScriptedClient::list_dialogs(const std::function<bool(const account::Dialog &)> &visit)
{
    const InjectedError *cut = nullptr;
    {
        // The lock covers only begin and the authorization check, so visit runs unlocked.
        const std::lock_guard lock(m_mutex);
        cut = begin(Operation::ListDialogs);
        require_authorized();
    }
    const std::vector<ScriptedDialog> &dialogs = m_scenario->dialogs;
    // With a cut, only the first after dialogs are handed out, limited to how many exist. With
    // after 2 and five dialogs, visit sees the first two and then the error is thrown.
    const std::size_t handed = cut ? std::min(std::size_t(cut->after), dialogs.size()) : dialogs.size();
    for (std::size_t i = 0; i < handed; ++i)
        if (!visit(dialogs[i].dialog))
            return;
    if (!cut)
        return;
    // A scripted connection error drops the connection, just as begin does for immediate errors.
    if (cut->error.category() == account::TelegramError::Category::Connection) {
        const std::lock_guard lock(m_mutex);
        m_connected = false;
    }
    throw cut->error;
}

account::BlockedPage ScriptedClient::blocked(int offset, int limit)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Blocked);
    require_authorized();
    check_limit(limit);
    if (offset < 0)
        throw account::TelegramError::rpc(u"OFFSET_INVALID"_s);
    // One list, users first: a page may end among the users and the next begin there.
    const QList<qint64> &users = m_scenario->blocked.user_ids;
    const QList<qint64> &chats = m_scenario->blocked.chat_ids;
    // The sum is taken in qsizetype so a large offset plus limit cannot overflow int.
    const qsizetype end = qsizetype(offset) + limit;
    account::BlockedPage page;
    // With 3 users, 2 chats, offset 2 and limit 2, the page holds users[2] and chats[0]; an offset
    // past the end gives an empty page.
    for (qsizetype i = offset; i < end && i < users.size() + chats.size(); ++i) {
        if (i < users.size())
            page.user_ids << users[i];
        else
            page.chat_ids << chats[i - users.size()];
    }
    return page;
}

QList<account::Message> ScriptedClient::history(qint64 dialog_id, int limit)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::History);
    require_authorized();
    check_limit(limit);
    // An id that is not a dialog fails with PEER_ID_INVALID.
    const ScriptedDialog &dialog = readable(dialog_id);
    QList<account::Message> messages = dialog.history;
    if (dialog.then == OwnerAction::Sends && owner_acted(dialog_id)) {
        if (const std::optional<QString> sent = laid_draft(dialog_id))
            messages.prepend({.outgoing = true, .time = {}, .text = *sent,
                              .sender_id = m_scenario->account ? m_scenario->account->id : 0});
    }
    // mid keeps at most limit messages, counted from the newest.
    return messages.mid(0, limit);
}

account::Entity ScriptedClient::entity(qint64 dialog_id)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Entity);
    require_authorized();
    return readable(dialog_id).dialog.entity;
}

QString ScriptedClient::user_about(qint64 user_id)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::About);
    require_authorized();
    const ScriptedDialog &scripted = readable(user_id);
    // Works for user dialogs only; channel_about shares the About counter, so errors for "about"
    // count calls to both methods together.
    if (scripted.dialog.entity.kind != account::Entity::Kind::User)
        throw invalid_peer();
    return scripted.about;
}

QString ScriptedClient::channel_about(qint64 dialog_id)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::About);
    require_authorized();
    const ScriptedDialog &scripted = readable(dialog_id);
    const account::Entity::Kind kind = scripted.dialog.entity.kind;
    // A basic group fails here just like a user.
    if (kind != account::Entity::Kind::Supergroup && kind != account::Entity::Kind::Channel)
        throw invalid_peer();
    return scripted.about;
}

QList<account::Message> ScriptedClient::search_global(const QString &query, int limit)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Search);
    require_authorized();
    check_limit(limit);
    // A query with no scripted results gives an empty list.
    return m_scenario->search.value(query.trimmed().toLower()).mid(0, limit);
}

account::Peer ScriptedClient::cached_peer(qint64 dialog_id)
{
    const std::lock_guard lock(m_mutex);
    // Needs no connection, but it does need the marker file.
    begin(Operation::CachedPeer, false);
    require_authorized();
    const ScriptedDialog *scripted = m_scenario->dialog(dialog_id);
    // A missing dialog or one with cached false fails with the BadPeer category, not RPC.
    if (!scripted || !scripted->cached)
        throw account::TelegramError(account::TelegramError::Category::BadPeer, u"PEER_ID_INVALID"_s,
            u"Could not find the input entity for %1"_s.arg(dialog_id));
    return account::peer_of(scripted->dialog.entity);
}

QList<account::ChatFolder> ScriptedClient::chat_folders()
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::ChatFolders);
    require_authorized();
    return m_scenario->folders;
}

QList<account::Entity> ScriptedClient::entities(const QList<qint64> &dialog_ids)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Entities);
    require_authorized();
    QList<account::Entity> out;
    // Entities come back in the order asked, repeats included; any unknown id fails the whole
    // call.
    for (const qint64 id : dialog_ids)
        out << readable(id).dialog.entity;
    return out;
}

const InjectedError *ScriptedClient::begin(Operation operation, bool needs_connection)
{
    // The count rises even when the call then fails, so call numbers count every attempt. With
    // history call 2 scripted as FLOOD_WAIT, the first history call works, the second throws and
    // the third works.
    const int call = ++m_calls[operation];
    const auto injected = m_scenario->errors.find({ operation, call });
    const bool hits = injected != m_scenario->errors.end();
    // An immediate scripted error is thrown before the connection check, so it fires even while
    // disconnected.
    if (hits && injected->second.after == 0) {
        if (injected->second.error.category() == account::TelegramError::Category::Connection)
            m_connected = false;
        throw injected->second.error;
    }
    if (needs_connection && !m_connected)
        throw account::TelegramError::connection(u"нет подключения к Telegram"_s);
    // A hit with after above 0 is returned rather than thrown; parse allows that only for
    // list_dialogs, the one caller that uses the result.
    return hits ? &injected->second : nullptr;
}

const ScriptedDialog &ScriptedClient::readable(qint64 dialog_id) const
{
    const ScriptedDialog *scripted = m_scenario->dialog(dialog_id);
    if (!scripted)
        throw invalid_peer();
    return *scripted;
}

void ScriptedClient::require_authorized() const
{
    // Every call that needs a login fails this way until the marker exists.
    if (!QFileInfo(marker_path()).isFile())
        throw account::TelegramError::rpc(u"AUTH_KEY_UNREGISTERED"_s);
}

QString ScriptedClient::marker_path() const
{
    return QDir(m_parameters.session_path).filePath(MARKER_NAME);
}

void ScriptedClient::authorize()
{
    const QString folder = m_parameters.session_path;
    // Creates the session folder if it is missing and narrows it to the owner before the marker is
    // written.
    if (!QDir().mkpath(folder))
        throw files::FileError(u"Не удалось создать папку сессии "_s + folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    json::Document marker(rapidjson::kObjectType);
    // The marker stores the account's id, or 0 when the scenario has no account.
    json::set_member(marker, "account_id",
        json::Value(int64_t(m_scenario->account ? m_scenario->account->id : 0)), marker.GetAllocator());
    // Written atomically and readable by the owner only, so a reader never sees a half-written
    // marker.
    files::write_atomically(marker_path(), json::dump(marker, 2) + '\n', files::Access::OwnerOnly);
}

account::ClientFactory scripted_client_factory(const QString &scenario_path, const Clock &clock)
{
    // The scenario is loaded once, here, so a fault in it surfaces when the factory is made.
    // Clients share only the scenario; each keeps its own call counts, connection state and login
    // step.
    auto scenario = std::make_shared<const Scenario>(load_scenario(scenario_path, clock));
    return {[scenario](const account::Parameters &parameters) -> std::unique_ptr<account::Client> {
                return std::make_unique<ScriptedClient>(scenario, parameters);
            },
            false};
}

} // namespace marlinde::telegram
