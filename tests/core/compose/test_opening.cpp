/*
 * Checks how build turns a base text and what is known of a contact into an opening. The opening
 * is a greeting line chosen by register, then a blank line, then the base text with its own
 * greeting dropped and its forms of address switched. A note names the register and the reasons
 * for any lines added. The smaller functions are also tested on their own: register selection,
 * usefulness lines, reply detection, month counting, date phrases, small talk, conversation
 * detection and word swaps for address and sender gender. Every case fixes today, so month counts
 * and date phrases stay stable.
 */
#include "core/compose/opening.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using namespace compose;

// Month counts below follow from this date: 2025-04-03 is (2026·12+12) − (2025·12+4) = 20 months
// back, and 2025-07-28 is 17.
const QDate TODAY(2026, 12, 17);
// BASE opens with its own greeting, which build drops. The two bodies are what remains, once with
// the informal and once with the formal address.
const QString BASE = u"Привет! Зову на конференцию в марте: https://conf.example/2027\nЗахочешь прийти — напиши."_s;
const QString BODY_INFORMAL = u"Зову на конференцию в марте: https://conf.example/2027\nЗахочешь прийти — напиши."_s;
const QString BODY_FORMAL = u"Зову на конференцию в марте: https://conf.example/2027\nЗахотите прийти — напишите."_s;

// Two lines each way and six in all, nothing asked and nothing about the event.
const QString REAL_TALK = u"я: Добрый день! Как продвигается интеграция?\n"
                          u"он: Потихоньку, тестируем\n"
                          u"я: Если нужна помощь — скажите\n"
                          u"он: Спасибо, обязательно\n"
                          u"я: Тогда на связи\n"
                          u"он: Договорились"_s;

// Converts to std::string so gtest can print the case in a failure message.
std::string printable(const QString &text)
{
    return text.toStdString();
}

// Keeps everything before the first line break: the greeting line alone, without the body.
QString first_line_of(const OpeningInput &input)
{
    return build(input).text.section(u'\n', 0, 0);
}

// A formal client with a self-description on file.
OpeningInput client_silent_for_20_months(const QString &transcript)
{
    // No address is set, which reads as formal. last_seen is 20 months before TODAY, so the
    // reminder of who the sender is applies.
    return { .base_text = BASE,
             .name = u"Анна"_s,
             .transcript = transcript,
             .kind = u"клиент"_s,
             .last_seen = u"2025-04-03"_s,
             .today = TODAY,
             .intro = u"руковожу студией"_s };
}

// Only the exact word "ты" gives an informal register, and then the kind picks close or work.
// "близкие" and "коллеги" are close; a client or no kind is work.
TEST(Opening, RegisterOfAddressAndKind)
{
    const struct
    {
        QString address;
        QString kind;
        QString tone;
    } cases[] = {
        { u"ты"_s, u"близкие"_s, CLOSE_REGISTER },
        { u"ты"_s, u"коллеги"_s, CLOSE_REGISTER },
        { u"ты"_s, u"клиент"_s, WORK_REGISTER },
        { u"ты"_s, {}, WORK_REGISTER },
        { u"вы"_s, u"близкие"_s, FORMAL_REGISTER },
        { u"Ты"_s, u"близкие"_s, FORMAL_REGISTER }, // only "ты" itself is informal
        { {}, {}, FORMAL_REGISTER },
    };
    for (const auto &c : cases)
        EXPECT_EQ(register_of(c.address, c.kind), c.tone) << printable(c.address + u' ' + c.kind);
}

TEST(Opening, NoConversationGreetsAndPromisesUsefulnessToAWorkContact)
{
    const struct
    {
        QString name;
        QString kind;
        QString first_line;
        QString note;
    } cases[] = {
        // the options are picked by the sum of the name's code points: 4282 % 3 = 1, 5361 % 3 = 0
        { u"Анна"_s, u"клиент"_s, u"Анна, добрый день! Подумал, что вам может быть интересно."_s,
          u"формальный, «может быть полезно»"_s },
        { u"Павел"_s, u"ит и digital"_s, u"Павел, добрый день! Возможно, вам будет полезно."_s,
          u"формальный, «может быть полезно»"_s },
        // no work segment: no usefulness line
        { u"Анна"_s, u"спам"_s, u"Анна, добрый день!"_s, u"формальный"_s },
        { u"Анна"_s, {}, u"Анна, добрый день!"_s, u"формальный"_s },
        { u"  "_s, u"спам"_s, u"Добрый день!"_s, u"формальный; имени нет"_s },
    };
    for (const auto &c : cases) {
        // Without an address the body comes out formal, so every case expects BODY_FORMAL after
        // the greeting line.
        const Opening opening = build({ .base_text = BASE, .name = c.name, .kind = c.kind, .today = TODAY });
        EXPECT_EQ(opening.text, c.first_line + u"\n\n"_s + BODY_FORMAL) << printable(c.name + u' ' + c.kind);
        EXPECT_EQ(opening.note, c.note) << printable(c.name + u' ' + c.kind);
    }
}

TEST(Opening, UsefulnessStaysWithThePerson)
{
    const OpeningInput anna{ .base_text = BASE, .name = u"Анна"_s, .kind = u"клиент"_s, .today = TODAY };
    // The line is chosen from the name, not from a random source, so two builds for the same
    // person agree.
    EXPECT_EQ(build(anna), build(anna));
    EXPECT_EQ(useful(FORMAL_REGISTER, u"Анна"_s), useful(FORMAL_REGISTER, u"Анна"_s));
    EXPECT_NE(useful(FORMAL_REGISTER, u"Анна"_s), useful(FORMAL_REGISTER, u"Павел"_s));

    // without a name the start of the text is the seed
    const Opening nameless = build({ .base_text = BASE, .kind = u"клиент"_s, .today = TODAY });
    // The seed here is exactly BASE.first(20), and the note adds that no name was given.
    EXPECT_EQ(nameless.text, u"Добрый день! "_s + useful(FORMAL_REGISTER, BASE.first(20)) + u"\n\n"_s + BODY_FORMAL);
    EXPECT_EQ(nameless.note, u"формальный, «может быть полезно»; имени нет"_s);
}

// Each register offers three lines picked by the seed's code-point sum modulo 3. An empty seed
// sums to 0 and takes the first formal line, the same one "Павел" gets with 5361 % 3 = 0.
TEST(Opening, UsefulLinesOfEachRegister)
{
    // "\x03" sums to 3, "\x04" to 4, "\x05" to 5: the options in order
    const struct
    {
        QString tone;
        QString seed;
        QString line;
    } cases[] = {
        { CLOSE_REGISTER, u"\x03"_s, u"Тебе может быть полезно)"_s },
        { CLOSE_REGISTER, u"\x05"_s, u"Подумал, вдруг будет интересно)"_s },
        { WORK_REGISTER, u"\x04"_s, u"Может тебе интересно будет)"_s },
        { WORK_REGISTER, u"\x05"_s, u"Может тебе актуально будет)"_s },
        { FORMAL_REGISTER, u"\x05"_s, u"Возможно, вам это будет актуально."_s },
        { u"неведомый"_s, u"\x04"_s, u"Подумал, что вам может быть интересно."_s }, // read as formal
        { FORMAL_REGISTER, {}, u"Возможно, вам будет полезно."_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(useful(c.tone, c.seed), c.line) << printable(c.tone);
}

TEST(Opening, ApologisesForAMissedQuestion)
{
    // The last message is the other side's question, and the blank lines after it do not hide it,
    // so build apologises for missing it.
    OpeningInput input{ .base_text = BASE,
                        .name = u"Анна"_s,
                        .address = INFORMAL,
                        .transcript = u"я: Привет!\nон: А ты когда к нам в город?\n\n"_s,
                        .kind = u"близкие"_s,
                        .last_seen = u"2026-10-02"_s,
                        .today = TODAY };
    Opening opening = build(input);
    EXPECT_EQ(opening.text, u"Анна, привет! Совсем пропустил твоё сообщение, только сейчас увидел — извини 🙈\n\n"_s
                                + BODY_INFORMAL);
    EXPECT_EQ(opening.note, u"свои, извинился за пропущенное сообщение"_s);

    // The sender's gender changes the verbs of the apology, not the words aimed at the recipient.
    input.sender = FEMALE;
    EXPECT_EQ(build(input).text,
              u"Анна, привет! Совсем пропустила твоё сообщение, только сейчас увидела — извини 🙈\n\n"_s
                  + BODY_INFORMAL);

    // With the formal address the apology is worded formally and loses the emoji, though the kind
    // is still close.
    input.address = FORMAL;
    input.sender = MALE;
    EXPECT_EQ(build(input).text, u"Анна, добрый день! Пропустил ваше сообщение, увидел только сейчас — извините.\n\n"_s
                                     + BODY_FORMAL);

    // an answered question, or a thank-you last, waits for nothing
    for (const QString &transcript : { u"он: Когда?\nя: В марте"_s, u"он: Когда?\nон: Спасибо!"_s }) {
        // A reply from the sender after the question, or a thank-you as the last message, leaves
        // nothing open, so only the greeting remains.
        input.transcript = transcript;
        EXPECT_EQ(build(input).text, u"Анна, добрый день!\n\n"_s + BODY_FORMAL) << printable(transcript);
    }
}

// A question mark, a request such as "Скиньте" or "Дайте знать", or a long text waits: 250 units
// waits, 199 does not. Thanks and agreement with emoji do not wait, even when padded past 200
// units.
TEST(Opening, WhatWaitsForAnAnswer)
{
    const struct
    {
        QString text;
        bool waits;
    } cases[] = {
        { u"Спасибо!"_s, false },
        { u"ок)"_s, false },
        { u" Спасибо 🙏👍 "_s, false },
        { u"Договорились ❤️"_s, false },
        { u"Хорошо, до встречи в пятницу."_s, false }, // a plain statement of 30 characters
        { QString(250, u'ж'), true },
        { QString(199, u'ж'), false },
        { u"Спасибо"_s + QString(200, u'!'), false }, // a long thank-you is still a thank-you
        { u"Скиньте программу"_s, true },
        { u"Дайте\n  знать"_s, true }, // white space collapsed before the requests are looked for
        { u"А что?"_s, true },
        { u"   "_s, false },
        { {}, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(needs_reply(c.text), c.waits) << printable(c.text);
}

TEST(Opening, RepeatedInvitationByTheTextsWebAddress)
{
    // The transcript holds the same web address as BASE, which marks an earlier invitation to this
    // event. The close register adds "сорри", the work register drops it, and the formal one is
    // worded apart.
    const QString invited = u"я: Привет!\nя: Вот ссылка: https://conf.example/2027\nон: спасибо, гляну"_s;
    const struct
    {
        QString address;
        QString kind;
        QString first_line;
        QString note;
    } cases[] = {
        { INFORMAL, u"близкие"_s,
          u"Анна, привет! Вижу, я к тебе опять только с конфой, сорри 🙂 но вдруг в этот раз актуально."_s,
          u"свои, извинился, что зову повторно"_s },
        { INFORMAL, u"клиент"_s, u"Анна, привет! Вижу, я к тебе опять только с конфой 🙂 но вдруг в этот раз актуально."_s,
          u"рабочий, извинился, что зову повторно"_s },
        { FORMAL, u"клиент"_s, u"Анна, добрый день! Пишу вам снова про конференцию — вдруг в этот раз будет актуально."_s,
          u"формальный, извинился, что зову повторно"_s },
    };
    for (const auto &c : cases) {
        const Opening opening = build({ .base_text = BASE,
                                        .name = u"Анна"_s,
                                        .address = c.address,
                                        .transcript = invited,
                                        .kind = c.kind,
                                        .last_seen = u"2026-11-30"_s,
                                        .today = TODAY });
        EXPECT_EQ(opening.text.section(u'\n', 0, 0), c.first_line) << printable(c.kind);
        EXPECT_EQ(opening.note, c.note) << printable(c.kind);
    }
}

TEST(Opening, LongSilenceRecallsTheTopicAfterTheIntroduction)
{
    // Here there are 17 months of silence and a real conversation on file. The intro is trimmed
    // and its doubled dot cut to one, the recalled topic is trimmed, and the usefulness line
    // follows.
    OpeningInput input{ .base_text = BASE,
                        .name = u"Анна"_s,
                        .transcript = REAL_TALK,
                        .kind = u"клиент"_s,
                        .last_seen = u"2025-07-28"_s,
                        .recall = u" интеграцию с 1С "_s,
                        .today = TODAY,
                        .intro = u"  руковожу студией разработки.. "_s };
    Opening opening = build(input);
    EXPECT_EQ(opening.text, u"Анна, добрый день! Напомню, я руковожу студией разработки. Давно не общались — в прошлый "
                            u"раз обсуждали интеграцию с 1С. Подумал, что вам может быть интересно.\n\n"_s
                                + BODY_FORMAL);
    EXPECT_EQ(opening.note, u"формальный, напомнил о прошлом разговоре (17 мес. молчания)"_s);

    // on "ты" there is no introduction, and the chat ends with a question of small talk
    input.address = INFORMAL;
    input.recall.clear();
    // With "ты" and a client the register is work. With no recall there is no topic phrase, and
    // since REAL_TALK never asks how things are, the small talk is the general question.
    opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0),
              u"Анна, привет! Давно не общались, может тебе полезно будет) Как у тебя дела?"_s);

    // a question in the topic already ends the line with one
    input.recall = u"что дальше?"_s;
    // No small-talk question is added after this topic; the line ends with a usefulness line
    // instead.
    EXPECT_EQ(first_line_of(input),
              u"Анна, привет! Давно не общались — в прошлый раз обсуждали что дальше?. Подумал, вдруг будет интересно)"_s);
}

TEST(Opening, EightMonthsOfSilenceBridgeFormalContactsOnly)
{
    // 2025-10-30 to 2026-06-01 is (2026·12+6) − (2025·12+10) = 8 months. The formal contact gets a
    // bridge naming the month, preceded by the sender's name and intro.
    OpeningInput input{ .base_text = BASE,
                        .name = u"Анна"_s,
                        .transcript = REAL_TALK,
                        .kind = u"клиент"_s,
                        .last_seen = u"2025-10-30"_s,
                        .recall = u"интеграцию с 1С"_s,
                        .today = QDate(2026, 6, 1),
                        .intro = u"руковожу студией"_s,
                        .sender_name = u"Олег"_s };
    Opening opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0),
              u"Анна, добрый день! Меня Олег зовут, я руковожу студией. Мы общались в октябре прошлого года про "
              u"интеграцию с 1С."_s);
    EXPECT_EQ(opening.note, u"формальный, напомнил о прошлом разговоре (8 мес. молчания)"_s);

    // invited back then: the bridge says so, and no softener follows
    input.transcript += u"\nя: И вот https://conf.example/2027\nон: ок"_s;
    // Clearing recall, name and intro leaves the bridge alone. It now says the sender invited them
    // then, read from the web address appended above.
    input.recall.clear();
    input.sender_name.clear();
    input.intro.clear();
    EXPECT_EQ(first_line_of(input),
              u"Анна, добрый день! Мы общались в октябре прошлого года — тогда я тоже звал на нашу конференцию. В этом "
              u"году она в новом формате."_s);

    // before twelve months only formal contacts are reminded
    input.transcript = REAL_TALK;
    input.address = INFORMAL;
    opening = build(input);
    // At 8 months the informal contact gets no reminder. Only the work usefulness line and the
    // small-talk question from the real conversation remain.
    EXPECT_EQ(opening.text, u"Анна, привет! Может тебе интересно будет) Как у тебя дела?\n\n"_s + BODY_INFORMAL);
    EXPECT_EQ(opening.note, u"рабочий, «может быть полезно»"_s);
}

TEST(Opening, BareIntroductionWithoutAConversation)
{
    // One sender message and a thank-you are not a real conversation, so there is no topic: only
    // the intro. The note lists both the reminder and the usefulness line.
    OpeningInput input = client_silent_for_20_months(u"я: Зову на вебинар\nон: Спасибо!"_s);
    Opening opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0),
              u"Анна, добрый день! Напомню, я руковожу студией. Подумал, что вам может быть интересно."_s);
    EXPECT_EQ(opening.note, u"формальный, напомнил о прошлом разговоре (20 мес. молчания); «может быть полезно»"_s);

    // only the dots at the end go
    input.intro = u" .NET-разработчик... "_s;
    EXPECT_EQ(first_line_of(input), u"Анна, добрый день! Напомню, я .NET-разработчик. Подумал, что вам может быть интересно."_s);
    // An intro of dots alone leaves nothing, so the reminder is dropped entirely.
    input.intro = u" ... "_s;
    EXPECT_EQ(first_line_of(input), u"Анна, добрый день! Подумал, что вам может быть интересно."_s);

    // no readable date, no reminder
    input.last_seen = u"давно"_s;
    EXPECT_EQ(first_line_of(input), u"Анна, добрый день! Подумал, что вам может быть интересно."_s);
}

// Months are the difference of year·12 + month, with days ignored: 2025-06-30 to 2026-06-01 is 12.
// A date after today, including the far year 2000000000, gives 0. An eleven-digit year, a bare
// year, a non-numeric month, a leading minus or empty text give no value.
TEST(Opening, SilentMonthsCountYearsAndMonthsOnly)
{
    const struct
    {
        QString last_seen;
        QDate today;
        std::optional<int> months;
    } cases[] = {
        { u"2025-06-30"_s, QDate(2026, 6, 1), 12 }, // June to June, whatever the days
        { u"2025-10-01"_s, QDate(2026, 6, 30), 8 },
        { u"2026-12-31"_s, TODAY, 0 },
        { u"2027-03-01"_s, TODAY, 0 }, // a date ahead is no silence
        { u"2025-10"_s, TODAY, 14 },
        { u"2025-10-01T10:00"_s, TODAY, 14 },
        { u"2000000000-01-01"_s, TODAY, 0 },
        { u"99999999999-01-01"_s, TODAY, std::nullopt },
        { u"2025"_s, TODAY, std::nullopt },
        { u"2025-x-01"_s, TODAY, std::nullopt },
        { u"-2025-01"_s, TODAY, std::nullopt },
        { {}, TODAY, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(silent_months(c.last_seen, c.today), c.months) << printable(c.last_seen);
}

// The same year as TODAY names the month, and the previous year adds "прошлого года". Any other
// year, later ones included, is named by its number. A month outside 1 to 12, or text without a
// leading date, gives empty.
TEST(Opening, WhenPhraseByYear)
{
    const struct
    {
        QString last_seen;
        QString phrase;
    } cases[] = {
        { u"2026-03-05"_s, u"в марте"_s },
        { u"2025-10-20"_s, u"в октябре прошлого года"_s },
        { u"2024-12-01"_s, u"в 2024 году"_s },
        { u"2023-05"_s, u"в 2023 году"_s },
        { u"2027-01-01"_s, u"в 2027 году"_s },
        { u"2026-13-01"_s, {} },
        { u"2026-00-01"_s, {} },
        { u"март"_s, {} },
        { {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(when_phrase(c.last_seen, TODAY), c.phrase) << printable(c.last_seen);
}

// If the other side asked how things are, the question is returned with "И ты"; if the sender
// asked, it is asked again. Its ending follows the recipient's gender read from the name. An
// unknown gender or other wording falls back to a general question, and the formal register gets
// none.
TEST(Opening, SmallTalkFollowsWhoAskedHowThingsAre)
{
    const struct
    {
        QString transcript;
        QString name;
        QString tone;
        QString question;
    } cases[] = {
        { u"я: Привет\nон: Привет! Ты как сам?"_s, u"Павел"_s, CLOSE_REGISTER, u"И ты как сам?"_s },
        { u"я: Привет\nон: Как сама?"_s, u"Анна"_s, WORK_REGISTER, u"И ты как сама?"_s },
        { u"я: Как сам?\nон: Норм"_s, u"Павел"_s, CLOSE_REGISTER, u"Ты как сам?"_s },
        { u"я: Как сам?\nон: Норм"_s, u"Анна"_s, CLOSE_REGISTER, u"Ты как сама?"_s },
        { u"я: Как сам?\nон: Норм"_s, u"Саша"_s, CLOSE_REGISTER, u"Как у тебя дела?"_s }, // no gender known
        { u"он: Как сам?"_s, {}, CLOSE_REGISTER, u"А у тебя как дела?"_s },
        { u"я: Привет\nон: как жизнь?"_s, u"Павел"_s, CLOSE_REGISTER, u"А у тебя как дела?"_s },
        { u"я: Привет\nон: Привет"_s, u"Павел"_s, WORK_REGISTER, u"Как у тебя дела?"_s },
        { u"я: Привет\nон: Ты как сам?"_s, u"Павел"_s, FORMAL_REGISTER, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(small_talk(c.transcript, c.name, c.tone), c.question) << printable(c.transcript);
}

TEST(Opening, SmallTalkOnlyAfterARealInformalConversation)
{
    // A real conversation followed by the other side asking how the sender is.
    const QString asked = REAL_TALK + u"\nон: А ты как сам?\nя: Отлично"_s;
    OpeningInput input{ .base_text = BASE,
                        .name = u"Павел"_s,
                        .address = INFORMAL,
                        .transcript = asked,
                        .kind = u"близкие"_s,
                        .today = TODAY,
                        .sender = FEMALE };
    // the question speaks of the recipient: the sender's gender leaves it alone
    EXPECT_EQ(first_line_of(input), u"Павел, привет! И ты как сам?"_s);

    // The formal address drops small talk even after a real conversation.
    input.address = FORMAL;
    EXPECT_EQ(first_line_of(input), u"Павел, добрый день!"_s);

    input.address = INFORMAL;
    input.transcript = u"я: Привет\nон: А ты как сам?\nя: Норм"_s; // no real conversation
    EXPECT_EQ(first_line_of(input), u"Павел, привет!"_s);
}

// Blank lines do not count. The second case has six non-blank lines, two from the other side, and
// passes. A line without a speaker prefix still counts toward the total, as the fifth case shows.
TEST(Opening, RealTalkNeedsBothSides)
{
    const struct
    {
        QString transcript;
        bool real;
    } cases[] = {
        { REAL_TALK, true },
        { u"я: 1\n\nон: 2\n  \nя: 3\nон: 4\nя: 5\nя: 6"_s, true },
        { u"я: 1\nон: 2\nя: 3\nон: 4\nя: 5"_s, false }, // five lines
        { u"я: 1\nя: 2\nя: 3\nя: 4\nя: 5\nон: спасибо"_s, false }, // a thank-you for a mailing
        { u"я: 1\nон: 2\nя: 3\nон: 4\nтекст\nтекст"_s, true },
        { {}, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(had_real_talk(c.transcript), c.real) << printable(c.transcript);
}

// Whole words are swapped from a table, and an all-capital word comes back with only its first
// letter raised ("ВАМ" becomes "Тебе"). A digit or "_" ends a word; any letter, even outside
// Cyrillic, does not. Any address other than "ты" is read as formal.
TEST(Opening, AddressFormWordByWord)
{
    const struct
    {
        QString text;
        QString address;
        QString swapped;
    } cases[] = {
        { u"захочешь прийти, напиши"_s, FORMAL, u"захотите прийти, напишите"_s },
        { u"Дайте знать"_s, INFORMAL, u"Дай знать"_s },
        { u"ваше мнение"_s, INFORMAL, u"твое мнение"_s }, // the later pair wins
        { u"ВАМ удобно? ДАЙТЕ ЗНАТЬ"_s, INFORMAL, u"Тебе удобно? Дай знать"_s },
        { u"Дайте  знать"_s, INFORMAL, u"Дайте  знать"_s }, // two spaces: not the key
        { u"Вызов вам, Вася"_s, INFORMAL, u"Вызов тебе, Вася"_s }, // whole words only
        { u"тебе-то твоего Соберёшься?"_s, FORMAL, u"вам-то вашего Соберётесь?"_s },
        { u"ты и вы"_s, u"что угодно"_s, u"вы и вы"_s },
        { u"ТЫ2 _ты 𝐀ты ты𝐀"_s, FORMAL, u"Вы2 _вы 𝐀ты ты𝐀"_s }, // a digit or a sign ends a word, a letter does not
        { u"ты и вы"_s, INFORMAL, u"ты и ты"_s },
        { u"Пишите вашей"_s, INFORMAL, u"Пиши твоей"_s },
        { {}, FORMAL, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(to_address(c.text, c.address), c.swapped) << printable(c.text);
}

// Only the female form changes words: "Пропустил" and "ГОТОВ" gain the ending, with only the first
// letter capital, and words already female stay. A male or empty gender leaves the text as it is.
TEST(Opening, SenderGenderWordByWord)
{
    EXPECT_EQ(to_sender(u"Пропустил, рад, ГОТОВ; рада и сама"_s, FEMALE), u"Пропустила, рада, Готова; рада и сама"_s);
    EXPECT_EQ(to_sender(u"Пропустил"_s, MALE), u"Пропустил"_s);
    EXPECT_EQ(to_sender(u"Пропустил"_s, {}), u"Пропустил"_s);
}

TEST(Opening, TheTextsOwnGreetingIsDropped)
{
    // Leading spaces and the base text's own "Анна, привет!" are dropped, and the greeting is
    // rebuilt formally since no address is set.
    const Opening opening = build({ .base_text = u"  Анна, привет! Текст"_s, .name = u"Анна"_s, .today = TODAY });
    EXPECT_EQ(opening.text, u"Анна, добрый день!\n\nТекст"_s);
}

TEST(Opening, AReactionSentenceSuppressesTheRest)
{
    // A reply saying the trip is far is remembered and replaces the intro and usefulness line. The
    // note names that reason.
    OpeningInput input = client_silent_for_20_months(u"я: Зову на korvens в мае\nон: Спасибо, но мне далеко ехать"_s);
    Opening opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0),
              u"Анна, добрый день! Помню, что вам далеко ехать — но вдруг в этот раз будет сподручно."_s);
    EXPECT_EQ(opening.note, u"формальный, вспомнил прошлый ответ: далеко"_s);

    // nor a speaker line or a softener: this person was invited, and as a speaker
    const OpeningInput invited{ .base_text = BASE,
                                .name = u"Анна"_s,
                                .transcript = u"я: Велком спикером: https://conf.example/2027\nон: Мне далеко, увы"_s,
                                .kind = u"ит и digital"_s,
                                .last_seen = u"2026-11-01"_s,
                                .today = TODAY };
    EXPECT_EQ(first_line_of(invited),
              u"Анна, добрый день! Помню, что вам далеко ехать — но вдруг в этот раз будет сподручно."_s);

    // "спросил" and "подумает" have no sentence and suppress nothing, but keep the group talk unread
    input.talk = { u"Была на KRV, лучшая конфа"_s };
    for (const QString &reply : { u"подумаю"_s, u"Пришлите программу"_s }) {
        input.transcript = u"я: Зову на korvens в мае\nон: "_s + reply;
        opening = build(input);
        EXPECT_EQ(opening.text.section(u'\n', 0, 0),
                  u"Анна, добрый день! Напомню, я руковожу студией. Подумал, что вам может быть интересно."_s)
            << printable(reply);
    }
    // from the group talk when the conversation tells nothing, in the sender's gender
    input.transcript.clear();
    input.sender = FEMALE;
    // With no transcript the group talk is read, and having been there last time gives the "were
    // with us" line. The female sender turns it into "буду рада".
    opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0), u"Анна, добрый день! Вы были у нас в прошлый раз — буду рада видеть снова."_s);
    EXPECT_EQ(opening.note, u"формальный, вспомнил прошлый ответ: был"_s);
}

TEST(Opening, SpeakerInvitationIsRenewedForWorkContacts)
{
    // A speaker invitation in the transcript is renewed for a work kind, taking the topic "ИИ"
    // from the earlier message. With the kind "спам" only the greeting remains.
    OpeningInput input{ .base_text = BASE,
                        .name = u"Павел"_s,
                        .transcript = u"я: Велком спикером, расскажешь про ИИ\nон: Ок"_s,
                        .kind = u"ит и digital"_s,
                        .today = TODAY };
    Opening opening = build(input);
    EXPECT_EQ(opening.text.section(u'\n', 0, 0),
              u"Павел, добрый день! В прошлый раз звал вас спикером — если с ИИ у вас что-то внедрили, будем рады "
              u"докладу."_s);
    EXPECT_EQ(opening.note, u"формальный, звал спикером — зову снова"_s);

    input.kind = u"спам"_s;
    EXPECT_EQ(first_line_of(input), u"Павел, добрый день!"_s);
}

TEST(Opening, EmptyOrOddInputStillGreets)
{
    // Empty base text still gives the greeting, the blank line and an empty body, with the formal
    // note and no name.
    EXPECT_EQ(build({ .base_text = {}, .today = TODAY }), (Opening{ u"Добрый день!\n\n"_s, u"формальный; имени нет"_s }));
    // Upper-case "ТЫ", speaker prefixes with no text, an unreadable date and a null today still
    // yield the formal greeting.
    const Opening odd = build({ .base_text = u"Привет"_s,
                                .address = u"ТЫ"_s,
                                .transcript = u"\n\nон:\nя:"_s,
                                .kind = u"клиент"_s,
                                .last_seen = u"--"_s,
                                .today = QDate() });
    EXPECT_TRUE(odd.text.startsWith(u"Добрый день!"_s)) << printable(odd.text);
}

} // namespace
} // namespace marlinde
