#include "core/classify/model_answer.h"

#include "core/common/text.h"

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

const QString FENCE = u"```"_s;

// The text parsed as one JSON object; none when it is not JSON or not an object.
bool read_object(const QString &text, json::Document &out)
{
    const QByteArray utf8 = text.toUtf8();
    json::Document parsed;
    if (!json::parse(utf8, parsed, nullptr))
        return false;
    if (parsed.IsObject())
        out.Swap(parsed);
    return true;
}

} // namespace

json::Document parse_json(const QString &answer)
{
    json::Document object(rapidjson::kObjectType);
    QString text = answer.trimmed();
    if (text.contains(FENCE)) {
        // The piece after the first fence, up to the second one when there is one.
        text = text.section(FENCE, 1, 1);
        if (text.startsWith(u"json"_s, Qt::CaseInsensitive))
            text.remove(0, 4);
    }
    text = text.trimmed();
    // A text that parses is taken as it is: an array is no object, whatever stands inside it.
    if (read_object(text, object))
        return object;
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open >= 0 && close > open)
        read_object(text.sliced(open, close - open + 1), object);
    return object;
}

QString member_text(const json::Document &answer, std::string_view key)
{
    const json::Value *value = json::member(answer, key);
    if (!value || value->IsNull())
        return {};
    if (json::is_text(*value))
        return json::to_string(*value);
    if (value->IsBool())
        return value->GetBool() ? u"True"_s : u"False"_s;
    return QString::fromUtf8(json::dump_line(*value));
}

bool nothing_to_read(const QString &transcript, const QString &about, qsizetype least)
{
    return text::code_points(transcript.trimmed()) < least && about.trimmed().isEmpty();
}

} // namespace marlinde::classify
