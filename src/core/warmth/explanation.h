#pragma once

#include "core/warmth/priority.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace marlinde::account {
class Record;
}

// Why a dialog has the warmth score it has: each share with its weight, the points it brings
// and what it stands for in words. Made only when someone asks, never while ranking.
namespace marlinde::warmth {

struct Share
{
    QStringView name; // as in WEIGHTS
    double weight = 0.0;
    double value = 0.0; // between 0 and 1
    int points = 0;     // its part of the score: the four add up to the score
    QString words;      // "последнее сообщение 3 месяца назад"
};

struct Explanation
{
    int score = 0;
    std::array<Share, WEIGHTS.size()> shares; // in the order of WEIGHTS
};

// From the same inputs as parts() and score().
Explanation explain(const QString &date, const std::optional<WarmStats> &warm, const QString &address,
                    QDate today = QDate::currentDate());

// A head line "Шанс 90 из 100 (●●●)", then a line per share:
// "свежесть 30 баллов из 30: последнее сообщение 2 месяца назад".
QString explanation_text(const Explanation &explanation);
// The text for a stored dialog.
QString explanation_of(const account::Record &record, QDate today = QDate::currentDate());
// The text for a recipient without a stored dialog, which scores 0.
QString no_dialog_explanation();

} // namespace marlinde::warmth
