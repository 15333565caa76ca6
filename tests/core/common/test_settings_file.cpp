/*
 * Tests SettingsFile, which keeps config::Settings in memory, reads typed keys with their
 * defaults, saves the whole file to credentials_path through config::save on each change, and
 * emits changed once per key that really changed. Changes go through set or through update with a
 * callback that edits a Settings copy; a callback with no effect writes nothing unless forced. If
 * a save fails, the memory values are restored and the touched keys are announced again, and the
 * test checks this for both a full disk and a folder in the file's place.
 */
#include "core/common/files.h"
#include "core/common/settings_file.h"

#include "support/file_size_limit.h"
#include "support/qt_printers.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::FileSizeLimit;
using marlinde::testing::TempPaths;

namespace {

// Collects the key argument of every changed emission, in the order the emissions came.
QStringList announced(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &call : spy)
        keys << call.at(0).toString();
    return keys;
}

} // namespace

// Typed keys read with the guard rails of the settings and write through the one save path.
TEST(SettingsFile, TypedKeysReadAndWrite)
{
    const TempPaths temp;
    // A fresh root has no settings file, so every key reads its default.
    config::SettingsFile settings(temp.paths(), config::defaults());
    EXPECT_EQ(settings.get(config::BATCH_SIZE), 10);
    EXPECT_TRUE(settings.get(config::PERSONALIZE));
    EXPECT_EQ(settings.get(config::LAST_SOURCE), u"sheet"_s);
    EXPECT_TRUE(settings.get(config::EXCLUDED).isEmpty());

    settings.set(config::BATCH_SIZE, 25);
    settings.set(config::PERSONALIZE, false);
    settings.set(config::EXCLUDED, QStringList{u"anna"_s});
    // Reading back with config::load shows that each set was written to disk at once.
    const config::Settings stored = config::load(temp.paths());
    EXPECT_EQ(stored.get(config::BATCH_SIZE), 25);
    EXPECT_FALSE(stored.get(config::PERSONALIZE));
    EXPECT_EQ(stored.get(config::EXCLUDED), QStringList{u"anna"_s});

    // A flag of another type reads as its default, as the settings read it.
    config::Settings odd = config::defaults();
    // personalize is stored as text rather than a flag, so the typed read falls back to the
    // default of true.
    odd.set_text("personalize", u"нет"_s);
    EXPECT_TRUE(odd.get(config::PERSONALIZE));
}

// One save per change, announced key by key; nothing is written when nothing changed.
TEST(SettingsFile, ChangesAreSavedOnceAndAnnouncedPerKey)
{
    const TempPaths temp;
    config::SettingsFile settings(temp.paths(), config::defaults());
    QSignalSpy changed(&settings, &config::SettingsFile::changed);

    settings.update([](config::Settings &s) {
        s.set(config::LAST_SOURCE, u"segment"_s);
        s.set(config::LAST_SEGMENT, u"клиент"_s);
        s.set(config::BATCH_SIZE, 10); // unchanged
        s.set_text("own_key", u"x"_s);
    });
    // BATCH_SIZE is set to the value it already had, so it is not announced; the untyped own_key
    // is announced like the typed keys.
    EXPECT_EQ(announced(changed), (QStringList{u"last_source"_s, u"last_segment"_s, u"own_key"_s}));
    const QByteArray written = TempPaths::read(temp.paths().credentials_path());
    config::Settings expected = config::defaults();
    expected.set(config::LAST_SOURCE, u"segment"_s);
    expected.set(config::LAST_SEGMENT, u"клиент"_s);
    expected.set_text("own_key", u"x"_s);
    // Saving the expected settings with config::save must give identical bytes, so update uses the
    // same serialisation.
    config::save(temp.paths(), expected);
    EXPECT_EQ(written, TempPaths::read(temp.paths().credentials_path())) << "the file is what save writes";

    changed.clear();
    QFile::remove(temp.paths().credentials_path());
    settings.set(config::LAST_SOURCE, u"segment"_s);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp.paths().credentials_path())) << "no change, no write";
    // The second argument forces a save even when the callback changed nothing.
    settings.update([](config::Settings &) {}, true);
    EXPECT_TRUE(QFileInfo::exists(temp.paths().credentials_path())) << "a forced save writes anyway";

    settings.update([](config::Settings &s) { s.remove("own_key"); });
    EXPECT_EQ(announced(changed), QStringList{u"own_key"_s});
}

// A file that cannot be written keeps its old values, and so does memory: the failure goes to the
// caller, and the keys the change touched are announced again so that whoever took the new value
// shows the kept one.
TEST(SettingsFile, AFailedSavePutsTheOldValuesBackAndAnnouncesThem)
{
    for (const bool full_disk : {true, false}) {
        SCOPED_TRACE(full_disk ? "a full disk" : "a folder where the file goes");
        const TempPaths temp;
        config::SettingsFile settings(temp.paths(), config::defaults());
        settings.set(config::DAILY_LIMIT, 150);
        settings.set(config::BATCH_SIZE, 25);
        const QByteArray kept = TempPaths::read(temp.paths().credentials_path());
        if (!full_disk) {
            QFile::remove(temp.paths().credentials_path());
            // A folder where the file goes makes the write fail.
            ASSERT_TRUE(QDir().mkpath(temp.paths().credentials_path()));
        }
        QSignalSpy changed(&settings, &config::SettingsFile::changed);
        QString failure;
        {
            std::optional<FileSizeLimit> limit;
            // A size limit of 0 bytes makes the write fail, and it is lifted at the end of this
            // block before the next save; where no limit can be held, the test is skipped.
            if (full_disk && !limit.emplace(0).is_held())
                GTEST_SKIP() << "needs a file size limit (POSIX)";
            try {
                settings.update([](config::Settings &s) {
                    s.set(config::DAILY_LIMIT, 77);
                    s.set(config::LAST_GROUP, u"Спикеры"_s);
                    s.set(config::BATCH_SIZE, 25); // unchanged
                });
            } catch (const files::FileError &error) {
                failure = error.message();
            }
        }
        EXPECT_TRUE(failure.startsWith(u"Не удалось записать "_s + temp.paths().credentials_path()))
            << failure.toStdString();
        EXPECT_EQ(settings.get(config::DAILY_LIMIT), 150);
        EXPECT_EQ(settings.get(config::LAST_GROUP), QString());
        // Both touched keys are announced again in this order, while the unchanged BATCH_SIZE is
        // not.
        EXPECT_EQ(announced(changed), (QStringList{u"last_group"_s, u"daily_limit"_s}));
        if (full_disk) {
            // The failed write leaves the old bytes of the file in place.
            EXPECT_EQ(TempPaths::read(temp.paths().credentials_path()), kept);
        }

        // The next save writes what memory holds, without the change that failed.
        if (!full_disk) {
            // Removing the folder lets the next save succeed.
            ASSERT_TRUE(QDir(temp.paths().credentials_path()).removeRecursively());
        }
        // This save writes what memory holds: 150 and no group, plus the new flag.
        settings.set(config::PERSONALIZE, false);
        const config::Settings stored = config::load(temp.paths());
        EXPECT_EQ(stored.get(config::DAILY_LIMIT), 150);
        EXPECT_EQ(stored.get(config::LAST_GROUP), QString());
        EXPECT_FALSE(stored.get(config::PERSONALIZE));
    }
}
