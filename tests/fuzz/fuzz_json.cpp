// The JSON reader and writer. Whatever parse accepts, dump writes in a form that parse reads back
// to the same document, and append_formatted writes the same without building it; the member
// reader accepts exactly the objects parse accepts and meets their members as parse keeps them.
#include "core/common/json.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

using namespace marlinde;
using fuzz::require;

namespace {

// Holds what the member reader met, copied into owned strings so it can be compared after the
// walk.
struct Seen
{
    std::string key;
    char kind;
    std::string text;
};

// Walks the top-level members starting at offset 0; returning true from the callback keeps the
// walk going. Success goes to *read, and error may be null, as in the skimming call.
std::vector<Seen> members_of(QByteArrayView text, json::Nested nested, bool *read, QString *error)
{
    std::vector<Seen> seen;
    *read = json::for_each_member(
        text, 0,
        [&](const json::Member &member) {
            seen.push_back({std::string(member.key), member.kind, std::string(member.text)});
            return true;
        },
        error, nested);
    return seen;
}

// Maps a parsed value to the same one-character kind codes the member reader reports, so the two
// can be compared. Text and number are tested first through the json helpers; null and any other
// type give 'n'.
char kind_of(const json::Value &value)
{
    if (json::is_text(value))
        return '"';
    if (json::is_number(value))
        return '0';
    switch (value.GetType()) {
    case rapidjson::kObjectType: return '{';
    case rapidjson::kArrayType: return '[';
    case rapidjson::kTrueType: return 't';
    case rapidjson::kFalseType: return 'f';
    default: return 'n';
    }
}

// Texts survive the trip through QString; every number reads as a real, a whole one as the same.
void check_values(const json::Value &value)
{
    if (json::is_text(value)) {
        // The copy is built in a scratch document's allocator, so it never touches the document
        // being checked.
        json::Document scratch;
        const json::Value copy = json::string_value(json::to_string(value), scratch.GetAllocator());
        require(json::text_view(copy) == json::text_view(value), "a text keeps its bytes through QString");
    } else if (json::is_number(value)) {
        const std::optional<double> real = json::real(value);
        require(real.has_value(), "every number reads as a real");
        if (const std::optional<qint64> whole = json::integer(value))
            require(*real == double(*whole), "a whole number reads as the same real");
    } else if (value.IsObject()) {
        for (const auto &m : value.GetObject()) {
            require(json::is_text(m.name), "a key is a text");
            check_values(m.value);
        }
    } else if (value.IsArray()) {
        for (const auto &item : value.GetArray())
            check_values(item);
    } else {
        // Left here are true, false and null, none of which may read as a number.
        require(!json::integer(value) && !json::real(value), "a literal is no number");
    }
}

// Relies on the reader meeting members in document order; m advances in step with seen.
void check_members(const json::Document &document, const std::vector<Seen> &seen)
{
    require(seen.size() == document.MemberCount(), "the member reader meets every member");
    auto m = document.MemberBegin();
    for (const Seen &member : seen) {
        require(member.key == json::text_view(m->name), "the member reader gives the keys in order");
        require(member.kind == kind_of(m->value), "the member reader tells the kind");
        if (member.kind == '"') {
            require(member.text == json::text_view(m->value), "the member reader decodes a text");
        } else {
            // A non-text member's text is its raw JSON. It is parsed again and both sides are
            // dumped at indent 1, so spacing in the source does not matter.
            json::Document value;
            require(json::parse(QByteArrayView(member.text.data(), qsizetype(member.text.size())), value, nullptr)
                        && json::dump(value, 1) == json::dump(m->value, 1),
                    "the member reader gives a value as it is written");
        }
        ++m;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text = fuzz::bytes(data, size);
    json::Document document;
    QString error;
    const bool parsed = json::parse(text, document, &error);
    require(parsed == error.isEmpty(), "a fault is described exactly when the parse fails");

    bool walked = false;
    QString walk_error;
    const std::vector<Seen> checked = members_of(text, json::Nested::Checked, &walked, &walk_error);
    // The walker must succeed exactly when parse succeeds and the top level is an object.
    require(walked == (parsed && document.IsObject()), "the member reader accepts exactly the objects parse does");
    require(walked == walk_error.isEmpty(), "the member reader describes a fault exactly when it fails");
    // For rejected input only the agreement checks above apply.
    if (!parsed)
        return 0;
    check_values(document);
    if (walked) {
        check_members(document, checked);
        bool skimmed = false;
        // Skimming passes a null error and must meet the same members, element by element, as the
        // checked walk.
        const std::vector<Seen> quick = members_of(text, json::Nested::Skimmed, &skimmed, nullptr);
        require(skimmed && quick.size() == checked.size(), "skimming a valid object meets every member");
        for (size_t i = 0; i < quick.size(); ++i)
            require(quick[i].key == checked[i].key && quick[i].kind == checked[i].kind
                        && quick[i].text == checked[i].text,
                    "skimming meets the members as checking does");
    }

    // Each indent from 0 to 2 must round-trip on its own.
    for (const int indent : {0, 1, 2}) {
        const QByteArray written = json::dump(document, indent);
        json::Document again;
        require(json::parse(written, again, nullptr), "what dump writes parses");
        require(json::dump(again, indent) == written, "a dumped document reads back the same");
        QByteArray formatted;
        // Formats the original input rather than the dump, so it must reach the dump's bytes
        // without building a document.
        json::append_formatted(formatted, std::string_view(text.data(), size_t(text.size())), indent, 0);
        require(formatted == written, "append_formatted writes what dump writes");
        QByteArray copied;
        // Formatting what dump already wrote must change nothing.
        json::append_formatted(copied, std::string_view(written.data(), size_t(written.size())), indent, 0);
        require(copied == written, "append_formatted keeps what dump wrote");
    }
    return 0;
}
