/*
 * Tests the classify helpers that build an OpenRouter chat-completion request body, pull the
 * answer text out of a reply, find a JSON object in a model's free-form answer, read object
 * members as text, and decide whether a transcript is too thin to send. Request bodies are
 * compared byte for byte against one-line JSON, so member order and escaping are part of what is
 * checked. Replies go through read_answer, which turns both failure kinds into comparable strings,
 * and with_message, which wraps a message object in a realistic completion. Parsed objects are
 * compared as text through compact.
 */
#include "core/classify/model_answer.h"

#include "core/common/config.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using classify::answer_of;
using classify::member_text;
using classify::nothing_to_read;
using classify::parse_json;
using classify::Question;
using classify::request_body;

// Renders a document as one line with json::dump_line and decodes the UTF-8 bytes, so parse
// results compare as plain strings.
QString compact(const json::Document &document)
{
    return QString::fromUtf8(json::dump_line(document));
}

TEST(RequestBody, MembersInTheirOrderOnOneLine)
{
    Question question;
    // The key is set only so the expected bytes can show it stays out of the body: only model,
    // messages, max_tokens, temperature and reasoning appear.
    question.api_key = u"sk-never-in-the-body"_s;
    question.model = u"openai/gpt-4o-mini"_s;
    question.system = u"Ты \"помощник\".\n\tОтвечай JSON."_s;
    // The emoji must be written raw and the trailing backslash doubled.
    question.user = u"Чат: Аня 😀\\"_s;
    question.max_tokens = 100;
    EXPECT_EQ(request_body(question),
              QByteArray(R"({"model": "openai/gpt-4o-mini", "messages": [{"role": "system", "content": "Ты \"помощник\".\n\tОтвечай JSON."}, )"
                         R"({"role": "user", "content": "Чат: Аня 😀\\"}], "max_tokens": 100, "temperature": 0, )"
                         R"("reasoning": {"enabled": false}})"));
}

TEST(RequestBody, NoModelMeansTheDefaultOneAndTheBudgetIs200Tokens)
{
    // An empty and a blank model name both fall back to the configured default; nothing else is
    // set, so both messages have empty content and max_tokens shows its default of 200.
    for (const QString &model : {QString(), u" "_s}) {
        Question question;
        question.model = model;
        const QByteArray body = request_body(question);
        EXPECT_EQ(body,
                  R"({"model": ")" + config::DEFAULT_OPENROUTER_MODEL.toUtf8()
                      + R"(", "messages": [{"role": "system", "content": ""}, {"role": "user", "content": ""}], )"
                        R"("max_tokens": 200, "temperature": 0, "reasoning": {"enabled": false}})");
    }
    // Pins the default model name, so changing it in config also means changing this test.
    EXPECT_EQ(config::DEFAULT_OPENROUTER_MODEL, u"google/gemini-2.5-flash-lite"_s);
}

// The answer, or the failure as "[kind] message".
QString read_answer(const QByteArray &body)
{
    // Only the two classify exception kinds become strings; any other exception escapes and fails
    // the test.
    try {
        return answer_of(body);
    } catch (const classify::OpenRouterError &error) {
        return u"[OpenRouterError] "_s + error.message();
    } catch (const classify::UnreadableAnswer &) {
        return u"[UnreadableAnswer]"_s;
    }
}

QByteArray with_message(const QByteArray &message)
{
    // The second choice shows that only the first choice is read, and id, finish_reason and usage
    // are members the reader has to skip.
    return R"({"id": "gen-1", "choices": [{"index": 0, "finish_reason": "stop", "message": )" + message
           + R"(}, {"message": {"content": "второй"}}], "usage": {"total_tokens": 12}})";
}

TEST(AnswerOf, TheContentElseTheTailOfTheReasoning)
{
    // 700 of one letter then 300 of another: with empty content the answer is the last 300
    // characters of the reasoning, which is exactly the second run.
    const QString thought = QString(700, u'а') + QString(300, u'б');
    // 300 emoji take 600 UTF-16 units; with one letter in front, the expected tail is the 300
    // emoji alone, so the cut counts characters, not units.
    const QString emoji_tail = u"😀"_s.repeated(300);
    const struct
    {
        QByteArray message;
        QString answer;
    } cases[] = {
        {R"({"role": "assistant", "content": "  {\"type\": \"клиент\"}\n"})", u"  {\"type\": \"клиент\"}\n"_s},
        {R"({"content": "ответ", "reasoning": "не нужен"})", u"ответ"_s},
        {R"({"content": null, "reasoning": "думаю"})", u"думаю"_s},
        {R"({"reasoning": "думаю"})", u"думаю"_s},
        {R"({"content": "", "reasoning": ")" + thought.toUtf8() + R"("})", QString(300, u'б')},
        {R"({"content": " \n\t\u00a0", "reasoning": ")" + (u"ж"_s + emoji_tail).toUtf8() + R"("})", emoji_tail},
        {R"({"content": " \n"})", u""_s},
        {R"({"content": null, "reasoning": null})", u""_s},
        {R"({})", u""_s},
        {R"({"content": 42})", u"42"_s},
        {R"({"content": true})", u"True"_s},
        {R"({"content": [{"type": "text", "text": "да"}]})", uR"([{"type": "text", "text": "да"}])"_s},
        {R"({"content": "", "reasoning": 7})", u"7"_s},
    };
    // Non-blank content is returned untrimmed, as the first case keeps its spaces and newline.
    // Blank content (the no-break space included) falls back to reasoning. Non-string values come
    // back as text: 42, True, or an array as compact JSON.
    for (const auto &c : cases)
        EXPECT_EQ(read_answer(with_message(c.message)), c.answer) << c.message.toStdString();
    // Blank space around the whole body is tolerated.
    EXPECT_EQ(read_answer("\n " + with_message(R"({"content": "да"})") + " \r\n"), u"да"_s);
}

TEST(AnswerOf, FailsOnWhatIsNotAChatCompletion)
{
    // Prefix for JSON that parses but is not a chat completion; the document itself follows it.
    const QString unexpected = u"[OpenRouterError] неожиданный ответ OpenRouter: "_s;
    // 40 repetitions of a 9-character phrase make 360 characters. The expected text is the 11
    // characters of {"error": " plus 21 repetitions (189), so 200. The three spaces after the
    // colon shrink to one, showing the document is written out again, not quoted raw.
    const QString long_error = u"ошибка 😀 "_s.repeated(40);
    // Empty text, HTML, a cut-off array and a byte-order mark in front of an object count as not
    // JSON. Bytes that are not valid UTF-8 raise UnreadableAnswer instead.
    const struct
    {
        QByteArray body;
        QString failure;
    } cases[] = {
        {"", u"[OpenRouterError] OpenRouter вернул не JSON"_s},
        {"<html><body>Bad gateway</body></html>", u"[OpenRouterError] OpenRouter вернул не JSON"_s},
        {R"({"choices": [)", u"[OpenRouterError] OpenRouter вернул не JSON"_s},
        {"\xEF\xBB\xBF{}", u"[OpenRouterError] OpenRouter вернул не JSON"_s},
        {"{\"choices\": \"\xFF\"}", u"[UnreadableAnswer]"_s},
        {"\xC0\xAF", u"[UnreadableAnswer]"_s},
        {"[]", unexpected + u"[]"_s},
        {"42", unexpected + u"42"_s},
        {R"("текст")", unexpected + u"\"текст\""_s},
        {"{}", unexpected + u"{}"_s},
        {R"({"error": {"message": "No auth credentials found", "code": 401}})",
         unexpected + uR"({"error": {"message": "No auth credentials found", "code": 401}})"_s},
        {R"({"choices": []})", unexpected + uR"({"choices": []})"_s},
        {R"({"choices": null})", unexpected + uR"({"choices": null})"_s},
        {R"({"choices": "abc"})", unexpected + uR"({"choices": "abc"})"_s},
        {R"({"choices": {"0": {"message": {"content": "да"}}}})",
         unexpected + uR"({"choices": {"0": {"message": {"content": "да"}}}})"_s},
        {R"({"choices": [1]})", unexpected + uR"({"choices": [1]})"_s},
        {R"({"choices": [{}]})", unexpected + uR"({"choices": [{}]})"_s},
        {R"({"choices": [{"message": null}]})", unexpected + uR"({"choices": [{"message": null}]})"_s},
        {R"({"choices": [{"message": "да"}]})", unexpected + uR"({"choices": [{"message": "да"}]})"_s},
        // The document is cut to 200 characters, an emoji counting once.
        {R"({"error":   ")" + long_error.toUtf8() + R"("})",
         unexpected + uR"({"error": ")"_s + u"ошибка 😀 "_s.repeated(21)},
    };
    // Every error object and every choices value that is empty, null, a string, an object, or
    // whose entry holds no message object fails the same way, with the document appended.
    for (const auto &c : cases)
        EXPECT_EQ(read_answer(c.body), c.failure) << c.body.toStdString();
}

TEST(ParseJson, FindsTheObjectWhereverTheAnswerPutsIt)
{
    // A fenced block wins, even its tag in capitals. Text that parses whole as an array, number or
    // string gives {} and is not searched inside. Prose around one object is skipped. Anything
    // that does not come out as an object also gives {}.
    const struct
    {
        QString answer;
        QString object; // as dump writes it
    } cases[] = {
        {u"{\"type\": \"клиент\"}"_s, u"{\"type\": \"клиент\"}"_s},
        {u"  \n{\"a\": 1}\n "_s, u"{\"a\": 1}"_s},
        {u"```json\n{\"a\": 1}\n```"_s, u"{\"a\": 1}"_s},
        {u"```JSON\n{\"a\": 1}\n```"_s, u"{\"a\": 1}"_s},
        {u"```\n{\"a\": 1}\n```"_s, u"{\"a\": 1}"_s},
        {u"Вот ответ:\n```json\n{\"a\": 1}"_s, u"{\"a\": 1}"_s},              // one fence: the piece after it
        {u"```json\n{\"a\": 1}\n```\n```json\n{\"b\": 2}\n```"_s, u"{\"a\": 1}"_s}, // the first block only
        {u"Думаю, это клиент. {\"type\": \"клиент\"} Надеюсь, помог."_s, u"{\"type\": \"клиент\"}"_s},
        {u"{\"a\": {\"b\": 1}} и ещё }"_s, u"{}"_s}, // the slice to the last brace does not parse
        {u"[{\"a\": 1}]"_s, u"{}"_s},               // an array is read and is no object
        {u"42"_s, u"{}"_s},
        {u"\"{\\\"a\\\": 1}\""_s, u"{}"_s},
        {u"подрядчик"_s, u"{}"_s},
        {u"} перевёрнуто {"_s, u"{}"_s},
        {u""_s, u"{}"_s},
        {QString(), u"{}"_s},
        {u"{\"a\": NaN}"_s, u"{\"a\": NaN}"_s}, // read as Python reads it
        {u"{\"why\": \"```\"}"_s, u"{}"_s},       // a fence inside a value splits the answer all the same
    };
    for (const auto &c : cases)
        EXPECT_EQ(compact(parse_json(c.answer)), c.object) << c.answer.toStdString();
}

TEST(ParseJson, NestingBeyondTheLimitGivesAnEmptyObject)
{
    // 100000 nested arrays lie beyond the parser's nesting limit; the call must still return, and
    // return an empty object.
    const QString deep = u"{\"a\": "_s + QString(100000, u'[') + QString(100000, u']') + u"}"_s;
    EXPECT_TRUE(parse_json(deep).ObjectEmpty());
}

TEST(MemberText, ReadsEveryKindOfValueAsText)
{
    // Strings come back verbatim with their spaces, numbers as written (1.50 keeps its zero), true
    // as True. Null, a missing key and an empty string all give "", and an object gives compact
    // JSON with ", " and ": " separators.
    const json::Document answer
        = parse_json(uR"({"s": " Имя ", "n": 5, "f": 1.50, "t": true, "z": null, "o": {"k": [1, "x"]}, "e": ""})"_s);
    const struct
    {
        std::string_view key;
        QString text;
    } cases[] = {
        {"s", u" Имя "_s}, {"n", u"5"_s},     {"f", u"1.50"_s}, {"t", u"True"_s},
        {"z", u""_s},      {"missing", u""_s}, {"e", u""_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(member_text(answer, c.key), c.text) << c.key;
    EXPECT_EQ(member_text(answer, "o"), u"{\"k\": [1, \"x\"]}"_s);
}

TEST(NothingToRead, AThinTranscriptWithoutProfileTextIsNotWorthARequest)
{
    // 119 characters is one under the threshold; the case with 120 is the first one worth a
    // request.
    const QString short_talk(119, u'а');
    const struct
    {
        QString transcript;
        QString about;
        bool nothing;
    } cases[] = {
        {short_talk, {}, true},
        {short_talk, u"дизайнер"_s, false},
        {short_talk, u"   "_s, true},
        {QString(120, u'а'), {}, false},
        {u"  "_s + short_talk + u"\n\n"_s, {}, true}, // blanks around do not count
        {QString(119, QChar(0xD83D)).replace(QChar(0xD83D), u"😀"_s), {}, true}, // emoji count once
        {{}, {}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nothing_to_read(c.transcript, c.about), c.nothing) << c.transcript.size();
    // The third argument sets the threshold: six letters are not under 5, so there is something to
    // read.
    EXPECT_FALSE(nothing_to_read(u"привет"_s, {}, 5));
}

} // namespace
} // namespace marlinde
