#include "core/common/json.h"

#include "core/common/json_blocks.h"
#include "core/common/json_number.h"
#include "core/common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace marlinde::json {

namespace {

constexpr size_t NUMBER_ROOM = 32; // the longest is 24 bytes: "-1.2345678901234567e-308"

// Writes Python's repr() of a float at `out` (NUMBER_ROOM bytes of room); returns the end.
char *write_float(double number, char *out)
{
    const auto copy = [out](std::string_view text) {
        return std::copy(text.begin(), text.end(), out);
    };
    if (std::isnan(number))
        return copy("NaN");
    if (std::isinf(number))
        return copy(number > 0 ? "Infinity" : "-Infinity");

    // Shortest round-trip digits in scientific form: "-d.ddde-XX".
    char scientific[NUMBER_ROOM];
    const char *const end = std::to_chars(std::begin(scientific), std::end(scientific), number,
                                          std::chars_format::scientific).ptr;
    const char *s = scientific;
    if (*s == '-')
        *out++ = *s++;
    char digits[20];
    size_t count = 0;
    digits[count++] = *s++;
    if (*s == '.')
        for (++s; *s != 'e'; ++s)
            digits[count++] = *s;
    ++s; // 'e'
    const bool negative = *s++ == '-';
    int exponent = 0;
    for (; s != end; ++s)
        exponent = exponent * 10 + (*s - '0');
    if (negative)
        exponent = -exponent;
    const int point = exponent + 1; // digits before the decimal point

    // Python's repr switches to exponent form outside 1e-4 <= |x| < 1e16.
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, -point, '0');
            return std::copy_n(digits, count, out);
        }
        const auto whole = size_t(point);
        if (whole >= count) {
            out = std::copy_n(digits, count, out);
            out = std::fill_n(out, whole - count, '0');
            *out++ = '.';
            *out++ = '0';
            return out;
        }
        out = std::copy_n(digits, whole, out);
        *out++ = '.';
        return std::copy(digits + whole, digits + count, out);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10)
        *out++ = '0';
    return std::to_chars(out, out + 3, magnitude).ptr;
}

// How each byte is written inside a JSON string: length 0 for a byte written as it is.
struct Escape
{
    size_t length = 0;
    char text[6] = {};
};

constexpr std::array<Escape, 256> make_escapes()
{
    constexpr char hex[] = "0123456789abcdef";
    std::array<Escape, 256> table{};
    for (size_t c = 0; c < 0x20; ++c)
        table[c] = {6, {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}};
    table['"'] = {2, {'\\', '"'}};
    table['\\'] = {2, {'\\', '\\'}};
    table['\n'] = {2, {'\\', 'n'}};
    table['\r'] = {2, {'\\', 'r'}};
    table['\t'] = {2, {'\\', 't'}};
    table['\b'] = {2, {'\\', 'b'}};
    table['\f'] = {2, {'\\', 'f'}};
    return table;
}

constexpr std::array<Escape, 256> ESCAPES = make_escapes();

constexpr bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of the eight bytes at `text` needs an escape: below 0x20, '"' or '\\'. Long plain
// runs (most of a store) are then skipped a word at a time.
bool needs_escape(const char *text)
{
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return blocks::string_specials(word) != 0;
}

// Writes whole values, indented as json.dump indents them or on one line.
class Writer final : public Appender
{
public:
    // One line: the separators of json.dumps without indent, ", " and ": ".
    enum class Form { Indented, OneLine };

    explicit Writer(QByteArray &out, Form form = Form::Indented) : Appender(out), m_form(form) {}

    void value(const Value &value, size_t indent, size_t width);

private:
    // An optional comma, then a new line indented by `width` blanks.
    void line(bool comma, size_t width)
    {
        if (m_form == Form::OneLine) {
            if (comma)
                text(", ");
            return;
        }
        // Blanks go eight at a time; the room asked for covers the last word's overshoot.
        char *p = room(width + 2 + 8);
        if (comma)
            *p++ = ',';
        *p++ = '\n';
        for (size_t done = 0; done < width; done += 8)
            std::memcpy(p + done, "        ", 8);
        m_pos = p + width;
    }

    const Form m_form;
};

void Writer::value(const Value &value, size_t indent, size_t width)
{
    switch (value.GetType()) {
    case rapidjson::kNullType: text("null"); return;
    case rapidjson::kFalseType: text("false"); return;
    case rapidjson::kTrueType: text("true"); return;
    case rapidjson::kStringType:
        if (number_text::holds(value))
            text(number_text::of(value));
        else
            string({value.GetString(), value.GetStringLength()});
        return;
    case rapidjson::kNumberType: {
        char *p = room(NUMBER_ROOM);
        if (value.IsInt64())
            m_pos = std::to_chars(p, p + NUMBER_ROOM, value.GetInt64()).ptr;
        else if (value.IsUint64())
            m_pos = std::to_chars(p, p + NUMBER_ROOM, value.GetUint64()).ptr;
        else
            m_pos = write_float(value.GetDouble(), p);
        return;
    }
    case rapidjson::kArrayType: {
        if (value.Empty()) {
            text("[]");
            return;
        }
        text("[");
        bool first = true;
        for (const auto &item : value.GetArray()) {
            line(!first, width + indent);
            first = false;
            this->value(item, indent, width + indent);
        }
        line(false, width);
        text("]");
        return;
    }
    case rapidjson::kObjectType: {
        if (value.MemberCount() == 0) {
            text("{}");
            return;
        }
        text("{");
        bool first = true;
        for (const auto &m : value.GetObject()) {
            line(!first, width + indent);
            first = false;
            string({m.name.GetString(), m.name.GetStringLength()});
            text(": ");
            this->value(m.value, indent, width + indent);
        }
        line(false, width);
        text("}");
        return;
    }
    }
}

} // namespace

Appender::Appender(QByteArray &out) : m_out(out)
{
    const qsizetype used = m_out.size();
    m_out.resize(std::max(m_out.capacity(), used + 256));
    point_into(used);
}

Appender::~Appender()
{
    m_out.resize(m_pos - m_begin);
}

void Appender::grow(size_t size)
{
    const qsizetype used = m_pos - m_begin;
    m_out.resize(std::max(2 * qsizetype(m_end - m_begin), used + qsizetype(size)));
    point_into(used);
}

void Appender::point_into(qsizetype used)
{
    m_begin = m_out.data();
    m_pos = m_begin + used;
    m_end = m_begin + m_out.size();
}

void Appender::string(std::string_view text)
{
    const char *const data = text.data();
    const size_t size = text.size();
    // Room for the text as it is; an escape asks for its extra bytes.
    char *p = room(size + 2);
    *p++ = '"';
    const char *const end = data + size;
    const char *run = data; // where the text since the last escape starts
    for (const char *s = data;;) {
        // Plain text is copied a word at a time; the few bytes left at the end of a run of eight
        // or more go in one word too, overlapping what was copied already.
        for (; end - s >= 8 && !needs_escape(s); s += 8, p += 8)
            std::memcpy(p, s, 8);
        if (s != end && end - s < 8 && end - run >= 8 && !needs_escape(end - 8)) {
            std::memcpy(p + (end - 8 - s), end - 8, 8);
            p += end - s;
            s = end;
        }
        for (; s != end && !needs_escape(static_cast<unsigned char>(*s)); ++s)
            *p++ = *s;
        if (s == end)
            break;
        const Escape &escape = ESCAPES[static_cast<unsigned char>(*s++)];
        run = s;
        m_pos = p;
        p = std::copy_n(escape.text, escape.length, room(size_t(end - s) + 1 + escape.length));
    }
    *p++ = '"';
    m_pos = p;
}

QByteArray float_repr(double number)
{
    char text[NUMBER_ROOM];
    return QByteArray(text, write_float(number, text) - text);
}

QByteArray dump(const Value &value, int indent)
{
    QByteArray out;
    Writer(out).value(value, size_t(std::max(indent, 0)), 0);
    return out;
}

QByteArray dump_line(const Value &value)
{
    QByteArray out;
    Writer(out, Writer::Form::OneLine).value(value, 0, 0);
    return out;
}

void append_member(QByteArray &out, std::string_view key, const Value &value, int indent, int depth)
{
    const size_t step = size_t(std::max(indent, 0));
    Writer writer(out);
    writer.string(key);
    writer.text(": ");
    writer.value(value, step, step * size_t(std::max(depth, 0)));
}

void append_value(QByteArray &out, const Value &value, int indent, int depth)
{
    const size_t step = size_t(std::max(indent, 0));
    Writer(out).value(value, step, step * size_t(std::max(depth, 0)));
}

namespace {

// The bytes that end a number or a literal.
constexpr std::array<bool, 256> LITERAL_ENDS = [] {
    std::array<bool, 256> ends{};
    for (const char c : std::string_view(",:{}[]\" \n\t\r"))
        ends[static_cast<unsigned char>(c)] = true;
    return ends;
}();

// The text stands exactly as the writer would put it at this width: blanks only where it puts
// them, and no escape it might write otherwise. A store the program or Python wrote holds its
// nested values so, and they are then copied rather than taken apart token by token.
bool already_formatted(std::string_view text, size_t step, size_t width)
{
    const size_t size = text.size();
    // A line break and `blanks` spaces at `at`.
    const auto line_at = [&](size_t at, size_t blanks) {
        if (at + 1 + blanks > size || text[at] != '\n')
            return false;
        const auto spaces = text.begin() + qsizetype(at) + 1;
        return std::all_of(spaces, spaces + qsizetype(blanks), [](char c) { return c == ' '; });
    };
    for (size_t at = 0; at < size;) {
        const char c = text[at];
        switch (c) {
        case '{':
        case '[':
            if (at + 1 < size && text[at + 1] == (c == '{' ? '}' : ']')) {
                at += 2;
                break;
            }
            width += step;
            // A line break right after the indent would close an empty container written open.
            if (!line_at(at + 1, width) || (at + 2 + width < size && text[at + 2 + width] == '\n'))
                return false;
            at += 2 + width;
            break;
        case '\n':
            // Only the line before a closing bracket is left to meet here.
            if (width < step || !line_at(at, width - step))
                return false;
            width -= step;
            at += 1 + width;
            if (at >= size || (text[at] != '}' && text[at] != ']'))
                return false;
            ++at;
            break;
        case ',':
            if (!line_at(at + 1, width))
                return false;
            at += 2 + width;
            break;
        case ':':
            if (at + 2 >= size || text[at + 1] != ' ' || text[at + 2] == ' ')
                return false;
            at += 2;
            break;
        case '"': {
            size_t end = at + 1;
            while (end < size && text[end] != '"' && text[end] != '\\')
                ++end;
            if (end == size || text[end] != '"')
                return false;
            at = end + 1;
            break;
        }
        case '}':
        case ']':
        case ' ':
        case '\t':
        case '\r':
            return false;
        default:
            // A number or a literal, copied as written either way.
            while (at < size && !LITERAL_ENDS[static_cast<unsigned char>(text[at])])
                ++at;
            break;
        }
    }
    return true;
}

} // namespace

void append_formatted(QByteArray &out, std::string_view text, int indent, int depth)
{
    Appender(out).formatted(text, indent, depth);
}

void Appender::formatted(std::string_view written, int indent, int depth)
{
    const size_t step = size_t(std::max(indent, 0));
    size_t width = step * size_t(std::max(depth, 0));
    if (already_formatted(written, step, width)) {
        text(written);
        return;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    const auto next_token = [&](size_t from) {
        while (from < written.size() && blank(written[from]))
            ++from;
        return from;
    };
    const auto new_line = [&] {
        text("\n");
        text(std::string(width, ' '));
    };
    for (size_t at = next_token(0); at < written.size(); at = next_token(at)) {
        const char c = written[at];
        switch (c) {
        case '{':
        case '[': {
            const char closing = c == '{' ? '}' : ']';
            const size_t after = next_token(at + 1);
            if (after < written.size() && written[after] == closing) {
                text(c == '{' ? "{}" : "[]");
                at = after + 1;
                break;
            }
            text(std::string_view(&c, 1));
            width += step;
            new_line();
            ++at;
            break;
        }
        case '}':
        case ']':
            width -= std::min(width, step);
            new_line();
            text(std::string_view(&c, 1));
            ++at;
            break;
        case ',':
            text(",");
            new_line();
            ++at;
            break;
        case ':':
            text(": ");
            ++at;
            break;
        case '"': {
            size_t end = at + 1;
            bool escaped = false;
            while (end < written.size() && written[end] != '"') {
                escaped = escaped || written[end] == '\\';
                end += written[end] == '\\' ? 2 : 1;
            }
            const std::string_view token = written.substr(at, std::min(end + 1, written.size()) - at);
            if (!escaped) {
                // Checked JSON without escapes holds nothing the writer would escape.
                text(token);
            } else {
                Document decoded;
                if (parse(QByteArrayView(token.data(), qsizetype(token.size())), decoded, nullptr) && decoded.IsString())
                    string({decoded.GetString(), decoded.GetStringLength()});
                else
                    text(token);
            }
            at = end + 1;
            break;
        }
        default: {
            // A number or a literal, as written.
            size_t end = at;
            while (end < written.size() && !blank(written[end]) && written[end] != ',' && written[end] != '}'
                   && written[end] != ']')
                ++end;
            text(written.substr(at, end - at));
            at = end;
            break;
        }
        }
    }
}

void append_string(QByteArray &out, std::string_view text)
{
    Appender(out).string(text);
}

QString to_string(const Value &value)
{
    return text::from_utf8(text_view(value));
}

bool is_text(const Value &value)
{
    return value.IsString() && !number_text::holds(value);
}

std::string_view text_view(const Value &value)
{
    if (!is_text(value))
        return {};
    return {value.GetString(), value.GetStringLength()};
}

Value string_value(const QString &text, Allocator &allocator)
{
    const QByteArray utf8 = text.toUtf8();
    return Value(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
}

Value string_list(const QStringList &texts, Allocator &allocator)
{
    Value list(rapidjson::kArrayType);
    for (const QString &text : texts)
        list.PushBack(string_value(text, allocator), allocator);
    return list;
}

const Value *member(const Value &object, std::string_view key)
{
    if (!object.IsObject())
        return nullptr;
    // The last of duplicate keys wins, as in Python.
    const Value *found = nullptr;
    for (const auto &m : object.GetObject())
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key)
            found = &m.value;
    return found;
}

void set_member(Value &object, std::string_view key, Value value, Allocator &allocator)
{
    if (auto *existing = const_cast<Value *>(member(object, key))) {
        *existing = std::move(value);
        return;
    }
    object.AddMember(Value(key.data(), rapidjson::SizeType(key.size()), allocator), value, allocator);
}

} // namespace marlinde::json
