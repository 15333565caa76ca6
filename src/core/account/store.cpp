#include "core/account/store.h"

#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unordered_map>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::account {

namespace {

constexpr qint64 CHANNEL_BASE = 1000000000000LL; // a channel's marked id is -(10^12 + id)

std::string_view view(const json::Value &string)
{
    return {string.GetString(), string.GetStringLength()};
}

json::Value name_ref(std::string_view name)
{
    return json::Value(rapidjson::StringRef(name.data(), rapidjson::SizeType(name.size())));
}

// Old stored type names and the names they read as now.
struct Rename
{
    std::string_view from;
    std::string_view to;
};
constexpr Rename TYPE_RENAMES[] = {
    {"ит-компания", "ит и digital"},
    {"сотрудник", "коллеги"},
};

// Renames an old type name in place; true when it did.
bool rename_type(json::Value &object, std::string_view field, json::Allocator &allocator)
{
    const json::Value *value = json::member(object, field);
    if (!value || !json::is_text(*value))
        return false;
    for (const Rename &rename : TYPE_RENAMES) {
        if (view(*value) == rename.from) {
            json::set_member(object, field, name_ref(rename.to), allocator);
            return true;
        }
    }
    return false;
}

} // namespace

QString user_dialog_id(qint64 user_id)
{
    return QString::number(user_id);
}

QString group_dialog_id(qint64 chat_id)
{
    return QString::number(-chat_id);
}

QString channel_dialog_id(qint64 channel_id)
{
    return QString::number(-(CHANNEL_BASE + channel_id));
}

Record::Record(json::Value key, json::Value object, json::Allocator &allocator)
    : m_key(std::move(key)), m_object(std::move(object)), m_allocator(allocator)
{
}

std::string_view Record::key_view() const
{
    return view(m_key);
}

QString Record::id() const
{
    return json::to_string(m_key);
}

const json::Value *Record::field(std::string_view name) const
{
    return json::member(m_object, name);
}

QString Record::text(std::string_view name) const
{
    const json::Value *value = field(name);
    return value ? json::to_string(*value) : QString();
}

bool Record::has(std::string_view name) const
{
    return field(name) != nullptr;
}

void Record::set_text(std::string_view name, const QString &text)
{
    json::set_member(m_object, name, json::string_value(text, m_allocator), m_allocator);
    changed();
}

void Record::set_value(std::string_view name, const json::Value &value)
{
    json::set_member(m_object, name, json::Value(value, m_allocator), m_allocator);
    changed();
}

void Record::remove(std::string_view name)
{
    // EraseMember keeps the order of the other fields (RemoveMember would not).
    const json::Value key = name_ref(name);
    for (auto it = m_object.FindMember(key); it != m_object.MemberEnd(); it = m_object.FindMember(key))
        m_object.EraseMember(it);
    changed();
}

qint64 Record::unread() const
{
    const json::Value *value = field("unread");
    return value ? json::integer(*value).value_or(0) : 0;
}

bool Record::no_data() const
{
    const json::Value *value = field("no_data");
    return value && value->IsTrue();
}

const json::Value *Record::warm() const
{
    const json::Value *value = field("warm");
    return value && value->IsObject() ? value : nullptr;
}

std::optional<QString> Record::recall() const
{
    const json::Value *value = field("recall");
    if (!value)
        return std::nullopt;
    return json::to_string(*value);
}

void Record::set_unread(qint64 count)
{
    json::set_member(m_object, "unread", json::Value(int64_t(count)), m_allocator);
    changed();
}

void Record::set_no_data(bool on)
{
    if (!on) {
        remove("no_data");
        return;
    }
    json::set_member(m_object, "no_data", json::Value(true), m_allocator);
    changed();
}

bool is_dead_record(const Record &record)
{
    const QString title = record.title().trimmed();
    return (title.isEmpty() || title == NO_NAME) && record.username().trimmed().isEmpty();
}

Store::Store() : m_allocator(std::make_unique<json::Allocator>()) {}

Store::~Store() = default;

Record &Store::append(json::Value key, json::Value object)
{
    Record &record = m_records.emplace_back(std::move(key), std::move(object), *m_allocator);
    m_by_id.insert(record.id(), &record);
    return record;
}

Store::Access::Access(Store &store) : m_lock(store.m_mutex), m_store(store) {}

qsizetype Store::Access::size() const
{
    return qsizetype(m_store.m_records.size());
}

Record *Store::Access::find(const QString &id) const
{
    return m_store.m_by_id.value(id, nullptr);
}

Record &Store::Access::add(const QString &id)
{
    if (Record *existing = find(id))
        return *existing;
    json::Allocator &allocator = *m_store.m_allocator;
    json::Value object(rapidjson::kObjectType);
    object.AddMember("id", json::string_value(id, allocator), allocator);
    return m_store.append(json::string_value(id, allocator), std::move(object));
}

Record &Store::Access::add_copy(const Record &source)
{
    Q_ASSERT(!find(source.id()));
    json::Allocator &allocator = *m_store.m_allocator;
    return m_store.append(json::Value(source.m_key, allocator), json::Value(source.m_object, allocator));
}

std::vector<Record *> Store::Access::records() const
{
    std::vector<Record *> out;
    out.reserve(m_store.m_records.size());
    for (Record &record : m_store.m_records)
        out.push_back(&record);
    return out;
}

std::vector<Record *> Store::Access::by_title() const
{
    // UTF-8 byte order is code-point order; QString's UTF-16 order is not (emoji).
    std::vector<std::pair<std::string_view, Record *>> keyed;
    keyed.reserve(m_store.m_records.size());
    for (Record &record : m_store.m_records) {
        const json::Value *title = record.field("title");
        keyed.emplace_back(title ? json::text_view(*title) : std::string_view(), &record);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Record *> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed)
        out.push_back(entry.second);
    return out;
}

// The record as the member of the store object: "\"id\": {\n  ...\n }".
QByteArray Store::dump_record(const Record &record)
{
    // Room for a usual record up front, so it is written without growing; the text is kept
    // until the record changes, so the unused rest is given back.
    QByteArray text;
    text.reserve(4096);
    json::append_member(text, record.key_view(), record.m_object, 1, 1);
    text.squeeze();
    return text;
}

QByteArray Store::dump_locked()
{
    if (m_records.empty())
        return "{}";
    qsizetype size = 4;
    for (Record &record : m_records) {
        if (record.m_written.isEmpty())
            record.m_written = dump_record(record);
        size += record.m_written.size() + 3;
    }
    QByteArray out;
    out.reserve(size);
    out += "{\n ";
    bool first = true;
    for (const Record &record : m_records) {
        if (!first)
            out += ",\n ";
        first = false;
        out += record.m_written;
    }
    out += "\n}";
    return out;
}

std::unique_ptr<Store> load_store(const Paths &paths, const Clock &clock, QString *set_aside)
{
    auto store = std::make_unique<Store>();
    const QString path = paths.store_path();
    if (!QFileInfo::exists(path))
        return store;

    json::Allocator &allocator = *store->m_allocator;
    // Parsed straight into the store's memory: the records are then moved, never copied.
    json::Document document(&allocator);
    std::optional<QByteArray> text = files::read_all(path);
    bool usable = false;
    if (text) {
        if (text->startsWith("\xEF\xBB\xBF"))
            text->remove(0, 3);
        usable = json::parse(*text, document, nullptr) && document.IsObject();
    }
    if (!usable) {
        const QString target = files::set_aside(path, clock.now());
        if (set_aside)
            *set_aside = target;
        return store;
    }
    text.reset();

    // As in a Python dict: of duplicate ids the last value wins, in the place of the first.
    struct Entry
    {
        json::Value *key;
        json::Value *value;
    };
    std::vector<Entry> entries;
    entries.reserve(document.MemberCount());
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(document.MemberCount());
    for (auto &member : document.GetObject()) {
        const auto [it, fresh] = seen.try_emplace(view(member.name), entries.size());
        if (fresh)
            entries.push_back({&member.name, &member.value});
        else
            entries[it->second].value = &member.value;
    }

    bool dropped = false;
    for (const Entry &entry : entries) {
        if (!entry.value->IsObject()) {
            dropped = true;
            continue;
        }
        Record candidate(std::move(*entry.key), std::move(*entry.value), allocator);
        if (is_dead_record(candidate)) {
            dropped = true;
            continue;
        }
        Record &record = store->append(std::move(candidate.m_key), std::move(candidate.m_object));
        rename_type(record.m_object, "type", allocator);
        rename_type(record.m_object, "model_type", allocator);
        if (record.why() == SET_BY_HAND && record.by().isEmpty())
            record.set_by(PERSON);
    }

    if (dropped) {
        try {
            save_store(paths, *store);
        } catch (const std::exception &) {
            // The cleaned store is in memory; the next save writes it.
        }
    }
    return store;
}

void save_store(const Paths &paths, Store &store)
{
    ensure_dirs(paths);
    std::lock_guard lock(store.m_mutex);
    files::write_atomically(paths.store_path(), store.dump_locked());
}

} // namespace marlinde::account
