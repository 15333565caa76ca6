#pragma once

#include <QString>

// Which entries of an update archive may be unpacked: nothing may land outside the unpacking
// folder, whatever the archive says.
namespace marlinde::updates {

enum class EntryKind { File, Folder, SymbolicLink, HardLink, Other };

struct ArchiveEntry
{
    QString path; // as the archive names it, "/" or "\" between components
    EntryKind kind = EntryKind::File;
    QString target; // what a link points to
};

// Empty when the entry may be unpacked, otherwise why not, in words. Refused: an empty or absolute
// path, a ".." component, a hard link whose target is refused as a path, a symbolic link whose
// target, read from the entry's own folder, leaves the unpacking folder, and anything that is not a
// file, folder or link (devices, pipes). The check is on the names only: links met on the way are
// the unpacking's own affair (it refuses to write through them and looks at the result).
QString entry_fault(const ArchiveEntry &entry);

} // namespace marlinde::updates
