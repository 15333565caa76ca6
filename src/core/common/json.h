#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <type_traits>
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

// One member of an object as for_each_member meets it.
struct Member
{
    std::string_view key; // as decoded
    // '"' a string, '{' an object, '[' an array, '0' a number, 't', 'f' or 'n' a literal.
    char kind;
    // A string's decoded text; any other value as it is written in the text, checked as parse
    // checks it. Both hold only during the call.
    std::string_view text;
};

// Reads a text that holds one object member by member, without building it: for large files
// whose members the caller keeps in its own form. `depth` is how deep the object itself lies in a
// larger document (0 for a whole file); nesting is limited as in parse. Stops at the first
// callback that returns false. False with the fault in words when the text is not such an object.
// What for_each_member calls per member: any callable, taken by reference for the call's length
// (no copy and no allocation, as std::function would make per object of a large file).
class MemberVisitor final
{
public:
    template<typename F>
    MemberVisitor(F &&visit) // NOLINT: made from a lambda at each call
        : m_visit(const_cast<void *>(static_cast<const void *>(&visit)))
        , m_call([](void *visit, const Member &member) -> bool {
            return (*static_cast<std::remove_reference_t<F> *>(visit))(member);
        })
    { }

    bool operator()(const Member &member) const { return m_call(m_visit, member); }

private:
    void *m_visit;
    bool (*m_call)(void *, const Member &);
};

// Skimmed: objects among the members are only found by their brackets, not checked, for a caller
// that reads each of them itself (a large store reads its records one by one).
enum class Nested { Checked, Skimmed };
bool for_each_member(QByteArrayView text, int depth, MemberVisitor on_member, QString *error,
                     Nested nested = Nested::Checked);

// The text json.dump(value, f, ensure_ascii=False, indent=indent) writes; no final line break.
QByteArray dump(const Value &value, int indent);
// The text json.dumps(value, ensure_ascii=False) writes: one line, ", " and ": " between items.
QByteArray dump_line(const Value &value);

// Appends what dump writes for a member of an object `depth` levels deep: the quoted key,
// ": " and the value, whose inner lines are indented for that depth.
void append_member(QByteArray &out, std::string_view key, const Value &value, int indent, int depth);

// Appends what dump writes for a value nested `depth` levels deep: its inner lines are indented
// for that depth.
void append_value(QByteArray &out, const Value &value, int indent, int depth);
// Appends what dump writes for the value of a JSON text (checked JSON: the program's own or what
// parse accepted), nested `depth` levels deep, without building it: the same as parsing the text
// and calling append_value, numbers kept as written.
void append_formatted(QByteArray &out, std::string_view text, int indent, int depth);
// Appends a text as dump writes a string, quotes and escapes included.
void append_string(QByteArray &out, std::string_view text);

// Appends to a QByteArray through a plain pointer: room is checked once per piece rather than
// once per byte, and the array takes its final size when the appender goes, so a writer of many
// small pieces (a store's records) pays for the array once. Touch the array only after that.
class Appender
{
public:
    explicit Appender(QByteArray &out);
    ~Appender();
    Q_DISABLE_COPY_MOVE(Appender)

    // The bytes as they stand.
    void text(std::string_view text) { m_pos = std::copy(text.begin(), text.end(), room(text.size())); }
    // What append_string appends.
    void string(std::string_view text);
    // What append_formatted appends.
    void formatted(std::string_view text, int indent, int depth);

protected:
    // Where to write at least `size` more bytes.
    char *room(size_t size)
    {
        if (size_t(m_end - m_pos) < size)
            grow(size);
        return m_pos;
    }

    char *m_pos = nullptr;

private:
    void grow(size_t size);
    void point_into(qsizetype used);

    QByteArray &m_out;
    char *m_begin = nullptr;
    char *m_end = nullptr;
};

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
// The same for a number as written (a Member of kind '0').
std::optional<double> real(std::string_view written);
// Past a number written in JSON's own form, -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?, from `at`;
// null when the text there is not one. *whole says it has neither fraction nor exponent.
const char *past_number(const char *at, const char *end, bool *whole = nullptr);
Value string_value(const QString &text, Allocator &allocator);
Value string_list(const QStringList &texts, Allocator &allocator);

// The member of an object by key, or nullptr (also when value is not an object).
const Value *member(const Value &object, std::string_view key);

// Sets key to value, keeping the key's place when it is present, appending it otherwise.
void set_member(Value &object, std::string_view key, Value value, Allocator &allocator);

} // namespace marlinde::json
