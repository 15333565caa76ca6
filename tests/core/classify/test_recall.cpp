/*
 * Tests the recall helpers: recall_topic asks a model what an earlier conversation was about and
 * filters the answer down to a short topic, and text helpers find anchors, invitation keys,
 * earlier invitations and greetings. Model calls go through an Ask function. FakeModel stands in
 * for it here, recording each Question and either returning a fixed answer or running a failure
 * callback. recall_topic is checked on what it sends, how it cleans answers and which exceptions
 * it swallows. The last test feeds 100 KB inputs to check that the text helpers run in linear
 * time.
 */
#include "core/classify/recall.h"

#include "core/common/clock.h"
#include "support/qt_printers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde {
namespace {

using namespace classify;

// A conversation long enough to be worth a question.
const QString TALK = u"он: Нужна интеграция склада с CRM, сроки горят.\n"_s
                     u"я: Посмотрим, пришлите доступы и описание процессов склада.\n"_s
                     u"он: Отправил всё на почту, жду оценку по срокам."_s;

// Answers every question with the same text, or fails as told, and keeps the questions.
struct FakeModel
{
    QString answer;
    // Runs after the question is recorded and before the answer is returned, so a throw stands for
    // a failed request that still counts as asked.
    std::function<void()> fail = {};
    std::vector<Question> questions = {};

    // The returned function captures this, so the FakeModel must outlive each call; questions pile
    // up across calls.
    Ask ask()
    {
        return [this](const Question &question) {
            questions.push_back(question);
            if (fail)
                fail();
            return answer;
        };
    }
};

QString topic_for(const QString &answer)
{
    FakeModel model { answer };
    // No model name is given, and TALK is long enough to be worth a question.
    return recall_topic(model.ask(), u"sk-ключ"_s, {}, TALK);
}

TEST(RecallTopic, AsksOnceWithTheRecallPromptAndA100TokenBudget)
{
    FakeModel model { uR"({"про": "интеграцию с CRM"})"_s };
    // TALK plus 3000 letters; the user message is the first 3000 characters of the transcript.
    const QString transcript = TALK + QString(3000, u'ж');
    EXPECT_EQ(recall_topic(model.ask(), u"sk-ключ"_s, u"some/model"_s, transcript), u"интеграцию с CRM"_s);
    ASSERT_EQ(model.questions.size(), 1u);
    const Question &question = model.questions.front();
    EXPECT_EQ(question.api_key, u"sk-ключ"_s);
    EXPECT_EQ(question.model, u"some/model"_s);
    EXPECT_EQ(question.system, SYSTEM_RECALL);
    EXPECT_EQ(question.user, transcript.first(3000));
    EXPECT_EQ(question.max_tokens, 100);
    // The recall question carries a 60-second timeout.
    EXPECT_EQ(question.timeout, 60s);
}

TEST(RecallTopic, TheSentenceAndTheAnswerFormAreInThePrompt)
{
    EXPECT_TRUE(SYSTEM_RECALL.contains(u"ПО СУЩЕСТВУ"_s));
    EXPECT_TRUE(SYSTEM_RECALL.contains(u"Давно не общались — в прошлый раз обсуждали ___."_s));
    EXPECT_TRUE(SYSTEM_RECALL.endsWith(uR"(Только JSON: {"про": "..."})"_s));
}

TEST(RecallTopic, AThinConversationIsNotAskedAbout)
{
    FakeModel model { uR"({"про": "интеграцию с CRM"})"_s };
    // Two short lines fall under the thinness threshold, so nothing is sent and the topic is
    // empty.
    EXPECT_EQ(recall_topic(model.ask(), u"sk-ключ"_s, {}, u"он: привет\nя: привет"_s), QString());
    EXPECT_TRUE(model.questions.empty());
    // a profile text makes even a short conversation worth a question
    EXPECT_EQ(recall_topic(model.ask(), u"sk-ключ"_s, {}, u"он: привет"_s, u"CTO в рознице"_s),
              u"интеграцию с CRM"_s);
    // One question in all, since the thin call above sent none.
    EXPECT_EQ(model.questions.size(), 1u);
}

TEST(RecallTopic, CleansTheAnswerAndDropsWeakTopics)
{
    // 67 characters in five words: a long topic is cut to its first 60 characters rather than
    // dropped.
    const QString long_topic = u"автоматизацию складского учёта распределительного центра Заречинска"_s;
    // A leading про is stripped in any case and inner blanks collapse to one space. Fenced JSON is
    // read, and seven words pass while eight are dropped. Generic topics, a lone word such as CRM
    // (with or without про), a wrong key, plain text and empty answers give no topic.
    const struct
    {
        QString answer;
        QString topic;
    } cases[] = {
        { uR"({"про": "про интеграцию с CRM"})"_s, u"интеграцию с CRM"_s },
        { uR"({"про": "ПРО  интеграцию\n с CRM"})"_s, u"интеграцию с CRM"_s },
        { u"```json\n{\"про\": \"ваш маркетплейс запчастей\"}\n```"_s, u"ваш маркетплейс запчастей"_s },
        { uR"({"про": "выбор подрядчика для сайта"})"_s, u"выбор подрядчика для сайта"_s },
        { uR"({"про": "один два три четыре пять шесть семь"})"_s, u"один два три четыре пять шесть семь"_s },
        { uR"({"про": ")"_s + long_topic + u"\"}"_s, long_topic.first(60) },
        { uR"({"про": "обсуждение сметы"})"_s, {} },
        { uR"({"про": "смету"})"_s, {} },
        { uR"({"про": "рабочие вопросы"})"_s, {} },
        { uR"({"про": "проект"})"_s, {} },
        { uR"({"про": "поздравление с днём рождения"})"_s, {} },
        { uR"({"про": "один два три четыре пять шесть семь восемь"})"_s, {} },
        { uR"({"про": "CRM"})"_s, {} },
        { uR"({"про": "про CRM"})"_s, {} },
        { uR"({"про": ""})"_s, {} },
        { uR"({"topic": "интеграцию с CRM"})"_s, {} },
        { u"интеграцию с CRM"_s, {} }, // not JSON
        { {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(topic_for(c.answer), c.topic) << c.answer.toStdString();
}

TEST(RecallTopic, AFailedQuestionGivesNoTopicButAStopPassesThrough)
{
    // A missing key, a rejected key, an unreadable answer and any std::runtime_error each give an
    // empty topic after exactly one question.
    const std::function<void()> failures[] = {
        [] { throw OpenRouterError(u"не задан ключ OpenRouter"_s); },
        [] { throw OpenRouterError(u"OpenRouter: неверный ключ (401)"_s); },
        [] { throw UnreadableAnswer(u"нет ответа"_s); },
        [] { throw std::runtime_error("timeout"); },
    };
    for (const auto &fail : failures) {
        FakeModel model { uR"({"про": "интеграцию с CRM"})"_s, fail };
        EXPECT_EQ(recall_topic(model.ask(), {}, {}, TALK), QString());
        EXPECT_EQ(model.questions.size(), 1u);
    }
    // TaskCancelled passes through, so stopping a task is not treated as a failed question.
    FakeModel stopped { {}, [] { throw TaskCancelled(); } };
    EXPECT_THROW(recall_topic(stopped.ask(), u"sk-ключ"_s, {}, TALK), TaskCancelled);
}

TEST(EmptyRecall, WeakTopics)
{
    // Case and punctuation are ignored. A generic phrase with one extra word is still weak, with
    // two it is not, and short words are not counted. Punctuation alone and empty text are weak.
    const struct
    {
        QString text;
        bool weak;
    } cases[] = {
        { u"обсуждение сметы"_s, true },
        { u" Обсуждение сметы. "_s, true },
        { u"эту смету"_s, true }, // one word besides the phrase
        { u"выбор подрядчика для сайта"_s, false }, // two words besides the phrase
        { u"рабочие вопросы"_s, true },
        { u"на дела"_s, true }, // short words do not count
        { u"поздравление с днём рождения"_s, true },
        { u"подарок для офиса"_s, true },
        { u"..."_s, true },
        { u""_s, true },
        { u"интеграцию с CRM"_s, false },
        { u"проект маркетплейса"_s, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(empty_recall(c.text), c.weak) << c.text.toStdString();
}

TEST(Anchors, MarksOfATextStrippedAndLowerCased)
{
    // Latin words, addresses and codes are lowercased, with brackets and guillemets stripped. A
    // repeat in another case appears once. One-digit numbers are dropped while a four-digit one
    // stays, and Cyrillic words give nothing.
    EXPECT_EQ(anchors(u"Встреча в (Zoom), ссылка: «https://a.example/X», код AB. 7 и 2026, снова ZOOM"_s),
              QStringList({ u"zoom"_s, u"https://a.example/x"_s, u"ab"_s, u"2026"_s }));
    EXPECT_EQ(anchors(u"конференция"_s), QStringList());
}

TEST(InviteKeys, WebAddressesAndLatinNamesOnly)
{
    // Keys come out lowercased. The {NAME} placeholder, numbers, Zoom and the short KRV are not
    // keys. A hyphenated name, the full address, the promo code and v1.2 are, and beta loses its
    // trailing hyphen.
    const QString base = u"{NAME}, привет! Зову на Velmor-Summit 2026, 14 мая, регистрация "_s
                         u"https://velmor.example/reg?utm=tg — промокод KRV2026SALE. Будет Zoom, онлайн KRV, v1.2, beta-."_s;
    EXPECT_EQ(invite_keys(base), QStringList({ u"velmor-summit"_s, u"https://velmor.example/reg?utm=tg"_s,
                                               u"krv2026sale"_s, u"v1.2"_s, u"beta"_s }));
    EXPECT_EQ(invite_keys(u"Зову на конференцию 14 мая 2026, вход 1500 ₽"_s), QStringList());
}

TEST(MentionsInvite, AnyKeyInTheLowerCasedText)
{
    const QStringList keys = { u"velmor.example"_s, u"krv2026sale"_s };
    // Matching is by substring of the lowercased text, so an address with a path still matches its
    // key.
    EXPECT_TRUE(mentions_invite(u"я: Глянь VELMOR.example/reg"_s, keys));
    EXPECT_TRUE(mentions_invite(u"я: код KRV2026SALE"_s, keys));
    EXPECT_FALSE(mentions_invite(u"я: зову на конференцию"_s, keys));
    EXPECT_FALSE(mentions_invite(u"я: что угодно"_s, {}));
    // An empty key never matches.
    EXPECT_FALSE(mentions_invite(u"я: что угодно"_s, { u""_s }));
}

TEST(AlreadyInvited, AnOwnLineWithAKeyOrAnEventAndAnInvitingWord)
{
    const QString with_keys = u"Приходи на Velmor 2026: https://velmor.example"_s;
    const QString without_keys = u"Зову на конференцию 14 мая 2026"_s;
    // Only lines starting with я: count. Such a line counts if it holds a key from the base text,
    // or an event word together with an inviting word, in any case. An event word alone or a bare
    // year does not.
    const struct
    {
        QString base;
        QString transcript;
        bool invited;
    } cases[] = {
        { without_keys, u"он: привет\nя: Зову тебя на конференцию"_s, true },
        { without_keys, u"он: Зову тебя на конференцию"_s, false }, // the other side's line
        { without_keys, u"я: был на митапе"_s, false }, // an event word alone
        { without_keys, u"я: номинации мероприятия: лучший стенд"_s, false },
        { without_keys, u"я: ждём вас на МИТАПЕ"_s, true },
        { with_keys, u"он: что нового?\nя: вот: https://VELMOR.example/reg"_s, true },
        { with_keys, u"я: velmor в этом году в мае"_s, true },
        { with_keys, u"он: velmor.example"_s, false },
        { with_keys, u"я: встретимся в 2026"_s, false }, // a year is no key
        { with_keys, {}, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(already_invited(c.base, c.transcript), c.invited) << c.transcript.toStdString();
}

TEST(StripGreeting, RemovesAGreetingAtTheStartOnly)
{
    // A greeting is removed only at the very start, with a capitalised name before or after it.
    // The greeting word must end at a word boundary.
    const struct
    {
        QString text;
        QString stripped;
    } cases[] = {
        { u"Анна, привет! Текст"_s, u"Текст"_s },
        { u"Добрый день, Анна! Текст"_s, u"Текст"_s },
        { u"  Добрый\n вечер!!! Текст"_s, u"Текст"_s },
        { u"Доброе утро. Текст"_s, u"Текст"_s },
        { u"Здравствуй Саша, текст"_s, u"текст"_s },
        { u"Хай, Маша. Как ты?"_s, u"Как ты?"_s },
        { u"Привет, Анна Текст"_s, u"Текст"_s }, // a capitalised word after the greeting is a name
        { u"Здравствуйте, коллеги! Текст"_s, u"коллеги! Текст"_s }, // a lower-case word is none
        { u"Привет! Текст  "_s, u"Текст  "_s },
        { u"Привет"_s, u""_s },
        // the greeting word must end there
        { u"Приветствую! Текст"_s, u"Приветствую! Текст"_s },
        { u"Хайп растёт"_s, u"Хайп растёт"_s },
        { u"Приветик, Анна"_s, u"Приветик, Анна"_s },
        { u"Добрый денёк"_s, u"Добрый денёк"_s },
        { u"текст, привет!"_s, u"текст, привет!"_s }, // a lower-case word before the comma is no name
        { u"  Текст без приветствия"_s, u"  Текст без приветствия"_s },
        { {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(strip_greeting(c.text), c.stripped) << c.text.toStdString();
}

// 100 KB of what a message may hold: blanks, commas and letters in long runs. A pattern that
// tries every split of a run ends in the engine's limit (no match) or takes minutes.
TEST(OutsideText, LongRunsAreReadInLinearTime)
{
    const QString blanks(100'000, u' ');
    // 100000 blanks after the greeting are all removed.
    EXPECT_EQ(strip_greeting(u"Привет"_s + blanks + u"текст"_s), u"текст"_s);
    // A capitalised word and blanks with no greeting are left whole.
    EXPECT_EQ(strip_greeting(u"Анна"_s + blanks + u"Текст"_s), u"Анна"_s + blanks + u"Текст"_s);
    // Only the first comma goes with the greeting, plus the blanks either side of it: 6 letters
    // and 3 characters are removed, leaving 99997 characters that start with a comma.
    EXPECT_EQ(strip_greeting(u"Привет"_s + QString(u" ,"_s).repeated(50'000) + u"Текст"_s),
              QString(u","_s + QString(u" ,"_s).repeated(49'998) + u"Текст"_s));

    const QString words = u"a-b."_s.repeated(25'000);
    // 25000 repeats make 100000 characters and give a single anchor, the whole run lowercased
    // without its final dot.
    EXPECT_EQ(anchors(words), QStringList({ words.toLower().chopped(1) }));
    // A 100008-character address gives one key.
    EXPECT_EQ(invite_keys(u"https://"_s + words).size(), 1);
    const QString transcript = QString(u"я: "_s + blanks + u"\n"_s).repeated(10);
    // Ten own lines of 100000 blanks each hold no key and no inviting word.
    EXPECT_FALSE(already_invited(words, transcript));
    // 12500 repeats of one generic word make 100000 characters and are still weak.
    EXPECT_TRUE(empty_recall(QString(u"вопросы "_s).repeated(12'500)));
}

} // namespace
} // namespace marlinde
