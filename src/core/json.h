#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

// JSON files are read and written exactly as Python's json module does it
// (json.dump(obj, f, ensure_ascii=False, indent=N)), so the stored files stay
// byte-identical to the formats. RapidJSON keeps object members in file order.
namespace marlinde::json {

using Document = rapidjson::Document;
using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Parses a whole text. NaN and Infinity are accepted, numbers keep full precision.
// Returns false with a readable description of the first fault.
bool parse(const QByteArray &text, Document &out, QString *error);

// The text json.dump(value, f, ensure_ascii=False, indent=indent) writes; no final line break.
QByteArray dump(const Value &value, int indent);

// Appends what dump writes for a member of an object `depth` levels deep: the quoted key,
// ": " and the value, whose inner lines are indented for that depth.
void append_member(QByteArray &out, std::string_view key, const Value &value, int indent, int depth);

// Python's repr() of a float, as json.dump writes it ("1.0", "1e-05", "Infinity").
QByteArray float_repr(double number);

QString to_string(const Value &value);            // a string value; empty for other types
Value string_value(const QString &text, Allocator &allocator);
Value string_list(const QStringList &texts, Allocator &allocator);

// The member of an object by key, or nullptr (also when value is not an object).
const Value *member(const Value &object, std::string_view key);

// Sets key to value, keeping the key's place when it is present, appending it otherwise.
void set_member(Value &object, std::string_view key, Value value, Allocator &allocator);

} // namespace marlinde::json
