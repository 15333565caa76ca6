/*
 * Tests the reply-reading helpers of compose::reactions. They check whether one of the user's own
 * lines mentions an event, which kind a single reply gets, and which replies follow an own
 * mention. They also check how the kinds found in a conversation or in group talk are ranked, and
 * which sentence a kind yields for an address form and a gender. Each table test runs every case
 * and prints the input when a case fails. The kind order in KINDS decides ties: classify and best
 * keep the earliest matching kind, and MARKS must list its markers in that same order.
 */
#include "core/compose/reactions.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using namespace compose::reactions;

TEST(Reactions, KindsAndMarkersShareTheirOrder)
{
    // ASSERT rather than EXPECT, because the loop below indexes MARKS by positions of KINDS and
    // would read past a shorter MARKS.
    ASSERT_EQ(MARKS.size(), KINDS.size());
    for (qsizetype i = 0; i < KINDS.size(); ++i)
        EXPECT_EQ(MARKS[i].kind, KINDS[i]);
}

TEST(Reactions, AboutEventByEventWordOrExtraKey)
{
    // Each case gives an own line, extra event keys and the expected answer. The first two cases
    // match with no extra key, in a Latin and a Cyrillic spelling with different letter case; the
    // fourth matches only through its lowercase extra key, so extra keys are matched regardless of
    // case.
    const struct
    {
        QString text;
        QStringList extra;
        bool about;
    } cases[] = {
        { u"я: Едешь на KORVENS в мае?"_s, {}, true },
        { u"я: Корвэнс снова в июне"_s, {}, true },
        { u"я: Зову на конференцию"_s, {}, false }, // a general word is no event name
        { u"я: Приходи на North-Summit"_s, { u"north-summit"_s }, true },
        { u"я: Приходи"_s, { u""_s }, false }, // an empty key matches nothing
    };
    for (const auto &c : cases)
        EXPECT_EQ(about_event(c.text, c.extra), c.about) << c.text.toStdString();
}

TEST(Reactions, ClassifiesOneReply)
{
    // An empty kind means classify gave nothing. That happens for blank or empty text and for
    // announcement-like text with bold marks or two links, while a reply with one link still
    // counts as «придёт».
    const struct
    {
        QString text;
        QString kind;
    } cases[] = {
        // the order of the kinds decides, not the order in the text
        { u"Спасибо, но мне далеко ехать, и в эти даты я в отпуске"_s, u"далеко"_s },
        { u"В эти даты я в отпуске"_s, u"занят"_s },
        { u"Передам коллегам"_s, u"передаст"_s },
        { u"Могу выступить с докладом"_s, u"спикер"_s },
        { u"Был на KRV в прошлом году"_s, u"был"_s },
        { u"Нет,\n  спасибо"_s, u"отказ"_s }, // white space collapsed
        { u"А где программа?"_s, u"спросил"_s },
        { u"ПОДУМАЮ"_s, u"подумает"_s },
        { u"Приду, вот регистрация http://a.example"_s, u"придёт"_s },
        { u"**Приду** обязательно"_s, {} }, // bold marks: an announcement
        { u"Приду: http://a.example и http://b.example"_s, {} }, // two links: an announcement
        { u"Отличная новость"_s, {} },
        { u"  \n "_s, {} },
        { {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.text), c.kind) << c.text.toStdString();
}

TEST(Reactions, RepliesFollowAnOwnMentionOfTheEvent)
{
    // Lines starting with «я:» are the user's own. reply_lines starts a window after an own line
    // about the event and collects the other side's trimmed replies, for example «он:   в эти даты
    // занят» gives «в эти даты занят». A window ends at the next own line or after three non-blank
    // replies, and a later own mention opens a new window.
    const struct
    {
        QString transcript;
        QStringList extra;
        QStringList replies;
    } cases[] = {
        { u"я: Зову на korvens\nон:   в эти даты занят"_s, {}, { u"в эти даты занят"_s } },
        // blank lines are not counted; at most three lines are read
        { u"я: korvens\n\n  \nон: ок\nон: ага\nон: хм\nон: далеко"_s, {}, { u"ок"_s, u"ага"_s, u"хм"_s } },
        { u"я: korvens\nон: ок\nя: как дела?\nон: далеко"_s, {}, { u"ок"_s } }, // up to the next own line
        { u"я: привет\nон: далеко"_s, {}, {} }, // the own line is not about the event
        { u"он: korvens\nон: далеко"_s, {}, {} }, // their mention opens nothing
        { u"я: Приходи на North-Summit\nон: подумаю"_s, { u"north-summit"_s }, { u"подумаю"_s } },
        { u"я: Приходи на North-Summit\nон: подумаю"_s, {}, {} },
        { u"я: korvens 2025\nон: подумаю\nя: korvens 2026\nон: далеко"_s, {}, { u"подумаю"_s, u"далеко"_s } },
        { {}, {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(reply_lines(c.transcript, c.extra), c.replies) << c.transcript.toStdString();
}

TEST(Reactions, TheMostTellingKindOfAConversationOrOfGroupTalk)
{
    // The two windows give «подумает» and «далеко»; the result is «далеко» because best ranks it
    // ahead.
    EXPECT_EQ(from_transcript(u"я: korvens 2025\nон: подумаю\nя: korvens 2026\nон: мне далеко"_s), u"далеко"_s);
    // Only «ок», «ага» and «хм» are read, and none of them classifies, so the fourth reply
    // «далеко» is never reached and the result is empty.
    EXPECT_EQ(from_transcript(u"я: korvens\nон: ок\nон: ага\nон: хм\nон: далеко"_s), QString());
    EXPECT_EQ(from_transcript(u"я: Приходи на North-Summit\nон: приду"_s, { u"north-summit"_s }), u"придёт"_s);
    EXPECT_EQ(from_transcript({}), QString());

    // from_talk reads plain messages with no speaker prefixes: the question gives «спросил», the
    // visit gives «был», and «был» wins.
    EXPECT_EQ(from_talk({ u"Сколько стоит участие?"_s, u"Была на KRV, лучшая конфа"_s }), u"был"_s);
    // Bold marks make the only message an announcement, so no kind is found.
    EXPECT_EQ(from_talk({ u"**Анонс**: приду"_s }), QString());
    EXPECT_EQ(from_talk({}), QString());
}

TEST(Reactions, BestIsTheEarliestKnownKind)
{
    // best skips empty entries and keeps whichever listed kind comes first in KINDS, whatever its
    // place in the input.
    EXPECT_EQ(best({ u""_s, u"придёт"_s, u"далеко"_s, u"занят"_s }), u"далеко"_s);
    EXPECT_EQ(best({ u"подумает"_s, u"спросил"_s }), u"спросил"_s);
    // A name that is not in KINDS is ignored just like an empty entry.
    EXPECT_EQ(best({ u""_s, u"неведомо"_s }), QString());
    EXPECT_EQ(best({}), QString());
}

TEST(Reactions, NoteByKindAddressAndGender)
{
    // Only the exact lowercase «ты» and «вы» count as address forms, and a sex other than «м» or
    // «ж» counts as unknown. Under «ты» a gendered sentence needs a known sex: «передаст» then
    // falls back to a neutral sentence, while «придёт» gives none. «подумает» and «спросил» never
    // give a sentence.
    const struct
    {
        QString kind;
        QString address;
        QString sex;
        QString sentence;
    } cases[] = {
        { u"далеко"_s, u"ты"_s, u"ж"_s, u"Помню, что тебе далеко ехать — но вдруг в этот раз будет сподручно."_s },
        { u"занят"_s, u"вы"_s, u"м"_s, u"В прошлый раз у вас не совпало по датам — вдруг сейчас сложится."_s },
        { u"передаст"_s, u"ты"_s, u"м"_s, u"В прошлый раз ты передавал приглашение коллегам — если удобно, напишу им сам."_s },
        { u"передаст"_s, u"ты"_s, u"ж"_s, u"В прошлый раз ты передавала приглашение коллегам — если удобно, напишу им сам."_s },
        { u"передаст"_s, u"ты"_s, {}, u"Если удобнее показать коллегам — напишу им сам, как в прошлый раз."_s },
        { u"передаст"_s, u"ты"_s, u"?"_s, u"Если удобнее показать коллегам — напишу им сам, как в прошлый раз."_s },
        { u"спикер"_s, u"ты"_s, u"ж"_s, u"Ты в прошлый раз хотела выступить — спикеров сейчас тоже набираем."_s },
        { u"спикер"_s, u"вы"_s, u"ж"_s, u"Вы в прошлый раз хотели выступить — спикеров сейчас тоже набираем."_s },
        { u"был"_s, u"ты"_s, {}, u"Мы уже виделись на прошлой конференции — буду рад видеть снова."_s },
        { u"отказ"_s, u"вы"_s, {}, u"В прошлый раз было не актуально — если и сейчас так, просто скажите."_s },
        { u"придёт"_s, u"ты"_s, u"м"_s, u"В прошлый раз ты собирался к нам — буду рад видеть."_s },
        { u"придёт"_s, u"ты"_s, {}, {} }, // no gender, no sentence
        { u"придёт"_s, u"вы"_s, {}, u"В прошлый раз вы собирались к нам — буду рад видеть."_s },
        { u"подумает"_s, u"вы"_s, {}, {} }, // a reaction without a sentence
        { u"спросил"_s, u"ты"_s, u"м"_s, {} },
        { u"далеко"_s, u"Вы"_s, {}, {} }, // not an address form
        { {}, u"вы"_s, {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(note(c.kind, c.address, c.sex), c.sentence) << QString(c.kind + u" " + c.address + u" " + c.sex).toStdString();
    // Called with only a kind, note gives the same «вы» sentence for «занят» as the table case
    // above.
    EXPECT_EQ(note(u"занят"_s), u"В прошлый раз у вас не совпало по датам — вдруг сейчас сложится."_s);
}

} // namespace
} // namespace marlinde
