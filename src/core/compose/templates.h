#pragma once

#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace marlinde {
struct Paths;
}

// Invitation texts: variants, spin groups of alternatives ("{a|b}") and the placeholders
// NAME and USERNAME. Pure text rules; only ensure_default touches the disk.
namespace marlinde::compose {

// Placeholder -> value; a placeholder missing here is replaced by an empty text.
using Values = QMap<QString, QString>;

// The default invitation a new user starts from (eight lines and a final line break).
extern const QString DEFAULT_TEXT;
// The placeholders, in the order they are substituted.
extern const QStringList PLACEHOLDERS;

// A place where spin or substitute puts something else, in UTF-16 units: a spin group with its
// alternatives (trimmed, blank ones dropped), or a placeholder with its name.
struct Slot
{
    qsizetype start = 0;
    qsizetype end = 0;
    QStringList alternatives; // of a group; empty for a placeholder
    QString placeholder;      // "NAME" or "USERNAME"; empty for a group

    bool operator==(const Slot &) const = default;
};

// The spin groups of the text, left to right, not overlapping.
QList<Slot> spin_groups(const QString &text);
// The placeholders of the text, braced or bare, left to right: read once, whichever begins first.
QList<Slot> placeholders(const QString &text);

QString spin(const QString &text, QRandomGenerator &random);
int spin_options(const QString &text);
QString substitute(const QString &text, const Values &values);
// One recipient's message from a non-empty list of variants.
QString render(const QStringList &variants, const Values &values, QRandomGenerator &random);
// "вариант {n}" for each variant (from 1) that never mentions the name.
QStringList missing_placeholders(const QStringList &variants);
// Splits a stored single text at lines of three or more hyphens.
QStringList split_variants(const QString &text);
// Writes template.txt when the user has none.
void ensure_default(const Paths &paths);

} // namespace marlinde::compose
