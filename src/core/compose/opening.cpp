/*
 * Builds the opening of an outreach draft: a greeting line, then one or more lead-ins, then the
 * base text with its own greeting removed and turned to the right "ты" or "вы" form. build is the
 * entry point. It picks a tone register from the address and contact kind, then reads the
 * transcript, the last-seen date and the recalled reaction. From those it fills, in order of
 * precedence, a memory of a past reply, a reminder of an old talk, a repeated speaker invitation,
 * a softener and a usefulness phrase. The word-swap tables are built once on first use and shared
 * by every call. build returns the draft together with a short note saying which lead-ins were
 * chosen.
 */
#include "core/compose/opening.h"

#include "core/classify/recall.h"
#include "core/classify/segments.h"
#include "core/common/text.h"
#include "core/compose/names.h"
#include "core/compose/reactions.h"

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::compose {

namespace {

// Transcript lines are told apart only by these prefixes, tested with startsWith. A line with
// leading blanks, or with any other prefix, counts as neither side's.
const QString OWN = u"я:"_s;
const QString THEIRS = u"он:"_s;

// One text for each tone register.
struct ByRegister
{
    QString close;
    QString work;
    QString formal;

    // Any tone other than the close and work registers, including an empty or unknown one, gets
    // the formal text.
    const QString &of(const QString &tone) const
    {
        if (tone == CLOSE_REGISTER)
            return close;
        return tone == WORK_REGISTER ? work : formal;
    }
};

// %1 takes the recipient's name; NO_NAME is used instead when the name is empty.
const ByRegister GREETINGS = { u"%1, привет!"_s, u"%1, привет!"_s, u"%1, добрый день!"_s };
const ByRegister NO_NAME = { u"Привет!"_s, u"Привет!"_s, u"Добрый день!"_s };

const ByRegister MISSED = {
    u"Совсем пропустил твоё сообщение, только сейчас увидел — извини 🙈"_s,
    u"Пропустил твоё сообщение, увидел только сейчас — извини."_s,
    u"Пропустил ваше сообщение, увидел только сейчас — извините."_s,
};
const ByRegister AGAIN = {
    u"Вижу, я к тебе опять только с конфой, сорри 🙂 но вдруг в этот раз актуально."_s,
    u"Вижу, я к тебе опять только с конфой 🙂 но вдруг в этот раз актуально."_s,
    u"Пишу вам снова про конференцию — вдруг в этот раз будет актуально."_s,
};

const ByRegister SPEAKER_AGAIN = {
    u"В прошлый раз звал тебя спикером — если с ИИ у вас что-то внедрили, велком с докладом)"_s,
    u"В прошлый раз звал тебя спикером — если с ИИ у вас что-то внедрили, велком с докладом."_s,
    u"В прошлый раз звал вас спикером — если с ИИ у вас что-то внедрили, будем рады докладу."_s,
};

struct ThreeOptions
{
    QString tone;
    QString options[3];
};

// useful() looks a row up by tone and falls back to the third, formal row for an unknown tone. The
// seed picks one of the three options.
const ThreeOptions USEFUL[] = {
    { CLOSE_REGISTER,
      { u"Тебе может быть полезно)"_s, u"Может тебе интересно будет)"_s,
        u"Подумал, вдруг будет интересно)"_s } },
    { WORK_REGISTER,
      { u"Тебе может быть полезно)"_s, u"Может тебе интересно будет)"_s, u"Может тебе актуально будет)"_s } },
    { FORMAL_REGISTER,
      { u"Возможно, вам будет полезно."_s, u"Подумал, что вам может быть интересно."_s,
        u"Возможно, вам это будет актуально."_s } },
};

// Pairs of the "ты" form and the "вы" form; turning "вы" into "ты", the later pair wins.
const QList<std::pair<QString, QString>> FORMS = {
    { u"соберёшься"_s, u"соберётесь"_s }, { u"соберешься"_s, u"соберетесь"_s },
    { u"сможешь"_s, u"сможете"_s },       { u"захочешь"_s, u"захотите"_s },
    { u"приходи"_s, u"приходите"_s },     { u"пиши"_s, u"пишите"_s },
    { u"напиши"_s, u"напишите"_s },       { u"дай знать"_s, u"дайте знать"_s },
    { u"расскажи"_s, u"расскажите"_s },
    { u"тебе"_s, u"вам"_s },              { u"тебя"_s, u"вас"_s },              { u"тобой"_s, u"вами"_s },
    { u"твоего"_s, u"вашего"_s },         { u"твоему"_s, u"вашему"_s },         { u"твоей"_s, u"вашей"_s },
    { u"твой"_s, u"ваш"_s },              { u"твоя"_s, u"ваша"_s },             { u"твои"_s, u"ваши"_s },
    { u"твоё"_s, u"ваше"_s },             { u"твое"_s, u"ваше"_s },             { u"ты"_s, u"вы"_s },
};

// Male and female past forms of what the sender says about themself.
const QList<std::pair<QString, QString>> SENDER_FORMS = {
    { u"пропустил"_s, u"пропустила"_s }, { u"звал"_s, u"звала"_s },       { u"рад"_s, u"рада"_s },
    { u"сам"_s, u"сама"_s },             { u"готов"_s, u"готова"_s },     { u"увидел"_s, u"увидела"_s },
    { u"подумал"_s, u"подумала"_s },     { u"написал"_s, u"написала"_s }, { u"забыл"_s, u"забыла"_s },
};

// Whole short replies that wait for nothing.
const QStringList ACKS = {
    u"спасибо"_s, u"спс"_s,      u"благодарю"_s,   u"ок"_s,       u"окей"_s,    u"ага"_s,     u"угу"_s,
    u"понял"_s,   u"поняла"_s,   u"принял"_s,      u"принято"_s,  u"хорошо"_s,  u"договорились"_s,
    u"до связи"_s, u"супер"_s,   u"отлично"_s,     u"класс"_s,    u"ясно"_s,    u"плюс"_s,    u"да"_s,
    u"нет"_s,
};

// Substrings that make a message wait for an answer.
const QStringList ASKS = {
    u"?"_s,          u"можешь"_s,      u"можете"_s,     u"подскажи"_s,   u"подскажите"_s,  u"скинь"_s,
    u"скиньте"_s,    u"пришли"_s,      u"пришлите"_s,   u"напиши"_s,     u"напишите"_s,    u"жду"_s,
    u"вопрос"_s,     u"что думаешь"_s, u"что скажешь"_s, u"как насчёт"_s, u"как насчет"_s,  u"дай знать"_s,
    u"дайте знать"_s, u"уточни"_s,     u"посмотри"_s,   u"посмотрите"_s, u"интересно узнать"_s,
    u"расскажи"_s,   u"расскажите"_s,
};

// What is stripped from the ends of a reply before it is compared with ACKS.
constexpr char32_t REPLY_ENDS[] = { U'!',      U'.',      U',',      U')',      U'(',     U' ',
                                    U'\U0001F642', U'\U0001F64F', U'\U0001F44D', U'\U0001F600', U'\U0001F60A',
                                    U'\u2764', U'\uFE0F' };

// long_ago picks the informal texts only for the informal address; the ABOUT variants take the
// trimmed recalled topic as %1.
const QString LONG_AGO_INFORMAL = u"Давно не общались, может тебе полезно будет)"_s;
const QString LONG_AGO_FORMAL = u"Давно не общались, возможно, вам будет полезно."_s;
const QString LONG_AGO_ABOUT_INFORMAL =
    u"Давно не общались — в прошлый раз обсуждали %1. Подумал, вдруг будет интересно)"_s;
const QString LONG_AGO_ABOUT_FORMAL =
    u"Давно не общались — в прошлый раз обсуждали %1. Подумал, что вам может быть интересно."_s;

// %1 is a when_phrase such as "в марте", and %2 is " про <topic>" or empty. Example: "Мы общались
// в марте про ИИ."
const QString BRIDGE = u"Мы общались %1%2."_s;
const QString BRIDGE_INVITED =
    u"Мы общались %1%2 — тогда я тоже звал на нашу конференцию. В этом году она в новом формате."_s;

// %1 is the sender's name and %2 their self-description, with its trailing dots already removed.
const QString INTRO = u"Меня %1 зовут, я %2."_s;
const QString INTRO_NO_NAME = u"Напомню, я %1."_s;

// Months in the prepositional case, indexed by month minus one; when_phrase first checks that the
// month is 1 to 12.
const QString MONTHS[] = {
    u"январе"_s, u"феврале"_s, u"марте"_s,    u"апреле"_s,  u"мае"_s,     u"июне"_s,
    u"июле"_s,   u"августе"_s, u"сентябре"_s, u"октябре"_s, u"ноябре"_s, u"декабре"_s,
};

const QString SAM_MALE = u"ты как сам?"_s;
const QString SAM_FEMALE = u"ты как сама?"_s;
const QString HOW_ARE_YOU = u"Как у тебя дела?"_s;
const QString HOW_ARE_YOU_BACK = u"А у тебя как дела?"_s;
// SAM_MARKS are searched in the whole lower-cased transcript, both sides. ABOUT_US_MARKS count
// only in the contact's lines.
const QStringList SAM_MARKS = { u"как сам"_s, u"как сама"_s, u"как ты сам"_s, u"ты как сам"_s };
const QStringList ABOUT_US_MARKS = { u"как дела"_s, u"как сам"_s, u"как ты"_s, u"как жизнь"_s, u"как оно"_s };

// Matched only in the sender's own lines, as lower-case substrings, so "спикером" also covers
// longer phrases that contain it.
const QStringList SPEAKER_MARKS = {
    u"выступить"_s,        u"выступишь"_s,       u"подавай доклад"_s,   u"доклад подать"_s,
    u"подай доклад"_s,     u"велком с докладом"_s, u"велком спикером"_s, u"буду рад докладу"_s,
    u"в спикеры"_s,        u"спикером"_s,        u"с докладом"_s,
};

constexpr qsizetype SEED_LENGTH = 20; // characters of the base text that stand for a missing name

// The code point that starts at `i`, and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> code_point_at(QStringView text, qsizetype i)
{
    // Precondition: i < text.size(). An unpaired surrogate is returned as a single one-unit code
    // point, so the scan still moves forward.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return { QChar::surrogateToUcs4(text[i], text[i + 1]), 2 };
    return { text[i].unicode(), 1 };
}

// The code point that ends before `end`, and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> code_point_before(QStringView text, qsizetype end)
{
    // Precondition: end >= 1. The check end >= 2 comes before text[end - 2] is read, so a lone low
    // surrogate at the start stays in bounds.
    if (text[end - 1].isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return { QChar::surrogateToUcs4(text[end - 2], text[end - 1]), 2 };
    return { text[end - 1].unicode(), 1 };
}

// Replaces whole words (bounded by anything but a letter) in any letter case, the longest key first
// where several start at one place. A scan rather than an expression: it runs on every letter.
class WordSwap
{
public:
    // Each pair's first word becomes its second; with `backwards`, the second becomes the first.
    WordSwap(const QList<std::pair<QString, QString>> &pairs, bool backwards)
    {
        // A key that appears again keeps its first position but takes the later target. Backwards,
        // "ваше" comes from both "твоё" and "твое" and ends up mapped to "твое".
        for (const auto &[first, second] : pairs) {
            const QString &key = backwards ? second : first;
            const QString &target = backwards ? first : second;
            const auto known = std::ranges::find(m_swaps, key, &Swap::key);
            if (known == m_swaps.end())
                m_swaps.append({ .key = key, .target = target });
            else
                known->target = target;
        }
        const auto key_size = [](const Swap &swap) { return swap.key.size(); };
        // The stable sort puts longer keys first and keeps list order among equal lengths. swap_at
        // returns the first hit, so "дай знать" is tried before any shorter key at the same place.
        std::ranges::stable_sort(m_swaps, std::ranges::greater{}, key_size);
    }

    // Only word starts are tested, because i jumps to the end of each word or past a replaced key.
    // Example with the formal swap: "Приходи, если сможешь" becomes "Приходите, если сможете".
    QString apply(const QString &text) const
    {
        QString swapped;
        qsizetype done = 0;
        qsizetype i = 0;
        while (i < text.size()) {
            const auto [c, units] = code_point_at(text, i);
            if (!QChar::isLetter(c)) {
                i += units;
                continue;
            }
            const qsizetype word_end = end_of_word(text, i);
            if (const Swap *swap = swap_at(text, i, word_end)) {
                swapped += QStringView(text).sliced(done, i - done);
                // Only the first letter's case is carried over, so "Тебе" becomes "Вам" and "ТЕБЕ"
                // also becomes "Вам".
                swapped += text[i].isUpper() ? text::capitalised(swap->target) : swap->target;
                done = i + swap->key.size();
            }
            // For a two-word key, done lies past word_end. Example: at "Дай знать", word_end is 3
            // and done is 9, so scanning resumes after the whole phrase.
            i = std::max(word_end, done);
        }
        // With no replacement, done is still 0 and the input is returned as it is.
        if (done == 0)
            return text;
        swapped += QStringView(text).sliced(done);
        return swapped;
    }

private:
    struct Swap
    {
        QString key;
        QString target;
        // The word found in the text must have exactly this length. That is what keeps "ты" from
        // matching inside "тыква".
        qsizetype first_word = key.contains(u' ') ? key.indexOf(u' ') : key.size(); // letters before a blank
    };

    // The swap whose key is the whole word (or two words) starting at `start`, a letter after a
    // non-letter; the first word ends at `word_end`.
    const Swap *swap_at(QStringView text, qsizetype start, qsizetype word_end) const
    {
        for (const Swap &swap : m_swaps) {
            const qsizetype end = start + swap.key.size();
            // Skips keys whose first word has a different length, and keys that would run past the
            // text before it is sliced.
            if (swap.first_word != word_end - start || end > text.size())
                continue;
            const bool same = text.sliced(start, swap.key.size()).compare(swap.key, Qt::CaseInsensitive) == 0;
            // The key must also be followed by the end of the text or a non-letter, which is
            // checked for the second word of a two-word key.
            if (same && (end == text.size() || !QChar::isLetter(code_point_at(text, end).first)))
                return &swap;
        }
        return nullptr;
    }

    // Returns the index of the first non-letter at or after i, or text.size().
    static qsizetype end_of_word(QStringView text, qsizetype i)
    {
        while (i < text.size()) {
            const auto [c, units] = code_point_at(text, i);
            if (!QChar::isLetter(c))
                break;
            i += units;
        }
        return i;
    }

    QList<Swap> m_swaps; // the longest key first
};

// Function-local statics are built on the first call, so FORMS and SENDER_FORMS are already
// initialised by then.
const WordSwap &to_informal()
{
    static const WordSwap swap(FORMS, true);
    return swap;
}

const WordSwap &to_formal()
{
    static const WordSwap swap(FORMS, false);
    return swap;
}

const WordSwap &to_female()
{
    static const WordSwap swap(SENDER_FORMS, false);
    return swap;
}

// The views point into transcript, so they are valid only while the caller's string lives.
QList<QStringView> non_blank_lines(const QString &transcript)
{
    QList<QStringView> lines = QStringView(transcript).split(u'\n');
    lines.removeIf([](QStringView line) { return text::is_blank(line); });
    return lines;
}

// The whole line, prefix included, is lower-cased before the marks are searched.
bool any_line_holds(const QString &transcript, const QString &prefix, const QStringList &marks)
{
    const QList<QStringView> lines = non_blank_lines(transcript);
    return std::ranges::any_of(lines, [&](QStringView line) {
        return line.startsWith(prefix) && text::contains_any(line.toString().toLower(), marks);
    });
}

bool invited_as_speaker(const QString &transcript)
{
    return any_line_holds(transcript, OWN, SPEAKER_MARKS);
}

// Strips from both ends, by whole code points. Example: "ок!! 👍" becomes "ок". A reply made only
// of these characters becomes empty.
QStringView without_reply_ends(QStringView text)
{
    const auto is_end = [](char32_t c) { return std::ranges::find(REPLY_ENDS, c) != std::end(REPLY_ENDS); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const auto [c, units] = code_point_at(text, begin);
        if (!is_end(c))
            break;
        begin += units;
    }
    while (end > begin) {
        const auto [c, units] = code_point_before(text, end);
        if (!is_end(c))
            break;
        end -= units;
    }
    return text.sliced(begin, end - begin);
}

// Reads only the first two dash-separated fields: "2023-05-17" gives (2023, 5), while "2023" or ""
// gives nothing. The month range is not checked here.
std::optional<std::pair<int, int>> year_and_month(const QString &last_seen)
{
    const QList<QStringView> parts = QStringView(last_seen).split(u'-');
    if (parts.size() < 2)
        return std::nullopt;
    bool year_read = false;
    bool month_read = false;
    const int year = parts[0].toInt(&year_read);
    const int month = parts[1].toInt(&month_read);
    if (!year_read || !month_read)
        return std::nullopt;
    return std::pair{ year, month };
}

// Trailing dots are removed because INTRO supplies its own period. An empty self-description
// yields nothing, even when a name is given.
QString introduce(const QString &intro, const QString &sender_name)
{
    QString self = intro.trimmed();
    while (self.endsWith(u'.'))
        self.chop(1);
    if (self.isEmpty())
        return {};
    const QString name = sender_name.trimmed();
    return name.isEmpty() ? INTRO_NO_NAME.arg(self) : INTRO.arg(name, self);
}

// Joins with one space; an empty side is dropped, so no blanks are doubled.
QString joined(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    return second.isEmpty() ? first : first + u' ' + second;
}

// With no date phrase, the whole bridge is empty, including the introduction passed in.
QString bridge(const QString &when, const QString &recall, bool invited, const QString &introduction)
{
    if (when.isEmpty())
        return {};
    const QString topic = recall.trimmed();
    const QString about = topic.isEmpty() ? QString() : u" про "_s + topic;
    return joined(introduction, (invited ? BRIDGE_INVITED : BRIDGE).arg(when, about));
}

QString long_ago(const QString &recall, const QString &address)
{
    const bool informal = address == INFORMAL;
    const QString topic = recall.trimmed();
    if (topic.isEmpty())
        return informal ? LONG_AGO_INFORMAL : LONG_AGO_FORMAL;
    return (informal ? LONG_AGO_ABOUT_INFORMAL : LONG_AGO_ABOUT_FORMAL).arg(topic);
}

// The last non-blank line is theirs and waits for an answer.
bool missed_their_message(const QString &transcript)
{
    // Only the last non-blank line counts. The text after "он:" is what needs_reply judges.
    const QList<QStringView> lines = non_blank_lines(transcript);
    if (lines.isEmpty() || !lines.back().startsWith(THEIRS))
        return false;
    return needs_reply(lines.back().sliced(THEIRS.size()).toString());
}

enum class Softener { None, Missed, Again };

// Later lead-ins overwrite earlier ones in the note: speaker, then reminder, then memory, then
// softener. Usefulness is appended. Example: a softener of Again with nothing else gives "<tone>,
// извинился, что зову повторно".
QString note_of(const QString &tone, Softener softener, const QString &reaction, const QString &memory,
                const QString &reminder, int silence, const QString &speaker, const QString &usefulness,
                bool named)
{
    QString note;
    if (softener == Softener::Missed)
        note = u"извинился за пропущенное сообщение"_s;
    else if (softener == Softener::Again)
        note = u"извинился, что зову повторно"_s;
    if (!memory.isEmpty())
        note = u"вспомнил прошлый ответ: "_s + reaction;
    if (!reminder.isEmpty())
        note = u"напомнил о прошлом разговоре (%1 мес. молчания)"_s.arg(silence);
    if (!speaker.isEmpty())
        note = u"звал спикером — зову снова"_s;
    if (!usefulness.isEmpty())
        note = note.isEmpty() ? u"«может быть полезно»"_s : note + u"; «может быть полезно»"_s;
    note = note.isEmpty() ? tone : tone + u", "_s + note;
    return named ? note : note + u"; имени нет"_s;
}

} // namespace

QString register_of(const QString &address, const QString &kind)
{
    // Every address other than INFORMAL is formal; an informal one is close or work depending on
    // the contact kind.
    if (address != INFORMAL)
        return FORMAL_REGISTER;
    return CLOSE_KINDS.contains(kind) ? CLOSE_REGISTER : WORK_REGISTER;
}

bool had_real_talk(const QString &transcript)
{
    // Lines with neither prefix still count towards REAL_TALK_LINES, but not towards the
    // two-per-side minimum.
    const QList<QStringView> lines = non_blank_lines(transcript);
    const auto count_of = [&](const QString &prefix) {
        return std::ranges::count_if(lines, [&](QStringView line) { return line.startsWith(prefix); });
    };
    const auto theirs = count_of(THEIRS);
    const auto own = count_of(OWN);
    return theirs >= 2 && own >= 2 && lines.size() >= REAL_TALK_LINES;
}

std::optional<int> silent_months(const QString &last_seen, const QDate &today)
{
    const auto seen = year_and_month(last_seen);
    if (!seen)
        return std::nullopt;
    // The day is ignored. Example: "2023-11" seen and a today of February 2024 give 12 + (2 - 11)
    // = 3. A future date is clamped to 0, and a huge gap to INT_MAX.
    const qint64 months = (qint64(today.year()) - seen->first) * 12 + (qint64(today.month()) - seen->second);
    return int(std::clamp<qint64>(months, 0, std::numeric_limits<int>::max()));
}

bool needs_reply(const QString &text)
{
    // The order matters. An ask anywhere wins, so "спасибо, можешь?" waits for an answer. Then an
    // exact acknowledgement waits for nothing. Otherwise the length in code points decides. Blank
    // text never waits.
    const QString collapsed = text.simplified();
    if (collapsed.isEmpty())
        return false;
    const QString lower = collapsed.toLower();
    if (text::contains_any(lower, ASKS))
        return true;
    if (ACKS.contains(without_reply_ends(lower)))
        return false;
    // Below LONG_ENOUGH a statement waits for nothing, however short.
    return text::code_points(collapsed) >= LONG_ENOUGH;
}

QString to_address(const QString &text, const QString &address)
{
    // INFORMAL turns "вы" forms into "ты" forms; any other address turns "ты" into "вы".
    return (address == INFORMAL ? to_informal() : to_formal()).apply(text);
}

QString to_sender(const QString &text, const QString &sender)
{
    // The base texts hold the male forms, so only FEMALE changes anything.
    return sender == FEMALE ? to_female().apply(text) : text;
}

QString when_phrase(const QString &last_seen, const QDate &today)
{
    const auto seen = year_and_month(last_seen);
    // Same year gives "в марте", the previous year "в марте прошлого года", and any other year,
    // including a later one, "в 2021 году".
    if (!seen || seen->second < 1 || seen->second > 12)
        return {};
    const auto [year, month] = *seen;
    if (year == today.year())
        return u"в "_s + MONTHS[month - 1];
    if (year == today.year() - 1)
        return u"в "_s + MONTHS[month - 1] + u" прошлого года"_s;
    return u"в %1 году"_s.arg(year);
}

QString useful(const QString &tone, const QString &seed)
{
    const auto row = std::ranges::find(USEFUL, tone, &ThreeOptions::tone);
    const ThreeOptions &options = row == std::end(USEFUL) ? USEFUL[2] : *row;
    // The sum is reduced mod 3 at each step, so it cannot overflow. Example: "Аня" is 1040, 1085,
    // 1103, and the steps give 2, 1, 0, so option 0. The same seed always gives the same option.
    unsigned sum = 0;
    for (const char32_t c : seed.toUcs4())
        sum = (sum + c) % 3;
    return options.options[sum];
}

QString small_talk(const QString &transcript, const QString &name, const QString &tone)
{
    if (tone == FORMAL_REGISTER)
        return {};
    // asked_back: the contact asked how things are going. In that case the question is phrased as
    // asking back.
    const bool asked_back = any_line_holds(transcript, THEIRS, ABOUT_US_MARKS);
    const QString sex = gender(name);
    // Needs a known gender from the recipient's name and a "как сам" mark in either side's lines.
    // Example: "Анна" when the contact asked "как дела" gives "И ты как сама?".
    if (!sex.isEmpty() && text::contains_any(transcript.toLower(), SAM_MARKS)) {
        QString question = sex == FEMALE ? SAM_FEMALE : SAM_MALE;
        if (asked_back)
            return u"И "_s + question;
        // Only the local copy is capitalised, giving "Ты как сам?".
        question[0] = question[0].toUpper();
        return question;
    }
    return asked_back ? HOW_ARE_YOU_BACK : HOW_ARE_YOU;
}

Opening build(const OpeningInput &input)
{
    // The name and the recalled topic come from outside: only what can be seen goes in.
    const QString name = text::visible_text(input.name, text::LineBreaks::Blank).trimmed();
    const QString recall = text::visible_text(input.recall, text::LineBreaks::Blank);
    // Any address value other than INFORMAL is treated as FORMAL from here on.
    const QString address = input.address == INFORMAL ? INFORMAL : FORMAL;
    // The greeting is removed from the base text before the address swap, so the only greeting is
    // the one built below.
    const QString body = to_address(classify::strip_greeting(input.base_text).trimmed(), address);
    const QString tone = register_of(address, input.kind);
    const bool work_contact = classify::WORK_SEGMENTS.contains(input.kind);
    // Asked only where the answer matters: it reads every own line.
    const QStringList keys = classify::invite_keys(input.base_text);
    const auto invited = [&] { return classify::already_invited(keys, input.transcript); };

    // The reaction seen in the transcript comes first; the separate talk is read only when the
    // transcript gives none.
    QString reaction = reactions::from_transcript(input.transcript, keys);
    if (reaction.isEmpty())
        reaction = reactions::from_talk(input.talk);
    const QString memory = reactions::note(reaction, address, gender(name));

    // Reading the local date asks the system for its zone: only when a date is to be compared.
    const QDate today = input.today.isValid() || input.last_seen.isEmpty() ? input.today : QDate::currentDate();
    const std::optional<int> silence = silent_months(input.last_seen, today);
    const bool real_talk = had_real_talk(input.transcript);
    QString reminder;
    bool bare_introduction = false;
    // A reminder needs no memory and a readable last-seen date. The branches are tried in order:
    // long silence after real talk, then a formal bridge after real talk, then a formal bare
    // introduction with no real talk.
    if (memory.isEmpty() && silence) {
        const bool formal = tone == FORMAL_REGISTER;
        const QString introduction = formal ? introduce(input.intro, input.sender_name) : QString();
        if (real_talk && *silence >= LONG_SILENCE_MONTHS)
            reminder = joined(introduction, long_ago(recall, address));
        else if (real_talk && formal && *silence >= SILENT_MONTHS)
            reminder = bridge(when_phrase(input.last_seen, today), recall, invited(),
                              introduction);
        else if (!real_talk && formal && *silence >= LONG_SILENCE_MONTHS) {
            // This may be empty. bare_introduction still lets a usefulness phrase follow it.
            reminder = introduction;
            bare_introduction = true;
        }
    }

    QString speaker;
    // Only for work contacts whom the sender's own lines already invited to speak.
    if (memory.isEmpty() && work_contact && invited_as_speaker(input.transcript))
        speaker = SPEAKER_AGAIN.of(tone);

    Softener softener = Softener::None;
    // A softener appears only when nothing more specific was chosen. A repeated invitation is
    // checked before a missed message.
    if (memory.isEmpty() && reminder.isEmpty() && speaker.isEmpty()) {
        if (invited())
            softener = Softener::Again;
        else if (missed_their_message(input.transcript))
            softener = Softener::Missed;
    }

    QString usefulness;
    if (work_contact && memory.isEmpty() && speaker.isEmpty() && softener == Softener::None
        && (reminder.isEmpty() || bare_introduction))
        usefulness
            = useful(tone, name.isEmpty() ? text::first_code_points(input.base_text, SEED_LENGTH) : name);

    // The sender's gender is not applied to the greeting: it holds the recipient's name.
    const QString greeting = name.isEmpty() ? NO_NAME.of(tone) : GREETINGS.of(tone).arg(name);
    QString rest;
    // Lead-ins are joined in this fixed order, and the softener always comes last.
    for (const QString &part : { memory, reminder, speaker, usefulness })
        rest = joined(rest, part);
    if (softener == Softener::Missed)
        rest = joined(rest, MISSED.of(tone));
    else if (softener == Softener::Again)
        rest = joined(rest, AGAIN.of(tone));
    // Only the lead-ins get the sender's gender forms; the greeting is joined as it is.
    QString first_line = joined(greeting, to_sender(rest, input.sender));

    if (real_talk) {
        const QString question = small_talk(input.transcript, name, tone);
        // A small-talk question is added only after a real talk, and never to a line that already
        // asks something.
        if (!question.isEmpty() && !first_line.contains(u'?'))
            first_line = joined(first_line, question);
    }

    // A text that was only a greeting leaves no body: no blank lines trail the draft then.
    return { body.isEmpty() ? first_line : first_line + u"\n\n"_s + body,
             note_of(tone, softener, reaction, memory, reminder, silence.value_or(0), speaker, usefulness,
                     !name.isEmpty()) };
}

} // namespace marlinde::compose
