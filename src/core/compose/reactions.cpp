/*
 * Sorts a person's earlier answer to an invitation into a kind and finds the one sentence that
 * acknowledges it. reply_lines picks the non-blank lines that follow own lines mentioning the
 * event. from_transcript and from_talk pass each text through classify, and best keeps the kind
 * that comes first in KINDS. note then looks that kind up in NOTES by address form and gender. The
 * tables are constant and the functions keep no state, so they can be called in any order.
 */
#include "core/compose/reactions.h"

#include "core/common/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::compose::reactions {

// Priority order: best returns the first of these that occurs. One reply classed "далеко"
// therefore outranks any number of replies classed "придёт", which comes last.
const QStringList KINDS = {
    u"далеко"_s, u"занят"_s, u"передаст"_s, u"спикер"_s, u"был"_s,
    u"отказ"_s, u"спросил"_s, u"подумает"_s, u"придёт"_s,
};

// classify returns the kind of the first row with a matching phrase, so a text holding both
// "подумаю" and "не езжу" is "далеко", not "подумает". Phrases are compared with lower-cased text
// whose white space is collapsed, so a phrase with a capital letter or a double space never
// matches.
const QList<Markers> MARKS = {
    { u"далеко"_s,
      { u"далеко"_s, u"не езжу"_s, u"по другим городам"_s, u"другой город"_s, u"другом городе"_s,
        u"не в заречинске"_s, u"не в зрч"_s, u"за границ"_s, u"в другой стране"_s, u"из другого города"_s } },
    { u"занят"_s,
      { u"в отпуске"_s, u"уезжаю"_s, u"в эти даты"_s, u"в этот период"_s, u"своём мероприяти"_s,
        u"своем мероприяти"_s, u"уже запланирован"_s, u"каникулы"_s, u"буду занят"_s, u"не приеду"_s,
        u"не смогу приехать"_s, u"зовите в следующий раз"_s } },
    { u"передаст"_s,
      { u"передам"_s, u"передал"_s, u"передала"_s, u"скину нашему"_s, u"скинул нашему"_s, u"спрошу у"_s,
        u"покажу коллег"_s, u"передам коллег"_s, u"пусть приедут"_s } },
    { u"спикер"_s,
      { u"хочу выступить"_s, u"могу выступить"_s, u"можем рассказать"_s, u"про это и расскажу"_s,
        u"наш доклад"_s, u"в спикеры"_s, u"как к вам отобраться"_s } },
    { u"был"_s,
      { u"был у вас"_s, u"была у вас"_s, u"был на krv"_s, u"была на krv"_s, u"лучшая конфа"_s,
        u"в прошлом году был"_s, u"в прошлом году была"_s, u"понравилась конфа"_s, u"отличная была конф"_s } },
    { u"отказ"_s,
      { u"не актуально"_s, u"не интересно"_s, u"не для нас"_s, u"нет, спасибо"_s, u"не буду участвовать"_s } },
    { u"спросил"_s,
      { u"программ"_s, u"ссылку на"_s, u"пдф"_s, u"условия участия"_s, u"сколько стоит"_s, u"есть форма"_s } },
    { u"подумает"_s,
      { u"подумаю"_s, u"посмотрю"_s, u"отвечу позже"_s, u"чуть позже отвечу"_s, u"вернусь в начале"_s,
        u"пока не готов"_s } },
    { u"придёт"_s,
      { u"буду у вас"_s, u"приду"_s, u"взял билет"_s, u"купил билет"_s, u"планирую быть"_s, u"в планах быть"_s } },
};

// Compared with the lower-cased text, so every entry must itself be lower case to match.
const QStringList EVENT_WORDS = {
    u"korven"_s, u"korvens"_s, u"velmorfest"_s, u"velmorfests"_s, u"morfests"_s, u"корвенс"_s, u"корвэнс"_s,
};

// note takes the first row whose kind and address both match. Rows with male and female forms give
// those to "м" and "ж", and the first sentence to anyone else. The "придёт"/"ты" row has no
// neutral sentence, so an unknown gender gets an empty result there. "спросил" and "подумает" have
// no rows and never yield a sentence.
const QList<Note> NOTES = {
    { u"далеко"_s, u"ты"_s, u"Помню, что тебе далеко ехать — но вдруг в этот раз будет сподручно."_s },
    { u"далеко"_s, u"вы"_s, u"Помню, что вам далеко ехать — но вдруг в этот раз будет сподручно."_s },
    { u"занят"_s, u"ты"_s, u"В прошлый раз у тебя не совпало по датам — вдруг сейчас сложится."_s },
    { u"занят"_s, u"вы"_s, u"В прошлый раз у вас не совпало по датам — вдруг сейчас сложится."_s },
    { u"передаст"_s, u"ты"_s, u"Если удобнее показать коллегам — напишу им сам, как в прошлый раз."_s,
      u"В прошлый раз ты передавал приглашение коллегам — если удобно, напишу им сам."_s,
      u"В прошлый раз ты передавала приглашение коллегам — если удобно, напишу им сам."_s },
    { u"передаст"_s, u"вы"_s, u"В прошлый раз вы передавали приглашение коллегам — если удобно, напишу им сам."_s },
    { u"спикер"_s, u"ты"_s, u"У тебя был интерес выступить — спикеров сейчас тоже набираем."_s,
      u"Ты в прошлый раз хотел выступить — спикеров сейчас тоже набираем."_s,
      u"Ты в прошлый раз хотела выступить — спикеров сейчас тоже набираем."_s },
    { u"спикер"_s, u"вы"_s, u"Вы в прошлый раз хотели выступить — спикеров сейчас тоже набираем."_s },
    { u"был"_s, u"ты"_s, u"Мы уже виделись на прошлой конференции — буду рад видеть снова."_s,
      u"Ты был у нас в прошлый раз — буду рад видеть снова."_s,
      u"Ты была у нас в прошлый раз — буду рад видеть снова."_s },
    { u"был"_s, u"вы"_s, u"Вы были у нас в прошлый раз — буду рад видеть снова."_s },
    { u"отказ"_s, u"ты"_s, u"В прошлый раз было не актуально — если и сейчас так, просто скажи."_s },
    { u"отказ"_s, u"вы"_s, u"В прошлый раз было не актуально — если и сейчас так, просто скажите."_s },
    { u"придёт"_s, u"ты"_s, {}, u"В прошлый раз ты собирался к нам — буду рад видеть."_s,
      u"В прошлый раз ты собиралась к нам — буду рад видеть."_s },
    { u"придёт"_s, u"вы"_s, u"В прошлый раз вы собирались к нам — буду рад видеть."_s },
};

namespace {

// Compared case-sensitively at the very first character, so a line starting with a blank is
// neither own nor theirs.
const QString OWN = u"я:"_s;
const QString THEIRS = u"он:"_s;
// Replies read after each own mention of the event. Blank lines are removed before counting, so
// they never use up this limit.
constexpr qsizetype REPLIES_READ = 3;

// Two links or bold marks: an announcement pasted into the chat, not someone's answer.
bool is_announcement(const QString &lower)
{
    // Receives text already lower-cased by classify, so "HTTP" counts too. A single link or a
    // single "*" still reads as a reply.
    return lower.contains(u"**"_s) || lower.count(u"http"_s) > 1;
}

QString without_their_prefix(const QString &line)
{
    // A line without the "он:" prefix comes back whole, and reply_lines still takes it as a reply.
    if (!line.startsWith(THEIRS))
        return line;
    // Only plain spaces after the prefix are skipped: "он:   далеко" becomes "далеко".
    qsizetype start = THEIRS.size();
    while (start < line.size() && line[start] == u' ')
        ++start;
    return line.sliced(start);
}

QString best_of(const QStringList &texts)
{
    // Unclassified texts add empty kinds, which match no entry of KINDS and so are ignored by
    // best.
    QStringList kinds;
    for (const QString &text : texts)
        kinds << classify(text);
    return best(kinds);
}

} // namespace

bool about_event(const QString &text, const QStringList &extra)
{
    // Only the text is lowered; entries of extra are compared as given and must already be lower
    // case.
    const QString lower = text.toLower();
    return text::contains_any(lower, EVENT_WORDS) || text::contains_any(lower, extra);
}

QString classify(const QString &text)
{
    // simplified() trims and turns every run of white space, line breaks included, into one space,
    // so "не  езжу" or a phrase broken across lines still matches.
    const QString lower = text.toLower().simplified();
    if (lower.isEmpty() || is_announcement(lower))
        return {};
    for (const Markers &markers : MARKS)
        if (text::contains_any(lower, markers.phrases))
            return markers.kind;
    return {};
}

QStringList reply_lines(const QString &transcript, const QStringList &extra)
{
    QStringList lines = transcript.split(u'\n');
    lines.removeIf([](const QString &line) { return text::is_blank(line); });

    QStringList replies;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only own lines that name the event or an extra key open a window; the test sees the line
        // with its "я:" prefix.
        if (!lines[i].startsWith(OWN) || !about_event(lines[i], extra))
            continue;
        // Example: "я: будешь на korven?", "он: далеко", "он: не езжу", "я: ок" gives the replies
        // "далеко" and "не езжу". The window stops early at the next own line, so windows never
        // overlap.
        const qsizetype end = std::min(lines.size(), i + 1 + REPLIES_READ);
        for (qsizetype j = i + 1; j < end && !lines[j].startsWith(OWN); ++j)
            replies << without_their_prefix(lines[j]);
    }
    return replies;
}

QString from_transcript(const QString &transcript, const QStringList &extra)
{
    return best_of(reply_lines(transcript, extra));
}

QString from_talk(const QStringList &entries)
{
    return best_of(entries);
}

QString best(const QStringList &kinds)
{
    // Walks KINDS, not kinds, so the result depends on priority alone, not on the order or number
    // of replies. An empty list gives empty.
    for (const QString &kind : KINDS)
        if (kinds.contains(kind))
            return kind;
    return {};
}

QString note(const QString &kind, const QString &address, const QString &sex)
{
    // The address must match exactly: anything but "ты" or "вы" finds no row and yields empty.
    const auto entry = std::find_if(NOTES.begin(), NOTES.end(),
                                    [&](const Note &n) { return n.kind == kind && n.address == address; });
    if (entry == NOTES.end())
        return {};
    // A row is gendered exactly when its male form is filled; in NOTES every such row also has a
    // female form.
    const bool by_gender = !entry->male.isEmpty();
    if (by_gender && sex == u"м"_s)
        return entry->male;
    if (by_gender && sex == u"ж"_s)
        return entry->female;
    // Reached for rows without gendered forms, and for a sex other than "м" or "ж", including
    // empty.
    return entry->sentence;
}

} // namespace marlinde::compose::reactions
