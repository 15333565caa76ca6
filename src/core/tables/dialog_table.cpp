#include "core/tables/dialog_table.h"

#include "core/account/conversation.h"
#include "core/account/store.h"
#include "core/classify/segments.h"
#include "core/common/text.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::tables {

namespace {

// Sorts after almost every word, so records without a value come last when ascending.
const QString LAST = u"яяя"_s;

enum class Field { Pick, Title, Username, Kind, Company, Role, Extra, About, Why, Date, Other };

Field field_of(const QString &column)
{
    static const QHash<QString, Field> fields = {
        {u"pick"_s, Field::Pick},       {u"title"_s, Field::Title}, {u"username"_s, Field::Username},
        {u"kind"_s, Field::Kind},       {u"company"_s, Field::Company}, {u"role"_s, Field::Role},
        {u"extra"_s, Field::Extra},     {u"about"_s, Field::About}, {u"why"_s, Field::Why},
        {u"date"_s, Field::Date},
    };
    return fields.value(column, Field::Other);
}

// The stored texts a table reads, as UTF-8 inside the record. Looking each field up on its own
// scans the record's members every time; a table of thousands reads them all in one pass.
struct Texts
{
    std::string_view id;
    std::string_view title;
    std::string_view username;
    std::string_view type;
    std::string_view company;
    std::string_view role;
    std::string_view address;
    std::string_view name;
    std::string_view topic;
    std::string_view tone;
    std::string_view about;
    std::string_view why;
    std::string_view date;
};

// The slot of a field a table reads, or null. Records hold some twenty fields, and a table of
// thousands reads them all: names compared as literals of known length cost a load or two.
template<std::size_t N>
bool is(std::string_view key, const char (&name)[N])
{
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

std::string_view Texts::*slot_of(std::string_view key)
{
    switch (key.size()) {
    case 2: return is(key, "id") ? &Texts::id : nullptr;
    case 3: return is(key, "why") ? &Texts::why : nullptr;
    case 4:
        if (is(key, "type"))
            return &Texts::type;
        if (is(key, "name"))
            return &Texts::name;
        if (is(key, "role"))
            return &Texts::role;
        if (is(key, "tone"))
            return &Texts::tone;
        if (is(key, "date"))
            return &Texts::date;
        return nullptr;
    case 5:
        if (is(key, "title"))
            return &Texts::title;
        if (is(key, "about"))
            return &Texts::about;
        if (is(key, "topic"))
            return &Texts::topic;
        return nullptr;
    case 7:
        if (is(key, "company"))
            return &Texts::company;
        if (is(key, "address"))
            return &Texts::address;
        return nullptr;
    case 8: return is(key, "username") ? &Texts::username : nullptr;
    default: return nullptr;
    }
}

Texts read_texts(const account::Record &record)
{
    Texts texts;
    // Like Record::text: a value that is not text reads empty.
    for (account::Record::Cursor field = record.fields(); field.next();) {
        if (const auto slot = slot_of(field.name()))
            texts.*slot = field.is_text() ? field.bytes() : std::string_view();
    }
    return texts;
}

QString decoded(std::string_view utf8)
{
    return text::from_utf8(utf8);
}

// Code-point order on UTF-16: the units differ from it only where a surrogate (U+D800..U+DFFF)
// meets a unit at or above U+E000, and the shift below puts the surrogates last.
bool code_point_less(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y;
    }
    return a.size() < b.size();
}

// The lower case of a one- or two-byte UTF-8 character, for the letters whose lower case is a
// single character of the same length (ASCII, Latin-1, the Russian alphabet); 0 for others.
char16_t simple_lower(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    if (c < 0xC0 || c == 0xD7 || (c >= 0xDF && c <= 0xFF))
        return c;
    if (c < 0xDF)
        return char16_t(c + 0x20);
    if (c >= 0x400 && c < 0x410)
        return char16_t(c + 0x50);
    if (c >= 0x410 && c < 0x430)
        return char16_t(c + 0x20);
    if (c >= 0x430 && c < 0x460)
        return c;
    return 0;
}

// Appends the text lower-cased as QString::toLower does, as UTF-8. Keys are mostly Russian and
// Latin, whose letters are lowered here directly, byte for byte; anything else takes Qt's way.
void append_lower(QByteArray &out, std::string_view utf8)
{
    const qsizetype start = out.size();
    out.resize(start + qsizetype(utf8.size())); // these letters keep their length
    char *to = out.data() + start;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        char16_t c = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && i + 1 < utf8.size()) {
            const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
            if ((b1 & 0xC0) == 0x80) {
                c = char16_t(((b0 & 0x1F) << 6) | (b1 & 0x3F));
                ++i;
            }
        }
        const char16_t lower = c ? simple_lower(c) : char16_t(0);
        if (!lower) {
            // Another character, or bytes that are not one: Qt's way for the whole text.
            out.resize(start);
            out += text::from_utf8(utf8).toLower().toUtf8();
            return;
        }
        if (lower < 0x80) {
            *to++ = char(lower);
        } else {
            *to++ = char(0xC0 | (lower >> 6));
            *to++ = char(0x80 | (lower & 0x3F));
        }
    }
    out.resize(to - out.constData());
}

// Filler keys as UTF-8.
const QByteArray LAST_KEY = LAST.toUtf8();

void append_lower_or(QByteArray &out, std::string_view value)
{
    if (value.empty())
        out += LAST_KEY;
    else
        append_lower(out, value);
}

// Appends the key a record sorts by in a column, as UTF-8: its bytes compare in code-point order.
void append_sort_key(QByteArray &out, const account::Record &record, const Texts &texts, Field field,
                     const QString &column)
{
    switch (field) {
    case Field::Kind:
        if (texts.type.empty())
            out += LAST_KEY;
        else
            out += QByteArrayView(texts.type.data(), qsizetype(texts.type.size()));
        return;
    case Field::Username: append_lower_or(out, texts.username); return;
    case Field::Company: append_lower_or(out, texts.company); return;
    case Field::Role: append_lower_or(out, texts.role); return;
    case Field::Extra: append_lower(out, texts.address.empty() ? texts.topic : texts.address); return;
    case Field::Title: append_lower(out, texts.title); return;
    case Field::About: append_lower(out, texts.about); return;
    case Field::Why: append_lower(out, texts.why); return;
    case Field::Date: append_lower(out, texts.date); return;
    case Field::Pick:
    case Field::Other: break;
    }
    out += record.text(column.toStdString()).toLower().toUtf8();
}

QString joined(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u" · "_s + b;
}

// Records per type, in the order the types were met; there are only a handful of types.
using TypeCounts = std::vector<std::pair<std::string_view, qsizetype>>;

void count(TypeCounts &counts, std::string_view type)
{
    for (auto &[known, n] : counts) {
        if (known == type) {
            ++n;
            return;
        }
    }
    counts.emplace_back(type, 1);
}

QString summary(TableKind kind, qsizetype total, const TypeCounts &counts, qsizetype shown)
{
    if (kind == TableKind::Channels)
        return u"всего %1"_s.arg(QString::number(total));
    qsizetype typed = 0;
    QList<std::pair<QString, qsizetype>> pairs;
    for (const auto &[type, n] : counts) {
        typed += n;
        pairs.append({decoded(type), n});
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const auto &a, const auto &b) { return code_point_less(a.first, b.first); });
    QStringList parts;
    for (const auto &[type, count] : std::as_const(pairs))
        parts << type + u' ' + QString::number(count);
    const QString breakdown = parts.isEmpty() ? QString() : u" ("_s + parts.join(u", "_s) + u')';
    return u"всего %1, разобрано %2%3   ·   показано %4"_s.arg(QString::number(total), QString::number(typed),
                                                                breakdown, QString::number(shown));
}

} // namespace

const std::array<QList<Column>, 3> TABLE_COLUMNS = {
    QList<Column>{
        {u"pick"_s, QString()},
        {u"title"_s, u"Имя"_s},
        {u"username"_s, u"Username"_s},
        {u"kind"_s, u"Тип"_s},
        {u"company"_s, u"Компания"_s},
        {u"role"_s, u"Должность"_s},
        {u"extra"_s, u"Обращение"_s},
        {u"about"_s, u"О себе"_s},
        {u"why"_s, u"Почему так"_s},
    },
    QList<Column>{
        {u"pick"_s, QString()},
        {u"title"_s, u"Группа"_s},
        {u"username"_s, u"Username"_s},
        {u"kind"_s, u"Уместность"_s},
        {u"extra"_s, u"Тема, тон"_s},
        {u"about"_s, u"Описание"_s},
        {u"why"_s, u"Почему так"_s},
    },
    QList<Column>{
        {u"pick"_s, QString()},
        {u"title"_s, u"Канал"_s},
        {u"username"_s, u"Username"_s},
        {u"about"_s, u"Описание"_s},
        {u"date"_s, u"Последнее"_s},
    },
};

QString store_kind(TableKind kind)
{
    switch (kind) {
    case TableKind::People: return account::PERSON;
    case TableKind::Groups: return account::GROUP;
    case TableKind::Channels: return account::CHANNEL;
    }
    return {};
}

QStringList filter_entries(TableKind kind)
{
    switch (kind) {
    case TableKind::People: return QStringList{SHOW_ALL} + classify::KINDS + QStringList{UNTYPED};
    case TableKind::Groups: return QStringList{SHOW_ALL} + classify::FITS + QStringList{UNTYPED};
    case TableKind::Channels: break;
    }
    return {};
}

Sort next_sort(const Sort &sort, const QString &column)
{
    if (column == sort.column)
        return {column, !sort.descending};
    return {column, false};
}

QString sort_value(const account::Record &record, const QString &column)
{
    QByteArray key;
    append_sort_key(key, record, read_texts(record), field_of(column), column);
    return QString::fromUtf8(key);
}

QString Table::cell(qsizetype row, qsizetype column) const
{
    if (!m_store || row < 0 || row >= qsizetype(m_records.size()))
        return {};
    return cell(row, column, m_store->access());
}

QString Table::cell(qsizetype row, qsizetype column, const account::Store::Access &) const
{
    const QList<Column> &table_columns = columns(m_kind);
    if (row < 0 || row >= qsizetype(m_records.size()) || column < 0 || column >= table_columns.size())
        return {};
    const Texts read = read_texts(*m_records[std::size_t(row)]);
    const auto part = [](std::string_view utf8) { return decoded(utf8); };
    // The stored `id`, else the store's key, as item_key and tg_link take it.
    const auto id = [&] {
        const QString stored = part(read.id).trimmed();
        return stored.isEmpty() ? m_records[std::size_t(row)]->id() : stored;
    };
    switch (field_of(table_columns[column].key)) {
    case Field::Pick: {
        // account::item_key: the username lower-cased, else "id" and the id.
        const QString username = part(read.username).trimmed();
        const QString key = username.isEmpty() ? u"id"_s + id() : username.toLower();
        return m_excluded.contains(key) ? u"☐"_s : u"☑"_s;
    }
    case Field::Title: return part(read.title);
    case Field::Username: {
        const QString username = part(read.username).trimmed();
        return username.isEmpty() ? u"id "_s + id() : u"@"_s + username;
    }
    case Field::Kind: {
        const QString type = part(read.type);
        return type.isEmpty() ? u"—"_s : classify::segment_mark(type) + u' ' + type;
    }
    case Field::Company: return part(read.company);
    case Field::Role: return part(read.role);
    case Field::Extra:
        if (m_kind == TableKind::People)
            return joined(account::greeting_name(part(read.name), part(read.title)), part(read.address));
        return joined(part(read.topic), part(read.tone));
    case Field::About: return part(read.about);
    case Field::Why: return part(read.why);
    case Field::Date: return part(read.date);
    case Field::Other: break;
    }
    return {};
}

namespace {

using Shown = std::vector<std::pair<std::string_view, const account::Record *>>; // key, record

// The places of `shown` in ascending order of their keys, equal keys in their order.
std::vector<quint32> ascending_order(const Shown &shown)
{
    std::vector<quint32> order(shown.size());
    std::iota(order.begin(), order.end(), quint32(0));
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return shown[a].first < shown[b].first; });
    return order;
}

// The descending order from the ascending one: turned around, then each run of equal keys
// turned back, so equal keys keep their order as a stable sort keeps it.
std::vector<quint32> descending_order(const Shown &shown, std::vector<quint32> order)
{
    std::reverse(order.begin(), order.end());
    for (auto run = order.begin(); run != order.end();) {
        auto past = std::next(run);
        while (past != order.end() && shown[*past].first == shown[*run].first)
            ++past;
        std::reverse(run, past);
        run = past;
    }
    return order;
}

} // namespace

// Fills a table, taking each record's type and sort key from the cache when the record has not
// changed since they were made.
class Filler final
{
public:
    Filler(KeyCache &cache, const Sort &sort) : m_cache(cache), m_field(field_of(sort.column)), m_column(sort.column) {}

    // Before the reads: records other than last time's lose the orders kept of those.
    void start(const std::vector<account::Record *> &items)
    {
        if (std::equal(items.begin(), items.end(), m_cache.m_items.begin(), m_cache.m_items.end()))
            return;
        m_cache.m_entries.reserve(items.size());
        m_cache.m_items.assign(items.begin(), items.end());
        m_cache.m_slots.assign(items.size(), nullptr);
        m_cache.m_orders.clear();
    }

    // The type and the key in the sorted column of the record at `place` among the items.
    std::pair<std::string_view, std::string_view> read(size_t place, const account::Record &record)
    {
        KeyCache::Entry *&slot = m_cache.m_slots[place];
        if (!slot)
            slot = &m_cache.m_entries[&record]; // stays put as the map grows
        KeyCache::Entry &entry = *slot;
        std::optional<Texts> texts;
        if (entry.version != record.version()) {
            m_remade = true;
            texts = read_texts(record);
            entry.version = record.version();
            entry.keys.clear();
            entry.type = type_number(texts->type);
        }
        const std::string_view type = m_cache.m_types[entry.type];
        for (const auto &[field, key] : entry.keys)
            if (field == int(m_field))
                return {type, key};
        m_remade = true;
        if (!texts)
            texts = read_texts(record);
        m_key.clear();
        append_sort_key(m_key, record, *texts, m_field, m_column);
        const auto &[field, key]
            = entry.keys.emplace_back(int(m_field), std::string(m_key.constData(), size_t(m_key.size())));
        return {type, key};
    }

    // The places of `shown` in row order. The same records as last time, none of them changed,
    // sorted by a column they were sorted by before, keep that order; only its direction may
    // change. A record changed since has its keys made again, so no stale order is kept.
    std::vector<quint32> order(const QString &filter, const Shown &shown, bool descending)
    {
        if (m_remade)
            m_cache.m_orders.clear();
        KeyCache::Order &kept = m_cache.m_orders[m_column];
        if (kept.filter != filter || kept.ascending.size() != shown.size())
            kept = {filter, ascending_order(shown)};
        return descending ? descending_order(shown, kept.ascending) : kept.ascending;
    }

    static void fill(Table &table, TableKind kind, const QSet<QString> &excluded,
                     std::shared_ptr<account::Store> store, std::vector<const account::Record *> records)
    {
        table.m_kind = kind;
        table.m_excluded = excluded;
        table.m_store = std::move(store);
        table.m_records = std::move(records);
    }

private:
    quint32 type_number(std::string_view type)
    {
        if (const auto found = m_cache.m_type_numbers.find(type); found != m_cache.m_type_numbers.end())
            return found->second;
        const std::string &kept = m_cache.m_types.emplace_back(type);
        const auto number = quint32(m_cache.m_types.size() - 1);
        m_cache.m_type_numbers.emplace(kept, number);
        return number;
    }

    KeyCache &m_cache;
    const Field m_field;
    const QString m_column;
    QByteArray m_key;
    bool m_remade = false;
};

Table fill_table(TableKind kind, std::shared_ptr<account::Store> store, const std::vector<account::Record *> &items,
                 const Sort &sort, const QString &filter, const QSet<QString> &excluded, KeyCache *cache)
{
    Table out;
    for (const Column &column : columns(kind)) {
        if (column.key != sort.column)
            out.headers << column.header;
        else
            out.headers << column.header + (sort.descending ? u"  ↓"_s : u"  ↑"_s);
    }

    // Filtering before sorting gives the same rows, as the sort is stable.
    const bool filtered = kind != TableKind::Channels && filter != SHOW_ALL;
    const bool untyped_only = filter == UNTYPED;
    const QByteArray wanted = filter.toUtf8();
    const std::string_view wanted_type(wanted.constData(), std::size_t(wanted.size()));
    KeyCache own;
    Filler filler(cache ? *cache : own, sort);
    filler.start(items);
    TypeCounts counts;
    Shown shown;
    shown.reserve(items.size());
    for (size_t place = 0; place < items.size(); ++place) {
        const account::Record *record = items[place];
        const auto [type, key] = filler.read(place, *record);
        if (!type.empty())
            count(counts, type);
        if (filtered && (untyped_only ? !type.empty() : type != wanted_type))
            continue;
        shown.emplace_back(key, record);
    }
    const std::vector<quint32> order = filler.order(filter, shown, sort.descending);

    std::vector<const account::Record *> records;
    records.reserve(shown.size());
    out.rows.reserve(qsizetype(shown.size()));
    for (const quint32 place : order) {
        const account::Record *record = shown[place].second;
        records.push_back(record);
        out.rows << record->id();
    }
    out.summary = summary(kind, qsizetype(items.size()), counts, qsizetype(shown.size()));
    Filler::fill(out, kind, excluded, std::move(store), std::move(records));
    return out;
}

void set_segment(account::Record &record, const QString &value)
{
    // A hand-set type replacing another keeps no trace: only the model's answer is worth keeping.
    if (!record.type().isEmpty() && record.by() != account::PERSON) {
        record.set_model_type(record.type());
        record.set_model_why(record.why());
    }
    const bool set = !value.isEmpty();
    record.set_by(set ? account::PERSON : QString());
    record.set_type(value);
    record.set_why(set ? account::SET_BY_HAND : QString());
}

QByteArray export_csv(const std::vector<account::Record *> &items)
{
    static const char *const fields[] = {"username", "title", "type",  "company", "role",
                                         "address",  "topic", "tone",  "about",   "why"};
    QString text(QChar(0xFEFF));
    for (const char *field : fields)
        text += QLatin1StringView(field) + u',';
    text += u"link\r\n"_s;
    for (const account::Record *record : items) {
        for (const char *field : fields)
            text += text::csv_field(record->text(field)) + u',';
        text += text::csv_field(account::tg_link(*record)) + u"\r\n"_s;
    }
    return text.toUtf8();
}

QString export_file_name(TableKind kind)
{
    switch (kind) {
    case TableKind::People: return u"contacts.csv"_s;
    case TableKind::Groups: return u"groups.csv"_s;
    case TableKind::Channels: return u"channels.csv"_s;
    }
    return {};
}

TypeMenu type_menu(TableKind kind, const account::Record &record)
{
    TypeMenu menu;
    menu.title = text::first_code_points(record.title(), 40);
    menu.values = kind == TableKind::People ? classify::KINDS : classify::FITS;
    const QString current = record.type();
    for (const QString &value : std::as_const(menu.values))
        menu.entries << u"%1 %2 %3"_s.arg(value == current ? u"✓"_s : u"  "_s,
                                          classify::segment_mark(value), value);
    return menu;
}

} // namespace marlinde::tables
