/*
 * Tests the prompt builders: the sentence naming the owner's companies, the block of manual
 * corrections given as examples, the user messages for a person or a group chat, and the two
 * system prompts built from these pieces. Long prompts are checked by anchor substrings in order,
 * so wording between anchors may change freely. expect_skeleton takes the JSON answer template
 * that ends each system prompt, checks its line count and parses it with parse_json from
 * model_answer, then compares keys and hints in order. EXAMPLES_HEAD and COMPANY_SENTENCE hold the
 * exact text the blocks must produce.
 */
#include "core/classify/model_answer.h"
#include "core/classify/prompts.h"
#include "core/classify/segments.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using namespace classify;

// The exact head line examples_block writes before its entries; tests build the expected block
// around it.
const QString EXAMPLES_HEAD
    = u"Владелец аккаунта уже размечал контакты руками. Это эталон, ориентируйся на него, "
      "особенно если узнаёшь ту же компанию:"_s;
// The sentence company_block writes for the two companies used throughout these tests.
const QString COMPANY_SENTENCE
    = u"Компания владельца аккаунта: Brenvik, Ромашка. Все, у кого это название стоит в "
      "имени или в описании профиля, — свои, это коллеги."_s;

QStringList lines_of(const QString &block)
{
    // Empty parts are dropped, so a block's leading and trailing line breaks add no entries.
    return block.split(u'\n', Qt::SkipEmptyParts);
}

// Each literal stands in the text, each after the one before.
void expect_in_order(const QString &text, const QStringList &literals)
{
    // Each search starts just past the previous match, so a literal found only before the one
    // before it fails the check.
    qsizetype from = 0;
    for (const QString &literal : literals) {
        const qsizetype at = text.indexOf(literal, from);
        // A fatal assertion here returns from this helper only; the calling test goes on with its
        // later checks.
        ASSERT_GE(at, 0) << "missing or out of order: " << literal.toStdString();
        from = at + literal.size();
    }
}

// The answer skeleton after "Ответь строго JSON:" ends the prompt: its lines and its members.
void expect_skeleton(
    const QString &prompt, qsizetype lines, const std::vector<std::pair<std::string, QString>> &members)
{
    // Takes everything after the first separator; if the separator is missing the skeleton is
    // empty, parses to {}, and the member count check fails.
    const QString skeleton = prompt.section(u"Ответь строго JSON:\n"_s, 1);
    // Lines are counted as line breaks plus one, so a trailing line break would count as an extra
    // line.
    EXPECT_EQ(skeleton.count(u'\n'), lines - 1) << skeleton.toStdString();
    const json::Document object = parse_json(skeleton);
    // Stops before the walk below, which would step past the last member when counts differ.
    ASSERT_EQ(object.MemberCount(), members.size()) << skeleton.toStdString();
    // Walks the parsed members beside the expected list, so key order is checked, not just
    // presence.
    auto member = object.MemberBegin();
    for (const auto &[key, hint] : members) {
        EXPECT_EQ(std::string(member->name.GetString()), key);
        EXPECT_EQ(member_text(object, key), hint);
        ++member;
    }
}

TEST(CompanyBlock, JoinsTheOwnersCompaniesIntoOneSentence)
{
    // Parts are trimmed and empty ones between commas dropped. The sentence gets a line break on
    // each side, while no company gives an empty string with none.
    EXPECT_EQ(company_block(u"  Brenvik , ,  Ромашка  "_s), u'\n' + COMPANY_SENTENCE + u'\n');
    EXPECT_EQ(company_block(u"Brenvik,Ромашка"_s), u'\n' + COMPANY_SENTENCE + u'\n');
    EXPECT_EQ(company_block(u" , ,"_s), QString());
    EXPECT_EQ(company_block(QString()), QString());
}

TEST(ExamplesBlock, ListsTheCorrectionsUnderTheirSentence)
{
    const QList<Example> examples = {
        { u" Анна \n  Петрова "_s, u"клиент"_s },
        { {}, u"клиент"_s },
        { u"Пётр"_s, {} },
        { u"Ведан[Brenvik]"_s, u"коллеги"_s },
        { u"Очень длинное имя контакта с эмодзи 😀😀😀😀😀"_s, u"спам"_s }, // 41 characters
    };
    EXPECT_EQ(examples_block(examples),
        QString(u'\n' + EXAMPLES_HEAD
            + u"\n- Анна Петрова -> клиент\n- Ведан[Brenvik] -> коллеги\n"
              "- Очень длинное имя контакта с эмодзи 😀😀😀😀 -> спам\n"_s));
    EXPECT_EQ(examples_block({}), QString());
    // A block whose every entry is skipped is empty, head line included.
    EXPECT_EQ(examples_block({ { u"  "_s, u"клиент"_s } }), QString());
}

TEST(ExamplesBlock, TakesFourOfATypeAndTwelveInAll)
{
    QList<Example> clients;
    // Of 20 entries of one type only the first four are kept, in input order.
    for (int i = 0; i < 20; ++i)
        clients.append({ u"Клиент %1"_s.arg(i), u"клиент"_s });
    EXPECT_EQ(lines_of(examples_block(clients)),
        QStringList({ EXAMPLES_HEAD, u"- Клиент 0 -> клиент"_s, u"- Клиент 1 -> клиент"_s,
            u"- Клиент 2 -> клиент"_s, u"- Клиент 3 -> клиент"_s }));

    QList<Example> spread;
    // 30 entries cycle through KINDS. Expecting exactly the first 12 in order holds only while no
    // type reaches four among them.
    for (int i = 0; i < 30; ++i)
        spread.append({ u"Контакт %1"_s.arg(i), KINDS[i % KINDS.size()] });
    const QStringList lines = lines_of(examples_block(spread)).mid(1);
    ASSERT_EQ(lines.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(lines[i], u"- Контакт %1 -> %2"_s.arg(i).arg(KINDS[i % KINDS.size()]));

    // A quota reached lets later types in; a larger limit raises the quota with it.
    QList<Example> mixed = clients;
    // Index 20 comes after the client quota is full, yet the spam entry still gets in.
    mixed.append({ u"Спамер"_s, u"спам"_s });
    EXPECT_EQ(lines_of(examples_block(mixed)).last(), u"- Спамер -> спам"_s);
    // With limit 12 the quota is four; with limit 40 it is five, giving five lines plus the head.
    EXPECT_EQ(lines_of(examples_block(clients, 40)).size(), 1 + 5);
}

TEST(PersonRequest, CarriesNameProfileAndConversation)
{
    // Name and profile are trimmed and inner runs of blanks collapse to one space. The transcript
    // is only trimmed at its ends and keeps its inner line breaks.
    EXPECT_EQ(person_request(
                  u"  Анна Петрова "_s, u"\n я: привет\nон: здравствуйте  \n"_s, u" CTO \n в   банке "_s),
        u"Имя в Telegram: Анна Петрова\nОписание профиля: CTO в банке\n\nПоследние сообщения:\n"
        "я: привет\nон: здравствуйте"_s);
    // Blank inputs become the placeholders без имени, (пусто) and (переписки нет).
    EXPECT_EQ(person_request(u"  "_s, u" \n "_s, u"\t"_s),
        u"Имя в Telegram: без имени\nОписание профиля: (пусто)\n\nПоследние сообщения:\n(переписки нет)"_s);
    // Called without a profile, which then reads as empty.
    EXPECT_EQ(person_request(u"%1 %2"_s, u"%1"_s), // placeholders in the data stay as written
        u"Имя в Telegram: %1 %2\nОписание профиля: (пусто)\n\nПоследние сообщения:\n%1"_s);
}

TEST(GroupRequest, CarriesTheChatAndItsMessages)
{
    // Group messages keep their inner blank line and lose only the trailing line break. A missing
    // title and blank messages get their own placeholders.
    EXPECT_EQ(group_request(u"ИТ-клуб"_s, u"Описание чата: про бизнес\n\nон: привет\n"_s),
        u"Чат: ИТ-клуб\n\nПоследние сообщения:\nОписание чата: про бизнес\n\nон: привет"_s);
    EXPECT_EQ(group_request({}, u"  "_s), u"Чат: без названия\n\nПоследние сообщения:\n(сообщений нет)"_s);
}

TEST(SystemPerson, HasEverySectionInOrder)
{
    const QString prompt
        = system_person(u"Я делаю сайты."_s, u"Brenvik, Ромашка"_s, { { u"Анна"_s, u"клиент"_s } });
    // Anchors run from the opening and owner text through the company sentence, profile hints,
    // categories, advice, the example block and the extra fields, to the answer order and the JSON
    // instruction.
    expect_in_order(prompt,
        {
            u"Ты разбираешь личные переписки в Telegram.\n\nЯ делаю сайты.\n"_s,
            COMPANY_SENTENCE,
            u"«Ведан[Brenvik][дизайнер]»"_s,
            u"CTO"_s,
            u"Кем собеседник является для владельца аккаунта:"_s,
            u"- близкие"_s,
            u"- коллеги"_s,
            u"- соискатель"_s,
            u"- подрядчик"_s,
            u"- ит и digital"_s,
            u"- клиент"_s,
            u"«сотрудничество»"_s,
            u"- другое"_s,
            u"конференции ничего не говорит о типе"_s,
            u"«подрядчик», «клиент» и «ит и digital»"_s,
            u"Сметы, договоры, сроки и деньги"_s,
            EXAMPLES_HEAD + u"\n- Анна -> клиент\n"_s,
            u"Отдельно определи:"_s,
            u"«ты» или «вы»"_s,
            u"«Ведан[Brenvik]»"_s,
            u"«Елисей Брусникин sorvel»"_s,
            u"«Brenvik»"_s,
            u"«CEO», «дизайнер», «ИТ-директор»"_s,
            u"Порядок ответа: сначала who"_s,
            u"Ответь строго JSON:"_s,
        });
    // Three lines hold seven members in the order who, company, role, why, type, address, name;
    // each value is the hint the template shows.
    expect_skeleton(prompt, 3,
        { { "who", u"кто он и из какой компании, до 8 слов"_s }, { "company", u"название"_s },
            { "role", u"должность"_s },
            { "why", u"до 6 слов"_s },
            { "type", u"категория"_s },
            { "address", u"ты|вы"_s }, { "name", u"Имя"_s } });
}

TEST(SystemPerson, BlocksStandBetweenLineBreaksOfTheirOwn)
{
    const QList<Example> examples = { { u"Анна"_s, u"клиент"_s } };
    const QString with = system_person(u"Я делаю сайты."_s, u"Brenvik, Ромашка"_s, examples);
    const QString without = system_person(u"Я делаю сайты."_s, {}, {});
    // Each block carries its own line breaks, so with the text's own it stands between blank lines
    // on both sides.
    EXPECT_TRUE(with.contains(u"Я делаю сайты.\n\n"_s + COMPANY_SENTENCE + u"\n\nКроме переписки"_s));
    EXPECT_TRUE(without.contains(u"Я делаю сайты.\n\nКроме переписки"_s));
    EXPECT_TRUE(with.contains(
        u"для кого делается работа.\n\n"_s + EXAMPLES_HEAD + u"\n- Анна -> клиент\n\nОтдельно определи:"_s));
    EXPECT_TRUE(without.contains(u"для кого делается работа.\n\nОтдельно определи:"_s));
    // The prompt with blocks is exactly as long as the one without plus both blocks, so adding
    // them changes nothing else.
    EXPECT_EQ(without.size() + company_block(u"Brenvik, Ромашка"_s).size() + examples_block(examples).size(),
        with.size());
}

TEST(SystemPerson, AnEmptyDescriptionIsTheDefaultOwner)
{
    // Both a null and a blank description fall back to DEFAULT_ABOUT.
    for (const QString &about : { QString(), u" \n "_s })
        EXPECT_TRUE(
            system_person(about, {}, {})
                .startsWith(u"Ты разбираешь личные переписки в Telegram.\n\n"_s + DEFAULT_ABOUT + u"\n\n"_s));
    EXPECT_EQ(DEFAULT_ABOUT,
        u"Владелец аккаунта — руководитель IT-компании: разработка, аутстафф разработчиков, digital-услуги."_s);
}

TEST(SystemGroup, HasEverySectionInOrderAndNoPersonBlocks)
{
    const QString prompt = system_group(u"Я делаю сайты."_s);
    EXPECT_TRUE(
        prompt.startsWith(u"Ты оцениваешь групповые чаты и каналы в Telegram.\n\nЯ делаю сайты.\n\n"_s));
    expect_in_order(prompt,
        {
            u"анонс профессионального мероприятия для IT-компаний и digital-агентств"_s,
            u"- можно"_s,
            u"(IT, digital, бизнес, предпринимательство)"_s,
            u"- осторожно"_s,
            u"(проект, клиент, поддержка)"_s,
            u"- нельзя"_s,
            u"реклама прямо запрещена"_s,
            u"Ответь строго JSON:"_s,
        });
    // Two lines hold the four members fit, topic, tone and why, in that order.
    expect_skeleton(prompt, 2,
        { { "fit", u"можно|осторожно|нельзя"_s }, { "topic", u"тема чата, до 4 слов"_s },
            { "tone", u"неформальный|нейтральный|формальный"_s }, { "why", u"до 8 слов"_s } });
    // The group prompt takes no company text, so the company sentence never appears in it.
    EXPECT_FALSE(prompt.contains(u"Компания владельца"_s));
    EXPECT_TRUE(system_group({}).contains(u"\n\n"_s + DEFAULT_ABOUT + u"\n\n"_s));
}

} // namespace
} // namespace marlinde
