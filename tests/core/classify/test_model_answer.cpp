#include "core/classify/model_answer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using classify::member_text;
using classify::nothing_to_read;
using classify::parse_json;

QString compact(const json::Document &document)
{
    return QString::fromUtf8(json::dump_line(document));
}

TEST(ParseJson, FindsTheObjectWhereverTheAnswerPutsIt)
{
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(compact(parse_json(c.answer)), c.object) << c.answer.toStdString();
}

TEST(ParseJson, NestingBeyondTheLimitGivesAnEmptyObject)
{
    const QString deep = u"{\"a\": "_s + QString(100000, u'[') + QString(100000, u']') + u"}"_s;
    EXPECT_TRUE(parse_json(deep).ObjectEmpty());
}

TEST(MemberText, ReadsEveryKindOfValueAsText)
{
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
    EXPECT_FALSE(nothing_to_read(u"привет"_s, {}, 5));
}

} // namespace
} // namespace marlinde
