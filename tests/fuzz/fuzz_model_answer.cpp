// The model's answers: any response body gives the answer text or one of the two declared
// failures with its message; the JSON object read out of any answer text is an object, and reading
// it again from its own one-line form gives the same object; a question built from any texts is
// sent as JSON that carries them exactly.
#include "core/classify/model_answer.h"
#include "core/common/config.h"
#include "core/common/text.h"
#include "fuzz_support.h"

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

const QString NOT_JSON = u"OpenRouter вернул не JSON"_s;
const QString UNEXPECTED = u"неожиданный ответ OpenRouter: "_s;

void check_answer(QByteArrayView body)
{
    try {
        const QString answer = classify::answer_of(body);
        require(body.isValidUtf8(), "only UTF-8 gives an answer");
        require(!text::is_blank(answer) || text::code_points(answer) <= 300,
            "a blank content gives at most 300 characters of reasoning");
    } catch (const classify::OpenRouterError &error) {
        require(body.isValidUtf8(), "a body that is not UTF-8 is no OpenRouter error");
        const QString &message = error.message();
        require(message == NOT_JSON
                || (message.startsWith(UNEXPECTED)
                    && text::code_points(message.sliced(UNEXPECTED.size())) <= 200),
            "an OpenRouter error is either no JSON or an unexpected shape quoted to 200 characters");
    } catch (const classify::UnreadableAnswer &) {
        require(!body.isValidUtf8(), "only a body that is not UTF-8 is unreadable");
    }
}

void check_object(const QString &answer)
{
    const json::Document object = classify::parse_json(answer);
    require(object.IsObject(), "parse_json always gives an object");
    const QByteArray line = json::dump_line(object);
    // A fence inside a text value would be taken for the fence of a block.
    if (line.contains("```"))
        return;
    require(json::dump_line(classify::parse_json(QString::fromUtf8(line))) == line,
        "an object read again from its one-line form is the same object");
}

void check_request(const QString &text)
{
    const QStringList parts = text.split(u'\n');
    classify::Question question;
    question.model = parts.value(0);
    question.system = parts.value(1);
    question.user = parts.mid(2).join(u'\n');
    question.max_tokens = int(text.size());
    json::Document body;
    require(json::parse(classify::request_body(question), body, nullptr) && body.IsObject(),
        "a request body is a JSON object");
    const json::Value &messages = *json::member(body, "messages");
    const QString model = text::is_blank(question.model) ? config::DEFAULT_OPENROUTER_MODEL : question.model;
    require(json::to_string(*json::member(body, "model")) == model
            && json::to_string(*json::member(messages[0], "content")) == question.system
            && json::to_string(*json::member(messages[1], "content")) == question.user
            && json::integer(*json::member(body, "max_tokens")) == question.max_tokens,
        "a request body carries the model, both texts and the budget exactly");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView body = fuzz::bytes(data, size);
    check_answer(body);
    const QString text = QString::fromUtf8(body);
    check_object(text);
    check_request(text);
    return 0;
}
