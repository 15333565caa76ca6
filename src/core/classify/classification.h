#pragma once

#include "core/classify/model_answer.h"
#include "core/classify/prompts.h"

#include <QList>
#include <QString>

// A dialog sorted into a segment by the model: what a person is to the owner (with address form,
// greeting name, company and role), or whether a group suits an announcement. Whatever the
// model answers, the results hold only values of the vocabulary and texts of bounded length.
namespace marlinde::classify {

inline constexpr qsizetype WHO_LENGTH = 60;
inline constexpr qsizetype REASON_LENGTH = 60;
inline constexpr qsizetype PERSON_WHY_LENGTH = 90;
inline constexpr qsizetype TOPIC_LENGTH = 40;
inline constexpr qsizetype TONE_LENGTH = 20;
inline constexpr qsizetype GROUP_WHY_LENGTH = 60;

struct PersonResult
{
    QString type; // one of KINDS
    QString address; // "ты" or "вы"
    QString name; // greeting name in Cyrillic, or empty
    QString company;
    QString role;
    QString who;
    QString why; // who and the model's reason
};

struct GroupResult
{
    QString fit; // one of FITS
    QString topic;
    QString tone;
    QString why;
};

// Any text as one of the person types; "другое" when nothing in it names one.
QString normalize(const QString &answer);

// One question about a person's dialog. Fails only as `ask` fails.
PersonResult classify_person(const Ask &ask, const QString &api_key, const QString &model,
    const QString &title, const QString &transcript, const QString &about = {}, const QString &company = {},
    const QList<Example> &examples = {}, const QString &bio = {});
// One question about a group chat. Fails only as `ask` fails.
GroupResult classify_group(const Ask &ask, const QString &api_key, const QString &model, const QString &title,
    const QString &transcript, const QString &about = {});

} // namespace marlinde::classify
