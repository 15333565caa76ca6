#include "core/account/store.h"

#include "core/classify/segments.h"
#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/parallel.h"
#include "core/common/paths.h"
#include "core/common/text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

using namespace Qt::StringLiterals;

namespace marlinde::account {

namespace {

constexpr qint64 CHANNEL_BASE = 1000000000000LL; // a channel's marked id is -(10^12 + id)

// Whole numbers in the record's buffer: seven bits a byte, low bits first. Written from `at`, ten
// bytes at most; the end is returned.
char *put_number(char *at, quint64 number)
{
    for (; number >= 0x80; number >>= 7)
        *at++ = char((number & 0x7F) | 0x80);
    *at++ = char(number);
    return at;
}

quint64 take_number(std::string_view data, size_t &at)
{
    quint64 number = 0;
    for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(data[at++]);
        number |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    return number;
}

// One entry of a record's buffer from `at`; `at` moves past it.
struct Entry
{
    quint32 name;
    bool text;
    std::string_view bytes;
};

Entry take_entry(std::string_view data, size_t &at)
{
    Entry entry{};
    entry.name = quint32(take_number(data, at));
    entry.text = at < data.size() && data[at++] == 1;
    const auto size = size_t(take_number(data, at));
    entry.bytes = data.substr(at, size);
    at += size;
    return entry;
}

void put_entry(std::string &out, quint32 name, bool text, std::string_view bytes)
{
    // The head is laid out here and added in one step: a large store's load packs millions.
    char head[2 * 10 + 1];
    char *at = put_number(head, name);
    *at++ = char(text ? 1 : 0);
    at = put_number(at, bytes.size());
    out.append(head, size_t(at - head)).append(bytes);
}

// A value of another kind than text, as JSON; nested values keep their form for the next dump.
std::string json_of(const json::Value &value)
{
    const QByteArray text = json::dump(value, 0);
    return std::string(text.constData(), size_t(text.size()));
}

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// The name an old stored type name reads as now, or none; compared in the record's UTF-8.
const QString *renamed_type(std::string_view stored)
{
    static const auto renames = [] {
        std::vector<std::pair<QByteArray, QString>> table;
        for (const classify::Renamed &renamed : classify::RENAMED)
            table.emplace_back(renamed.from.toUtf8(), renamed.to.toString());
        return table;
    }();
    for (const auto &[from, to] : renames)
        if (stored == view(from))
            return &to;
    return nullptr;
}

// The text trimmed of Unicode white space is empty; plain ASCII is judged without a QString.
bool is_blank(std::string_view utf8)
{
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // A Cyrillic letter (U+0400..U+04FF) is no space, whole or not; what else lies beyond
        // ASCII is judged as text.
        if (byte >= 0xD0 && byte <= 0xD3)
            return false;
        if (byte >= 0x80)
            return text::is_blank(text::from_utf8(utf8));
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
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

FieldNames::FieldNames()
{
    for (const std::string_view name : HOT)
        number(name);
}

namespace {

// Each name compared at its own fixed length, which the compiler turns into a load or two rather
// than a call: every field read asks this first.
template<size_t... I>
std::optional<quint32> hot_of(std::string_view name, std::index_sequence<I...>)
{
    std::optional<quint32> found;
    (void)((name.size() == FieldNames::HOT[I].size()
            && std::memcmp(name.data(), FieldNames::HOT[I].data(), FieldNames::HOT[I].size()) == 0
            && (found = quint32(I), true))
           || ...);
    return found;
}

} // namespace

std::optional<quint32> FieldNames::hot(std::string_view name)
{
    return hot_of(name, std::make_index_sequence<HOT.size()>());
}

quint32 FieldNames::number(std::string_view name)
{
    const std::lock_guard lock(m_lock);
    if (const auto found = m_index.find(name); found != m_index.end())
        return found->second;
    const auto number = quint32(m_names.size());
    const std::string &kept = m_names.emplace_back(name);
    m_index.emplace(kept, number);
    return number;
}

std::optional<quint32> FieldNames::find(std::string_view name) const
{
    const std::lock_guard lock(m_lock);
    if (const auto found = m_index.find(name); found != m_index.end())
        return found->second;
    return std::nullopt;
}

RecordArena::~RecordArena()
{
    for (const Block &block : m_blocks)
        std::free(block.data);
}

std::string_view RecordArena::keep(std::string_view bytes)
{
    constexpr size_t FIRST_BLOCK = size_t(64) << 10;
    constexpr size_t BLOCK = size_t(32) << 20;
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    if (m_blocks.empty() || m_blocks.back().size - m_used < bytes.size()) {
        // Blocks double up to BLOCK: a small store takes little, a large one still few blocks.
        const size_t step = std::min(BLOCK, FIRST_BLOCK << std::min<size_t>(m_blocks.size(), 9));
        const size_t alignment = std::max(step, bytes.size()) >= HUGE_PAGE ? HUGE_PAGE : FIRST_BLOCK;
        const size_t size = (std::max(step, bytes.size()) + alignment - 1) / alignment * alignment;
        char *data = static_cast<char *>(std::aligned_alloc(alignment, size));
        if (!data)
            throw std::bad_alloc();
#if defined(Q_OS_LINUX)
        // Large pages where the system offers them: far fewer page faults while a store loads.
        if (alignment == HUGE_PAGE)
            madvise(data, size, MADV_HUGEPAGE);
#endif
        m_blocks.push_back({data, size});
        m_used = 0;
    }
    char *at = m_blocks.back().data + m_used;
    std::memcpy(at, bytes.data(), bytes.size());
    m_used += bytes.size();
    return {at, bytes.size()};
}

void RecordArena::adopt(RecordArena &&other)
{
    if (m_blocks.empty()) {
        m_blocks.swap(other.m_blocks);
        m_used = other.m_used;
    } else {
        // In front: the last block stays the one whose room m_used counts.
        m_blocks.insert(m_blocks.begin(), other.m_blocks.begin(), other.m_blocks.end());
    }
    other.m_blocks.clear();
    other.m_used = 0;
}

Record::Record(QString id, FieldNames &names) : m_id(std::move(id)), m_names(names) {}

std::string &Record::own()
{
    if (m_data.data() != m_own.data()) {
        m_own.assign(m_data);
        m_data = m_own;
    }
    return m_own;
}

bool Record::Cursor::next()
{
    const std::string_view data = m_record.m_data;
    if (m_at >= data.size())
        return false;
    const Entry entry = take_entry(data, m_at);
    m_name = m_record.m_names.name(entry.name);
    m_text = entry.text;
    m_bytes = entry.bytes;
    return true;
}

void Record::index()
{
    m_hot.fill(0);
    const std::string_view data = m_data;
    for (size_t at = 0; at < data.size();) {
        const size_t start = at;
        const Entry entry = take_entry(data, at);
        if (entry.name < m_hot.size())
            m_hot[entry.name] = quint32(start + 1);
    }
}

std::optional<Record::Found> Record::find(std::string_view field) const
{
    if (const std::optional<quint32> hot = FieldNames::hot(field)) {
        if (m_hot[*hot] == 0)
            return std::nullopt;
        size_t at = m_hot[*hot] - 1;
        const size_t start = at;
        const Entry entry = take_entry(m_data, at);
        return Found{start, at, entry.text, entry.bytes};
    }
    const std::optional<quint32> name = m_names.find(field);
    if (!name)
        return std::nullopt;
    const std::string_view data = m_data;
    for (size_t at = 0; at < data.size();) {
        const size_t start = at;
        const Entry entry = take_entry(data, at);
        if (entry.name == *name)
            return Found{start, at, entry.text, entry.bytes};
    }
    return std::nullopt;
}

void Record::put(std::string_view field, bool text, std::string_view bytes)
{
    std::string entry;
    put_entry(entry, m_names.number(field), text, bytes);
    const std::optional<Found> found = find(field);
    std::string &data = own();
    if (found)
        data.replace(found->start, found->end - found->start, entry);
    else
        data += entry;
    m_data = data;
    index();
    changed();
}

void Record::changed()
{
    m_written.reset();
    ++m_version;
}

QString Record::text(std::string_view field) const
{
    return text::from_utf8(text_view(field));
}

std::string_view Record::text_view(std::string_view field) const
{
    const std::optional<Found> found = find(field);
    return found && found->text ? found->bytes : std::string_view();
}

std::string_view Record::json_view(std::string_view field) const
{
    const std::optional<Found> found = find(field);
    return found && !found->text ? found->bytes : std::string_view();
}

bool Record::has(std::string_view field) const
{
    return find(field).has_value();
}

bool Record::value(std::string_view field, json::Document &out) const
{
    const std::optional<Found> found = find(field);
    if (!found)
        return false;
    if (found->text) {
        out.SetString(found->bytes.data(), rapidjson::SizeType(found->bytes.size()), out.GetAllocator());
        return true;
    }
    return json::parse(QByteArrayView(found->bytes.data(), qsizetype(found->bytes.size())), out, nullptr);
}

void Record::set_text(std::string_view field, const QString &text)
{
    put(field, true, view(text.toUtf8()));
}

void Record::set_value(std::string_view field, const json::Value &value)
{
    if (json::is_text(value))
        put(field, true, json::text_view(value));
    else
        put(field, false, json_of(value));
}

void Record::copy_field(std::string_view field, const Record &from)
{
    const std::optional<Found> found = from.find(field);
    if (!found) {
        remove(field);
        return;
    }
    put(field, found->text, found->bytes);
}

void Record::remove(std::string_view field)
{
    if (const std::optional<Found> found = find(field)) {
        std::string &data = own();
        data.erase(found->start, found->end - found->start);
        m_data = data;
        index();
        changed();
    }
}

qint64 Record::unread() const
{
    json::Document number;
    return value("unread", number) ? json::integer(number).value_or(0) : 0;
}

bool Record::no_data() const
{
    const std::optional<Found> found = find("no_data");
    return found && !found->text && found->bytes == "true";
}

std::optional<json::Document> Record::warm() const
{
    json::Document stats;
    if (!value("warm", stats) || !stats.IsObject())
        return std::nullopt;
    return stats;
}

bool Record::has_warm() const
{
    return json_view("warm").starts_with('{');
}

std::optional<QString> Record::recall() const
{
    if (!has("recall"))
        return std::nullopt;
    return text("recall");
}

void Record::set_unread(qint64 count)
{
    put("unread", false, std::to_string(count));
}

void Record::set_no_data(bool on)
{
    if (on)
        put("no_data", false, "true");
    else
        remove("no_data");
}

QByteArray Record::dumped() const
{
    QByteArray out;
    dump_into(out);
    return out;
}

void Record::dump_into(QByteArray &out) const
{
    // Indented as json.dump(store, indent=1) indents a member of the top object.
    json::Appender writer(out);
    writer.string(view(m_id.toUtf8()));
    if (m_data.empty()) {
        writer.text(": {}");
        return;
    }
    writer.text(": {");
    bool first = true;
    for (Cursor field = fields(); field.next();) {
        writer.text(first ? "\n  " : ",\n  ");
        first = false;
        writer.string(field.name());
        writer.text(": ");
        if (field.is_text())
            writer.string(field.bytes());
        else if (field.bytes().starts_with('{') || field.bytes().starts_with('['))
            writer.formatted(field.bytes(), 1, 2);
        else
            writer.text(field.bytes()); // a number, a flag or null, as it was written
    }
    writer.text("\n }");
}

bool is_dead_record(const Record &record)
{
    if (!is_blank(record.text_view("username")))
        return false;
    static const QByteArray no_name = NO_NAME.toUtf8();
    const std::string_view title = record.text_view("title");
    return is_blank(title) || (title.find(view(no_name)) != std::string_view::npos && record.title().trimmed() == NO_NAME);
}

Store::Store() = default;

Store::~Store() = default;

Record &Store::make_record(QString id)
{
    return *m_records.emplace_back(std::make_unique<Record>(std::move(id), m_names));
}

Record &Store::append(QString id)
{
    Record &record = make_record(std::move(id));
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
    Record &record = m_store.append(id);
    record.set_text("id", id);
    return record;
}

Record &Store::Access::add_copy(const Record &source)
{
    Q_ASSERT(!find(source.id()));
    Record &record = m_store.append(source.id());
    for (Record::Cursor field = source.fields(); field.next();)
        put_entry(record.m_own, m_store.m_names.number(field.name()), field.is_text(), field.bytes());
    record.m_data = record.m_own;
    record.index();
    return record;
}

std::vector<Record *> Store::Access::records() const
{
    std::vector<Record *> out;
    out.reserve(m_store.m_records.size());
    for (const std::unique_ptr<Record> &record : m_store.m_records)
        out.push_back(record.get());
    return out;
}

std::vector<Record *> Store::Access::by_title() const
{
    // UTF-8 byte order is code-point order; QString's UTF-16 order is not (emoji).
    std::vector<std::pair<std::string_view, Record *>> keyed;
    keyed.reserve(m_store.m_records.size());
    for (const std::unique_ptr<Record> &record : m_store.m_records)
        keyed.emplace_back(record->text_view("title"), record.get());
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Record *> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed)
        out.push_back(entry.second);
    return out;
}

// Writes the new file: pieces of its own, and runs of the old file, which holds the records
// unchanged since it was written one after another, so most of a save is a few long copies.
// Pieces of its own gather in one buffer, so a first save makes a few large writes rather than
// one per record.
class Output final
{
public:
    Output(QIODevice &out, QFile &old) : m_out(out), m_old(old) {}

    qint64 position() const { return m_position; }
    // Where the run of old bytes being gathered ends in the old file; -1 without one.
    qint64 run_end() const { return m_length > 0 ? m_offset + m_length : -1; }

    void write(QByteArrayView bytes)
    {
        flush_run();
        m_text.append(bytes);
        m_position += bytes.size();
        flush_text_when_full();
    }

    // Writes the record's text; gives where it went in the new file and its length.
    std::pair<qint64, qint64> write(const Record &record)
    {
        flush_run();
        const qsizetype before = m_text.size();
        record.dump_into(m_text);
        const qint64 length = m_text.size() - before;
        const std::pair<qint64, qint64> place(m_position, length);
        m_position += length;
        flush_text_when_full();
        return place;
    }

    void copy(qint64 offset, qint64 length)
    {
        if (run_end() != offset) {
            flush_run();
            flush_text();
            m_offset = offset;
        }
        m_length += length;
        m_position += length;
    }

    void flush()
    {
        flush_run();
        flush_text();
    }

private:
    static constexpr qint64 CHUNK = 1 << 20;

    void flush_text_when_full()
    {
        if (m_text.size() >= CHUNK)
            flush_text();
    }

    void flush_text()
    {
        m_out.write(m_text.constData(), m_text.size());
        m_text.resize(0); // keeps its room for the next pieces, which clear() would free
    }

    void flush_run()
    {
        if (m_length <= 0)
            return;
        flush_text();
        const auto unreadable = [this] {
            return files::FileError(u"Не удалось прочитать "_s + m_old.fileName() + u": "_s + m_old.errorString());
        };
        if (!m_old.seek(m_offset))
            throw unreadable();
        // No larger than the run: most saves of a small store copy a few records.
        const qint64 chunk = std::min(m_length, CHUNK);
        if (m_buffer.size() < chunk)
            m_buffer.resize(chunk);
        for (qint64 left = m_length; left > 0;) {
            const qint64 got = m_old.read(m_buffer.data(), std::min(left, chunk));
            if (got <= 0)
                throw unreadable();
            m_out.write(m_buffer.constData(), got);
            left -= got;
        }
        m_length = 0;
    }

    QIODevice &m_out;
    QFile &m_old;
    QByteArray m_text;
    QByteArray m_buffer;
    qint64 m_position = 0;
    qint64 m_offset = 0;
    qint64 m_length = 0;
};

void Store::write_locked(QIODevice &device, const QString &path)
{
    if (m_records.empty()) {
        device.write("{}");
        return;
    }
    // The old file holds the unchanged records only while it is the one the last save wrote.
    QFile old(path);
    const bool reuse = m_written_file && files::stamp(path) == m_written_file && old.open(QIODevice::ReadOnly);
    static constexpr QByteArrayView SEPARATOR = ",\n ";
    Output out(device, old);
    out.write("{\n ");
    bool first = true;
    for (const std::unique_ptr<Record> &kept : m_records) {
        Record &record = *kept;
        if (reuse && record.m_written) {
            const auto [offset, length] = *record.m_written;
            // The separator before it stands in the old file too when the record before it was
            // copied from right there.
            if (!first && out.run_end() == offset - SEPARATOR.size())
                out.copy(offset - SEPARATOR.size(), SEPARATOR.size());
            else if (!first)
                out.write(SEPARATOR);
            record.m_written = std::pair(out.position(), length);
            out.copy(offset, length);
        } else {
            if (!first)
                out.write(SEPARATOR);
            record.m_written = out.write(record);
        }
        first = false;
    }
    out.write("\n}");
    out.flush();
}

namespace {

const QByteArray &set_by_hand_utf8()
{
    static const QByteArray text = SET_BY_HAND.toUtf8();
    return text;
}

// Old type names renamed in `type` and `model_type`; `by` restored for a type set by hand.
void clean_types(Record &record)
{
    for (const std::string_view field : {"type", "model_type"})
        if (const QString *renamed = renamed_type(record.text_view(field)))
            record.set_text(field, *renamed);
    if (record.text_view("why") == view(set_by_hand_utf8()) && record.text_view("by").empty())
        record.set_by(PERSON);
}

// What clean_types looks for, judged as a reader meets each text: most records need no cleaning,
// and knowing that asks the store's names nothing. A text with escapes lives only until the next
// one is read, so none is kept.
struct TypeFields
{
    enum Field : quint8 { None, Type, ModelType, Why, By };
    static Field of(std::string_view name)
    {
        return name == "type"         ? Type
               : name == "model_type" ? ModelType
               : name == "why"        ? Why
               : name == "by"         ? By
                                      : None;
    }

    // The field's text; empty for a value of another kind. Of duplicate fields the last counts.
    void take(Field field, std::string_view text)
    {
        switch (field) {
        case None: break;
        case Type: old_type = renamed_type(text) != nullptr; break;
        case ModelType: old_model_type = renamed_type(text) != nullptr; break;
        case Why: set_by_hand = text == view(set_by_hand_utf8()); break;
        case By: no_by = text.empty(); break;
        }
    }
    bool need_cleaning() const { return old_type || old_model_type || (set_by_hand && no_by); }

    bool old_type = false;
    bool old_model_type = false;
    bool set_by_hand = false;
    bool no_by = true;
};

// A record of the file to read: its object's text.
struct RecordText
{
    Record *record;
    std::string_view text;
};

} // namespace

// Reads records' objects into their records, one after another, on one thread. Several readers
// work side by side on different records, each with its arena and buffers.
class RecordReader final
{
public:
    RecordReader(FieldNames &names, RecordArena &arena) : m_names(names), m_arena(arena) {}

    // A batch the readers share: each takes the next few records until none is left.
    struct Batch
    {
        std::vector<RecordText> records;
        std::atomic<size_t> next = 0;
        std::atomic<bool> good = true;
    };

    void read_shared(Batch &batch)
    {
        constexpr size_t FEW = 16;
        const size_t size = batch.records.size();
        for (size_t from; (from = batch.next.fetch_add(FEW, std::memory_order_relaxed)) < size;) {
            for (size_t i = from; i < std::min(size, from + FEW); ++i)
                if (!read(*batch.records[i].record, batch.records[i].text))
                    batch.good = false;
        }
    }

private:
    bool read(Record &record, std::string_view text)
    {
        m_seen.clear();
        m_packed.clear();
        TypeFields types;
        size_t place = 0;
        // Where the hot fields are, noted while packing rather than found again afterwards.
        std::array<quint32, FieldNames::HOT.size()> hot{};
        bool moved = false; // a duplicate field rewrote the packed fields: look them up again
        const bool fields = json::for_each_member(
            QByteArrayView(text.data(), qsizetype(text.size())), 1,
            [&](const json::Member &field) {
                const bool is_text = field.kind == '"';
                const Known &name = known(place++, field.key);
                types.take(name.cleaned, is_text ? field.text : std::string_view());
                // As in a Python dict: of duplicate fields the last wins in the first's place.
                if (std::find(m_seen.begin(), m_seen.end(), name.number) != m_seen.end()) {
                    record.m_own = m_packed;
                    record.m_data = record.m_own;
                    record.index();
                    record.put(field.key, is_text, field.text);
                    m_packed.assign(record.m_data);
                    record.m_own.clear();
                    moved = true;
                } else {
                    m_seen.push_back(name.number);
                    if (name.number < hot.size())
                        hot[name.number] = quint32(m_packed.size() + 1);
                    put_entry(m_packed, name.number, is_text, field.text);
                }
                return true;
            },
            nullptr);
        // Cleaned in the record's own buffer, which then lends its memory to the next record.
        record.m_own.swap(m_packed);
        record.m_data = record.m_own;
        if (moved)
            record.index();
        else
            record.m_hot = hot;
        if (types.need_cleaning())
            clean_types(record);
        // A dead record is left empty, so the load drops it without reading it again.
        record.m_data = is_dead_record(record) ? std::string_view() : m_arena.keep(record.m_own);
        m_packed.swap(record.m_own);
        record.m_own.clear();
        return fields;
    }

    struct Known
    {
        std::string name;
        quint32 number = 0;
        TypeFields::Field cleaned = TypeFields::None;
    };

    // Records mostly name their fields in the same order: the name at a place is first looked
    // for where the last record had it, and the store's names, shared with the other readers,
    // are asked only when that misses.
    const Known &known(size_t place, std::string_view name)
    {
        if (place < m_by_place.size() && m_by_place[place].name == name)
            return m_by_place[place];
        if (place >= m_by_place.size())
            m_by_place.resize(place + 1);
        return m_by_place[place] = {std::string(name), m_names.number(name), TypeFields::of(name)};
    }

    FieldNames &m_names;
    RecordArena &m_arena;
    std::vector<quint32> m_seen; // names of the record being read: duplicates are rare, a scan is enough
    std::string m_packed;        // the record being read, copied once into its own buffer
    std::vector<Known> m_by_place;
};

// The records of a file read a batch at a time: helper threads read one batch while this thread
// finds the records of the next, then this thread joins them. Parsing is most of a load, and a
// record is read by itself. The pages of a batch go back to the system once it is read.
class BatchedReading final
{
public:
    BatchedReading(FieldNames &names, RecordArena &arena, files::MappedFile &file)
        : m_arenas(parallel::helper_threads()), m_file(file)
    {
        m_readers.reserve(m_arenas.size() + 1);
        m_readers.emplace_back(names, arena);
        for (RecordArena &helper_arena : m_arenas)
            m_readers.emplace_back(names, helper_arena);
    }
    Q_DISABLE_COPY_MOVE(BatchedReading)

    // A record's object, read with the batch it falls in.
    void add(Record &record, std::string_view text)
    {
        if (m_bytes >= BATCH_BYTES)
            pass_on();
        m_collected.push_back({&record, text});
        m_bytes += text.size();
    }
    // Every record added is read; false when one of them is no well-formed object.
    bool finish()
    {
        pass_on();
        pass_on();
        return m_good;
    }
    // The helpers' arenas, whose bytes the records hold, go to the store's.
    void hand_arenas_to(RecordArena &arena)
    {
        for (RecordArena &helper_arena : m_arenas)
            arena.adopt(std::move(helper_arena));
    }

private:
    static constexpr size_t BATCH_BYTES = 4 << 20;
    static constexpr size_t SHARED_FROM = 64 << 10; // a smaller batch is read on this thread alone

    // The batch being read is finished here; the one collected goes to the helpers.
    void pass_on()
    {
        if (m_reading) {
            m_readers[0].read_shared(*m_reading);
            wait();
            m_good = m_good && m_reading->good;
            m_reading.reset();
        }
        if (m_collected.empty())
            return;
        // What lies before the new batch has been read for good.
        m_file.forget_before(m_collected.front().text.data());
        m_reading = std::make_unique<RecordReader::Batch>();
        m_reading->records.swap(m_collected);
        if (m_bytes >= SHARED_FROM) {
            try {
                for (size_t i = 1; i < m_readers.size(); ++i)
                    m_helpers.push_back(std::async(std::launch::async, [&reader = m_readers[i], &batch = *m_reading] {
                        reader.read_shared(batch);
                    }));
            } catch (const std::system_error &) {
                // No thread to be had: this thread reads what the helpers would have.
            }
        }
        m_bytes = 0;
    }

    // A helper's failure, such as memory running out, is this thread's; a helper still at work
    // when another's failure is thrown is waited for as its future goes.
    void wait()
    {
        std::vector<std::future<void>> helpers;
        helpers.swap(m_helpers);
        for (std::future<void> &helper : helpers)
            helper.get();
    }

    std::vector<RecordArena> m_arenas; // one per helper
    std::vector<RecordReader> m_readers; // this thread's first
    files::MappedFile &m_file;
    std::vector<RecordText> m_collected;
    size_t m_bytes = 0;
    std::unique_ptr<RecordReader::Batch> m_reading;
    bool m_good = true;
    std::vector<std::future<void>> m_helpers; // last: they are waited for before the batch goes
};

std::unique_ptr<Store> load_store(const Paths &paths, const Clock &clock, QString *set_aside)
{
    auto store = std::make_unique<Store>();
    const QString path = paths.store_path();
    if (!QFileInfo::exists(path))
        return store;

    const auto give_up = [&] {
        const QString target = files::set_aside(path, clock.now());
        if (set_aside)
            *set_aside = target;
        return std::make_unique<Store>();
    };
    // Mapped rather than read: a large store is then never held twice, as text and as records.
    std::optional<files::MappedFile> file(std::in_place, path);
    if (!file->is_open())
        return give_up();
    QByteArrayView content = file->bytes();
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);

    // As in a Python dict: of duplicate ids the last value wins, in the place of the first. A
    // value that is no object leaves its record empty, and an empty record is dropped below.
    std::optional<BatchedReading> reading(std::in_place, store->m_names, store->m_arena, *file);
    // Room for as many records as a file of this size usually holds, so the index is not built
    // again and again as it grows; a slot left over costs a byte or so.
    store->m_by_id.reserve(content.size() / 512);
    bool good = true;
    const bool read = json::for_each_member(content, 0, [&](const json::Member &member) {
        QString id = text::from_utf8(member.key);
        // One lookup for both: a new id's place is taken here, then filled.
        Record *&known = store->m_by_id[id];
        // A record read again is read after its earlier value, never beside it.
        if (known)
            good = reading->finish();
        else
            known = &store->make_record(std::move(id));
        Record *record = known;
        record->m_data = {};
        record->m_hot.fill(0);
        if (member.kind == '{')
            reading->add(*record, member.text);
        return good;
    }, nullptr, json::Nested::Skimmed);
    good = reading->finish() && good;
    reading->hand_arenas_to(store->m_arena);
    reading.reset();
    file.reset();
    if (!read || !good)
        return give_up();

    // The records that are no objects or dead go: the readers left both empty.
    const auto dead = [&](const std::unique_ptr<Record> &record) { return record->m_data.empty(); };
    std::vector<std::unique_ptr<Record>> &records = store->m_records;
    const bool dropped = std::any_of(records.begin(), records.end(), dead);
    if (dropped) {
        for (const std::unique_ptr<Record> &record : records)
            if (dead(record))
                store->m_by_id.remove(record->id());
        std::erase_if(records, dead);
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
    const QString path = paths.store_path();
    try {
        files::write_atomically(path, [&](QIODevice &out) { store.write_locked(out, path); });
    } catch (...) {
        // Where the records stand in the file is known only after a save that succeeded.
        store.m_written_file.reset();
        for (const std::unique_ptr<Record> &record : store.m_records)
            record->m_written.reset();
        throw;
    }
    store.m_written_file = files::stamp(path);
}

} // namespace marlinde::account
