#include "core/compose/template_check.h"

#include "core/common/text.h"
#include "core/compose/templates.h"

#include <QStringView>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::compose {

namespace {

// Longer than this, a word in braces is taken for prose rather than a placeholder.
constexpr qsizetype MAX_PLACEHOLDER = 40;

// A warning at its place in UTF-16 units, until place() counts it in characters.
Warning warning_at(Problem problem, qsizetype index, QString message)
{
    return Warning { problem, index, 1, 1, std::move(message) };
}

struct OpenBrace
{
    qsizetype index;
    bool holds_braces = false;
};

// Edits between two words, a swap of neighbours counting as one ("NAEM" is one from "NAME").
qsizetype distance(QStringView a, QStringView b)
{
    std::vector<qsizetype> before(size_t(b.size() + 1));
    std::vector<qsizetype> previous(size_t(b.size() + 1));
    std::vector<qsizetype> current(size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            qsizetype best = std::min(
                { previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + change });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[size_t(j - 2)] + 1);
            current[size_t(j)] = best;
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[size_t(b.size())];
}

// The placeholder a braced word probably meant: the same letters but for case, blanks and
// underscores, or a typo or two away (one for short words). Empty when none is that close.
QString meant_placeholder(QStringView word)
{
    QString key;
    for (const QChar c : word)
        if (c != u' ' && c != u'_')
            key += c.toUpper();
    const qsizetype allowed = key.size() <= 4 ? 1 : 2;
    QString meant;
    qsizetype closest = allowed + 1;
    for (const QString &placeholder : PLACEHOLDERS) {
        if (std::abs(placeholder.size() - key.size()) > allowed)
            continue;
        const qsizetype edits = distance(key, placeholder);
        if (edits < closest) {
            closest = edits;
            meant = placeholder;
        }
    }
    return meant;
}

// Letters, digits, "_" and plain blanks only, short: how a placeholder is typed.
bool looks_like_placeholder(QStringView inner)
{
    return inner.size() <= MAX_PLACEHOLDER && !text::is_blank(inner)
        && std::all_of(inner.begin(), inner.end(),
            [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u' '; });
}

const QString &known_placeholders()
{
    static const QString known = u"{"_s + PLACEHOLDERS.join(u"} и {"_s) + u"}"_s;
    return known;
}

// A brace pair without "|" and without braces inside: a placeholder, or left in the message.
void check_braced(QStringView inner, qsizetype at, QList<Warning> &warnings)
{
    if (PLACEHOLDERS.contains(inner))
        return;
    const bool attempt = looks_like_placeholder(inner);
    const QString meant = attempt ? meant_placeholder(inner) : QString();
    // Several words with no placeholder near them are prose in braces.
    if (meant.isEmpty() && (!attempt || inner.trimmed().contains(u' '))) {
        warnings << warning_at(Problem::NotAGroup, at,
            u"в скобках нет «|»: это не выбор вариантов, скобки останутся в сообщении"_s);
        return;
    }
    const QString hint = meant.isEmpty()
        ? QString(u"программа знает только "_s + known_placeholders())
        : QString(u"такой подстановки нет; может быть, {"_s + meant + u"}?"_s);
    warnings << warning_at(
        Problem::UnknownPlaceholder, at, u'{' + inner.toString() + u"} не подставится — "_s + hint);
}

// A group as spin takes it: spin drops blank alternatives rather than choosing them.
void check_group(QStringView inner, qsizetype at, QList<Warning> &warnings)
{
    qsizetype first_empty = -1;
    bool any_kept = false;
    qsizetype start = 0;
    while (start <= inner.size()) {
        qsizetype end = inner.indexOf(u'|', start);
        if (end < 0)
            end = inner.size();
        if (!text::is_blank(inner.sliced(start, end - start)))
            any_kept = true;
        else if (first_empty < 0)
            first_empty = at + 1 + start;
        start = end + 1;
    }
    if (first_empty < 0)
        return;
    warnings << warning_at(Problem::EmptyAlternative, first_empty,
        any_kept ? u"пустой вариант в группе пропускается — эта часть не станет необязательной"_s
                 : u"в группе все варианты пустые — она исчезнет из сообщения"_s);
}

// One pass: a pair whose inside holds no brace is a group when it has "|" (exactly what
// spin takes), otherwise a placeholder or text; a pair with braces inside is never a group.
void check_braces(const QString &text, QList<Warning> &warnings)
{
    QList<OpenBrace> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'{') {
            if (!open.isEmpty())
                open.last().holds_braces = true;
            open.append(OpenBrace { i });
        } else if (c == u'}') {
            if (open.isEmpty()) {
                warnings << warning_at(Problem::Stray, i, u"лишняя «}» без пары — останется в сообщении"_s);
                continue;
            }
            const OpenBrace pair = open.takeLast();
            const QStringView inner = QStringView(text).sliced(pair.index + 1, i - pair.index - 1);
            if (pair.holds_braces)
                warnings << warning_at(Problem::Nested, pair.index,
                    u"скобки внутри скобок: внешняя пара не станет выбором вариантов "
                    u"и останется в сообщении"_s);
            else if (inner.contains(u'|'))
                check_group(inner, pair.index, warnings);
            else
                check_braced(inner, pair.index, warnings);
        }
    }
    for (const OpenBrace &pair : std::as_const(open))
        warnings << warning_at(
            Problem::Unclosed, pair.index, u"«{» не закрыта — скобка останется в сообщении"_s);
}

// Puts the warnings in the order of their places and counts each place in characters, lines
// and columns. Only the warning on the whole text shares a place (0) with another; it goes first.
void place(const QString &text, QList<Warning> &warnings)
{
    std::sort(warnings.begin(), warnings.end(), [](const Warning &a, const Warning &b) {
        return a.position != b.position ? a.position < b.position
                                        : a.problem == Problem::NoName && b.problem != Problem::NoName;
    });
    qsizetype index = 0;
    qsizetype characters = 0;
    qsizetype line = 1;
    qsizetype column = 1;
    for (Warning &warning : warnings) {
        for (; index < warning.position; ++index) {
            const QChar c = text.at(index);
            if (c.isLowSurrogate() && index > 0 && text.at(index - 1).isHighSurrogate())
                continue;
            ++characters;
            if (c == u'\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        warning.position = characters;
        warning.line = line;
        warning.column = column;
    }
}

} // namespace

QList<Warning> check_template(const QString &text, bool personalise, const Room &room)
{
    if (text::is_blank(text))
        return {};
    QList<Warning> warnings;
    // At most one for each brace: no list grows on the way, also for a text of braces only.
    warnings.reserve(text.count(u'{') + text.count(u'}') + 1);
    // Without a personal opening only the text itself can name the person.
    if (!personalise && !missing_placeholders({ text }).isEmpty())
        warnings << warning_at(Problem::NoName, 0,
            u"нет {NAME}, а «Дорабатывать под каждого» выключено — письмо не назовёт человека "
            u"по имени"_s);
    check_braces(text, warnings);
    // The rendering drops the text's outer blanks, as Telegram does.
    qsizetype lead = 0;
    while (text.at(lead).isSpace())
        ++lead;
    const LongestLetter longest = longest_letter(text.trimmed(), room);
    if (longest.over_at >= 0)
        warnings << warning_at(Problem::TooLong, lead + longest.over_at,
            u"отсюда письмо может выйти длиннее %1 знаков (до %2) — Telegram его не примет"_s.arg(room.limit).arg(
                longest.length));
    place(text, warnings);
    return warnings;
}

QString describe(const Warning &warning)
{
    return u"строка %1, символ %2: %3"_s.arg(
        QString::number(warning.line), QString::number(warning.column), warning.message);
}

QString listing(const QList<Warning> &warnings, qsizetype most)
{
    QStringList lines;
    for (const Warning &warning : warnings.first(std::min(most, warnings.size())))
        lines << describe(warning);
    if (warnings.size() > most)
        lines << u"…и ещё %1"_s.arg(warnings.size() - most);
    return lines.join(u'\n');
}

} // namespace marlinde::compose
