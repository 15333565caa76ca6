/*
 * Turns a transcript into a short topic for a reminder phrase, and works with invitation texts and
 * greetings. recall_topic asks the model with a fixed prompt, reads the "про" member of its answer
 * and drops topics that are too short, too long or empty of substance by the word lists here.
 * invite_keys distils an invitation into lowercase tokens that already_invited looks for in the
 * owner's own lines only. strip_greeting cuts a leading greeting and its address off a message.
 */
#include "core/classify/recall.h"

#include "core/common/clock.h"
#include "core/common/text.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::classify {

// The answer must fit the blank of a fixed reminder phrase and be empty when nothing specific was
// discussed; it is read from the "про" member.
const QString SYSTEM_RECALL = uR"(Ты читаешь переписку из Telegram и называешь, о чём в ней говорили ПО СУЩЕСТВУ.
Твой ответ подставят в фразу: «Давно не общались — в прошлый раз обсуждали ___.»
Нужна суть: какой проект, продукт, задача или тема. Не этап переговоров и не жанр разговора.
Правило: если говорили о работе над чем-то, назови это «что-то», а не шаг переговоров, до которого дошли.
Хорошие ответы: «интеграцию с 1С:Бухгалтерией», «ваш маркетплейс запчастей», «перенос сайта на Тильду», «мобильное приложение для доставки», «ваш доклад на форуме «Ритейл Урала»».
Плохие ответы: «выбор подрядчика» (подрядчика для чего?), «обсуждение сметы», «стоимость часа», «подбор разработчиков», «обсуждение проекта», «разное».
Если в переписке сказано, для чего искали подрядчика или за что обсуждали стоимость часа, назови этот проект. Если проект не назван и по существу говорить не о чем, верни пустую строку: лучше промолчать, чем напомнить человеку о том, чего он не вспомнит.
Только JSON: {"про": "..."})"_s;

// Words that name no topic on their own; a topic made only of these, once words of up to two code
// points are set aside, counts as empty.
const QStringList EMPTY_RECALL_WORDS = {
    u"обсуждение"_s, u"обсуждения"_s, u"обсуждали"_s, u"разговор"_s, u"разговоры"_s, u"общение"_s,
    u"переписка"_s, u"переписку"_s, u"разное"_s, u"рабочие"_s, u"рабочих"_s, u"вопросы"_s,
    u"вопросов"_s, u"вопрос"_s, u"работу"_s, u"работа"_s, u"работы"_s, u"дела"_s,
    u"сотрудничество"_s, u"взаимодействие"_s, u"темы"_s, u"тему"_s, u"проект"_s, u"проекта"_s,
};

// Stages of dealing rather than subjects; a topic holding one of these with fewer than two other
// words left counts as empty.
const QStringList PROCESS_RECALL = {
    u"выбор подрядчика"_s, u"выбора подрядчика"_s, u"подбор подрядчика"_s, u"подбора подрядчика"_s,
    u"поиск подрядчика"_s, u"поиска подрядчика"_s, u"выбор исполнителя"_s, u"подбор исполнителя"_s,
    u"обсуждение сметы"_s, u"смету"_s, u"сметы"_s, u"стоимость часа"_s, u"стоимости часа"_s,
    u"цену работ"_s, u"условия сотрудничества"_s, u"коммерческое предложение"_s,
    u"подбор разработчиков"_s, u"подбор разработчика"_s, u"поиск разработчика"_s, u"поиск специалистов"_s,
    u"подбор специалистов"_s, u"возможное сотрудничество"_s, u"потенциальное сотрудничество"_s,
};

// Fragments, many of them word stems, matched anywhere in the lowercased topic; any hit makes the
// topic empty.
const QStringList SOCIAL_RECALL = {
    u"поздравл"_s, u"подарок"_s, u"день рожден"_s, u"с 23 феврал"_s, u"с 8 март"_s,
    u"новым годом"_s, u"новогодн"_s, u"место встречи"_s, u"встречу на обеде"_s, u"выбор ресторана"_s,
};

// White space as the rest of the program counts it, not PCRE's \s.
const QRegularExpression ANCHOR_RE(
    u"https?://[^"_s + text::WHITE_SPACE + u"]+|[A-Za-z][A-Za-z0-9.\\-]{2,}|[0-9]+"_s);

const QStringList GENERIC_ANCHORS = {
    u"name"_s, u"username"_s, u"digital"_s, u"telegram"_s, u"http"_s, u"https"_s,
    u"www"_s, u"com"_s, u"ru"_s, u"online"_s, u"zoom"_s, u"chat"_s,
};

// An owner line counts as an invitation even without a key when it holds a word from this list and
// one from INVITE_HINTS.
const QStringList EVENT_HINTS = { u"конф"_s, u"митап"_s, u"meetup"_s, u"мероприят"_s };

const QStringList INVITE_HINTS = {
    u"зову"_s, u"приглаш"_s, u"приходи"_s, u"приезжай"_s, u"ждём тебя"_s, u"ждем тебя"_s,
    u"ждём вас"_s, u"ждем вас"_s, u"буду рад видеть"_s, u"будем рады видеть"_s,
    u"регистрируйся"_s, u"регистрируйтесь"_s,
};

namespace {

const QString BLANK = u'[' + text::WHITE_SPACE + u']';

} // namespace

// The greeting word is followed by a word end, or "Приветствую" loses "Привет". The blanks
// before the name after the greeting are possessive: that name is optional, and trying every
// split of a long run of blanks between the two blank runs would be quadratic.
const QRegularExpression GREETING_RE(u"^"_s + BLANK + u"*(?:[А-ЯЁ][а-яё]+"_s + BLANK + u"*,"_s + BLANK
        + u"*)?([Пп]ривет|[Зз]дравствуй(те)?|[Дд]обрый"_s + BLANK + u"+(день|вечер)|[Дд]оброе"_s + BLANK
        + u"+утро|[Хх]ай)(?![\\p{L}\\p{N}_])("_s + BLANK + u"*+,?"_s + BLANK + u"*[А-ЯЁ][а-яё]+)?"_s + BLANK
        + u"*[!,.]*"_s + BLANK + u'*',
    QRegularExpression::UseUnicodePropertiesOption);

namespace {

const QString OWN = u"я:"_s;
// Punctuation stripped from both ends of each anchor, so "(devconf)" and "devconf," give the same
// mark.
constexpr QStringView MARK_ENDS = u".,!?;:()\"'«»";
constexpr QStringView KEY_ENDS = u"-_";
constexpr qsizetype KEY_LEAST = 4;

QStringList words_of(const QString &text)
{
    return text.simplified().split(u' ', Qt::SkipEmptyParts);
}

bool has_latin_letter(const QString &lower)
{
    return std::any_of(lower.begin(), lower.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// The words left of the text once every occurrence of the phrase is gone.
qsizetype words_besides(QString text, const QString &phrase)
{
    return words_of(text.remove(phrase)).size();
}

QString answered_topic(const QString &answer)
{
    // The member is cut to RECALL_LENGTH code points before a repeated leading "про " is dropped.
    QString topic = text::first_code_points(member_text(parse_json(answer), "про").simplified(), RECALL_LENGTH);
    const QString about = u"про "_s;
    if (topic.startsWith(about, Qt::CaseInsensitive))
        topic.remove(0, about.size());
    return topic;
}

} // namespace

QString recall_topic(const Ask &ask, const QString &api_key, const QString &model, const QString &transcript,
                     const QString &about)
{
    // A thin transcript without profile text costs no request and yields an empty topic.
    if (nothing_to_read(transcript, about))
        return {};
    QString answer;
    try {
        answer = ask(Question { api_key, model, SYSTEM_RECALL, text::first_code_points(transcript, RECALL_TRANSCRIPT),
                                ASK_TIMEOUT, RECALL_TOKENS });
    } catch (const TaskCancelled &) {
        // A cancelled task must reach the caller, so it is rethrown before the catch-all turns
        // every other failure into an empty topic.
        throw;
    } catch (const std::exception &) {
        // No key, a refused one, no connection, no answer in time: no topic, like a thin talk.
        return {};
    }
    const QString topic = answered_topic(answer);
    const bool too_short = text::code_points(topic) < RECALL_LEAST;
    const bool too_long = words_of(topic).size() > RECALL_WORDS;
    if (too_short || too_long || empty_recall(topic))
        return {};
    return topic;
}

bool empty_recall(const QString &text)
{
    // Matching works on a lowercased copy with spaces and dots stripped, so a trailing full stop
    // changes nothing.
    const QString lower = text::strip(text.toLower(), u" .");
    if (text::contains_any(lower, SOCIAL_RECALL))
        return true;
    // E.g. "обсуждение сметы сайта" leaves one word once the phrase is removed and counts as
    // empty, while "обсуждение сметы мобильного приложения" leaves two and passes this check.
    for (const QString &phrase : PROCESS_RECALL)
        if (lower.contains(phrase) && words_besides(lower, phrase) < 2)
            return true;
    // A text with no long words passes all_of vacuously, so an empty topic is empty too; "рабочие
    // вопросы" is empty because both words are on the list.
    QStringList long_words = words_of(lower);
    long_words.removeIf([](const QString &word) { return text::code_points(word) <= 2; });
    return std::all_of(long_words.begin(), long_words.end(),
                       [](const QString &word) { return EMPTY_RECALL_WORDS.contains(word); });
}

// Collects URLs, latin words of three or more characters with dots and dashes allowed, and digit
// runs, in the order found; each is stripped, lowercased and kept once, and anything under two
// code points, such as a lone digit, is dropped.
QStringList anchors(const QString &text)
{
    QStringList marks;
    QSet<QString> seen;
    for (QRegularExpressionMatchIterator found = ANCHOR_RE.globalMatch(text); found.hasNext();) {
        const QString mark = text::strip(found.next().captured(), MARK_ENDS).toLower();
        if (text::code_points(mark) >= 2 && !seen.contains(mark)) {
            seen.insert(mark);
            marks << mark;
        }
    }
    return marks;
}

QStringList invite_keys(const QString &base_text)
{
    QStringList keys;
    QSet<QString> seen;
    for (const QString &mark : anchors(base_text)) {
        const QString key = text::strip(mark, KEY_ENDS);
        // A key needs four or more code points once dashes and underscores leave its ends, must
        // not be generic, and must hold a dot or a latin letter, so three-letter words and bare
        // numbers such as "1234" never become keys.
        const bool telling = text::code_points(key) >= KEY_LEAST && !GENERIC_ANCHORS.contains(key)
            && (key.contains(u'.') || has_latin_letter(key));
        if (telling && !seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    return keys;
}

bool mentions_invite(const QString &text, const QStringList &keys)
{
    return text::contains_any(text.toLower(), keys);
}

bool already_invited(const QString &base_text, const QString &transcript)
{
    // Derives the keys anew on every call; the overload taking keys lets a caller derive them once
    // for many transcripts.
    return already_invited(invite_keys(base_text), transcript);
}

bool already_invited(const QStringList &keys, const QString &transcript)
{
    const QStringList lines = transcript.split(u'\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        if (!line.startsWith(OWN))
            return false;
        // Only lines beginning with exactly "я:", the owner's own, are searched; keys and hints
        // are lowercase, so the line is lowered to match them.
        const QString lower = line.toLower();
        return text::contains_any(lower, keys)
            || (text::contains_any(lower, EVENT_HINTS) && text::contains_any(lower, INVITE_HINTS));
    });
}

QString strip_greeting(const QString &text)
{
    const QRegularExpressionMatch greeting = GREETING_RE.match(text);
    if (!greeting.hasMatch())
        return text;
    // The match already takes trailing blanks and "!,." marks; the loop skips any further
    // characters QChar counts as space, so "Привет! Как дела?" gives "Как дела?", while a text
    // that does not open with a greeting comes back unchanged.
    qsizetype start = greeting.capturedEnd();
    while (start < text.size() && text[start].isSpace())
        ++start;
    return text.sliced(start);
}

} // namespace marlinde::classify
