// The JSON reader: a small iterative parser that feeds a RapidJSON document. RapidJSON's own
// reader converts numbers wrongly for some inputs (and reads past its tables on others), refuses
// 1e400, and recurses without a limit; this one keeps numbers as written where it must and never
// nests deeper than MAX_DEPTH.
#include "core/common/json.h"
#include "core/common/json_blocks.h"
#include "core/common/json_number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::json {

namespace {

// Where a number's first significant digit stands, as a power of ten, exponent included;
// only asked of numbers too large or too small for a double, which have such a digit.
long long magnitude(std::string_view text)
{
    constexpr long long SATURATED = 1'000'000;
    size_t i = text.starts_with('-') ? 1 : 0;
    long long position = 0;
    bool found = false;
    long long whole_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!found && text[i] != '0') {
            found = true;
            position = -whole_digits; // corrected by the count of whole digits below
        }
        ++whole_digits;
    }
    if (found)
        position += whole_digits - 1;
    if (i < text.size() && text[i] == '.') {
        long long place = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            --place;
            if (!found && text[i] != '0') {
                found = true;
                position = place;
            }
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        for (; i < text.size(); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), SATURATED);
        if (negative)
            exponent = -exponent;
    }
    return position + exponent;
}

// A number in JSON's form (or NaN, Infinity, -Infinity) as Python's float() reads it.
std::optional<double> read_real(std::string_view text)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return INF;
    if (text == "-Infinity")
        return -INF;
    double number = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (fault == std::errc::result_out_of_range) {
        const bool negative = text.starts_with('-');
        const double value = magnitude(text) > 0 ? INF : 0.0;
        return negative ? -value : value;
    }
    if (fault != std::errc())
        return std::nullopt;
    return number;
}

bool is_whole(std::string_view text)
{
    return text.find_first_of(".eEIN") == std::string_view::npos;
}

std::optional<qint64> read_integer(std::string_view text)
{
    if (!is_whole(text))
        return std::nullopt;
    qint64 number = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (fault != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Past the decimal digits from `at`, eight at a time while all eight are digits: fractions run to
// seventeen of them.
const char *past_digits(const char *at, const char *end)
{
    for (uint64_t word; end - at >= 8; at += 8) {
        std::memcpy(&word, at, sizeof word);
        constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0;
        constexpr uint64_t zeros = 0x3030303030303030;
        if ((word & high) != zeros || ((word + 0x0606060606060606) & high) != zeros)
            break;
    }
    while (at != end && *at >= '0' && *at <= '9')
        ++at;
    return at;
}

// A quoted name at `at` of printable ASCII alone, the usual kind, which needs neither unescaping
// nor a check of its UTF-8; `at` moves past it. Null, with `at` unmoved, for any other name, which
// the full reading of strings then judges.
std::string_view plain_name(const char *&at, const char *end)
{
    for (const char *c = at + 1; c != end; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"') {
            const std::string_view name(at + 1, size_t(c - at - 1));
            at = c + 1;
            return name;
        }
        if (byte < 0x20 || byte >= 0x80 || byte == '\\')
            break;
    }
    return {};
}

// Reads JSON without recursion and hands each piece to a sink: StartObject, EndObject(count),
// StartArray, EndArray(count), Key/String(utf8, size), Bool, Null, and Number(text, whole) for a
// number as written. `depth` is the nesting the text itself sits at.
template<typename Sink>
class Reader final
{
public:
    Reader(QByteArrayView text, Sink &sink, int depth = 0)
        : m_begin(text.data()), m_end(text.data() + text.size()), m_at(m_begin), m_out(sink), m_depth(depth)
    { }

    // The whole text is one value.
    bool run() { return value_from_here() && end_of_text(); }
    // One value from where the reader stands; afterwards it stands right behind it.
    bool value_from_here();
    // The same for a string, where the reader stands at its opening quote.
    bool string_from_here() { return string(false); }
    bool end_of_text()
    {
        if (skip_blanks())
            return fail(u"лишний текст после значения"_s);
        return true;
    }
    const char *position() const { return m_at; }
    // Reads on from another place of the same text.
    void seek(const char *at) { m_at = at; }

    // Where the fault is and what it is.
    const char *fault_at() const { return m_fault_at; }
    const QString &fault() const { return m_fault; }

private:
    struct Open
    {
        bool object;
        rapidjson::SizeType count;
    };

    // The quoted name of an object member and the colon after it.
    bool member_name();
    bool value();
    bool string(bool key);
    bool number();
    bool word(std::string_view word);
    // Skips JSON's white space; true when something follows.
    bool skip_blanks()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
        return m_at != m_end;
    }
    bool fail(const QString &what, const char *where)
    {
        m_fault = what;
        m_fault_at = where;
        return false;
    }
    bool fail(const QString &what) { return fail(what, m_at); }

    const char *const m_begin;
    const char *const m_end;
    const char *m_at;
    Sink &m_out;
    const int m_depth;
    // Most texts nest a few levels: those are kept without the heap.
    class OpenStack final
    {
    public:
        bool empty() const { return m_size == 0; }
        size_t size() const { return m_size; }
        Open &back() { return m_size <= INLINE ? m_inline[m_size - 1] : m_more[m_size - 1 - INLINE]; }
        void push_back(Open open)
        {
            if (m_size < INLINE)
                m_inline[m_size] = open;
            else
                m_more.push_back(open);
            ++m_size;
        }
        void pop_back()
        {
            --m_size;
            if (m_size >= INLINE)
                m_more.pop_back();
        }

    private:
        static constexpr size_t INLINE = 16;
        std::array<Open, INLINE> m_inline{};
        std::vector<Open> m_more;
        size_t m_size = 0;
    };
    OpenStack m_open;
    std::string m_scratch;
    QString m_fault;
    const char *m_fault_at = nullptr;
};

template<typename Sink>
bool Reader<Sink>::value_from_here()
{
    bool expect_value = true;
    for (;;) {
        if (expect_value) {
            if (!skip_blanks())
                return fail(m_open.empty() ? u"нет ни одного значения"_s : u"текст оборвался"_s);
            if (*m_at == '{' || *m_at == '[') {
                if (m_open.size() + size_t(m_depth) >= size_t(MAX_DEPTH))
                    return fail(u"вложенность глубже %1 уровней"_s.arg(MAX_DEPTH));
                const bool object = *m_at++ == '{';
                object ? m_out.StartObject() : m_out.StartArray();
                const char closing = object ? '}' : ']';
                if (skip_blanks() && *m_at == closing) {
                    ++m_at;
                    object ? m_out.EndObject(0) : m_out.EndArray(0);
                    expect_value = false;
                    continue;
                }
                m_open.push_back({object, 0});
                if (object && !member_name())
                    return false;
                continue;
            }
            if (!value())
                return false;
            expect_value = false;
            continue;
        }

        // A value has just ended.
        if (m_open.empty())
            return true;
        Open &open = m_open.back();
        ++open.count;
        const char closing = open.object ? '}' : ']';
        if (!skip_blanks())
            return fail(u"текст оборвался"_s);
        if (*m_at == closing) {
            ++m_at;
            open.object ? m_out.EndObject(open.count) : m_out.EndArray(open.count);
            m_open.pop_back();
            continue;
        }
        if (*m_at != ',')
            return fail(open.object ? u"ожидалась «,» или «}»"_s : u"ожидалась «,» или «]»"_s);
        ++m_at;
        if (open.object && !member_name())
            return false;
        expect_value = true;
    }
}

template<typename Sink>
bool Reader<Sink>::member_name()
{
    if (!skip_blanks() || *m_at != '"')
        return fail(u"ожидалось имя поля в кавычках"_s);
    // Most names are plain ASCII: those go to the sink as they stand.
    if (const std::string_view name = plain_name(m_at, m_end); name.data()) {
        if (!m_out.Key(name.data(), rapidjson::SizeType(name.size()), true))
            return false;
    } else if (!string(true)) {
        return false;
    }
    if (!skip_blanks() || *m_at != ':')
        return fail(u"ожидалось «:» после имени поля"_s);
    ++m_at;
    return true;
}

template<typename Sink>
bool Reader<Sink>::value()
{
    switch (*m_at) {
    case '"': return string(false);
    case 't': return word("true") && m_out.Bool(true);
    case 'f': return word("false") && m_out.Bool(false);
    case 'n': return word("null") && m_out.Null();
    default: return number();
    }
}

template<typename Sink>
bool Reader<Sink>::word(std::string_view word)
{
    if (size_t(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
        return fail(u"неверное значение"_s);
    m_at += word.size();
    return true;
}

// The byte length of a valid UTF-8 sequence at `at` that starts with a byte of 0x80 or more;
// 0 when it is not valid (overlong forms, surrogates and values beyond U+10FFFF are not).
inline size_t utf8_sequence(const char *at, const char *end)
{
    const auto byte = [at](size_t i) { return static_cast<unsigned char>(at[i]); };
    const auto continuation = [&](size_t i) { return at + i < end && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// Past the plain text of a string from `at`, eight bytes at a time: ASCII other than quotes,
// backslashes and control characters, and well-formed two-byte UTF-8 sequences (Cyrillic). The
// word holding the first other byte is taken up to that byte, so a string's closing quote is met
// at once. Stops always at the start of a character, for the byte-wise reading to judge.
Q_ALWAYS_INLINE const char *past_plain_text(const char *at, const char *end)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101;
        constexpr uint64_t high = 0x8080808080808080;
        uint64_t carry = 0; // the last word ended in a lead byte: byte 0 must continue it
        while (end - at >= 8) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            const uint64_t special = blocks::string_specials(word);
            const int plain = special == 0 ? 8 : std::countr_zero(special) / 8; // bytes before it
            if (plain == 0)
                break;
            const uint64_t counted = plain == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * plain)) - 1;
            const uint64_t top = word & high & counted;
            if (top != 0 || carry != 0) {
                const uint64_t bit6 = (word << 1) & high; // each byte's bit 6, at its bit 7
                const uint64_t bit5 = (word << 2) & high;
                const uint64_t continuation = top & ~bit6;  // 0x80..0xBF
                const uint64_t lead = top & bit6 & ~bit5;   // 0xC0..0xDF
                const uint64_t longer = top & bit6 & bit5;  // 0xE0..0xFF
                const uint64_t low = word & (ones * 0x1E);  // no carry between bytes: at most 0x1E + 0x7F
                const uint64_t overlong = lead & ~((low + ones * 0x7F) | low); // 0xC0, 0xC1
                if ((longer | overlong) != 0 || continuation != (((lead << 8) | carry) & counted))
                    break;
                carry = (lead >> (8 * plain - 8)) & 0x80;
            }
            at += plain;
            if (plain != 8)
                break;
        }
        if (carry != 0)
            --at; // the lead byte goes with its continuation
    }
    return at;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

template<typename Sink>
bool Reader<Sink>::string(bool key)
{
    const char *const opening = m_at++;
    const char *run = m_at; // plain bytes not yet copied to the scratch
    bool escaped = false;
    const auto emit = [&](const char *data, size_t size) {
        const auto length = rapidjson::SizeType(size);
        return key ? m_out.Key(data, length, true) : m_out.String(data, length, true);
    };
    for (;;) {
        m_at = past_plain_text(m_at, m_end);
        if (m_at == m_end)
            return fail(u"строка не закрыта кавычкой"_s, opening);
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            if (!escaped) {
                ++m_at;
                return emit(run, size_t(m_at - 1 - run));
            }
            m_scratch.append(run, m_at);
            ++m_at;
            return emit(m_scratch.data(), m_scratch.size());
        }
        if (c < 0x20)
            return fail(u"управляющий символ внутри строки"_s);
        if (c >= 0x80) {
            // Runs of two-byte letters (Cyrillic) are the common case: checked without a call.
            do {
                const auto lead = static_cast<unsigned char>(*m_at);
                if (lead >= 0xC2 && lead <= 0xDF && m_end - m_at >= 2
                    && (static_cast<unsigned char>(m_at[1]) & 0xC0) == 0x80) {
                    m_at += 2;
                    continue;
                }
                const size_t length = utf8_sequence(m_at, m_end);
                if (length == 0)
                    return fail(u"текст не в кодировке UTF-8"_s);
                m_at += length;
            } while (m_at != m_end && static_cast<unsigned char>(*m_at) >= 0x80);
            continue;
        }
        if (c != '\\') {
            ++m_at;
            continue;
        }
        if (!escaped) {
            escaped = true;
            m_scratch.clear();
        }
        m_scratch.append(run, m_at);
        const char *const escape = m_at++;
        if (m_at == m_end)
            return fail(u"строка не закрыта кавычкой"_s, opening);
        switch (*m_at++) {
        case '"': m_scratch += '"'; break;
        case '\\': m_scratch += '\\'; break;
        case '/': m_scratch += '/'; break;
        case 'b': m_scratch += '\b'; break;
        case 'f': m_scratch += '\f'; break;
        case 'n': m_scratch += '\n'; break;
        case 'r': m_scratch += '\r'; break;
        case 't': m_scratch += '\t'; break;
        case 'u': {
            const auto code_unit = [this]() -> int {
                if (m_end - m_at < 4)
                    return -1;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hex_digit(m_at[i]);
                    if (digit < 0)
                        return -1;
                    unit = unit * 16 + digit;
                }
                m_at += 4;
                return unit;
            };
            const int first = code_unit();
            if (first < 0)
                return fail(u"неверная последовательность \\u"_s, escape);
            char32_t code = char32_t(first);
            if (first >= 0xDC00 && first <= 0xDFFF)
                return fail(u"одиночный суррогат в \\u"_s, escape);
            if (first >= 0xD800 && first <= 0xDBFF) {
                if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                    return fail(u"одиночный суррогат в \\u"_s, escape);
                m_at += 2;
                const int second = code_unit();
                if (second < 0xDC00 || second > 0xDFFF)
                    return fail(u"одиночный суррогат в \\u"_s, escape);
                code = 0x10000 + ((char32_t(first) - 0xD800) << 10) + (char32_t(second) - 0xDC00);
            }
            append_utf8(m_scratch, code);
            break;
        }
        default: return fail(u"неверная escape-последовательность"_s, escape);
        }
        run = m_at;
    }
}

template<typename Sink>
bool Reader<Sink>::number()
{
    const char *const start = m_at;
    const auto rest_is = [this](std::string_view word) {
        return size_t(m_end - m_at) >= word.size() && std::memcmp(m_at, word.data(), word.size()) == 0;
    };

    bool whole = true;
    if (m_at != m_end && *m_at == '-')
        ++m_at;
    if (rest_is("Infinity") || (m_at == start && rest_is("NaN"))) {
        m_at += *m_at == 'I' ? 8 : 3;
        whole = false;
    } else {
        if (m_at == m_end || *m_at < '0' || *m_at > '9')
            return fail(u"неверное значение"_s, start);
        const char *const past = past_number(start, m_end, &whole);
        if (!past)
            return fail(u"неверное число"_s, start);
        m_at = past;
    }
    return m_out.Number(std::string_view(start, size_t(m_at - start)), whole);
}

// Builds a RapidJSON document through the document's own handler, which makes each container in
// one piece when it closes. A number the writer gives back in the same form becomes a number; any
// other keeps the text it was written in.
class DocumentSink final
{
public:
    explicit DocumentSink(Document &document) : m_document(document) {}

    bool StartObject() { return m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return m_document.EndObject(count); }
    bool StartArray() { return m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return m_document.EndArray(count); }
    bool Key(const char *data, rapidjson::SizeType size, bool copy) { return m_document.Key(data, size, copy); }
    bool String(const char *data, rapidjson::SizeType size, bool copy) { return m_document.String(data, size, copy); }
    bool Bool(bool on) { return m_document.Bool(on); }
    bool Null() { return m_document.Null(); }

    bool Number(std::string_view text, bool whole)
    {
        if (whole && text != "-0") {
            if (text.starts_with('-')) {
                qint64 number = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc())
                    return m_document.Int64(number);
            } else {
                quint64 number = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc())
                    return m_document.Uint64(number);
            }
        } else if (!whole) {
            if (const std::optional<double> number = read_real(text)) {
                if (float_repr(*number) == QByteArrayView(text.data(), qsizetype(text.size())))
                    return m_document.Double(*number);
            }
        }
        m_scratch.assign(1, number_text::MARK);
        m_scratch.append(text);
        return m_document.String(m_scratch.data(), rapidjson::SizeType(m_scratch.size()), true);
    }

private:
    Document &m_document;
    std::string m_scratch;
};

// Only checks the text; keeps the last string met outside any container (a member's key, or a
// value that is a string), since the reader's own copy of it is gone once the string ends.
class CheckingSink final
{
public:
    // Strings that stand in `text` as they are (no escapes) are kept as views of it.
    explicit CheckingSink(QByteArrayView text) : m_begin(text.data()), m_end(text.data() + text.size()) {}

    bool StartObject() { return ++m_open > 0; }
    bool EndObject(rapidjson::SizeType) { return --m_open >= 0; }
    bool StartArray() { return ++m_open > 0; }
    bool EndArray(rapidjson::SizeType) { return --m_open >= 0; }
    bool Key(const char *data, rapidjson::SizeType size, bool) { return keep(data, size); }
    bool String(const char *data, rapidjson::SizeType size, bool) { return keep(data, size); }
    bool Bool(bool) { return true; }
    bool Null() { return true; }
    bool Number(std::string_view, bool) { return true; }

    // The last string; it holds until the next one.
    std::string_view last_string() const { return m_last; }

private:
    bool keep(const char *data, rapidjson::SizeType size)
    {
        if (m_open != 0)
            return true;
        if (data >= m_begin && data + size <= m_end) {
            m_last = std::string_view(data, size);
        } else {
            m_copy.assign(data, size);
            m_last = m_copy;
        }
        return true;
    }

    const char *m_begin;
    const char *m_end;
    int m_open = 0;
    std::string_view m_last;
    std::string m_copy;
};

// Line and column (both from 1) of a byte offset, columns counted in characters.
QString place(QByteArrayView text, qsizetype offset)
{
    const QByteArrayView before = text.first(std::clamp<qsizetype>(offset, 0, text.size()));
    const qsizetype line_start = before.lastIndexOf('\n') + 1;
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.sliced(line_start)).size() + 1;
    return u"строка %1, позиция %2"_s.arg(line).arg(column);
}

} // namespace

bool parse(QByteArrayView text, Document &out, QString *error)
{
    // Sizes are 32-bit inside the document.
    if (text.size() >= qsizetype(std::numeric_limits<rapidjson::SizeType>::max())) {
        if (error)
            *error = u"текст слишком велик"_s;
        out.SetNull();
        return false;
    }
    DocumentSink sink(out);
    Reader<DocumentSink> reader(text, sink);
    // The document takes the events through its own handler and keeps the root at the end.
    struct Generator
    {
        Reader<DocumentSink> &reader;
        bool operator()(Document &) { return reader.run(); }
    } generator{reader};
    out.SetNull();
    out.Populate(generator);
    if (reader.fault().isEmpty())
        return true;
    if (error)
        *error = reader.fault() + u" ("_s + place(text, reader.fault_at() - text.data()) + u')';
    out.SetNull();
    return false;
}

namespace {

// Where the object starting at `at` ends, found by its brackets alone: strings are
// skipped, nothing else is checked. Null when the text ends first. A large store is mostly this
// walk, so whole blocks are judged at once: quotes that no backslash escapes open and close
// strings, and the brackets between strings are counted.
const char *skim_container(const char *at, const char *end)
{
    int open = 0;
    bool in_string = false;
    bool escape = false; // the byte at `at` is escaped
    while (end - at >= blocks::BLOCK) {
        const blocks::Masks masks = blocks::masks_of(at);
        const std::uint64_t quotes = masks.quote & ~blocks::escaped(masks.backslash, escape);
        const std::uint64_t inside = blocks::prefix_xor(quotes) ^ (in_string ? ~std::uint64_t(0) : 0);
        in_string = (inside >> 63) != 0;
        for (std::uint64_t brackets = (masks.open | masks.close) & ~inside; brackets != 0; brackets &= brackets - 1) {
            const int place = std::countr_zero(brackets);
            if ((masks.open >> place & 1) != 0)
                ++open;
            else if (--open == 0)
                return at + place + 1;
        }
        at += blocks::BLOCK;
    }
    // The rest, byte by byte.
    for (; at != end; ++at) {
        const char c = *at;
        if (in_string) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (escape) {
            escape = false;
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            ++open;
            break;
        case '}':
        case ']':
            if (--open == 0)
                return at + 1;
            break;
        case '"':
            in_string = true;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

} // namespace

bool for_each_member(QByteArrayView text, int depth, MemberVisitor on_member, QString *error, Nested nested)
{
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *at = begin;
    const auto fail = [&](const QString &what, const char *where) {
        if (error)
            *error = what + u" ("_s + place(text, where - begin) + u')';
        return false;
    };
    const auto blanks = [&] {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
        return at != end;
    };
    // One value from `at`, checked; a string's text is kept by the sink. One reader serves all.
    CheckingSink sink(text);
    Reader<CheckingSink> reader(text, sink, depth + 1);
    const auto read_value = [&]() {
        reader.seek(at);
        if (!(*at == '"' ? reader.string_from_here() : reader.value_from_here()))
            return fail(reader.fault(), reader.fault_at());
        at = reader.position();
        return true;
    };

    if (!blanks())
        return fail(u"нет ни одного значения"_s, at);
    if (*at != '{')
        return fail(u"ожидался JSON-объект"_s, at);
    if (depth + 1 > MAX_DEPTH)
        return fail(u"вложенность глубже %1 уровней"_s.arg(MAX_DEPTH), at);
    ++at;
    bool first = true;
    std::string key_copy; // a key with escapes; plain keys are views of the text
    for (;;) {
        if (!blanks())
            return fail(u"текст оборвался"_s, at);
        if (first && *at == '}') {
            ++at;
            break;
        }
        if (*at != '"')
            return fail(u"ожидалось имя поля в кавычках"_s, at);
        std::string_view key = plain_name(at, end);
        if (!key.data()) {
            if (!read_value())
                return false;
            key = sink.last_string();
            if (key.data() < begin || key.data() >= end) {
                key_copy.assign(key);
                key = key_copy;
            }
        }
        if (!blanks() || *at != ':')
            return fail(u"ожидалось «:» после имени поля"_s, at);
        ++at;
        if (!blanks())
            return fail(u"текст оборвался"_s, at);
        const char *const value = at;
        const char kind = *at == '"' || *at == '{' || *at == '[' || *at == 't' || *at == 'f' || *at == 'n' ? *at : '0';
        if (nested == Nested::Skimmed && kind == '{') {
            at = skim_container(at, end);
            if (!at)
                return fail(u"текст оборвался"_s, end);
        } else if (!read_value()) {
            return false;
        }
        const std::string_view written(value, size_t(at - value));
        if (!on_member(Member{key, kind, kind == '"' ? sink.last_string() : written}))
            return false;
        first = false;
        if (!blanks())
            return fail(u"текст оборвался"_s, at);
        if (*at == '}') {
            ++at;
            break;
        }
        if (*at != ',')
            return fail(u"ожидалась «,» или «}»"_s, at);
        ++at;
    }
    if (blanks())
        return fail(u"лишний текст после значения"_s, at);
    return true;
}

bool is_number(const Value &value)
{
    return value.IsNumber() || number_text::holds(value);
}

std::optional<qint64> integer(const Value &value)
{
    if (value.IsInt64())
        return value.GetInt64();
    if (number_text::holds(value))
        return read_integer(number_text::of(value));
    return std::nullopt;
}

std::optional<double> real(const Value &value)
{
    if (value.IsNumber())
        return value.GetDouble();
    if (number_text::holds(value))
        return read_real(number_text::of(value));
    return std::nullopt;
}

std::optional<double> real(std::string_view written)
{
    return read_real(written);
}

const char *past_number(const char *at, const char *end, bool *whole)
{
    // One digit or more from `at`, which moves past them.
    const auto digits = [&] {
        const char *const from = at;
        at = past_digits(at, end);
        return at != from;
    };
    bool plain = true;
    if (at != end && *at == '-')
        ++at;
    if (at != end && *at == '0')
        ++at;
    else if (!digits())
        return nullptr;
    if (at != end && *at == '.') {
        ++at;
        plain = false;
        if (!digits())
            return nullptr;
    }
    if (at != end && (*at == 'e' || *at == 'E')) {
        if (++at != end && (*at == '+' || *at == '-'))
            ++at;
        plain = false;
        if (!digits())
            return nullptr;
    }
    if (whole)
        *whole = plain;
    return at;
}

} // namespace marlinde::json
