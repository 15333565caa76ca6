/*
 * Reads TDLib's TypeScript schema line by line into objects, unions and sets of function names,
 * then checks a request's JSON against it. TdlibSchema::read sizes the file and hands its text to
 * SchemaReader, a state machine that fills the schema's private maps; its finish step moves the
 * $Function and $SyncFunctionName unions into the function sets. schema_faults walks a request
 * with RequestCheck, which looks up the function's object, checks each member against the type
 * text the schema gives it and recurses through arrays and $Input objects. RequestCheck collects
 * one line per fault instead of stopping at the first. Both share the regular expressions compiled
 * once in patterns().
 */
#include "tdlib_schema.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace marlinde::testing {

namespace {

// Far above what the schema holds (1.8.65: 1.8 MB, lines of at most 177 characters, about
// 4,300 declarations, at most 44 fields, about 1,000 functions): a file beyond them is not one.
constexpr qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;
// Each limit makes read fail with a line number instead of growing without bound.
constexpr qsizetype MAX_LINE_LENGTH = 1000;
constexpr qsizetype MAX_DECLARATIONS = 20000;
// size_t because it is compared with the size of a std::vector of fields.
constexpr size_t MAX_FIELDS = 256;
constexpr qsizetype MAX_ALTERNATIVES = 4096;
// Requests nest a few levels; anything deeper is a fault of the request, not a reason to recurse.
constexpr int MAX_DEPTH = 32;

// The lines and values the file holds, compiled once.
struct Patterns
{
    // Puts the identifier pattern into each %1: a letter, _ or $ first, then up to 127 letters,
    // digits, _ or $, so every captured name holds at most 128 characters.
    static QRegularExpression named(const char *pattern)
    {
        return QRegularExpression(QString::fromLatin1(pattern).arg(u"[A-Za-z_$][A-Za-z0-9_$]{0,127}"_s));
    }

    // Captures the text after "v" up to the next space, so "// Types for TDLib v1.8.65 " gives
    // 1.8.65.
    QRegularExpression version{u"^// Types for TDLib v(\\S+) "_s};
    QRegularExpression object_start = named("^export type (%1) = \\{$");
    QRegularExpression union_start = named("^export type (%1) =$");
    // An alias names one other type; top() stores it as a union of that one name.
    QRegularExpression alias = named("^export type (%1) = (%1)$");
    // Captures the name, the optional `?` and the type text; the line must end with a comma.
    QRegularExpression field = named("^(?:readonly )?(%1)(\\?)?: (.+),$");
    // An alternative is a bare name or a quoted one; union_line takes whichever capture matched.
    QRegularExpression alternative = named("^\\| (?:(%1)|'(%1)')$");
    QRegularExpression literal = named("^'(%1)'$");
    // At most 19 digits with an optional minus; is_int64 still converts the text, since 19 digits
    // can exceed the int64 range.
    QRegularExpression int64_text{u"^-?[0-9]{1,19}$"_s};
    // Standard base64 in groups of four with optional padding; the empty string matches too.
    QRegularExpression base64{u"^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"_s};
};

const Patterns &patterns()
{
    // A function-local static, built on first use and shared by every read and check.
    static const Patterns compiled;
    return compiled;
}

// The type texts check() recognises: arrays, base64 bytes and the input forms requests may carry.
constexpr QLatin1StringView ARRAY_PREFIX("ReadonlyArray<");
constexpr QLatin1StringView BASE64_SUFFIX(" /* base64 */");
constexpr QLatin1StringView INPUT_SUFFIX("$Input");

} // namespace

// A linear search; an object holds at most MAX_FIELDS fields.
const SchemaField *SchemaObject::field(QStringView name) const
{
    for (const SchemaField &candidate : fields)
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

const SchemaObject *TdlibSchema::object(QStringView name) const
{
    const auto found = m_objects.constFind(name.toString());
    // The pointer points into the hash, so it holds only until the schema is read again.
    return found == m_objects.cend() ? nullptr : &*found;
}

QStringList TdlibSchema::alternatives(QStringView name) const
{
    // value() gives an empty list for a name that is no union, which object() in the check reports
    // as undeclared.
    return m_unions.value(name.toString());
}

// One pass over the lines; each declaration is an object block, a union of `| name` lines up to
// a blank line, or an alias of one name. The rest (`$`-named helper maps, the generic Invoke)
// is passed over.
class SchemaReader
{
public:
    explicit SchemaReader(TdlibSchema &schema)
        : m_schema(schema)
    { }

    bool read(const QByteArray &text, QString *error)
    {
        // Splitting a text that ends in a line break gives an empty last element; an empty file
        // gives one empty element, removed below, and then fails in finish for want of a version.
        QList<QByteArray> lines = text.split('\n');
        if (lines.last().isEmpty())
            lines.removeLast(); // after the last line break
        for (qsizetype i = 0; i < lines.size(); ++i) {
            m_line = i + 1;
            // Checked on the raw bytes before decoding, so a long line is refused without being
            // converted.
            if (lines[i].size() > MAX_LINE_LENGTH)
                return fail(u"longer than %1 characters"_s.arg(MAX_LINE_LENGTH), error);
            if (!line(QString::fromUtf8(lines[i]).trimmed(), error))
                return false;
        }
        // A union may end at the end of the file instead of at a blank line, so it is stored here;
        // an object or skipped block left open is an error instead.
        if (m_state == State::Union)
            close_union();
        if (m_state == State::Object || m_state == State::SkippedBlock)
            return fail(u"the file ends inside "_s + m_name, error);
        return finish(error);
    }

private:
    enum class State { Top, Object, Union, SkippedBlock, SkippedDeclaration };

    bool line(const QString &text, QString *error)
    {
        if (m_in_comment) {
            m_in_comment = !text.contains("*/"_L1);
            return true;
        }
        if (text.startsWith("/*"_L1)) {
            m_in_comment = !text.contains("*/"_L1);
            return true;
        }
        if (text.startsWith("//"_L1)) {
            // Only a comment on the first line can set the version; if the pattern does not match,
            // the version stays empty and finish refuses the file.
            if (m_line == 1)
                m_schema.m_version = patterns().version.match(text).captured(1);
            return true;
        }
        switch (m_state) {
        case State::Top:
            return top(text, error);
        case State::Object:
            return object_line(text, error);
        case State::Union:
            return union_line(text, error);
        // A $-named object block is skipped up to its closing brace, any other unknown declaration
        // up to the next blank line.
        case State::SkippedBlock:
            if (text == "}"_L1)
                m_state = State::Top;
            return true;
        case State::SkippedDeclaration:
            if (text.isEmpty())
                m_state = State::Top;
            return true;
        }
        return true;
    }

    bool top(const QString &text, QString *error)
    {
        // The module wrapper's opening line and its closing brace are taken at top level without
        // being counted.
        if (text.isEmpty() || text == "}"_L1 || text == "declare module 'tdlib-types' {"_L1)
            return true;
        if (!text.startsWith("export type "_L1))
            return fail(u"not a declaration: "_s + text, error);
        // Counted before matching, so skipped declarations count toward the limit too.
        if (++m_declarations > MAX_DECLARATIONS)
            return fail(u"more than %1 declarations"_s.arg(MAX_DECLARATIONS), error);
        if (const auto start = patterns().object_start.match(text); start.hasMatch()) {
            m_name = start.captured(1);
            m_object = {};
            // m_object is reset so no fields of the previous block leak into this one; $-named
            // helper objects are skipped whole.
            m_state = m_name.startsWith(u'$') ? State::SkippedBlock : State::Object;
        } else if (const auto start = patterns().union_start.match(text); start.hasMatch()) {
            m_name = start.captured(1);
            m_alternatives.clear();
            m_state = State::Union;
        } else if (const auto alias = patterns().alias.match(text); alias.hasMatch()) {
            // An alias has no body, so it is stored at once and the state stays Top.
            m_schema.m_unions.insert(alias.captured(1), {alias.captured(2)});
        } else {
            m_state = State::SkippedDeclaration;
        }
        return true;
    }

    bool object_line(const QString &text, QString *error)
    {
        if (text == "}"_L1) {
            // An object without `_` carries no "@type" and could never be picked for a request, so
            // the file is refused.
            if (m_object.type_name.isEmpty())
                return fail(m_name + u" has no _ field"_s, error);
            m_schema.m_objects.insert(m_name, std::move(m_object));
            m_state = State::Top;
            return true;
        }
        const auto field = patterns().field.match(text);
        if (!field.hasMatch())
            return fail(u"not a field of "_s + m_name + u": "_s + text, error);
        // Checked before the push, so at most MAX_FIELDS fields are kept.
        if (m_object.fields.size() == MAX_FIELDS)
            return fail(u"more than %1 fields in "_s.arg(MAX_FIELDS) + m_name, error);
        // Capture 2 is the `?`; a non-empty one makes the field optional.
        SchemaField read{field.captured(1), field.captured(3), !field.captured(2).isEmpty()};
        if (read.name == "_"_L1) {
            // The `_` field becomes the JSON member "@type", and its literal type gives the type
            // name: 'formattedText' gives formattedText.
            read.name = u"@type"_s;
            m_object.type_name = patterns().literal.match(read.type).captured(1);
            if (m_object.type_name.isEmpty())
                return fail(m_name + u"'s _ is not a type name: "_s + read.type, error);
        }
        m_object.fields.push_back(std::move(read));
        return true;
    }

    bool union_line(const QString &text, QString *error)
    {
        if (text.isEmpty()) {
            close_union();
            return true;
        }
        const auto alternative = patterns().alternative.match(text);
        if (!alternative.hasMatch())
            return fail(u"not an alternative of "_s + m_name + u": "_s + text, error);
        if (m_alternatives.size() == MAX_ALTERNATIVES)
            return fail(u"more than %1 alternatives in "_s.arg(MAX_ALTERNATIVES) + m_name, error);
        const QString name = alternative.captured(1);
        // A bare name fills capture 1 and a quoted one capture 2; either way the name is stored
        // without quotes.
        m_alternatives << (name.isEmpty() ? alternative.captured(2) : name);
        return true;
    }

    void close_union()
    {
        // insert replaces an earlier union of the same name.
        m_schema.m_unions.insert(m_name, m_alternatives);
        m_state = State::Top;
    }

    bool finish(QString *error)
    {
        // take removes both unions from m_unions, so alternatives() never returns them.
        const QStringList functions = m_schema.m_unions.take(u"$Function"_s);
        const QStringList synchronous = m_schema.m_unions.take(u"$SyncFunctionName"_s);
        if (m_schema.m_version.isEmpty() || functions.isEmpty() || synchronous.isEmpty()) {
            *error = u"not TDLib's schema: no version line, $Function or $SyncFunctionName"_s;
            return false;
        }
        // Each function needs an object, since the check reads its fields through object().
        for (const QString &function : functions) {
            if (!m_schema.m_objects.contains(function)) {
                *error = u"the function "_s + function + u" is not declared"_s;
                return false;
            }
        }
        m_schema.m_functions = QSet<QString>(functions.begin(), functions.end());
        m_schema.m_synchronous = QSet<QString>(synchronous.begin(), synchronous.end());
        return true;
    }

    bool fail(const QString &fault, QString *error) const
    {
        *error = u"line %1: "_s.arg(m_line) + fault;
        return false;
    }

    TdlibSchema &m_schema;
    State m_state = State::Top;
    bool m_in_comment = false;
    qsizetype m_line = 0;
    qsizetype m_declarations = 0;
    QString m_name;
    SchemaObject m_object;
    QStringList m_alternatives;
};

bool TdlibSchema::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + u": "_s + file.errorString();
        return false;
    }
    // Checked before reading, and the read below is capped at the same size.
    if (file.size() > MAX_FILE_BYTES) {
        *error = path + u": larger than %1 bytes"_s.arg(MAX_FILE_BYTES);
        return false;
    }
    *this = {};
    SchemaReader reader(*this);
    if (reader.read(file.read(MAX_FILE_BYTES), error))
        return true;
    *error = path + u": "_s + *error;
    *this = {};
    return false;
}

namespace {

QString kind_of(const json::Value &value)
{
    if (value.IsNull())
        return u"null"_s;
    if (value.IsBool())
        return u"a boolean"_s;
    if (value.IsNumber())
        return u"a number"_s;
    if (value.IsString())
        return u"a string"_s;
    return value.IsArray() ? u"an array"_s : u"an object"_s;
}

QString text_of(const json::Value &string)
{
    return QString::fromUtf8(string.GetString(), string.GetStringLength());
}

// A number must fit int64; a string must be decimal and convert without overflow, so
// "9223372036854775808" passes the 19-digit pattern but fails toLongLong.
bool is_int64(const json::Value &value)
{
    if (value.IsNumber())
        return value.IsInt64();
    if (!value.IsString() || !patterns().int64_text.match(text_of(value)).hasMatch())
        return false;
    bool fits = false;
    text_of(value).toLongLong(&fits);
    return fits;
}

class RequestCheck
{
public:
    explicit RequestCheck(const TdlibSchema &schema)
        : m_schema(schema)
    { }

    QStringList faults;

    void request(const json::Value &request)
    {
        // A request that is not an object is reported as having no "@type".
        const json::Value *type = request.IsObject() ? json::member(request, "@type") : nullptr;
        if (!type || !type->IsString()) {
            faults << u"the request has no \"@type\""_s;
            return;
        }
        const QString name = text_of(*type);
        if (!m_schema.is_function(name)) {
            faults << name + u" is no TDLib function"_s;
            return;
        }
        // Depth 0 and top set: only the request's own level may carry "@extra".
        members(*m_schema.object(name), request, name, 0, true);
    }

private:
    void members(const SchemaObject &object, const json::Value &value, const QString &path, int depth, bool top)
    {
        // A JSON object may repeat a member name; seen reports each repeat and also feeds the
        // required-field check below.
        QSet<QString> seen;
        for (const auto &member : value.GetObject()) {
            const QString key = text_of(member.name);
            const QString at = path + u'.' + key;
            if (top && key == "@extra"_L1)
                continue;
            if (seen.contains(key)) {
                faults << at + u": given twice"_s;
                continue;
            }
            seen << key;
            if (const SchemaField *field = object.field(key))
                check(field->type, member.value, at, depth + 1);
            else
                faults << at + u": no field of "_s + object.type_name;
        }
        // A field is required when it lacks `?`; the renamed `_` is such a field, so an object
        // picked without a tag still gets a missing "@type" line.
        for (const SchemaField &field : object.fields)
            if (!field.optional && !seen.contains(field.name))
                faults << path + u": required field "_s + field.name + u" missing"_s;
    }

    void check(const QString &type, const json::Value &value, const QString &at, int depth)
    {
        // Depth grows by one per member level and per array element, so a request nested too deep
        // ends with one fault here instead of further recursion.
        if (depth > MAX_DEPTH) {
            faults << at + u": nested deeper than %1"_s.arg(MAX_DEPTH);
            return;
        }
        // ReadonlyArray<T> checks each element against T: ReadonlyArray<textEntity$Input> checks
        // every element as a textEntity$Input object, at paths like .entities[0].
        if (type.startsWith(ARRAY_PREFIX) && type.endsWith(u'>')) {
            if (!expect(value.IsArray(), type, value, at))
                return;
            const QString element = type.sliced(ARRAY_PREFIX.size()).chopped(1);
            for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
                check(element, value[i], at + u"[%1]"_s.arg(i), depth + 1);
        } else if (type.endsWith(INPUT_SUFFIX)) {
            // An $Input type takes null; otherwise the value must be an object, checked at the
            // same depth since members() adds one.
            if (!value.IsNull() && expect(value.IsObject(), type, value, at))
                object(type, value, at, depth);
        } else if (type.endsWith(BASE64_SUFFIX)) {
            expect(value.IsString() && patterns().base64.match(text_of(value)).hasMatch(), type, value, at);
        } else if (type == "number | string"_L1) {
            // int64 may come as a JSON number or as a decimal string.
            expect(is_int64(value), u"an int64 (number or decimal string)"_s, value, at);
        } else if (type == "number"_L1) {
            expect(value.IsNumber(), type, value, at);
        } else if (type == "string"_L1) {
            expect(value.IsString(), type, value, at);
        } else if (type == "boolean"_L1) {
            expect(value.IsBool(), type, value, at);
        } else if (const auto literal = patterns().literal.match(type); literal.hasMatch()) {
            // A quoted literal type wants exactly that string.
            expect(value.IsString() && text_of(value) == literal.captured(1), type, value, at);
        } else {
            // Any other type text, such as a plain name without $Input, is reported instead of
            // checked.
            faults << at + u": the schema gives "_s + type + u", not a type of requests"_s;
        }
    }

    bool expect(bool fits, const QString &wanted, const json::Value &value, const QString &at)
    {
        if (!fits)
            faults << at + u": "_s + wanted + u" wanted, "_s + kind_of(value) + u" given"_s;
        return fits;
    }

    // The object's "@type" picks which of the type's declarations its members are checked by.
    void object(const QString &type, const json::Value &value, const QString &at, int depth)
    {
        // A name declared as an object stands for itself; otherwise its union gives the candidate
        // object names.
        const QStringList declared = m_schema.object(type) ? QStringList{type} : m_schema.alternatives(type);
        if (declared.isEmpty()) {
            faults << at + u": the schema declares no "_s + type;
            return;
        }
        const json::Value *tag = json::member(value, "@type");
        const QString name = tag && tag->IsString() ? text_of(*tag) : QString();
        QStringList names;
        for (const QString &candidate : declared) {
            const SchemaObject *object = m_schema.object(candidate);
            if (!object) {
                faults << at + u": the schema declares no "_s + candidate;
                return;
            }
            // Without a tag, a type with a single declaration is still checked by it; a union
            // needs its "@type" to pick one.
            if (object->type_name == name || (!tag && declared.size() == 1)) {
                members(*object, value, at, depth, false);
                return;
            }
            names << object->type_name;
        }
        // The fault names what was given: the tag's text, "missing", or the kind of a tag that is
        // not a string.
        const QString given = !tag ? u"missing"_s : tag->IsString() ? name : kind_of(*tag);
        faults << at + u": \"@type\" "_s + given + u", one of "_s + names.join(u", "_s) + u" wanted"_s;
    }

    const TdlibSchema &m_schema;
};

} // namespace

QStringList schema_faults(const TdlibSchema &schema, const json::Value &request)
{
    // Each call uses a new RequestCheck, so the faults of one request never carry over to the
    // next.
    RequestCheck check(schema);
    check.request(request);
    return check.faults;
}

} // namespace marlinde::testing
