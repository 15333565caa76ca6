#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The segment vocabulary: the person types and group fits every table, menu and filter uses,
// and the coloured square each of them is marked with.
namespace marlinde::classify {

// Person types, in the order of menus and filters.
inline const QStringList KINDS = {
    QStringLiteral("ит и digital"), QStringLiteral("клиент"),   QStringLiteral("подрядчик"),
    QStringLiteral("коллеги"),      QStringLiteral("соискатель"), QStringLiteral("близкие"),
    QStringLiteral("спам"),         QStringLiteral("другое"),
};

// Group fits: whether an announcement suits the group.
inline const QStringList FITS = {
    QStringLiteral("можно"),
    QStringLiteral("осторожно"),
    QStringLiteral("нельзя"),
};

// An old stored type name and the name it reads as now.
struct Renamed
{
    QStringView from;
    QStringView to;
};
// In the order they are looked for in a free answer.
inline constexpr Renamed RENAMED[] = {
    {u"ит-компания", u"ит и digital"},
    {u"сотрудник", u"коллеги"},
};

// The types that get reminders, a recalled topic and warmth measured.
inline const QStringList WORK_SEGMENTS = {
    QStringLiteral("ит и digital"),
    QStringLiteral("клиент"),
};

// The mark of a type or fit from SEGMENT_MARKS, or "·" for a value without one.
QString segment_mark(const QString &type);

} // namespace marlinde::classify
