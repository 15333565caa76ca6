/*
 * Judges each archive entry by its names alone, with no state kept between calls. entry_fault
 * first runs the entry's own path through path_fault, then, by kind, runs a hard link's target
 * through the same check or walks a symbolic link's target from the link's folder. Both helpers
 * split paths with components().
 */
#include "core/updates/archive_entry.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace marlinde::updates {

namespace {

QStringList components(const QString &path)
{
    // Either separator counts, so a path written with backslashes is judged like one with slashes.
    // SkipEmptyParts turns "a//b" into two components.
    static const QRegularExpression separators(u"[/\\\\]"_s);
    return path.split(separators, Qt::SkipEmptyParts);
}

// "/x", "\x" and "C:x" name places outside any folder they are unpacked into.
bool is_absolute(const QString &path)
{
    return path.startsWith(u'/') || path.startsWith(u'\\') || (path.size() >= 2 && path[1] == u':');
}

QString path_fault(const QString &path)
{
    if (path.trimmed().isEmpty())
        return u"пустое имя"_s;
    if (is_absolute(path))
        return u"абсолютный путь «%1»"_s.arg(path);
    // Only a whole ".." component is refused: "..a" and "a.." pass, and "." is left alone.
    if (components(path).contains(u".."_s))
        return u"путь с «..»: «%1»"_s.arg(path);
    return {};
}

// Whether the target, read from the folder that holds the link, stays inside the unpacking folder.
bool link_stays_inside(const QString &link_path, const QString &target)
{
    if (target.isEmpty() || is_absolute(target))
        return false;
    QStringList place = components(link_path);
    // Dropping the link's own name starts the walk at its folder. The path has passed path_fault,
    // so it is not absolute and has at least one component.
    place.removeLast();
    for (const QString &component : components(target)) {
        if (component == u"..") {
            // A step above the unpacking folder fails at once. For link "a/b" with target
            // "../../x", the place goes from [a] to [], and the second ".." finds it empty.
            if (place.isEmpty())
                return false;
            place.removeLast();
        } else if (component != u".") {
            place.append(component);
        }
    }
    return true;
}

} // namespace

QString entry_fault(const ArchiveEntry &entry)
{
    if (const QString fault = path_fault(entry.path); !fault.isEmpty())
        return fault;
    switch (entry.kind) {
    case EntryKind::File:
    case EntryKind::Folder:
        return {};
    case EntryKind::HardLink:
        if (const QString fault = path_fault(entry.target); !fault.isEmpty())
            return u"жёсткая ссылка «%1» ведёт на %2"_s.arg(entry.path, fault);
        return {};
    case EntryKind::SymbolicLink:
        if (!link_stays_inside(entry.path, entry.target))
            return u"ссылка «%1» ведёт наружу: «%2»"_s.arg(entry.path, entry.target);
        return {};
    case EntryKind::Other:
        return u"«%1» — не файл, не папка и не ссылка"_s.arg(entry.path);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace marlinde::updates
