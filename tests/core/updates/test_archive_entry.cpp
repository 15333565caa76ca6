/*
 * Checks entry_fault, which returns an empty reason for an archive entry that stays inside the
 * extraction folder and a message otherwise. The table covers plain paths, absolute and
 * drive-letter paths, backslash separators, entries of other kinds, and link targets. A symbolic
 * link's target is resolved from the link's own folder, while a hard link's target is read from
 * the archive root.
 */
#include "core/updates/archive_entry.h"

#include <gtest/gtest.h>

using namespace marlinde::updates;
using namespace Qt::StringLiterals;

TEST(EntryFault, RefusesWhatWouldLandOutsideTheFolder)
{
    struct Case
    {
        ArchiveEntry entry;
        bool refused;
    };
    // Worked link: "marlinde/a/b" sits in marlinde/a, so "c/../../../x" goes to marlinde/a/c, then
    // marlinde/a, marlinde and the top, which is still inside. One more ".." leaves the folder.
    // "a..b/c" shows that only whole ".." components count.
    const Case cases[] = {
        {{u"Marlinde.app/Contents/MacOS/marlinde"_s, EntryKind::File, {}}, false},
        {{u"marlinde/bin/"_s, EntryKind::Folder, {}}, false},
        {{u"./marlinde/lib/libx.so"_s, EntryKind::File, {}}, false},
        {{u"a..b/c"_s, EntryKind::File, {}}, false},
        {{u""_s, EntryKind::File, {}}, true},
        {{u"../evil"_s, EntryKind::File, {}}, true},
        {{u"marlinde/../../evil"_s, EntryKind::File, {}}, true},
        {{u"marlinde\\..\\evil"_s, EntryKind::File, {}}, true},
        {{u"/etc/passwd"_s, EntryKind::File, {}}, true},
        {{u"\\evil"_s, EntryKind::File, {}}, true},
        {{u"C:evil"_s, EntryKind::File, {}}, true},
        {{u"marlinde/dev"_s, EntryKind::Other, {}}, true},
        // Links inside: the frameworks of a bundle, a sibling folder, the folder itself, a detour.
        {{u"A.app/Contents/Frameworks/Q.framework/Q"_s, EntryKind::SymbolicLink, u"Versions/Current/Q"_s},
            false },
        {{u"A.app/Contents/MacOS/lib"_s, EntryKind::SymbolicLink, u"../Frameworks"_s}, false},
        {{u"marlinde/here"_s, EntryKind::SymbolicLink, u".."_s}, false},
        {{u"marlinde/lib/libx.so"_s, EntryKind::SymbolicLink, u"libx.so.1"_s}, false},
        {{u"marlinde/a/b"_s, EntryKind::SymbolicLink, u"c/../../../x"_s}, false},
        // Links outside.
        {{u"marlinde/up"_s, EntryKind::SymbolicLink, u"../.."_s}, true},
        {{u"top"_s, EntryKind::SymbolicLink, u".."_s}, true},
        {{u"marlinde/etc"_s, EntryKind::SymbolicLink, u"/etc"_s}, true},
        {{u"marlinde/a/b"_s, EntryKind::SymbolicLink, u"c/../../../../x"_s}, true},
        {{u"marlinde/empty"_s, EntryKind::SymbolicLink, u""_s}, true},
        // A hard link names another entry, so its target is judged as a path.
        {{u"marlinde/hard"_s, EntryKind::HardLink, u"marlinde/bin/marlinde"_s}, false},
        {{u"marlinde/hard"_s, EntryKind::HardLink, u"/etc/shadow"_s}, true},
        {{u"marlinde/hard"_s, EntryKind::HardLink, u"../x"_s}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.entry.path + u" -> "_s + c.entry.target).toStdString());
        // entry_fault is called a second time so that a failed expectation prints the reason it
        // returned.
        EXPECT_EQ(!entry_fault(c.entry).isEmpty(), c.refused) << entry_fault(c.entry).toStdString();
    }
}

TEST(EntryFault, NamesTheEntryInTheReason)
{
    // The reason names the entry and the offending path, in the program's Russian wording.
    EXPECT_EQ(entry_fault({u"m/up"_s, EntryKind::SymbolicLink, u"../../x"_s}),
        u"ссылка «m/up» ведёт наружу: «../../x»"_s);
    EXPECT_EQ(entry_fault({ u"../x"_s, EntryKind::File, {} }), u"путь с «..»: «../x»"_s);
}
