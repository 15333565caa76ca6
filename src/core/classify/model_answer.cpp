#include "core/classify/model_answer.h"

#include "core/common/config.h"
#include "core/common/text.h"

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

const QString FENCE = u"```"_s;
// What stands in for a blank answer, and how much of an unexpected document a message shows.
constexpr qsizetype REASONING_TAIL = 300;
constexpr qsizetype SHOWN_DOCUMENT = 200;

json::Value chat_message(const char *role, const QString &content, json::Allocator &allocator)
{
    json::Value message(rapidjson::kObjectType);
    message.AddMember("role", rapidjson::StringRef(role), allocator);
    message.AddMember("content", json::string_value(content, allocator), allocator);
    return message;
}

// The message of the first choice; none when the document is not of that shape.
const json::Value *first_message(const json::Value &document)
{
    const json::Value *choices = json::member(document, "choices");
    if (!choices || !choices->IsArray() || choices->Empty())
        return nullptr;
    const json::Value *message = json::member((*choices)[0], "message");
    return message && message->IsObject() ? message : nullptr;
}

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

QByteArray request_body(const Question &question)
{
    json::Document body(rapidjson::kObjectType);
    json::Allocator &allocator = body.GetAllocator();
    const QString &model = text::is_blank(question.model) ? config::DEFAULT_OPENROUTER_MODEL : question.model;
    json::Value messages(rapidjson::kArrayType);
    messages.PushBack(chat_message("system", question.system, allocator), allocator);
    messages.PushBack(chat_message("user", question.user, allocator), allocator);
    json::Value reasoning(rapidjson::kObjectType);
    reasoning.AddMember("enabled", false, allocator);

    body.AddMember("model", json::string_value(model, allocator), allocator);
    body.AddMember("messages", messages, allocator);
    body.AddMember("max_tokens", question.max_tokens, allocator);
    body.AddMember("temperature", 0, allocator);
    body.AddMember("reasoning", reasoning, allocator);
    return json::dump_line(body);
}

QString answer_of(QByteArrayView body)
{
    if (!body.isValidUtf8())
        throw UnreadableAnswer(u"ответ OpenRouter не в кодировке UTF-8"_s);
    json::Document document;
    if (!json::parse(body, document, nullptr))
        throw OpenRouterError(u"OpenRouter вернул не JSON"_s);
    const json::Value *message = first_message(document);
    if (!message)
        throw OpenRouterError(u"неожиданный ответ OpenRouter: "_s
            + text::first_code_points(QString::fromUtf8(json::dump_line(document)), SHOWN_DOCUMENT));
    const QString content = member_text(*message, "content");
    if (!text::is_blank(content))
        return content;
    return text::last_code_points(member_text(*message, "reasoning"), REASONING_TAIL);
}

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

QString member_text(const json::Value &answer, std::string_view key)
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
