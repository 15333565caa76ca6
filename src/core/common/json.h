#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

#include <rapidjson/document.h>

// JSON files are read and written exactly as Python's json module does it
// (json.dump(obj, f, ensure_ascii=False, indent=N)), so the stored files stay
// byte-identical to the formats. RapidJSON keeps object members in file order.
namespace marlinde::json {

using Document = rapidjson::Document;
using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Containers nested deeper than this are refused: the writer and deep copies recurse, and no
// file of the program comes near it.
inline constexpr int MAX_DEPTH = 512;

// Parses a whole text as Python's json module reads it: NaN, Infinity and -Infinity are
// accepted, strings must be valid UTF-8, nesting is limited to MAX_DEPTH. The parse is
// iterative, so no input can exhaust the stack. Returns false with a Russian description of the
// first fault and where it is.
//
// A number is kept as a plain number when dump writes it back in the same form; any other
// (1E5, 1e400, a whole number beyond 64 bits, -0) is kept as the text it was written in, so
// values the program does not interpret survive a load and save unchanged. Read numbers with
// integer() and real(), which understand both.
bool parse(QByteArrayView text, Document &out, QString *error);

// The text json.dump(value, f, ensure_ascii=False, indent=indent) writes; no final line break.
QByteArray dump(const Value &value, int indent);

// Appends what dump writes for a member of an object `depth` levels deep: the quoted key,
// ": " and the value, whose inner lines are indented for that depth.
void append_member(QByteArray &out, std::string_view key, const Value &value, int indent, int depth);

// Python's repr() of a float, as json.dump writes it ("1.0", "1e-05", "Infinity").
QByteArray float_repr(double number);

// A text value (a number kept as written is not one); empty for other types. A leading U+FEFF
// is part of the text.
QString to_string(const Value &value);
bool is_text(const Value &value);
// The UTF-8 of a text value; empty for other types.
std::string_view text_view(const Value &value);

bool is_number(const Value &value);
// A whole number as Python reads one: written without fraction or exponent, within 64 bits.
std::optional<qint64> integer(const Value &value);
// Any number as Python's float() reads it: beyond the largest double is infinite.
std::optional<double> real(const Value &value);
Value string_value(const QString &text, Allocator &allocator);
Value string_list(const QStringList &texts, Allocator &allocator);

// The member of an object by key, or nullptr (also when value is not an object).
const Value *member(const Value &object, std::string_view key);

// Sets key to value, keeping the key's place when it is present, appending it otherwise.
void set_member(Value &object, std::string_view key, Value value, Allocator &allocator);

} // namespace marlinde::json
