/*
 * Tests the functions that ask a language model about one chat and turn its free-form answer into
 * fixed fields. Each test builds a FakeModel, hands its ask() callable to classify_person or
 * classify_group, and then checks either the single Question it received or the parsed
 * PersonResult or GroupResult. The helpers person_for and group_for fix the key, model, title and
 * talk, so the case tables vary only the model's answer. The last test checks that exceptions
 * thrown by the Ask callable reach the caller unchanged.
 */
#include "core/classify/classification.h"
#include "core/classify/segments.h"
#include "support/qt_printers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde {
namespace {

using namespace classify;

// Answers every question with the same text and keeps the questions.
struct FakeModel
{
    // Returned for every question, so a test fixes the parsed outcome by choosing this one string.
    QString answer;
    // Kept in the order asked; expect_one_question reads it to prove a call asked exactly once.
    std::vector<Question> questions;

    Ask ask()
    {
        // The lambda captures this, so the FakeModel must outlive every call made through it; the
        // helpers below keep it on their own stack for the whole call.
        return [this](const Question &question) {
            questions.push_back(question);
            return answer;
        };
    }
};

// One question with the key and model given, both texts, 200 tokens and 60 seconds.
void expect_one_question(const FakeModel &model, const QString &system, const QString &user)
{
    // ASSERT rather than EXPECT, because front() on an empty vector would be undefined.
    ASSERT_EQ(model.questions.size(), 1u);
    const Question &question = model.questions.front();
    EXPECT_EQ(question.api_key, u"sk-ключ"_s);
    EXPECT_EQ(question.model, u"some/model"_s);
    EXPECT_EQ(question.system, system);
    EXPECT_EQ(question.user, user);
    EXPECT_EQ(question.max_tokens, 200);
    EXPECT_EQ(question.timeout, 60s);
}

// The title has a default so the answer-driven tables need not repeat it; only
// CleansNameCompanyAndRole passes its own.
PersonResult person_for(const QString &answer, const QString &title = u"Анна Петрова"_s)
{
    FakeModel model { answer, {} };
    // The model argument is empty and every argument after the talk is left to its default, so
    // only the answer and the title shape the result.
    return classify_person(model.ask(), u"ключ"_s, {}, title, u"он: привет"_s);
}

GroupResult group_for(const QString &answer)
{
    FakeModel model { answer, {} };
    return classify_group(model.ask(), u"ключ"_s, {}, u"Чат"_s, u"он: привет"_s);
}

// The rows show the rule: the text is lowercased and trimmed of blanks and punctuation, then
// searched for each type in a fixed order, with older names mapped onto current types; "витрина"
// contains "ит" and so gives "ит и digital", and nothing found gives "другое".
TEST(Normalize, MapsAnyTextToAPersonType)
{
    const struct
    {
        QString text;
        QString type;
    } cases[] = {
        { u"Клиент."_s, u"клиент"_s },
        { u" «Близкие» "_s, u"близкие"_s },
        { u"ИТ и Digital"_s, u"ит и digital"_s },
        { u"клиент или подрядчик"_s, u"клиент"_s }, // the order of the types decides
        { u"ит-компания"_s, u"ит и digital"_s },
        { u"сотрудник"_s, u"коллеги"_s },
        { u"сотрудник, ит-компания"_s, u"ит и digital"_s }, // old names in their order
        { u"ПОДЧИНЁННЫЙ"_s, u"коллеги"_s },
        { u"коллега из студии"_s, u"коллеги"_s },
        { u"кандидат на вакансию"_s, u"соискатель"_s },
        { u"прислал резюме"_s, u"соискатель"_s },
        { u"фрилансер"_s, u"подрядчик"_s },
        { u"аутстафф"_s, u"подрядчик"_s },
        { u"digital-агентство"_s, u"ит и digital"_s },
        { u"IT"_s, u"ит и digital"_s },
        { u"витрина"_s, u"ит и digital"_s }, // "ит" inside any word
        { u"бот"_s, u"другое"_s },
        { u""_s, u"другое"_s },
    };
    // The input is streamed on failure so a failing row names itself.
    for (const auto &c : cases)
        EXPECT_EQ(normalize(c.text), c.type) << c.text.toStdString();
}

// The expected texts come from system_person and person_request themselves, so this checks that
// each argument reaches the right place, not the wording of the prompt.
TEST(ClassifyPerson, AsksOnceWithBothTextsAndTheDefaultBudget)
{
    FakeModel model { u"{\"type\": \"клиент\"}"_s, {} };
    const QList<Example> examples = { { u"Анна"_s, u"клиент"_s } };
    classify_person(model.ask(), u"sk-ключ"_s, u"some/model"_s, u"Ведан[Brenvik]"_s, u"он: привет"_s,
        u"Я делаю сайты."_s, u"Ромашка"_s, examples, u"CTO"_s);
    expect_one_question(model, system_person(u"Я делаю сайты."_s, u"Ромашка"_s, examples),
        person_request(u"Ведан[Brenvik]"_s, u"он: привет"_s, u"CTO"_s));
}

// The rows show that the address is "ты" only when the written address starts with "ты" after
// trimming and lowercasing ("на ты" stays "вы"), and "вы" in every other case, including null and
// no JSON at all.
TEST(ClassifyPerson, ReadsTypeAndAddress)
{
    const struct
    {
        QString answer;
        QString type;
        QString address;
    } cases[] = {
        { u"{\"type\": \"Клиент.\"}"_s, u"клиент"_s, u"вы"_s },
        { u"{\"type\": \"ит-компания\", \"address\": \"Ты\"}"_s, u"ит и digital"_s, u"ты"_s },
        { u"{\"type\": \"сотрудник\", \"address\": \" ТЫ, конечно\"}"_s, u"коллеги"_s, u"ты"_s },
        { u"{\"type\": \"спам\", \"address\": \"на ты\"}"_s, u"спам"_s, u"вы"_s },
        { u"{\"type\": \"кандидат на вакансию\", \"address\": null}"_s, u"соискатель"_s, u"вы"_s },
        // an empty type is looked for in the whole answer
        { u"{\"type\": \"\", \"who\": \"кандидат\"}"_s, u"соискатель"_s, u"вы"_s },
        { u"{\"type\": null}"_s, u"другое"_s, u"вы"_s },
        { u"```json\n{\"type\": \"близкие\", \"address\": \"ты\"}\n```"_s, u"близкие"_s, u"ты"_s },
        { u"подрядчик"_s, u"подрядчик"_s, u"вы"_s },
        { {}, u"другое"_s, u"вы"_s },
    };
    for (const auto &c : cases) {
        const PersonResult result = person_for(c.answer);
        EXPECT_EQ(result.type, c.type) << c.answer.toStdString();
        EXPECT_EQ(result.address, c.address) << c.answer.toStdString();
    }
}

// The rows show that a name is kept only when it agrees with the display title, being
// transliterated if needed ("Oleg" becomes "Олег"); that legal forms and group wording are
// stripped from the company; and that a company missing or unusable in the answer is taken from
// the bracketed or trailing part of the title.
TEST(ClassifyPerson, CleansNameCompanyAndRole)
{
    const struct
    {
        QString answer;
        QString title;
        QString name;
        QString company;
        QString role;
    } cases[] = {
        { uR"({"type": "клиент", "name": "Oleg", "company": "ООО «Ромашка»", "role": "UX/UI дизайнер"})"_s,
            u"Oleg"_s, u"Олег"_s, u"Ромашка"_s, u"дизайнер"_s },
        { uR"({"type": "клиент", "name": "Мария Л.", "company": "Группа компаний Ромашка", "role": "Head of Growth"})"_s,
            u"Мария"_s, u"Мария"_s, u"Ромашка"_s, u"Head of Growth"_s },
        { uR"({"type": "клиент", "name": "Анна[Brenvik]", "company": "", "role": "директор"})"_s,
            u"Ведан[Brenvik][дизайнер]"_s, {}, u"Brenvik"_s, u"директор"_s },
        { uR"({"type": "клиент", "name": "Александра Константиновна", "role": "директор по развитию"})"_s,
            u"Елисей Брусникин sorvel"_s, {}, u"sorvel"_s, u"директор по развитию"_s },
        // a role or a non-answer where the company belongs gives way to the display name
        { uR"({"type": "клиент", "company": "дизайнер", "role": "нет"})"_s, u"Елисей Брусникин sorvel"_s, {},
            u"sorvel"_s, {} },
        { uR"({"type": "клиент", "company": "фрилансер"})"_s, u"Елисей Брусникин"_s, {}, {}, {} },
        { uR"({"type": "клиент", "company": "интернет-магазин"})"_s, u"Елисей Брусникин"_s, {}, {}, {} },
        // a service or a chance chat keeps no greeting name
        { uR"({"type": "другое", "name": "Олег"})"_s, u"Олег"_s, {}, {}, {} },
        // an answer without JSON: the company still comes from the display name
        { u"Похоже на подрядчика."_s, u"Ведан[Brenvik]"_s, {}, u"Brenvik"_s, {} },
    };
    for (const auto &c : cases) {
        // SCOPED_TRACE tags all three expectations of this iteration with the answer.
        SCOPED_TRACE(c.answer.toStdString());
        const PersonResult result = person_for(c.answer, c.title);
        EXPECT_EQ(result.name, c.name);
        EXPECT_EQ(result.company, c.company);
        EXPECT_EQ(result.role, c.role);
    }
}

// The rows show who capped at 60 and why at 90 code points, with why built as who, " · " and the
// model's reason, and each part trimmed first.
TEST(ClassifyPerson, JoinsWhoAndTheReasonWithinTheirLengths)
{
    // 64 letters and one emoji: 65 code points but 66 UTF-16 units. The emoji lies past every cut,
    // so QString::first, which counts UTF-16 units, agrees here with a cut by code points.
    const QString sixty_five = QString(u'ж').repeated(64) + u"😀"_s;
    const struct
    {
        QString answer;
        QString who;
        QString why;
    } cases[] = {
        { uR"({"who": "  CTO банка  ", "why": " клиент \n"})"_s, u"CTO банка"_s, u"CTO банка · клиент"_s },
        { uR"({"who": "CTO банка"})"_s, u"CTO банка"_s, u"CTO банка"_s },
        { uR"({"why": "пишет о заказе"})"_s, {}, u"пишет о заказе"_s },
        { uR"({"who": 42, "why": true})"_s, u"42"_s, u"42 · True"_s },
        { u"{\"who\": \""_s + sixty_five + u"\", \"why\": \""_s + sixty_five + u"\"}"_s, sixty_five.first(60),
            QString(sixty_five.first(60) + u" · "_s + sixty_five).first(90) },
        { u"подрядчик"_s, {}, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        const PersonResult result = person_for(c.answer);
        EXPECT_EQ(result.who, c.who);
        EXPECT_EQ(result.why, c.why);
    }
    // Cuts count code points and never split an emoji.
    const QString emoji = u"😀"_s.repeated(70);
    // Each emoji takes two UTF-16 units: who keeps 60 emoji, and why keeps 60 + 3 + 27 = 90 code
    // points. A cut by units would leave only 45 emoji.
    const PersonResult result
        = person_for(u"{\"who\": \""_s + emoji + u"\", \"why\": \""_s + emoji + u"\"}"_s);
    EXPECT_EQ(result.who, u"😀"_s.repeated(60));
    EXPECT_EQ(result.why, u"😀"_s.repeated(60) + u" · "_s + u"😀"_s.repeated(27));
}

// As with persons, the expected texts come from system_group and group_request, so only the wiring
// and the fixed budget are checked.
TEST(ClassifyGroup, AsksOnceWithBothTextsAndTheDefaultBudget)
{
    FakeModel model { u"{\"fit\": \"можно\"}"_s, {} };
    classify_group(
        model.ask(), u"sk-ключ"_s, u"some/model"_s, u"ИТ-клуб"_s, u"он: привет"_s, u"Я делаю сайты."_s);
    expect_one_question(
        model, system_group(u"Я делаю сайты."_s), group_request(u"ИТ-клуб"_s, u"он: привет"_s));
}

// The rows show that "осторожно" anywhere wins, as in the echoed skeleton, that "можно" anywhere
// comes next, and that anything else, empty included, falls to "нельзя".
TEST(ClassifyGroup, ReadsTheFitFromWhateverTheModelWrote)
{
    const struct
    {
        QString fit;
        QString expected;
    } cases[] = {
        { u"можно"_s, u"можно"_s },
        { u" НЕЛЬЗЯ\n"_s, u"нельзя"_s },
        { u"Осторожно!"_s, u"осторожно"_s },
        { u"можно|осторожно|нельзя"_s, u"осторожно"_s }, // the skeleton echoed back
        { u"можно, но аккуратно"_s, u"можно"_s },
        { u"скорее да"_s, u"нельзя"_s },
        { u""_s, u"нельзя"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(group_for(u"{\"fit\": \""_s + c.fit + u"\"}"_s).fit, c.expected) << c.fit.toStdString();
}

// Cuts are 40, 20 and 60 and are taken without trimming: the leading blank of long_text stays in
// each, and " ИТ " keeps both its blanks.
TEST(ClassifyGroup, CutsTopicToneAndReasonAsWritten)
{
    const QString long_text = u" "_s + QString(u'т').repeated(70);
    const GroupResult result = group_for(u"{\"fit\": \"можно\", \"topic\": \""_s + long_text
        + u"\", \"tone\": \""_s + long_text + u"\", \"why\": \""_s + long_text + u"\"}"_s);
    EXPECT_EQ(result.topic, long_text.first(40));
    EXPECT_EQ(result.tone, long_text.first(20));
    EXPECT_EQ(result.why, long_text.first(60));

    const GroupResult kept = group_for(uR"({"fit": "можно", "topic": " ИТ ", "tone": "неформальный"})"_s);
    EXPECT_EQ(kept.topic, u" ИТ "_s);
    EXPECT_EQ(kept.tone, u"неформальный"_s);
    // A missing why is a null QString, not an empty one.
    EXPECT_EQ(kept.why, QString());
}

// Unlike the person path, where a bare "подрядчик" is still read as a type, a group answer without
// JSON yields nothing, and fit falls to "нельзя" even though the text starts with "Можно".
TEST(ClassifyGroup, AnAnswerWithoutJsonIsNoPlaceForTheAnnouncement)
{
    const GroupResult result = group_for(u"Можно, тема подходит."_s);
    EXPECT_EQ(result.fit, u"нельзя"_s);
    EXPECT_EQ(result.topic, QString());
    EXPECT_EQ(result.tone, QString());
    EXPECT_EQ(result.why, QString());
}

TEST(Classification, FailuresOfTheQuestionPassThroughUntouched)
{
    // Both callables throw before returning, so no parsing code runs.
    const Ask refused
        = [](const Question &) -> QString { throw OpenRouterError(u"ключ OpenRouter не принят (401)"_s); };
    const Ask unreadable = [](const Question &) -> QString { throw UnreadableAnswer(u"ответ оборвался"_s); };
    try {
        classify_person(refused, u"k"_s, {}, u"Анна"_s, {});
        // Reached only if classify_person returned normally.
        FAIL() << "no failure";
    } catch (const OpenRouterError &error) {
        // The try form, unlike EXPECT_THROW, also checks that the message survives untouched.
        EXPECT_EQ(error.message(), u"ключ OpenRouter не принят (401)"_s);
    }
    EXPECT_THROW(classify_group(refused, u"k"_s, {}, u"Чат"_s, {}), OpenRouterError);
    EXPECT_THROW(classify_person(unreadable, u"k"_s, {}, u"Анна"_s, {}), UnreadableAnswer);
    EXPECT_THROW(classify_group(unreadable, u"k"_s, {}, u"Чат"_s, {}), UnreadableAnswer);
}

} // namespace
} // namespace marlinde
