#pragma once

#include "core/account/history.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// How warm a relationship is, as a score from 0 to 100 and its three-dot mark. The score
// is never stored: it is computed from the dialog's fields, so freshness follows the calendar.
namespace marlinde::warmth {

// Statistics of a conversation, stored with the dialog under the key "warm"; the fields carry
// the stored keys' names ("short" is stored as `short_`).
struct WarmStats
{
    int msgs = 0;   // messages with text
    int mine = 0;   // of them written by the owner
    int theirs = 0; // of them written by the other side
    int span = 0;   // whole days between the oldest and the newest dated message
    // Shares of the messages with text, rounded to two decimals.
    double short_ = 0.0; // "short": at most SHORT_MESSAGE characters
    double emoji = 0.0;  // with an emoji
    double formal = 0.0; // with a formal phrase
    double loose = 0.0;  // with an informal word

    friend bool operator==(const WarmStats &, const WarmStats &) = default;
};

struct CodeRange
{
    char32_t first;
    char32_t last;
};

struct RecencyStep
{
    int months; // the step holds up to this many months since the last message
    double share;
};

struct Weight
{
    QStringView name;
    double weight;
};

// The four shares of a score, each between 0 and 1, in the order of WEIGHTS.
struct Parts
{
    double freshness = 0.0;
    double density = 0.0;
    double frequency = 0.0;
    double informality = 0.0;

    friend bool operator==(const Parts &, const Parts &) = default;
};

// Characters (code points), not UTF-16 units.
inline constexpr int SHORT_MESSAGE = 60;
inline constexpr std::array<CodeRange, 2> EMOJI{{{0x1F300, 0x1FAFF}, {0x2600, 0x27BF}}};
// Found anywhere in the lower-cased text.
inline constexpr std::array<QStringView, 6> FORMAL_MARKS{
    u"добрый день", u"здравствуйте", u"с уважением", u"доброе утро", u"добрый вечер", u"коллеги,"};
// Found only as a whole blank-separated word of the lower-cased text.
inline constexpr std::array<QStringView, 10> INFORMAL_MARKS{
    u"привет", u"ага", u"ок", u"слушай", u"давай", u"спс", u"норм", u"ща", u"сорри", u"угу"};
// Messages per month that count as full density.
inline constexpr double DENSE_ENOUGH = 8.0;
// Mutual messages that count as full frequency.
inline constexpr double MANY_MESSAGES = 50.0;
// The first step whose month limit is not exceeded gives the freshness.
inline constexpr std::array<RecencyStep, 5> RECENCY{{{3, 1.0}, {6, 0.8}, {12, 0.5}, {24, 0.25}, {36, 0.1}}};
inline constexpr double RECENCY_TAIL = 0.03;
inline constexpr std::array<Weight, 4> WEIGHTS{
    {{u"свежесть", 0.3}, {u"плотность", 0.25}, {u"частота", 0.2}, {u"неформальность", 0.25}}};

// Whole calendar months from a "year-month-day" text to today (the day plays no part), at
// least 0; nothing when the year or the month is not a whole number.
std::optional<int> months_since(const QString &last_seen, QDate today = QDate::currentDate());
double freshness(const QString &last_seen, QDate today = QDate::currentDate());

// Rows without text are skipped, their dates too.
WarmStats stats(const QList<account::HistoryRow> &rows);

double density(const std::optional<WarmStats> &warm);
// Only what both sides wrote counts: a talk with no answers gives 0.
double frequency(const std::optional<WarmStats> &warm);
// Starts from 0.5 only for the address "ты".
double informality(const std::optional<WarmStats> &warm, const QString &address);

// date: the last message's "year-month-day" (empty when unknown); warm: the stored statistics,
// if measured; address: "ты", "вы" or empty.
Parts parts(const QString &date, const std::optional<WarmStats> &warm, const QString &address,
            QDate today = QDate::currentDate());
// The weighted shares × 100, an exact half going to the even neighbour.
int score(const QString &date, const std::optional<WarmStats> &warm, const QString &address,
          QDate today = QDate::currentDate());

// "●●●" from 60, "●●○" from 40, "●○○" from 20, "○○○" below.
QString label(int points);

} // namespace marlinde::warmth
