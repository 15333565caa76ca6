#include "core/compose/letter_length.h"

#include "core/compose/templates.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::compose {

namespace {

// Adds the pieces of a rendering in their order and notes where the sum first passes the limit.
class Measure
{
public:
    explicit Measure(qsizetype limit) : m_limit(limit) {}

    // Text that stays as it is: it passes the limit at a known unit of its own.
    void literal(qsizetype start, qsizetype length)
    {
        if (m_over_at < 0 && m_length + length > m_limit)
            m_over_at = start + (m_limit - m_length);
        m_length += length;
    }
    // Something put in place of the text at `start`: it passes the limit there as a whole.
    void replaced(qsizetype start, qsizetype length)
    {
        if (m_over_at < 0 && m_length + length > m_limit)
            m_over_at = start;
        m_length += length;
    }
    LongestLetter result() const { return {m_length, m_over_at}; }

private:
    qsizetype m_limit;
    qsizetype m_length = 0;
    qsizetype m_over_at = -1;
};

qsizetype longest_value(const QString &placeholder, const Room &room)
{
    return placeholder == u"NAME" ? room.longest_name : room.longest_username;
}

// The text with each placeholder at its longest value, from `from` to `to`, skipping groups.
void measure_plain(const QList<Slot> &found, qsizetype from, qsizetype to, const Room &room, Measure &measure)
{
    qsizetype at = from;
    for (const Slot &slot : found) {
        if (slot.start < from || slot.end > to)
            continue;
        measure.literal(at, slot.start - at);
        measure.replaced(slot.start, longest_value(slot.placeholder, room));
        at = slot.end;
    }
    measure.literal(at, to - at);
}

qsizetype longest_alternative(const QStringList &alternatives, const Room &room)
{
    qsizetype longest = 0;
    for (const QString &alternative : alternatives) {
        Measure measure(room.limit);
        measure_plain(placeholders(alternative), 0, alternative.size(), room, measure);
        longest = std::max(longest, measure.result().length);
    }
    return longest;
}

} // namespace

LongestLetter longest_letter(const QString &variant, const Room &room)
{
    Measure measure(room.limit);
    const QList<Slot> found = placeholders(variant);
    qsizetype at = 0;
    for (const Slot &group : spin_groups(variant)) {
        measure_plain(found, at, group.start, room, measure);
        measure.replaced(group.start, longest_alternative(group.alternatives, room));
        at = group.end;
    }
    measure_plain(found, at, variant.size(), room, measure);
    LongestLetter longest = measure.result();
    // The character that passes the limit begins at its first unit.
    if (longest.over_at > 0 && variant.at(longest.over_at).isLowSurrogate())
        --longest.over_at;
    return longest;
}

qsizetype letter_length(const QString &letter)
{
    // Telegram drops the blanks around a message.
    return letter.trimmed().size();
}

QString too_long_reason(qsizetype limit)
{
    return u"письмо длиннее %1 знаков — Telegram его не примет"_s.arg(limit);
}

QString length_line(qsizetype length, qsizetype limit)
{
    QString line = u"%1 из %2 знаков"_s.arg(length).arg(limit);
    if (length > limit)
        line += u" — длиннее, Telegram не примет"_s;
    return line;
}

} // namespace marlinde::compose
