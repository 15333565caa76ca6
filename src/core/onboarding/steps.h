#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The first-start wizard without its widgets: the five steps through Telegram's site for
// developers, how large a screenshot may be shown, and what counts as a usable pair of keys.
namespace marlinde::onboarding {

// Telegram's developer-credentials site, where the keys are issued.
inline const QString SITE_HOST = QStringLiteral("my.telegram.org");
inline const QString SITE_ADDRESS = QStringLiteral("https://my.telegram.org");

inline constexpr int CANVAS_W = 640;
inline constexpr int CANVAS_H = 250;
// A screenshot is shown at most this high.
inline constexpr int SHOT_MAX_H = 330;
inline constexpr int MAX_SHRINK = 4;

// A rectangle given by its corners, right and bottom excluded, in pixels.
struct Box
{
    int left;
    int top;
    int right;
    int bottom;

    QRect rect() const { return QRect(left, top, right - left, bottom - top); }
};

// A highlight over a screenshot; the label is drawn beside it with an arrow.
struct Mark
{
    Box box;
    QString label;
};

enum class Scheme { Phone, Code, Tools, Create, Keys };

struct Step
{
    QString title;
    QString text;
    Scheme scheme; // drawn when the screenshot is missing
    QString shot;  // file name in assets/onboarding
    std::optional<Box> crop;
    QList<Mark> marks; // in pixels of the screenshot as shown
    QString link;      // empty: "Открыть сайт" is off
};

const QList<Step> &steps();

// The smallest whole factor from 1 to MAX_SHRINK that brings the picture within CANVAS_W by
// SHOT_MAX_H (sides divided and rounded down); MAX_SHRINK when none does.
int shrink_factor(QSize picture);

// The pair of keys as typed.
struct Identity
{
    QString api_id;
    QString api_hash;

    bool operator==(const Identity &) const = default;
};

// What is wrong with the trimmed pair, for the wizard's error line; empty when it will do.
QString identity_error(const Identity &typed);

} // namespace marlinde::onboarding
