/*
 * Builds the texts sent to the language model: a system prompt asking for a person's type,
 * company, role, form of address and first name as JSON, one asking whether a group chat suits an
 * event announcement, and the user messages that carry a name, profile and transcript. The system
 * prompts are fixed Russian blocks joined in a set order, with three parts filled per call: the
 * owner description, the owner's company names and the owner's manual corrections. Blocks with
 * nothing to say come back empty, and blank user fields get a placeholder phrase, so no prompt is
 * left with a hole.
 */
#include "core/classify/prompts.h"

#include "core/classify/segments.h"
#include "core/common/text.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

namespace {

// Display names in examples are cut to their first 40 code points after simplified() has folded
// their white space, so one long name cannot swell the prompt.
constexpr qsizetype EXAMPLE_NAME_LENGTH = 40;
constexpr qsizetype EXAMPLES_PER_TYPE = 4;

const QString PERSON_TASK = u"Ты разбираешь личные переписки в Telegram."_s;

const QString WHERE_TO_LOOK
    = u"Кроме переписки ты получаешь имя собеседника в Telegram и описание его профиля. Главные факты "
      "обычно стоят именно там: люди пишут в имени компанию и должность, например «Ведан[Brenvik][дизайнер]» "
      "или «Игорь, CTO Промбанк». Читай имя и профиль наравне с перепиской, а если диалог короткий — "
      "в первую очередь."_s;

// The person types with the rules that separate them; the JSON template asks the model to put one
// of these names into its "type" member.
const QString PERSON_TYPES
    = u"Кем собеседник является для владельца аккаунта:\n"
      "- близкие — родственники, друзья, личная переписка (поздравления, здоровье, семья, встречи, шутки, "
      "фото). Личное общение важнее профиля: дружеская переписка — это «близкие», даже если в имени стоит "
      "компания, а в описании — должность.\n"
      "- коллеги — работает у владельца аккаунта: в имени или в описании профиля стоит компания владельца, "
      "или переписка о внутренних делах (зарплаты, отпуска, доступы, кого указать менеджером в договоре, "
      "кого взять в аутстафф). Общий проект, созвон или разговор не делают человека коллегой: спикер или "
      "партнёр мероприятия — человек со стороны.\n"
      "- соискатель — хочет работать у владельца аккаунта: речь о его собственном резюме, опыте, грейде, "
      "ставке, оффере, выходе в штат; это ещё не коллега. Тот, кто ищет людей для владельца, — не "
      "соискатель: рекрутер или HR внутри компании — «коллеги», внешнее кадровое агентство — «подрядчик».\n"
      "- подрядчик — делает работу для владельца за деньги: аутстафф-компания, студия на субподряде, "
      "фрилансер на проекте, внешний дизайнер или разработчик. Деньги идут от владельца к нему.\n"
      "- ит и digital — человек с того же рынка: IT-компания, digital-агентство, студия, интегратор, "
      "продакшн, а также маркетинг, SEO, PR и реклама. Партнёр и коллега по цеху: обмен опытом и лидами, "
      "совместные проекты, разговоры о своей команде, своих разработчиках, своей выручке. Тип сохраняется, "
      "и когда такой человек покупает у владельца разработку, аутстафф или консалтинг, и когда они вместе "
      "делают проект для третьего заказчика, которого нет в чате.\n"
      "- клиент — человек из компании, для которой IT не основной продукт: производство, ритейл, "
      "энергетика, банк, телеком, девелопер, госорган, медиа. Деньги идут от него к владельцу. Сюда же "
      "относятся ИТ-директор, CTO, продакт-менеджер и любой технический специалист такой компании: они "
      "работают в банке или на заводе, а не в IT-компании, и разговоры об ИИ, разработке или докладе на "
      "конференции этого не меняют.\n"
      "- спам — незнакомец с холодным предложением: продаёт услуги, трафик, подписчиков, рекламу, крипту, "
      "площадку, размещения, предлагает «сотрудничество» или партнёрскую программу, пытается получить "
      "деньги. Признаки: написал первым, шаблонный текст, владелец не ответил или ответил одним словом, "
      "диалога не сложилось. Знакомый или клиент, который что-то предлагает, — не спам. Тот, кто продаёт "
      "владельцу не IT, а что-то своё (отель, площадку, мероприятие, рекламу), — точно не клиент: клиент "
      "покупает, а не продаёт.\n"
      "- другое — сервисы, боты, уведомления, пустые чаты, обрывки в пару строк, случайные знакомства без "
      "рабочего контекста."_s;

const QString SPEAKERS
    = u"Приглашение выступить на конференции ничего не говорит о типе: спикерами зовут и клиентов, и "
      "партнёров, и своих людей; важна компания человека."_s;

const QString TIE_BREAK
    = u"Если сомневаешься между «подрядчик», «клиент» и «ит и digital», смотри, куда идут деньги и кто кому "
      "продаёт. Если этого не понять — «ит и digital» для человека с рынка и «другое» для всех остальных."_s;

const QString MONEY
    = u"Сметы, договоры, сроки и деньги есть в любой рабочей переписке и сами по себе ничего не значат: "
      "важно, кто этот человек и для кого делается работа."_s;

// Asks for two extra members: "address", the informal or formal "you" as the two sides actually
// use it, and "name", a nominative first name only, empty when none is visible or the contact is
// not a person.
const QString ADDRESS_AND_NAME
    = u"Отдельно определи:\n"
      "- address: «ты» или «вы» — как собеседники на самом деле обращаются друг к другу;\n"
      "- name: имя, по которому уместно обратиться к человеку в начале сообщения, — только русское имя в "
      "именительном падеже, без фамилии, компании и скобок; пустая строка, если имени не видно или контакт "
      "— не человек."_s;

const QString COMPANY_AND_ROLE
    = u"Компанию и должность бери из имени, описания профиля и переписки. Компанию часто пишут в имени: в "
      "скобках («Ведан[Brenvik]») или в конце строчными буквами («Елисей Брусникин sorvel»). Компания — "
      "только название (например, «Brenvik», короткое название банка, аббревиатура из трёх букв) без формы "
      "собственности и описания. Должность — как называется позиция (например, «CEO», «дизайнер», "
      "«ИТ-директор»). Чего нет — пустая строка; ничего не выдумывай и не пиши должность вместо компании."_s;

const QString ANSWER_ORDER
    = u"Порядок ответа: сначала who (кто это и из какой компании), затем company и role, затем why (одна "
      "причина) и только после этого type."_s;

const QString STRICT_JSON = u"Ответь строго JSON:"_s;

// The answer template for a person, with the members who, company, role, why, type, address and
// name, and size hints in the placeholders.
const QString PERSON_SKELETON = u"{\"who\": \"кто он и из какой компании, до 8 слов\", "
                                "\"company\": \"название\", \"role\": \"должность\",\n"
                                " \"why\": \"до 6 слов\", \"type\": \"категория\",\n"
                                " \"address\": \"ты|вы\", \"name\": \"Имя\"}"_s;

const QString GROUP_TASK = u"Ты оцениваешь групповые чаты и каналы в Telegram."_s;

const QString GROUP_QUESTION
    = u"Реши, уместно ли опубликовать здесь анонс профессионального мероприятия для IT-компаний и "
      "digital-агентств."_s;

// The three levels of fit for an announcement, from allowed through cautious to not allowed, each
// with the signs that point to it.
const QString GROUP_FITS
    = u"- можно — тема близкая (IT, digital, бизнес, предпринимательство), общение живое, участники сами "
      "делятся анонсами и вакансиями;\n"
      "- осторожно — тема смежная или чат рабочий с узкой целью (проект, клиент, поддержка): анонс "
      "возможен, но будет выделяться;\n"
      "- нельзя — чат не по теме, личный, служебный, только для объявлений владельца канала, или реклама "
      "прямо запрещена."_s;

const QString GROUP_SKELETON
    = u"{\"fit\": \"можно|осторожно|нельзя\", \"topic\": \"тема чата, до 4 слов\",\n"
      " \"tone\": \"неформальный|нейтральный|формальный\", \"why\": \"до 8 слов\"}"_s;

// The description to put in a system prompt: the given text, or DEFAULT_ABOUT when text::is_blank
// finds it blank.
QString owner(const QString &about)
{
    return text::is_blank(about) ? DEFAULT_ABOUT : about;
}

} // namespace

// Splits on commas, trims each piece and drops the empty ones, so " North , ,South" gives "North,
// South" and a string of only commas and spaces gives no block at all.
QString company_block(const QString &company)
{
    QStringList names;
    for (const QString &piece : company.split(u','))
        if (const QString name = piece.trimmed(); !name.isEmpty())
            names << name;
    if (names.isEmpty())
        return {};
    // The block begins and ends with a line break, which system_person counts on to keep a single
    // blank line around it whether it is empty or not.
    return u"\nКомпания владельца аккаунта: %1. Все, у кого это название стоит в имени или в описании "
           "профиля, — свои, это коллеги.\n"_s.arg(names.join(u", "_s));
}

QString examples_block(const QList<Example> &examples, qsizetype limit)
{
    // With the default limit of 12 and three or more KINDS, limit / KINDS.size() is at most 4, so
    // each type gets four lines; a larger limit over fewer kinds raises the quota, e.g. 20 over
    // two kinds allows 10.
    const qsizetype quota = std::max(EXAMPLES_PER_TYPE, limit / KINDS.size());
    QHash<QString, qsizetype> per_type;
    QStringList lines;
    for (const Example &example : examples) {
        if (lines.size() >= limit)
            break;
        const QString name = text::first_code_points(example.title.simplified(), EXAMPLE_NAME_LENGTH);
        // Examples are taken in list order; one with an empty name after simplifying, no type, or
        // a type whose quota is used up is skipped without being counted, so later examples of
        // other types can still fill the limit.
        if (name.isEmpty() || example.type.isEmpty() || per_type.value(example.type) >= quota)
            continue;
        ++per_type[example.type];
        lines << u"- %1 -> %2"_s.arg(name, example.type);
    }
    if (lines.isEmpty())
        return {};
    return u"\nВладелец аккаунта уже размечал контакты руками. Это эталон, ориентируйся на него, особенно "
           "если узнаёшь ту же компанию:\n"_s
        + lines.join(u'\n') + u'\n';
}

// The blocks run from the owner and company, through where to look, the type rules and their
// tie-breakers, to the manual examples, then the extra members, the answer order and last the JSON
// template, right before the model starts to write.
QString system_person(const QString &about, const QString &company, const QList<Example> &examples)
{
    // A block stands between line breaks of its own, so an empty one leaves a single empty line.
    return PERSON_TASK + u"\n\n" + owner(about) + u'\n' + company_block(company) + u'\n' + WHERE_TO_LOOK
        + u"\n\n" + PERSON_TYPES + u"\n\n" + SPEAKERS + u"\n\n" + TIE_BREAK + u"\n\n" + MONEY + u'\n'
        + examples_block(examples) + u'\n' + ADDRESS_AND_NAME + u"\n\n" + COMPANY_AND_ROLE + u"\n\n"
        + ANSWER_ORDER + u"\n\n" + STRICT_JSON + u'\n' + PERSON_SKELETON;
}

// Takes no company or examples: a group is judged only against the owner description and the fit
// scale.
QString system_group(const QString &about)
{
    return GROUP_TASK + u"\n\n" + owner(about) + u"\n\n" + GROUP_QUESTION + u"\n\n" + GROUP_FITS + u"\n\n"
        + STRICT_JSON + u'\n' + GROUP_SKELETON;
}

QString person_request(const QString &title, const QString &transcript, const QString &bio)
{
    const QString name = title.trimmed();
    // simplified() folds line breaks in the profile into single spaces, so the whole profile stays
    // on its labelled line.
    const QString profile = bio.simplified();
    const QString talk = transcript.trimmed();
    // All three values go in through one arg() call, which fills %1 to %3 in a single pass, so a
    // percent sign inside a name or message is never read as a placeholder.
    return u"Имя в Telegram: %1\nОписание профиля: %2\n\nПоследние сообщения:\n%3"_s.arg(
        name.isEmpty() ? u"без имени"_s : name, profile.isEmpty() ? u"(пусто)"_s : profile,
        talk.isEmpty() ? u"(переписки нет)"_s : talk);
}

QString group_request(const QString &title, const QString &transcript)
{
    // The title is only checked for emptiness, not trimmed, so a title of blanks is sent as it
    // stands; the transcript is trimmed and gets its own placeholder when nothing is left.
    const QString talk = transcript.trimmed();
    return u"Чат: %1\n\nПоследние сообщения:\n%2"_s.arg(
        title.isEmpty() ? u"без названия"_s : title, talk.isEmpty() ? u"(сообщений нет)"_s : talk);
}

} // namespace marlinde::classify
