#include "telegram/scripted_client.h"

#include "core/files.h"
#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

namespace {

const QString MARKER_NAME = u"scripted_session.json"_s;

struct OperationName
{
    Operation operation;
    const char *name;
};

constexpr std::array<OperationName, 9> OPERATIONS { {
    { Operation::Connect, "connect" },
    { Operation::IsAuthorized, "is_authorized" },
    { Operation::GetMe, "get_me" },
    { Operation::SendCode, "send_code" },
    { Operation::SignIn, "sign_in" },
    { Operation::CheckPassword, "check_password" },
    { Operation::LogOut, "log_out" },
    { Operation::Resolve, "resolve" },
    { Operation::SaveDraft, "save_draft" },
} };

struct KindName
{
    PeerKind kind;
    const char *name;
};

constexpr std::array<KindName, 4> KINDS { {
    { PeerKind::User, "user" },
    { PeerKind::Group, "group" },
    { PeerKind::Channel, "channel" },
    { PeerKind::Self, "self" },
} };

struct CategoryName
{
    TelegramError::Category category;
    const char *name;
};

constexpr std::array<CategoryName, 4> CATEGORIES { {
    { TelegramError::Category::Rpc, "rpc" },
    { TelegramError::Category::Connection, "connection" },
    { TelegramError::Category::NotFound, "not_found" },
    { TelegramError::Category::BadPeer, "bad_peer" },
} };

template<typename Table> QString choices(const Table &table)
{
    QStringList names;
    for (const auto &entry : table)
        names << QString::fromLatin1(entry.name);
    return names.join(u", ");
}

// Reads the scenario's fields; every fault names the file and the field.
class Reader
{
public:
    explicit Reader(QString path)
        : m_path(std::move(path))
    { }

    [[noreturn]] void fail(const QString &field, const QString &what) const
    {
        throw ScenarioError(u"Сценарий Telegram %1: поле «%2» — %3"_s.arg(m_path, field, what));
    }

    // The value, or nullptr when it is missing or null; a missing required value fails.
    const json::Value *present(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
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
        if (!value->IsString())
            fail(field, u"нужен текст"_s);
        return json::to_string(*value);
    }

    std::optional<qint64> integer(
        const json::Value &parent, std::string_view key, const QString &field, bool required) const
    {
        const json::Value *value = present(parent, key, field, required);
        if (!value)
            return std::nullopt;
        if (!value->IsInt64())
            fail(field, u"нужно целое число"_s);
        return value->GetInt64();
    }

    // One of the table's names; a missing field reads as the fallback, or fails without one.
    template<typename Table>
    auto choice(const json::Value &parent, std::string_view key, const QString &field, const Table &table,
        const char *fallback = nullptr) const
    {
        const std::optional<QString> name = text(parent, key, field, fallback == nullptr);
        const QString wanted = name ? *name : QString::fromLatin1(fallback);
        for (const auto &entry : table)
            if (wanted == QLatin1String(entry.name))
                return entry;
        fail(field, u"нужно одно из: "_s + choices(table));
    }

    TelegramError error(const json::Value &spec, const QString &field) const
    {
        const QString name = *text(spec, "error", field + u".error", true);
        if (name.trimmed().isEmpty())
            fail(field + u".error", u"нужно имя ошибки"_s);
        const auto category = choice(spec, "category", field + u".category", CATEGORIES, "rpc").category;
        const QString message = text(spec, "message", field + u".message", false).value_or(QString());
        const std::optional<qint64> seconds = integer(spec, "seconds", field + u".seconds", false);
        if (category == TelegramError::Category::Rpc && name == u"FLOOD_WAIT") {
            if (!seconds || *seconds < 1 || *seconds > 86400)
                fail(field + u".seconds", u"для FLOOD_WAIT нужно число секунд от 1 до 86400"_s);
            return TelegramError::flood_wait(int(*seconds));
        }
        if (category == TelegramError::Category::Rpc)
            return TelegramError::rpc(name, message);
        return TelegramError(category, name, message.isEmpty() ? name : message);
    }

private:
    QString m_path;
};

Scenario parse(const QString &path, const json::Value &root)
{
    const Reader read(path);
    Scenario scenario;
    scenario.path = path;

    if (const json::Value *account = read.object(root, "account", u"account"_s, false)) {
        Account me;
        me.id = *read.integer(*account, "id", u"account.id"_s, true);
        me.first_name = read.text(*account, "first_name", u"account.first_name"_s, false).value_or(QString());
        me.last_name = read.text(*account, "last_name", u"account.last_name"_s, false).value_or(QString());
        me.username = read.text(*account, "username", u"account.username"_s, false).value_or(QString());
        scenario.account = me;
    }

    const json::Value &login = *read.object(root, "login", u"login"_s, true);
    scenario.phone = read.text(login, "phone", u"login.phone"_s, false).value_or(QString());
    scenario.code = *read.text(login, "code", u"login.code"_s, true);
    if (scenario.code.trimmed().isEmpty())
        read.fail(u"login.code"_s, u"нужен непустой код"_s);
    scenario.password = read.text(login, "password", u"login.password"_s, false).value_or(QString());

    if (const json::Value *reachable = json::member(root, "reachable"); reachable && !reachable->IsNull()) {
        if (!reachable->IsBool())
            read.fail(u"reachable"_s, u"нужно true или false"_s);
        scenario.reachable = reachable->GetBool();
    }

    if (const json::Value *peers = read.object(root, "peers", u"peers"_s, false)) {
        for (const auto &m : peers->GetObject()) {
            const QString username
                = QString::fromUtf8(m.name.GetString(), qsizetype(m.name.GetStringLength()));
            const QString field = u"peers."_s + username;
            if (!m.value.IsObject())
                read.fail(field, u"нужен объект"_s);
            const QString key = username.trimmed().toLower();
            if (json::member(m.value, "error")) {
                scenario.peers.insert(key, read.error(m.value, field));
                continue;
            }
            Peer peer;
            peer.id = *read.integer(m.value, "id", field + u".id", true);
            peer.kind = read.choice(m.value, "kind", field + u".kind", KINDS, "user").kind;
            scenario.peers.insert(key, peer);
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
            const qint64 call = *read.integer(spec, "call", field + u".call", true);
            if (call < 1 || call > std::numeric_limits<int>::max())
                read.fail(field + u".call", u"нужен номер вызова от 1"_s);
            scenario.errors.insert_or_assign({ operation, int(call) }, read.error(spec, field));
        }
    }
    return scenario;
}

QString digits_of(const QString &phone)
{
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit())
            digits += c;
    return digits;
}

// "+7 999 123-45-67" and "79991234567" are numbers; letters or a wrong length are not.
bool is_phone_number(const QString &phone)
{
    static const QRegularExpression form(u"^\\+?[0-9 ()\\-]+$"_s);
    const qsizetype count = digits_of(phone).size();
    return form.match(phone.trimmed()).hasMatch() && count >= 7 && count <= 15;
}

bool is_username(const QString &username)
{
    static const QRegularExpression form(u"^[a-z][a-z0-9_]{4,31}$"_s);
    return form.match(username).hasMatch();
}

} // namespace

Scenario load_scenario(const QString &path)
{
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
    return parse(absolute, root);
}

QString drafts_path(const QString &scenario_path)
{
    const QFileInfo info(scenario_path);
    return info.absoluteDir().filePath(info.completeBaseName() + u".drafts.jsonl");
}

ScriptedClient::ScriptedClient(std::shared_ptr<const Scenario> scenario, Parameters parameters)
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
    m_connected = false;
    begin(Operation::Connect, false);
    if (!m_scenario->reachable)
        throw TelegramError::connection(u"сервер не отвечает"_s);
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
    begin(Operation::IsAuthorized);
    return QFileInfo(marker_path()).isFile();
}

std::optional<Account> ScriptedClient::get_me()
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::GetMe);
    if (!QFileInfo(marker_path()).isFile())
        return std::nullopt;
    return m_scenario->account;
}

QString ScriptedClient::send_code(const QString &phone)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SendCode);
    if (!is_phone_number(phone)
        || (!m_scenario->phone.isEmpty() && digits_of(phone) != digits_of(m_scenario->phone)))
        throw TelegramError::rpc(u"PHONE_NUMBER_INVALID"_s);
    m_phone = phone;
    m_code_hash = u"scripted-%1"_s.arg(m_calls[Operation::SendCode]);
    m_awaiting_password = false;
    return m_code_hash;
}

void ScriptedClient::sign_in(const QString &phone, const QString &code, const QString &code_hash)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SignIn);
    if (m_code_hash.isEmpty())
        throw TelegramError::rpc(u"PHONE_CODE_HASH_EMPTY"_s);
    // A hash from an earlier request: Telegram has already replaced that code.
    if (code_hash != m_code_hash)
        throw TelegramError::rpc(u"PHONE_CODE_EXPIRED"_s);
    if (digits_of(phone) != digits_of(m_phone))
        throw TelegramError::rpc(u"PHONE_NUMBER_INVALID"_s);
    if (code.trimmed().isEmpty())
        throw TelegramError::rpc(u"PHONE_CODE_EMPTY"_s);
    if (code.trimmed() != m_scenario->code.trimmed())
        throw TelegramError::rpc(u"PHONE_CODE_INVALID"_s);
    m_code_hash.clear();
    if (!m_scenario->password.isEmpty()) {
        m_awaiting_password = true;
        throw TelegramError::rpc(u"SESSION_PASSWORD_NEEDED"_s);
    }
    authorize();
}

void ScriptedClient::check_password(const QString &password)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::CheckPassword);
    if (!m_awaiting_password)
        throw TelegramError::rpc(u"AUTH_RESTART"_s);
    if (password != m_scenario->password)
        throw TelegramError::rpc(u"PASSWORD_HASH_INVALID"_s);
    m_awaiting_password = false;
    authorize();
}

void ScriptedClient::log_out()
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::LogOut);
    require_authorized();
    QFile::remove(marker_path());
    // Only an emptied folder goes: whatever else lives there is not ours to delete.
    QDir().rmdir(m_parameters.session_path);
    m_awaiting_password = false;
    m_code_hash.clear();
}

Peer ScriptedClient::resolve_username(const QString &username)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::Resolve);
    require_authorized();
    const QString key = username.trimmed().toLower();
    if (const auto known = m_scenario->peers.constFind(key); known != m_scenario->peers.cend()) {
        if (const auto *failure = std::get_if<TelegramError>(&*known))
            throw *failure;
        return std::get<Peer>(*known);
    }
    const auto &me = m_scenario->account;
    if (me && !me->username.isEmpty() && me->username.toLower() == key)
        return Peer { me->id, PeerKind::Self };
    if (!is_username(key))
        throw TelegramError::rpc(u"USERNAME_INVALID"_s);
    throw TelegramError::rpc(u"USERNAME_NOT_OCCUPIED"_s);
}

void ScriptedClient::save_draft(const Peer &peer, const QString &text)
{
    const std::lock_guard lock(m_mutex);
    begin(Operation::SaveDraft);
    require_authorized();
    json::Document scratch;
    QByteArray line = "{\"chat_id\": " + QByteArray::number(peer.id)
        + ", \"text\": " + json::dump(json::string_value(text, scratch.GetAllocator()), 0) + "}\n";
    files::append(drafts_path(m_scenario->path), line);
}

void ScriptedClient::begin(Operation operation, bool needs_connection)
{
    const int call = ++m_calls[operation];
    if (const auto injected = m_scenario->errors.find({ operation, call });
        injected != m_scenario->errors.end()) {
        if (injected->second.category() == TelegramError::Category::Connection)
            m_connected = false;
        throw injected->second;
    }
    if (needs_connection && !m_connected)
        throw TelegramError::connection(u"нет подключения к Telegram"_s);
}

void ScriptedClient::require_authorized() const
{
    if (!QFileInfo(marker_path()).isFile())
        throw TelegramError::rpc(u"AUTH_KEY_UNREGISTERED"_s);
}

QString ScriptedClient::marker_path() const
{
    return QDir(m_parameters.session_path).filePath(MARKER_NAME);
}

void ScriptedClient::authorize()
{
    const QString folder = m_parameters.session_path;
    if (!QDir().mkpath(folder))
        throw files::FileError(u"Не удалось создать папку сессии "_s + folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    json::Document marker(rapidjson::kObjectType);
    json::set_member(marker, "account_id",
        json::Value(int64_t(m_scenario->account ? m_scenario->account->id : 0)), marker.GetAllocator());
    files::write_atomically(marker_path(), json::dump(marker, 2) + '\n', files::Access::OwnerOnly);
}

ClientFactory scripted_client_factory(const QString &scenario_path)
{
    auto scenario = std::make_shared<const Scenario>(load_scenario(scenario_path));
    return [scenario](const Parameters &parameters) -> std::unique_ptr<Client> {
        return std::make_unique<ScriptedClient>(scenario, parameters);
    };
}

} // namespace marlinde::telegram
