/*
 * Reads JSON into RapidJSON documents and writes values back as text, with indentation, separators
 * and number spelling chosen to match the header's stated format. dump walks a value recursively
 * through dump_value, which hands strings to dump_string and floats to float_repr and breaks lines
 * with newline. append_member exposes the same writer for one member written at a given depth. The
 * remaining helpers convert between QString and UTF-8 string values, find members by key and set
 * them while keeping member order.
 */
#include "core/json.h"

#include <rapidjson/error/en.h>

#include <charconv>
#include <cmath>

namespace marlinde::json {

bool parse(const QByteArray &text, Document &out, QString *error)
{
    // Full precision keeps parsed doubles bit-exact, so float_repr can later reproduce their
    // shortest form.
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag;
    out.Parse<flags>(text.constData(), size_t(text.size()));
    if (!out.HasParseError())
        return true;
    if (error) {
        const size_t offset = out.GetErrorOffset();
        const QByteArray before = text.left(qsizetype(offset));
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
        *error = QString::fromUtf8(rapidjson::GetParseError_En(out.GetParseError()))
                 + u" (строка " + QString::number(line) + u", позиция " + QString::number(column)
                 + u')';
    }
    // A failed parse leaves out null rather than half-filled.
    out.SetNull();
    return false;
}

QByteArray float_repr(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits in scientific form: "d.ddde+XX".
    char buffer[64];
    // With a format but no precision, to_chars gives the shortest digits that round-trip, for
    // example "1.235e+02" for 123.5.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer, size_t(result.ptr - buffer));
    const size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(std::string(scientific.substr(e + 1)));

    QByteArray out;
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    QByteArray digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // For 123.5 the digits are "1235" and the exponent is 2, so point = 3.
    const int point = exponent + 1; // digits before the decimal point

    // Python's repr switches to exponent form outside 1e-4 <= |x| < 1e16.
    if (point > -4 && point <= 16) {
        // For 0.0001, written "1e-04", point is -3, which gives "0." + "000" + "1".
        if (point <= 0) {
            out += "0." + QByteArray(-point, '0') + digits;
        } else if (point >= digits.size()) {
            out += digits + QByteArray(point - digits.size(), '0') + ".0";
        } else {
            // Here the point falls inside the digits: 123.5 gives "123" + "." + "5".
            out += digits.left(point) + '.' + digits.mid(point);
        }
        return out;
    }
    out += digits.left(1);
    if (digits.size() > 1)
        out += '.' + digits.mid(1);
    // For 1e-05 point is -4, which is outside the range above, so shown = -5 and the text becomes
    // "1e-05". For 1e16 point is 17, giving "1e+16".
    const int shown = point - 1;
    out += shown < 0 ? "e-" : "e+";
    QByteArray magnitude = QByteArray::number(std::abs(shown));
    // The exponent always has at least two digits: 5 becomes "05".
    if (magnitude.size() < 2)
        magnitude.prepend('0');
    return out + magnitude;
}

namespace {

// Bytes of 0x80 and above are copied unchanged, so UTF-8 text stays readable. Only control bytes,
// the quote and the backslash are escaped.
void dump_string(const char *data, size_t size, QByteArray &out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t plain_from = 0; // runs that need no escape are copied whole
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // Bytes that need no escape only extend the current run. The run is flushed when an escape
        // is due, and once more after the loop.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(data + plain_from, qsizetype(i - plain_from));
        plain_from = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(data + plain_from, qsizetype(size - plain_from));
    out += '"';
}

// An indent of 0 still breaks the line but adds no spaces.
void newline(QByteArray &out, int indent, int depth)
{
    out += '\n';
    out.append(qsizetype(indent) * depth, ' ');
}

void dump_value(const Value &value, int indent, int depth, QByteArray &out)
{
    switch (value.GetType()) {
    case rapidjson::kNullType: out += "null"; return;
    case rapidjson::kFalseType: out += "false"; return;
    case rapidjson::kTrueType: out += "true"; return;
    case rapidjson::kStringType: dump_string(value.GetString(), value.GetStringLength(), out); return;
    // Integers that fit int64 or uint64 are written as plain digits; 24 bytes hold the longest of
    // them. Any other number goes through float_repr, so a parsed 1.0 stays "1.0".
    case rapidjson::kNumberType: {
        char digits[24];
        std::to_chars_result written{};
        if (value.IsInt64())
            written = std::to_chars(std::begin(digits), std::end(digits), value.GetInt64());
        else if (value.IsUint64())
            written = std::to_chars(std::begin(digits), std::end(digits), value.GetUint64());
        else {
            out += float_repr(value.GetDouble());
            return;
        }
        out.append(digits, qsizetype(written.ptr - digits));
        return;
    }
    case rapidjson::kArrayType: {
        // Empty arrays and objects stay on one line; otherwise each element gets its own line one
        // level deeper.
        if (value.Empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto &item : value.GetArray()) {
            if (!first)
                out += ',';
            first = false;
            // Items are separated by "," alone because a newline follows. The closing bracket
            // returns to the parent's depth.
            newline(out, indent, depth + 1);
            dump_value(item, indent, depth + 1, out);
        }
        newline(out, indent, depth);
        out += ']';
        return;
    }
    case rapidjson::kObjectType: {
        if (value.MemberCount() == 0) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto &m : value.GetObject()) {
            if (!first)
                out += ',';
            first = false;
            newline(out, indent, depth + 1);
            dump_string(m.name.GetString(), m.name.GetStringLength(), out);
            out += ": ";
            dump_value(m.value, indent, depth + 1, out);
        }
        newline(out, indent, depth);
        out += '}';
        return;
    }
    }
}

} // namespace

QByteArray dump(const Value &value, int indent)
{
    QByteArray out;
    dump_value(value, indent, 0, out);
    return out;
}

// The caller writes the line break and indentation before the key. depth only affects the lines
// inside the value.
void append_member(QByteArray &out, std::string_view key, const Value &value, int indent, int depth)
{
    dump_string(key.data(), key.size(), out);
    out += ": ";
    dump_value(value, indent, depth, out);
}

QString to_string(const Value &value)
{
    if (!value.IsString())
        return {};
    return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
}

// The UTF-8 bytes are copied into the allocator, so the temporary utf8 buffer may go away.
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
    // A linear scan that keeps going to the end, so a later duplicate overrides an earlier one.
    for (const auto &m : object.GetObject())
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key)
            found = &m.value;
    return found;
}

void set_member(Value &object, std::string_view key, Value value, Allocator &allocator)
{
    // The object is non-const here, so writing through the pointer is allowed. Because member
    // returns the last duplicate, that is the one replaced.
    if (auto *existing = const_cast<Value *>(member(object, key))) {
        *existing = std::move(value);
        return;
    }
    // The key is copied into the allocator and appended after the existing members.
    object.AddMember(Value(key.data(), rapidjson::SizeType(key.size()), allocator), value, allocator);
}

} // namespace marlinde::json
