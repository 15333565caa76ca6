#include "core/warmth/explanation.h"

#include "core/account/store.h"
#include "core/common/text.h"
#include "core/warmth/measure.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace marlinde::warmth {

namespace {

struct Forms
{
    QStringView one;
    QStringView few;
    QStringView many;
};

// Accusative where it differs: "неделю назад", "раз в неделю".
constexpr Forms DAYS{u"день", u"дня", u"дней"};
constexpr Forms WEEKS{u"неделю", u"недели", u"недель"};
constexpr Forms MONTHS{u"месяц", u"месяца", u"месяцев"};
constexpr Forms YEARS{u"год", u"года", u"лет"};
constexpr Forms MESSAGES{u"сообщение", u"сообщения", u"сообщений"};
constexpr Forms POINTS{u"балл", u"балла", u"баллов"};

QString counted(qint64 count, const Forms &forms)
{
    return QString::number(count) + u' ' + text::plural(count, forms.one, forms.few, forms.many);
}

// One of a unit goes without its number: "неделю", "2 недели".
QString units(qint64 count, const Forms &forms)
{
    return count == 1 ? forms.one.toString() : counted(count, forms);
}

// Months beyond a year as years and months: "год и 3 месяца".
QString months_words(qint64 months)
{
    if (months < 12)
        return units(months, MONTHS);
    const QString years = units(months / 12, YEARS);
    if (months % 12 == 0)
        return years;
    return years + u" и "_s + counted(months % 12, MONTHS);
}

// Within the first month: "сегодня", "вчера", "5 дней назад", "2 недели назад".
QString days_ago(qint64 days)
{
    if (days == 0)
        return u"сегодня"_s;
    if (days == 1)
        return u"вчера"_s;
    if (days < 7)
        return counted(days, DAYS) + u" назад"_s;
    return units(days / 7, WEEKS) + u" назад"_s;
}

// Days and weeks within the first month, where freshness is full anyway; beyond it the calendar
// months of months_since(), as freshness counts them.
QString last_message_words(const QString &date, QDate today)
{
    const std::optional<int> months = months_since(date, today);
    if (!months)
        return u"дата последнего сообщения неизвестна"_s;
    if (const QDate day = QDate::fromString(date.left(10), u"yyyy-M-d"_s); day.isValid()) {
        const qint64 days = day.daysTo(today);
        if (days < 0)
            return u"дата последнего сообщения в будущем — считается свежей"_s;
        if (days < 30)
            return u"последнее сообщение "_s + days_ago(days);
    }
    if (*months == 0)
        return u"последнее сообщение в этом месяце"_s;
    return u"последнее сообщение "_s + months_words(*months) + u" назад"_s;
}

// "за 10 дней", "за 2 недели", "за 5 месяцев", "за 3 года".
QString period_words(qint64 days)
{
    if (days < 14)
        return u"за "_s + units(days, DAYS);
    if (days < 60)
        return u"за "_s + units(std::llround(days / 7.0), WEEKS);
    if (days < 730)
        return u"за "_s + units(std::llround(days / 30.0), MONTHS);
    return u"за "_s + units(std::llround(days / 365.0), YEARS);
}

// How often a message comes, from the days per message: "раз в 2 недели".
QString pace_words(double days)
{
    if (days < 0.5)
        return u"несколько раз в день"_s;
    if (const qint64 whole = std::llround(days); whole < 7)
        return u"раз в "_s + units(whole, DAYS);
    if (days < 30)
        return u"раз в "_s + units(std::llround(days / 7), WEEKS);
    if (days < 365)
        return u"раз в "_s + units(std::llround(days / 30), MONTHS);
    return u"реже раза в год"_s;
}

// Density counts messages per month: how many over how long.
QString density_words(const std::optional<WarmStats> &warm)
{
    if (!warm)
        return u"теплоту ещё не измеряли — нажмите «Измерить теплоту»"_s;
    if (warm->msgs <= 0)
        return u"сообщений с текстом нет"_s;
    if (warm->msgs == 1)
        return u"всего одно сообщение"_s;
    const QString messages = counted(warm->msgs, MESSAGES);
    if (warm->span <= 0)
        return messages + u" за один день"_s;
    const QString pace = pace_words(double(warm->span) / warm->msgs);
    const bool both = warm->mine > 0 && warm->theirs > 0;
    return messages + u' ' + period_words(warm->span) + (both ? u", пишете друг другу "_s : u", в среднем "_s) + pace;
}

// Frequency counts what both sides wrote.
QString frequency_words(const std::optional<WarmStats> &warm)
{
    if (!warm)
        return u"не измерена"_s;
    if (warm->msgs <= 0)
        return u"сообщений с текстом нет"_s;
    const QString all = u"всего "_s + counted(warm->msgs, MESSAGES);
    if (warm->theirs <= 0)
        return all + u", все ваши — ответов нет"_s;
    if (warm->mine <= 0)
        return all + u", ваших нет"_s;
    return all + u", из них ваших "_s + QString::number(warm->mine);
}

// "а", "а и б", "а, б и в".
QString listed(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.first(items.size() - 1).join(u", "_s) + u" и "_s + items.last();
}

QString informality_words(const std::optional<WarmStats> &warm, const QString &address)
{
    QStringList words;
    if (address == u"ты")
        words << u"на «ты»"_s;
    else if (address == u"вы")
        words << u"на «вы»"_s;
    else
        words << u"обращение не определено"_s;
    if (!warm) {
        words << u"переписка не измерена"_s;
        return words.join(u", "_s);
    }
    // Each mark with the factor informality() gives its share: "много" from half its full effect.
    struct Mark
    {
        double share;
        double factor;
        QString name;
    };
    const Mark marks[] = {{warm->loose, 2, u"неформальных слов"_s},
                          {warm->emoji, 3, u"эмодзи"_s},
                          {warm->formal, 2, u"формальных фраз"_s}};
    QStringList many;
    QStringList few;
    for (const Mark &mark : marks) {
        const double effect = mark.share * mark.factor;
        if (effect >= 0.5)
            many << mark.name;
        else if (effect > 0)
            few << mark.name;
    }
    if (!many.isEmpty())
        words << u"много "_s + listed(many);
    if (!few.isEmpty())
        words << u"немного "_s + listed(few);
    if (warm->short_ >= 0.5)
        words << u"в основном короткие сообщения"_s;
    if (words.size() == 1)
        words << u"ни неформальных слов, ни эмодзи"_s;
    return words.join(u", "_s);
}

// Whole points that add up to the score: each share its whole part, and what the rounding of
// the sum leaves goes to the largest fractions (or is taken back from the smallest).
void share_out(std::array<Share, WEIGHTS.size()> &shares, int score)
{
    std::array<double, WEIGHTS.size()> exact{};
    std::array<std::size_t, WEIGHTS.size()> order{};
    int given = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        exact[i] = shares[i].weight * shares[i].value * 100.0;
        shares[i].points = int(std::floor(exact[i]));
        given += shares[i].points;
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return exact[a] - shares[a].points > exact[b] - shares[b].points;
    });
    for (std::size_t k = 0; given < score; ++k, ++given)
        ++shares[order[k % order.size()]].points;
    for (auto it = order.rbegin(); it != order.rend() && given > score; ++it) {
        if (shares[*it].points > 0) {
            --shares[*it].points;
            --given;
        }
    }
}

} // namespace

Explanation explain(const QString &date, const std::optional<WarmStats> &warm, const QString &address, QDate today)
{
    const Parts values = parts(date, warm, address, today);
    Explanation explanation;
    explanation.score = score(date, warm, address, today);
    const double shares[] = {values.freshness, values.density, values.frequency, values.informality};
    const QString words[] = {last_message_words(date, today), density_words(warm), frequency_words(warm),
                             informality_words(warm, address)};
    for (std::size_t i = 0; i < WEIGHTS.size(); ++i)
        explanation.shares[i] = Share{WEIGHTS[i].name, WEIGHTS[i].weight, shares[i], 0, words[i]};
    share_out(explanation.shares, explanation.score);
    return explanation;
}

QString explanation_text(const Explanation &explanation)
{
    QStringList lines{u"Шанс %1 из 100 (%2)"_s.arg(explanation.score).arg(label(explanation.score))};
    for (const Share &share : explanation.shares) {
        lines << u"%1 %2 из %3: %4"_s.arg(share.name, counted(share.points, POINTS))
                     .arg(std::lround(share.weight * 100))
                     .arg(share.words);
    }
    return lines.join(u'\n');
}

QString explanation_of(const account::Record &record, QDate today)
{
    return explanation_text(explain(record.date(), warm_of(record), record.address(), today));
}

QString no_dialog_explanation()
{
    return u"Шанс 0 из 100 (%1)\nэтого человека нет в списке «Контакты» — обновите его из Telegram"_s.arg(label(0));
}

} // namespace marlinde::warmth
