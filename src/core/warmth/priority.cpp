/*
 * Turns a dialog's history into WarmStats, and turns the last message date, those statistics and
 * the address form into four shares between 0 and 1 and a score from 0 to 100. stats counts text
 * messages, their senders, their time span and the messages that are short, have emoji, sound
 * formal or use an informal word. parts computes freshness, density, frequency and informality,
 * and score weights them with WEIGHTS and rounds.
 */
#include "core/warmth/priority.h"

#include "core/common/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde::warmth {

namespace {

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Two decimals of the exact binary value, an exact tie going to the even digit: what printing
// with "%.2f" and reading the text back gives (1/40 is a hair above 0.025, so 0.03).
double two_decimals(double value)
{
    char buffer[64];
    const auto printed = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, 2);
    double result = 0.0;
    std::from_chars(std::begin(buffer), printed.ptr, result);
    return result;
}

bool has_emoji(QStringView text)
{
    // Converting to UCS-4 makes an emoji outside the BMP one code point rather than two
    // surrogates, so it can match the EMOJI ranges.
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint point) {
        return std::any_of(EMOJI.begin(), EMOJI.end(),
                           [point](const CodeRange &range) { return range.first <= point && point <= range.last; });
    });
}

bool is_formal(const QString &lowered)
{
    return std::any_of(FORMAL_MARKS.begin(), FORMAL_MARKS.end(),
                       [&](QStringView mark) { return lowered.contains(mark); });
}

bool is_informal(const QString &lowered)
{
    // Built once. The text is split on runs of text::WHITE_SPACE, so punctuation stays on a word:
    // "привет!" does not match "привет".
    static const QRegularExpression blanks(u'[' + text::WHITE_SPACE + u"]+"_s);
    const QStringList words = lowered.split(blanks, Qt::SkipEmptyParts);
    return std::any_of(INFORMAL_MARKS.begin(), INFORMAL_MARKS.end(),
                       [&](QStringView mark) { return words.contains(mark); });
}

} // namespace

std::optional<int> months_since(const QString &last_seen, QDate today)
{
    // The year is the text before the first '-', and the month the text between the first and the
    // second. "2024-05" has no second '-' and gives nothing; the day is never parsed.
    const qsizetype first = last_seen.indexOf(u'-');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = last_seen.indexOf(u'-', first + 1);
    if (second < 0)
        return std::nullopt;
    bool year_ok = false;
    bool month_ok = false;
    const qint64 year = QStringView(last_seen).first(first).toLongLong(&year_ok);
    const qint64 month = QStringView(last_seen).sliced(first + 1, second - first - 1).toLongLong(&month_ok);
    if (!year_ok || !month_ok)
        return std::nullopt;
    // Wide arithmetic: a far-future year in a damaged record must not wrap around.
    int this_year = 0;
    int this_month = 0;
    today.getDate(&this_year, &this_month, nullptr);
    // With today in 2025-02 and "2024-11-30", this gives 1 * 12 + (2 - 11) = 3. A date in the
    // future gives a negative count, which clamps to 0.
    const qint64 months = (this_year - year) * 12 + (this_month - month);
    return static_cast<int>(std::clamp<qint64>(months, 0, std::numeric_limits<int>::max()));
}

double freshness(const QString &last_seen, QDate today)
{
    const std::optional<int> months = months_since(last_seen, today);
    if (!months)
        return 0.0;
    // With 4 months, the first limit not exceeded is 6, giving 0.8. With 40 months no step fits
    // and RECENCY_TAIL 0.03 applies; an unreadable date gives 0.
    for (const RecencyStep &step : RECENCY) {
        if (*months <= step.months)
            return step.share;
    }
    return RECENCY_TAIL;
}

WarmStats stats(const QList<account::HistoryRow> &rows)
{
    WarmStats warm;
    int shorts = 0;
    int emojis = 0;
    int formals = 0;
    int looses = 0;
    std::optional<QDateTime> earliest;
    std::optional<QDateTime> latest;
    int dated = 0;
    for (const account::HistoryRow &row : rows) {
        // A message of only blanks counts as no text.
        const QString text = row.text.trimmed();
        if (text.isEmpty())
            continue;
        ++warm.msgs;
        if (row.outgoing)
            ++warm.mine;
        else
            ++warm.theirs;
        if (row.time) {
            ++dated;
            if (!earliest || *row.time < *earliest)
                earliest = row.time;
            if (!latest || *row.time > *latest)
                latest = row.time;
        }
        const QString lowered = text.toLower();
        if (text::code_points(text) <= SHORT_MESSAGE)
            ++shorts;
        if (has_emoji(text))
            ++emojis;
        if (is_formal(lowered))
            ++formals;
        if (is_informal(lowered))
            ++looses;
    }
    // A span needs two dated text messages; a single one leaves 0. The division truncates, so 1.9
    // days counts as 1.
    if (dated >= 2) {
        constexpr qint64 day_ms = 24LL * 60 * 60 * 1000;
        warm.span = static_cast<int>(earliest->msecsTo(*latest) / day_ms);
    }
    if (warm.msgs > 0) {
        // Two short messages of three give 0.67.
        const auto share = [&](int count) { return two_decimals(static_cast<double>(count) / warm.msgs); };
        warm.short_ = share(shorts);
        warm.emoji = share(emojis);
        warm.formal = share(formals);
        warm.loose = share(looses);
    }
    return warm;
}

double density(const std::optional<WarmStats> &warm)
{
    if (!warm || warm->msgs <= 0)
        return 0.0;
    // A span under 30 days counts as one month. So 4 messages in 10 days give 4 / 1 / 8 = 0.5, and
    // 16 messages over 60 days give 16 / 2 / 8 = 1.0.
    const double months = std::max(1.0, warm->span / 30.0);
    return clamp01(warm->msgs / months / DENSE_ENOUGH);
}

double frequency(const std::optional<WarmStats> &warm)
{
    if (!warm)
        return 0.0;
    // Wide: a damaged record's counts may reach the ends of int.
    const qint64 mutual = 2 * qint64(std::min(warm->mine, warm->theirs));
    if (mutual <= 0)
        return 0.0;
    // The scale is logarithmic. With mine 5 and theirs 20, mutual is 10, and log 11 / log 51 ≈
    // 0.61; 50 or more mutual messages give 1.
    return clamp01(std::log(1.0 + double(mutual)) / std::log(1.0 + MANY_MESSAGES));
}

double informality(const std::optional<WarmStats> &warm, const QString &address)
{
    // Without "ты" the statistics add at most 0.5. All short, a third with emoji, half loose and
    // none formal, with "ты", give 0.5 + 0.2 + 0.1 + 0.2 = 1.0.
    double value = address == u"ты" ? 0.5 : 0.0;
    if (warm) {
        value += 0.2 * clamp01(warm->short_);
        value += 0.1 * clamp01(3 * warm->emoji);
        value += 0.2 * clamp01(2 * warm->loose);
        value -= 0.2 * clamp01(2 * warm->formal);
    }
    return clamp01(value);
}

Parts parts(const QString &date, const std::optional<WarmStats> &warm, const QString &address, QDate today)
{
    return {freshness(date, today), density(warm), frequency(warm), informality(warm, address)};
}

int score(const QString &date, const std::optional<WarmStats> &warm, const QString &address, QDate today)
{
    // Freshness 1, density 0.5, frequency 0 and informality 0.5 sum to 0.3 + 0.125 + 0 + 0.125 =
    // 0.55, which gives 55.
    const Parts shares = parts(date, warm, address, today);
    // Added in this order: a different order can move a sum across an exact half.
    double total = 0.0;
    total += WEIGHTS[0].weight * shares.freshness;
    total += WEIGHTS[1].weight * shares.density;
    total += WEIGHTS[2].weight * shares.frequency;
    total += WEIGHTS[3].weight * shares.informality;
    // Halves such as 42.5 do occur; they go to the even neighbour.
    return static_cast<int>(std::nearbyint(total * 100.0));
}

QString label(int points)
{
    if (points >= 60)
        return u"●●●"_s;
    if (points >= 40)
        return u"●●○"_s;
    if (points >= 20)
        return u"●○○"_s;
    return u"○○○"_s;
}

} // namespace marlinde::warmth
