/*
 * Loads, queries and saves the user's settings, kept as a single JSON object in credentials.json.
 * Settings wraps a rapidjson document whose readers are lenient: a wrong type counts as missing,
 * so a caller's fallback or a default applies. load starts from defaults(), lays the stored keys
 * over them, and merges the columns object entry by entry. save writes the default keys first, in
 * their table order, and the rest after them, in a single atomic owner-only write. The free
 * functions turn raw values into bounded numbers, API keys, column indexes and message tabs.
 */
#include "core/common/config.h"

#include "core/common/files.h"
#include "core/common/paths.h"
#include "core/compose/templates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde::config {

// Used whenever openrouter_model is blank after trimming.
const QString DEFAULT_OPENROUTER_MODEL = u"google/gemini-2.5-flash-lite"_s;

namespace {

constexpr int DEFAULT_INVITE_WINDOW_DAYS = 180;
constexpr int DEFAULT_BATCH_SIZE = 10;
// The least wait between sends, whatever min_delay_seconds says.
constexpr int MIN_DELAY_FLOOR = 5;

std::string_view name_of(const json::Value &name)
{
    // Uses the stored length rather than a terminating zero, so the whole key is compared.
    return { name.GetString(), name.GetStringLength() };
}

// A text as the settings take it: a number counts as its written form ("api_id" may be one).
QString as_text(const json::Value *value)
{
    if (!value)
        return {};
    if (json::is_number(*value))
        return QString::fromUtf8(json::dump(*value, 0));
    return json::to_string(*value);
}

// The one lenient reading of a whole number shared by every accessor: an integer, or a text
// holding one after trimming. Anything else, and numbers beyond int, count as missing.
std::optional<int> whole_number(const json::Value *value)
{
    if (!value)
        return std::nullopt;
    if (const std::optional<qint64> number = json::integer(*value)) {
        if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*number);
    }
    if (!json::is_text(*value))
        return std::nullopt;
    return config::whole_number(json::to_string(*value));
}

int positive_or(const std::optional<int> &number, int fallback)
{
    // Zero and negative numbers fall back as well as missing ones.
    return number && *number > 0 ? *number : fallback;
}

[[noreturn]] void fail_read(const QString &cause)
{
    throw ConfigError(u"Не удалось прочитать credentials.json: "_s + cause);
}

} // namespace

std::optional<int> whole_number(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype digits_from = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0;
    if (trimmed.size() == digits_from)
        return std::nullopt;
    for (qsizetype i = digits_from; i < trimmed.size(); ++i)
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const int number = trimmed.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Starts as an empty object, so every member lookup and GetObject call has an object to work on.
Settings::Settings()
    : m_document(rapidjson::kObjectType)
{ }

Settings::Settings(const Settings &other)
    : Settings()
{
    // CopyFrom deep-copies into this document's own allocator, so the copy shares no memory with
    // other.
    m_document.CopyFrom(other.m_document, m_document.GetAllocator());
}

Settings &Settings::operator=(const Settings &other)
{
    // A fresh document, so the old allocations do not pile up in this one.
    Settings copy(other);
    m_document.Swap(copy.m_document);
    return *this;
}

Settings::Settings(Settings &&other) noexcept
    : Settings()
{
    // Swapping with the fresh empty object leaves other as a valid empty settings object.
    m_document.Swap(other.m_document);
}

Settings &Settings::operator=(Settings &&other) noexcept
{
    m_document.Swap(other.m_document);
    return *this;
}

Settings::~Settings() = default;

bool Settings::contains(std::string_view key) const
{
    return value(key) != nullptr;
}

QStringList Settings::keys() const
{
    QStringList names;
    // Keys come in document order, and duplicate keys appear as many times as they are stored.
    for (const auto &m : m_document.GetObject())
        names << json::to_string(m.name); // a leading U+FEFF is part of the key
    return names;
}

const json::Value *Settings::value(std::string_view key) const
{
    return json::member(m_document, key);
}

QString Settings::text(std::string_view key) const
{
    return as_text(value(key));
}

std::optional<int> Settings::integer(std::string_view key) const
{
    return whole_number(value(key));
}

bool Settings::flag(std::string_view key, bool fallback) const
{
    const json::Value *stored = value(key);
    // Only a real JSON boolean counts; a text "true" or the number 1 gives the fallback.
    return stored && stored->IsBool() ? stored->GetBool() : fallback;
}

bool Settings::get(Key<bool> key) const
{
    // The defaults table is built once, on the first call. A key not in it defaults to false.
    static const Settings table = defaults();
    return flag(key.name, table.flag(key.name, false));
}

QStringList Settings::texts(std::string_view key) const
{
    QStringList out;
    const json::Value *stored = value(key);
    if (!stored || !stored->IsArray())
        return out;
    // Items that are not text are skipped, so a mixed array gives only its texts.
    for (const auto &item : stored->GetArray())
        if (json::is_text(item))
            out << json::to_string(item);
    return out;
}

QList<TextTab> Settings::tabs(std::string_view key) const
{
    QList<TextTab> out;
    const json::Value *stored = value(key);
    if (!stored || !stored->IsArray())
        return out;
    for (const auto &item : stored->GetArray()) {
        // Items that are not objects are skipped. A tab with no title, or a blank one, is named
        // "Вариант".
        if (!item.IsObject())
            continue;
        const QString title = as_text(json::member(item, "title"));
        out << TextTab { title.isEmpty() ? u"Вариант"_s : title, as_text(json::member(item, "text")) };
    }
    return out;
}

void Settings::set_value(std::string_view key, const json::Value &value)
{
    json::Allocator &allocator = m_document.GetAllocator();
    // Deep-copies the value into this document's allocator, so the stored value outlives the
    // source.
    json::set_member(m_document, key, json::Value(value, allocator), allocator);
}

void Settings::set_text(std::string_view key, const QString &text)
{
    json::set_member(
        m_document, key, json::string_value(text, m_document.GetAllocator()), m_document.GetAllocator());
}

void Settings::set_integer(std::string_view key, int number)
{
    json::set_member(m_document, key, json::Value(number), m_document.GetAllocator());
}

void Settings::set_flag(std::string_view key, bool on)
{
    json::set_member(m_document, key, json::Value(on), m_document.GetAllocator());
}

void Settings::set_texts(std::string_view key, const QStringList &texts)
{
    json::set_member(
        m_document, key, json::string_list(texts, m_document.GetAllocator()), m_document.GetAllocator());
}

void Settings::set_tabs(std::string_view key, const QList<TextTab> &tabs)
{
    json::Allocator &allocator = m_document.GetAllocator();
    json::Value list(rapidjson::kArrayType);
    for (const TextTab &tab : tabs) {
        json::Value item(rapidjson::kObjectType);
        item.AddMember("title", json::string_value(tab.title, allocator), allocator);
        item.AddMember("text", json::string_value(tab.text, allocator), allocator);
        list.PushBack(item, allocator);
    }
    json::set_member(m_document, key, std::move(list), allocator);
}

void Settings::remove(std::string_view key)
{
    // Erases every member with this name, duplicates included, not just the first.
    for (auto m = m_document.MemberBegin(); m != m_document.MemberEnd();) {
        if (name_of(m->name) == key)
            m = m_document.EraseMember(m); // keeps the order of the others
        else
            ++m;
    }
}

Settings defaults()
{
    // The order of the keys set here is the order save writes them in.
    Settings settings;
    const QString empty;
    for (const char *key : { "api_id", "api_hash", "google_file", "message" })
        settings.set_text(key, empty);
    settings.set_tabs("messages", {});
    settings.set_integer("active_message", 0);
    settings.set_text("openrouter_key", empty);
    settings.set_text("openrouter_model", DEFAULT_OPENROUTER_MODEL);
    settings.set_text("openrouter_about", empty);
    settings.set_text("openrouter_company", empty);
    settings.set_flag("personalize", true);
    settings.set_integer("batch_size", DEFAULT_BATCH_SIZE);
    settings.set_text("last_source", u"sheet"_s);
    for (const char *key : { "last_group", "last_folder", "last_segment" })
        settings.set_text(key, empty);
    settings.set_texts("excluded", {});
    settings.set_integer("invite_window_days", DEFAULT_INVITE_WINDOW_DAYS);
    settings.set_integer("min_delay_seconds", DEFAULT_MIN_DELAY);
    settings.set_integer("max_delay_seconds", DEFAULT_MAX_DELAY);
    settings.set_integer("daily_limit", DEFAULT_DAILY_LIMIT);
    json::Document columns(rapidjson::kObjectType);
    // The columns object maps each default role name to its index and is overlaid entry by entry
    // by load.
    for (const Column &column : DEFAULT_COLUMNS)
        json::set_member(columns, column.role, json::Value(column.index), columns.GetAllocator());
    settings.set_value("columns", columns);
    for (const char *key : { "sender_name", "sender_intro", "sender_gender" })
        settings.set_text(key, empty);
    return settings;
}

Settings load(const Paths &paths)
{
    // A missing file is not an error and gives the defaults. Every failure to read or parse the
    // file throws ConfigError.
    ensure_dirs(paths);
    Settings settings = defaults();
    const QString path = paths.credentials_path();
    if (!QFileInfo::exists(path))
        return settings;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail_read(file.errorString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail_read(file.errorString());
    if (!content.isValidUtf8())
        fail_read(u"текст не в кодировке UTF-8"_s);
    json::Document stored;
    QString error;
    if (!json::parse(content, stored, &error))
        fail_read(error);
    if (!stored.IsObject())
        throw ConfigError(u"credentials.json должен содержать JSON-объект"_s);

    // Every key replaces its default in place or joins at the end; of duplicate keys the
    // last wins, as in Python. The columns are laid over the defaults entry by entry.
    const json::Value *stored_columns = nullptr;
    // columns is held back from the plain overlay, so a stored columns value that is not an object
    // leaves the default columns whole.
    for (const auto &m : stored.GetObject()) {
        if (name_of(m.name) == "columns")
            stored_columns = &m.value;
        else
            settings.set_value(name_of(m.name), m.value);
    }
    if (stored_columns && stored_columns->IsObject()) {
        json::Document merged;
        // A stored object with one entry changes only that entry; every other default column
        // stays, and any new roles are added.
        merged.CopyFrom(*settings.value("columns"), merged.GetAllocator());
        for (const auto &m : stored_columns->GetObject())
            json::set_member(
                merged, name_of(m.name), json::Value(m.value, merged.GetAllocator()), merged.GetAllocator());
        settings.set_value("columns", merged);
    }
    return settings;
}

void save(const Paths &paths, const Settings &settings)
{
    // The settings are rebuilt in a new order and then written. Keys absent from the settings are
    // left out rather than filled with defaults.
    ensure_dirs(paths);
    // The table's keys first, in the table's order, then the others as they stand.
    const Settings table = defaults();
    Settings ordered;
    for (const auto &m : table.document().GetObject())
        if (const json::Value *stored = settings.value(name_of(m.name)))
            ordered.set_value(name_of(m.name), *stored);
    for (const auto &m : settings.document().GetObject())
        if (!table.contains(name_of(m.name)))
            ordered.set_value(name_of(m.name), m.value);
    files::write_atomically(
        paths.credentials_path(), json::dump(ordered.document(), 2), files::Access::OwnerOnly);
}

bool is_complete(const Settings &settings)
{
    // Both api_id and api_hash must be non-blank; a numeric api_id counts through its written
    // form.
    return !settings.text("api_id").trimmed().isEmpty() && !settings.text("api_hash").trimmed().isEmpty();
}

std::pair<qint64, qint64> delay_range(const Settings &settings)
{
    // 64 bits: the largest int is a valid low end, and high = low + 1 must not overflow.
    const qint64 low = std::max(settings.integer("min_delay_seconds").value_or(DEFAULT_MIN_DELAY), MIN_DELAY_FLOOR);
    const qint64 high = std::max<qint64>(settings.integer("max_delay_seconds").value_or(DEFAULT_MAX_DELAY), low + 1);
    return { low, high };
}

int invite_window_days(const Settings &settings)
{
    // A value that is zero, negative, missing or not a number gives the default.
    return positive_or(settings.integer("invite_window_days"), DEFAULT_INVITE_WINDOW_DAYS);
}

int daily_limit(const Settings &settings)
{
    return positive_or(settings.integer("daily_limit"), DEFAULT_DAILY_LIMIT);
}

QString openrouter_key(const Settings &settings, const Paths &paths)
{
    // The user's own key wins; the bundled key is read only when the own key is blank.
    const QString own = settings.text("openrouter_key").trimmed();
    return own.isEmpty() ? bundled_key(paths) : own;
}

QString openrouter_model(const Settings &settings)
{
    const QString model = settings.text("openrouter_model").trimmed();
    return model.isEmpty() ? DEFAULT_OPENROUTER_MODEL : model;
}

QString bundled_key(const Paths &paths)
{
    const auto content = files::read_all(paths.bundled_key_path());
    // An absent file, an unreadable one or one that is not UTF-8 gives an empty key.
    if (!content || !content->isValidUtf8())
        return {};
    return QString::fromUtf8(*content).trimmed();
}

QMap<QString, int> columns(const Settings &settings)
{
    QMap<QString, int> out;
    // Starts from the default columns. A stored entry overrides one only when it is a whole number
    // of at least zero, text digits such as "3" included, and unknown roles are added.
    for (const Column &column : DEFAULT_COLUMNS)
        out.insert(QString::fromUtf8(column.role.data(), qsizetype(column.role.size())), column.index);
    const json::Value *stored = settings.value("columns");
    if (!stored || !stored->IsObject())
        return out;
    for (const auto &m : stored->GetObject()) {
        const std::optional<int> index = whole_number(&m.value);
        if (index && *index >= 0)
            out.insert(json::to_string(m.name), *index);
    }
    return out;
}

bool migrate_legacy_session(const Paths &paths)
{
    ensure_dirs(paths);
    if (QFileInfo::exists(paths.session_file()))
        return false;
    for (const QString &name : { u"lorn.session"_s, u"anon.session"_s }) {
        const QString old = QDir(paths.data_dir).filePath(name);
        if (QFileInfo(old).isFile()) {
            files::copy_preserving(old, paths.session_file());
            return true;
        }
    }
    return false;
}

QList<TextTab> messages(const Settings &settings)
{
    QList<TextTab> tabs = settings.tabs("messages");
    if (!tabs.isEmpty())
        return tabs;
    const QStringList pieces = compose::split_variants(settings.text("message").trimmed());
    for (qsizetype i = 0; i < pieces.size(); ++i)
        tabs << TextTab { u"Вариант "_s + QString::number(i + 1), pieces.at(i) };
    return tabs;
}

int active_index(const Settings &settings, qsizetype count)
{
    const int index = settings.integer("active_message").value_or(0);
    return index >= 0 && index < count ? index : 0;
}

} // namespace marlinde::config
