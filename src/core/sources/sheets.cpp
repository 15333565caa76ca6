/*
 * Reads the CSV export of a Google sheet into recipients grouped by who will write to them.
 * to_csv_url builds the export address and decode turns the bytes into text. parse splits the text
 * with CsvReader, finds the columns by header or by settings through detect_columns, and checks
 * each row; it files accepted rows into groups, while Skipped records the reason for each rejected
 * one. to_contacts then turns rows into Contacts, and read_report describes the outcome for the
 * log. Cells are views into the decoded text, so parse copies out what it keeps.
 */
#include "core/sources/sheets.h"

#include "core/common/config.h"
#include "core/common/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace marlinde::sources {

// For each column key, header prefixes tried in this order; a normalised header matches when it
// starts with a hint, so "имя клиента" finds the name column.
const QList<std::pair<QString, QStringList>> HEADER_HINTS {
    { u"name"_s, { u"имя"_s, u"name"_s, u"фио"_s, u"контактное лицо"_s } },
    { u"telegram"_s, { u"контакт"_s, u"telegram"_s, u"телеграм"_s, u"тг"_s, u"username"_s, u"ник"_s } },
    { u"group"_s,
        { u"кто напишет"_s, u"ответственный"_s, u"ответственная"_s, u"группа"_s, u"менеджер"_s,
            u"owner"_s } },
    { u"done"_s, { u"позвали"_s, u"готово"_s, u"отправлено"_s, u"обработан"_s, u"done"_s } },
    { u"message"_s, { u"сообщение"_s, u"текст"_s, u"письмо"_s, u"message"_s, u"приглашение"_s } },
};

namespace {

const QString BY_HEADER = u"по заголовку"_s;
const QString BY_SETTINGS = u"по номеру из настроек"_s;
const QString UNASSIGNED = u"не назначено"_s;
const QString SOURCE_PREFIX = u"таблица · "_s;

const QString SHORT_ROW = u"в строке меньше колонок, чем нужно"_s;
const QString ALREADY_INVITED = u"отмечены как уже позванные"_s;
const QString NO_TELEGRAM = u"не указан telegram"_s;
const QString NOT_USERNAME = u"в колонке telegram не username"_s;
const QString DUPLICATE = u"дубль username"_s;

// At most this many row examples are kept for each skip reason.
constexpr int EXAMPLES = 3;
// Only this many of the most frequent reasons reach the read report.
constexpr int REPORTED_REASONS = 6;
// Code points of the raw telegram cell quoted in a NOT_USERNAME example.
constexpr int DETAIL_LENGTH = 40;
// Padding of the column labels in read_report.
constexpr int LABEL_WIDTH = 16;

// Windows-1251 above 0x7f: 0x80..0xbf from the table, 0xc0..0xff are А..я in order.
// 0x98 has no character.
// clang-format off
constexpr char16_t CP1251_HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};
// clang-format on

// Strict UTF-8 in one pass: no overlong forms, no surrogates, nothing above U+10FFFF; any
// fault gives nothing. The export is large and mostly two-byte Cyrillic, where a general
// decoder is slow.
std::optional<QString> from_utf8(QByteArrayView bytes)
{
    // A UTF-8 text never takes more UTF-16 units than it has bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    // Writes go straight into the string's own buffer; its size is fixed at the byte count and cut
    // back at the end.
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *out++ = lead;
            ++p;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 could only start overlong forms and fall to the last branch.
            // Example: bytes D0 94 give 0x400 | 0x14 = U+0414 "Д".
            if (end - p < 2 || !continuation(p[1]))
                return std::nullopt;
            *out++ = char16_t(((lead & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // After E0, a second byte below A0 would be overlong; after ED, one at A0 or above
            // would encode a surrogate.
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]) || (lead == 0xE0 && p[1] < 0xA0)
                || (lead == 0xED && p[1] >= 0xA0))
                return std::nullopt;
            *out++ = char16_t(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // After F0, a second byte below 90 is overlong; after F4, one at 90 or above passes
            // U+10FFFF.
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])
                || (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90))
                return std::nullopt;
            // Four bytes become a surrogate pair of two units, so the output still never outgrows
            // the buffer.
            const char32_t code = (char32_t(lead & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
            p += 4;
        } else {
            // A continuation byte as lead, or F5..FF, fails the whole text so that decode can try
            // the next encoding.
            return std::nullopt;
        }
    }
    // Shrinks the string to the units actually written.
    text.truncate(out - begin);
    return text;
}

std::optional<QString> from_cp1251(QByteArrayView bytes)
{
    // One byte gives one UTF-16 unit, so the length is exact and needs no truncation.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            *out++ = code;
        } else if (code >= 0xC0) {
            *out++ = char16_t(0x0410 + (code - 0xC0));
        } else if (const char16_t mapped = CP1251_HIGH[code - 0x80]) {
            *out++ = mapped;
        } else {
            // A zero table entry means the byte has no character, and the text is not taken as
            // Windows-1251.
            return std::nullopt;
        }
    }
    return text;
}

bool is_ascii_letter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_ascii_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

char16_t ascii_lower(char16_t c)
{
    // Only A..Z are folded; Cyrillic and other letters keep their case.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Letter case ignored for Latin letters only: the texts compared here are ASCII words.
bool ascii_equal_ignoring_case(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i].unicode()) != ascii_lower(b[i].unicode()))
            return false;
    return true;
}

bool starts_with_ignoring_case(QStringView text, QStringView prefix)
{
    return text.size() >= prefix.size() && ascii_equal_ignoring_case(text.first(prefix.size()), prefix);
}

QStringView cut_at(QStringView text, char16_t stop)
{
    const qsizetype at = text.indexOf(QChar(stop));
    // Without the stop character the text stays whole.
    return at < 0 ? text : text.first(at);
}

QStringView without_prefix(QStringView text, QStringView prefix)
{
    return starts_with_ignoring_case(text, prefix) ? text.sliced(prefix.size()) : text;
}

// clean_username without copying: a part of the cell.
QStringView username_part(QStringView raw)
{
    QStringView text = raw.trimmed();
    if (text.isEmpty())
        return text;
    text = starts_with_ignoring_case(text, u"https://") ? text.sliced(8) : without_prefix(text, u"http://");
    // Telegram's profile links: [www.]t.me/NAME or [www.]telegram.me/NAME.
    const QStringView host = without_prefix(text, u"www.");
    // Text that is not a profile link keeps its host, so "example.com/x" ends as "example.com"
    // after the cut below and later fails is_username.
    for (const QStringView prefix : { QStringView(u"t.me/"), QStringView(u"telegram.me/") }) {
        if (starts_with_ignoring_case(host, prefix)) {
            text = host.sliced(prefix.size());
            break;
        }
    }
    // Anything after a query mark or a path slash is dropped, leaving only the first path segment.
    text = cut_at(cut_at(text, u'?'), u'/');
    while (text.startsWith(u'@'))
        text = text.sliced(1);
    return text.trimmed();
}

QString normalised_header(const QString &header)
{
    // Example: "  Telegram?: " becomes "telegram".
    QString text = header.trimmed().toLower();
    qsizetype end = text.size();
    // Trailing question marks, colons, dots and spaces go, in any mix.
    while (end > 0 && QStringView(u"?:. ").contains(text[end - 1]))
        --end;
    text.truncate(end);
    return text;
}

QStringView cell(const std::vector<QStringView> &cells, int index)
{
    // A negative or out-of-range index reads as an empty cell, so a column given as -1 reads
    // empty.
    return index >= 0 && std::size_t(index) < cells.size() ? cells[std::size_t(index)] : QStringView();
}

bool all_blank(const std::vector<QStringView> &cells)
{
    // A row with no cells, as from an empty line, counts as blank too.
    return std::all_of(cells.begin(), cells.end(), [](QStringView c) { return c.trimmed().isEmpty(); });
}

bool is_ticked(QStringView done)
{
    // Only the word "true", ignoring Latin case and surrounding spaces, ticks a row; "да" or "1"
    // do not.
    return ascii_equal_ignoring_case(done.trimmed(), u"true");
}

// FNV-1a over the UTF-16 units, with Latin letters folded when asked: the keys are short
// and looked up once a row, where Qt's seeded hash costs more than the rest of the row.
template<bool FoldCase> struct ShortHash
{
    std::size_t operator()(QStringView text) const noexcept
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (const QChar c : text) {
            // With FoldCase, "Bob" and "bob" hash alike, which the case-blind compare in
            // UsernameSet needs.
            hash ^= FoldCase ? ascii_lower(c.unicode()) : c.unicode();
            hash *= 1099511628211ull;
        }
        // FNV's low bits are weak; the tables index by them.
        hash ^= hash >> 29;
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 32;
        return std::size_t(hash);
    }
};

// The accepted usernames, letter case ignored: open addressing over views of the strings
// held in the rows, with the hashes kept, so a probe rarely leaves the table.
class UsernameSet
{
public:
    bool contains(QStringView name) const
    {
        const std::size_t hash = ShortHash<true>()(name);
        // Linear probing from the hash's low bits; insert keeps the table at most half full, so a
        // free slot always ends the search.
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot &slot = m_slots[i];
            if (slot.name.isNull())
                return false;
            // The stored hash is compared first, so most mismatches skip the character compare.
            if (slot.hash == hash && ascii_equal_ignoring_case(slot.name, name))
                return true;
        }
    }

    // The name must not be in the set yet, and its characters must outlive the set.
    void insert(QStringView name)
    {
        // Grows before the table would pass half full: with 256 slots, the 129th name doubles it
        // to 512.
        if (2 * (m_size + 1) > m_slots.size())
            grow();
        place({ ShortHash<true>()(name), name });
        ++m_size;
    }

private:
    struct Slot
    {
        std::size_t hash = 0;
        QStringView name; // null when the slot is free
    };

    // Masking works as a modulo only because the slot count is a power of two.
    std::size_t mask() const { return m_slots.size() - 1; }

    void place(const Slot &entry)
    {
        // Assumes a free slot exists, which the load limit in insert ensures.
        std::size_t i = entry.hash & mask();
        while (!m_slots[i].name.isNull())
            i = (i + 1) & mask();
        m_slots[i] = entry;
    }

    void grow()
    {
        // The new doubled table is made under the name old and swapped in, leaving old with the
        // previous slots to reinsert.
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot &slot : old)
            if (!slot.name.isNull())
                place(slot);
    }

    std::vector<Slot> m_slots = std::vector<Slot>(256); // a power of two
    std::size_t m_size = 0;
};

// Finds a group's rows by title, adding the group in order of first occurrence. Keys view
// the titles held in the groups, so a lookup copies nothing.
class GroupIndex
{
public:
    explicit GroupIndex(RowGroups &groups)
        : m_groups(groups)
    { }

    QList<Row> &rows(QStringView title)
    {
        // Sheets are often sorted by group: the last one is checked first.
        if (m_last < 0 || m_groups[m_last].first != title) {
            // On a miss of the last group the map is searched; a new title is copied into the
            // group list, and the map key views that copy, not the caller's view.
            auto found = m_index.find(title);
            if (found == m_index.end()) {
                m_groups.append({ title.toString(), {} });
                // The stored position stays valid because GroupIndex only appends groups.
                found = m_index.emplace(m_groups.last().first, m_groups.size() - 1).first;
            }
            m_last = found->second;
        }
        return m_groups[m_last].second;
    }

private:
    RowGroups &m_groups;
    // Case-sensitive, so "Anna" and "anna" become separate groups.
    std::unordered_map<QStringView, qsizetype, ShortHash<false>> m_index;
    qsizetype m_last = -1;
};

int people(const ContactGroups &groups)
{
    int count = 0;
    for (const auto &group : groups)
        count += int(group.second.size());
    return count;
}

} // namespace

void Skipped::add(const QString &reason, int row_num, const QString &detail)
{
    // Reasons are kept in first-seen order, found by a linear search on their text.
    auto found
        = std::find_if(m_reasons.begin(), m_reasons.end(), [&](const Reason &r) { return r.text == reason; });
    if (found == m_reasons.end()) {
        m_reasons.append({ reason, 0, {} });
        found = m_reasons.end() - 1;
    }
    ++found->count;
    ++m_total;
    // Only the first EXAMPLES rows of a reason are quoted, while count and total keep counting.
    if (found->examples.size() < EXAMPLES) {
        QString example = u"строка "_s + QString::number(row_num);
        if (!detail.isEmpty())
            example += u": "_s + detail;
        found->examples.append(example);
    }
}

QStringList Skipped::as_lines() const
{
    QList<Reason> ordered = m_reasons;
    // Most frequent first; stable, so equal counts keep first-seen order. A line reads "дубль
    // username — 5 шт. (например строка 4: @bob; строка 9: @ann; строка 12: @joe)".
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const Reason &a, const Reason &b) { return a.count > b.count; });
    QStringList lines;
    for (const Reason &r : ordered)
        lines.append(r.text + u" — "_s + QString::number(r.count) + u" шт. (например "_s
            + r.examples.join(u"; "_s) + u')');
    return lines;
}

// 0 for a reason never added.
int Skipped::count(const QString &reason) const
{
    for (const Reason &r : m_reasons)
        if (r.text == reason)
            return r.count;
    return 0;
}

QString &CsvReader::buffer()
{
    // A new buffer is added only when every existing one is in use for this row; a reused one is
    // emptied but keeps its capacity.
    if (m_buffers_used == m_buffers.size())
        m_buffers.emplace_back();
    QString &buffer = m_buffers[m_buffers_used++];
    buffer.truncate(0);
    return buffer;
}

bool CsvReader::next(std::vector<QStringView> &cells)
{
    cells.clear();
    // Cells and buffers are recycled here, so the views from the previous row are no longer valid
    // after this call.
    m_buffers_used = 0;
    const char16_t *const begin = m_text.utf16();
    const char16_t *const end = begin + m_text.size();
    const char16_t *p = begin + m_pos;
    // False only at the end of the text; a last line without a newline still gives a row.
    if (p == end)
        return false;

    const auto line_end = [](char16_t c) { return c == u'\n' || c == u'\r'; };
    // Letters, digits and most punctuation lie above ',': one comparison passes them.
    const auto ends_cell = [&](char16_t c) { return c <= u',' && (c == u',' || line_end(c)); };
    // Takes \r\n, \n or a lone \r as the line end and records where the next row starts.
    const auto finish_line = [&] {
        if (p < end && *p == u'\r')
            ++p;
        if (p < end && *p == u'\n')
            ++p;
        m_pos = p - begin;
    };

    // An empty line gives a row with no cells, which parse treats as blank.
    if (line_end(*p)) {
        finish_line();
        return true;
    }
    for (;;) {
        if (p < end && *p == u'"') {
            // A quoted cell may span commas and line breaks; only a quote ends it.
            const char16_t *start = ++p;
            QString *unescaped = nullptr;
            for (;;) {
                const qsizetype quote = QStringView(p, end).indexOf(u'"');
                p = quote < 0 ? end : p + quote;
                // Example: the cell "a""b" appends a" at the pair, then b at the closing quote,
                // giving a"b.
                if (p + 1 < end && p[1] == u'"') {
                    // A doubled quote: keep one, go on after the pair.
                    if (!unescaped)
                        unescaped = &buffer();
                    unescaped->append(QStringView(start, p + 1));
                    p += 2;
                    start = p;
                    continue;
                }
                break; // the closing quote, or an unclosed cell that runs to the end
            }
            const char16_t *close = p;
            if (p < end)
                ++p;
            // Text between the closing quote and the comma belongs to the cell, as a
            // lenient reader takes it.
            const char16_t *tail = p;
            // Example: "ab"c, gives the cell abc.
            while (p < end && !ends_cell(*p))
                ++p;
            // A buffer is needed only when the cell is not one contiguous slice; otherwise the
            // view points straight into the text.
            if (unescaped || tail != p) {
                if (!unescaped)
                    unescaped = &buffer();
                unescaped->append(QStringView(start, close));
                unescaped->append(QStringView(tail, p));
                cells.emplace_back(*unescaped);
            } else {
                cells.emplace_back(start, close);
            }
        } else {
            const char16_t *start = p;
            while (p < end && !ends_cell(*p))
                ++p;
            // An unquoted cell is kept raw; parse trims the cells it uses.
            cells.emplace_back(start, p);
        }
        // A comma opens another cell, so a trailing comma gives a final empty cell.
        if (p < end && *p == u',') {
            ++p;
            continue;
        }
        finish_line();
        return true;
    }
}

QUrl to_csv_url(const QString &sheet_url, const QUrl &base)
{
    const QString link = sheet_url.trimmed();
    const qsizetype marker = link.indexOf(u"/d/");
    if (marker < 0)
        throw SheetError(u"Ссылка не похожа на Google-таблицу: нет /d/ в адресе"_s);
    // The id ends where the path, the query or the fragment goes on.
    const QStringView rest = QStringView(link).sliced(marker + 3);
    const auto id_end
        = std::find_if(rest.begin(), rest.end(), [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; });
    const QStringView id = rest.first(id_end - rest.begin());
    if (id.isEmpty())
        throw SheetError(u"Не удалось выделить идентификатор таблицы из ссылки"_s);

    QString query = u"format=csv"_s;
    // The gid is searched for anywhere in the link, query or fragment alike, and is left out
    // unless it is all digits.
    const qsizetype gid_at = link.indexOf(u"gid=");
    if (gid_at >= 0) {
        const QStringView gid
            = cut_at(cut_at(cut_at(QStringView(link).sliced(gid_at + 4), u'&'), u'#'), u'/');
        if (!gid.isEmpty()
            && std::all_of(gid.begin(), gid.end(), [](QChar c) { return is_ascii_digit(c.unicode()); }))
            query += u"&gid="_s + gid;
    }

    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    // Trailing slashes of the base are dropped so that the path does not get "//".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/spreadsheets/d/"_s + id + u"/export"_s, QUrl::DecodedMode);
    url.setQuery(query);
    // Any fragment the base carries is cleared.
    url.setFragment({});
    return url;
}

QString decode(const QByteArray &body)
{
    QByteArrayView bytes(body);
    // A UTF-8 byte order mark is skipped before the strict decoder sees the bytes.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (std::optional<QString> text = from_utf8(bytes))
        return *std::move(text);
    // Windows-1251 is tried next; it fails only on a byte that has no character.
    if (std::optional<QString> text = from_cp1251(body))
        return *std::move(text);
    // When both fail the text is still decoded, with the invalid sequences replaced.
    return QString::fromUtf8(bytes);
}

Columns detect_columns(const QStringList &headers, const QMap<QString, int> &fallback)
{
    Columns columns;
    // The settings indices are the starting point; found headers override them key by key.
    columns.indices = fallback;
    QStringList normalised;
    normalised.reserve(headers.size());
    for (const QString &header : headers)
        normalised.append(normalised_header(header));

    for (const auto &[key, hints] : HEADER_HINTS) {
        qsizetype found = -1;
        // The leftmost header that starts with any hint wins; empty headers never match.
        for (qsizetype i = 0; i < normalised.size() && found < 0; ++i) {
            const QString &header = normalised[i];
            if (header.isEmpty())
                continue;
            if (std::any_of(
                    hints.begin(), hints.end(), [&](const QString &hint) { return header.startsWith(hint); }))
                found = i;
        }
        if (found >= 0) {
            columns.indices[key] = int(found);
            columns.explanation[key] = { int(found), headers[found].trimmed(), BY_HEADER };
            continue;
        }
        // An optional key without a matching header is removed, so its index reads as absent.
        if (std::find(REQUIRED.begin(), REQUIRED.end(), key) == REQUIRED.end()) {
            columns.indices.remove(key);
            continue;
        }
        // A required key without a matching header keeps the settings index, or else the built-in
        // default, and is explained as taken from settings.
        if (!columns.indices.contains(key)) {
            // A settings object without this key: the built-in default.
            for (const config::Column &column : config::DEFAULT_COLUMNS)
                if (QLatin1StringView(column.role.data(), qsizetype(column.role.size())) == key)
                    columns.indices[key] = column.index;
        }
        const int index = columns.indices.value(key);
        // An index outside the header row is shown as "?".
        const QString header = index >= 0 && index < headers.size() ? headers[index].trimmed() : u"?"_s;
        columns.explanation[key] = { index, header, BY_SETTINGS };
    }
    return columns;
}

QString clean_username(QStringView raw)
{
    return username_part(raw).toString();
}

bool is_username(QStringView text)
{
    // Takes 4 to 32 characters, the first a Latin letter and the rest Latin letters, digits or
    // underscores: "ann_1" passes, "1ann" and "ann" do not.
    if (text.size() < 4 || text.size() > 32 || !is_ascii_letter(text[0].unicode()))
        return false;
    return std::all_of(text.begin() + 1, text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return is_ascii_letter(u) || is_ascii_digit(u) || u == u'_';
    });
}

ParsedSheet parse(const QString &content, const QMap<QString, int> &columns)
{
    CsvReader reader(content);
    std::vector<QStringView> cells;
    // A header row is required; a text of only whitespace counts as empty.
    if (content.trimmed().isEmpty() || !reader.next(cells))
        throw SheetError(u"Таблица пустая"_s);

    // The headers are copied because the views in cells are replaced by the next row.
    QStringList headers;
    headers.reserve(qsizetype(cells.size()));
    for (QStringView header : cells)
        headers.append(header.toString());
    const Columns found = detect_columns(headers, columns);

    const int name_at = found.indices.value(u"name"_s);
    const int telegram_at = found.indices.value(u"telegram"_s);
    const int group_at = found.indices.value(u"group"_s);
    const int done_at = found.indices.value(u"done"_s);
    // -1 when detect_columns removed the message key, which makes every message cell read empty.
    const int message_at = found.indices.value(u"message"_s, -1);
    // The message column is left out, so a row ending before it is still taken with an empty
    // message. A row must have more cells than the largest index: with columns 0..3 it needs at
    // least 4.
    const std::size_t needed = std::size_t(std::max({ name_at, telegram_at, group_at, done_at }));

    ParsedSheet sheet;
    sheet.explanation = found.explanation;
    GroupIndex groups(sheet.groups);
    UsernameSet accepted;

    // The header is row 1, so the first data record is row 2; row_num counts records, so a quoted
    // cell with line breaks still counts once.
    int row_num = 1;
    while (reader.next(cells)) {
        ++row_num;
        // Blank rows are passed over silently and do not appear among the skips.
        if (all_blank(cells))
            continue;
        if (cells.size() <= needed) {
            sheet.skipped.add(SHORT_ROW, row_num);
            continue;
        }
        // The checks run in this order, and a row is counted under only the first reason that
        // applies.
        if (is_ticked(cell(cells, done_at))) {
            sheet.skipped.add(ALREADY_INVITED, row_num);
            continue;
        }
        const QStringView raw = cell(cells, telegram_at);
        // A view into the cell, so the checks below copy nothing.
        const QStringView username = username_part(raw);
        if (username.isEmpty()) {
            sheet.skipped.add(NO_TELEGRAM, row_num);
            continue;
        }
        if (!is_username(username)) {
            sheet.skipped.add(
                NOT_USERNAME, row_num, u'"' + text::first_code_points(raw.trimmed(), DETAIL_LENGTH) + u'"');
            continue;
        }
        // The duplicate test ignores Latin case; the first occurrence is kept and each later one
        // is skipped with "@" and the name.
        if (accepted.contains(username)) {
            sheet.skipped.add(DUPLICATE, row_num, u'@' + username);
            continue;
        }
        const QStringView group = cell(cells, group_at).trimmed();
        // Rows with an empty group cell go under UNASSIGNED.
        QList<Row> &rows = groups.rows(group.isEmpty() ? QStringView(UNASSIGNED) : group);
        rows.append({ username.toString(), cell(cells, name_at).trimmed().toString(),
            cell(cells, message_at).trimmed().toString(), row_num });
        // The set views the username held in the row just appended, which lives as long as sheet
        // does.
        accepted.insert(rows.last().username);
    }
    return sheet;
}

// Takes the sheet by value so that rows can be moved out; group order and row order are kept.
SheetContacts to_contacts(ParsedSheet sheet)
{
    SheetContacts result;
    result.groups.reserve(sheet.groups.size());
    for (auto &[title, rows] : sheet.groups) {
        const QString source = SOURCE_PREFIX + title;
        QList<Contact> contacts;
        contacts.reserve(rows.size());
        // No key is passed, so each contact's key is its lower-cased username.
        for (Row &row : rows)
            contacts.append(Contact::make(std::move(row.username), std::move(row.name), row.row_num, source,
                {}, std::move(row.message)));
        result.groups.append({ title, std::move(contacts) });
    }
    result.skipped = std::move(sheet.skipped);
    result.explanation = std::move(sheet.explanation);
    return result;
}

QList<LogLine> read_report(const SheetContacts &sheet)
{
    static const QMap<QString, QString> labels {
        { u"name"_s, u"имя"_s },
        { u"telegram"_s, u"telegram"_s },
        { u"group"_s, u"кто пишет"_s },
        { u"done"_s, u"уже позвали"_s },
        { u"message"_s, u"текст сообщения"_s },
    };
    QList<LogLine> lines { { LogLevel::Head, u"Колонки:"_s } };
    // Keys come in KEYS order, and a key without an explanation, such as an absent message column,
    // gets no line.
    for (const QStringView key : KEYS) {
        const auto note = sheet.explanation.constFind(key.toString());
        if (note == sheet.explanation.cend())
            continue;
        const QString label = QString(labels.value(key.toString()) + u':').leftJustified(LABEL_WIDTH);
        // The column number is shown counting from 1.
        lines.append({ LogLevel::Muted,
            u"  "_s + label + u" колонка "_s + QString::number(note->index + 1) + u" «"_s + note->header
                + u"» ("_s + note->how + u')' });
    }
    if (!sheet.explanation.contains(u"message"_s))
        lines.append({ LogLevel::Muted, u"  колонки с текстом сообщения в таблице нет"_s });
    lines.append({ LogLevel::Ok,
        u"Прочитано: %1 человек в %2 группах, пропущено строк %3"_s.arg(people(sheet.groups))
            .arg(sheet.groups.size())
            .arg(sheet.skipped.total()) });
    const QStringList skips = sheet.skipped.as_lines();
    // Only the REPORTED_REASONS most frequent reasons are listed; the total above still counts
    // every skip.
    for (qsizetype i = 0; i < std::min<qsizetype>(skips.size(), REPORTED_REASONS); ++i)
        lines.append({ LogLevel::Muted, u"  "_s + skips[i] });
    return lines;
}

} // namespace marlinde::sources
