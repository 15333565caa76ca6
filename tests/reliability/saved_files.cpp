/*
 * Gives each kind of repeatedly saved file an object that writes numbered versions with the
 * program's own save code and reads back which version a file holds. saved_file picks the
 * implementation for a FileKind. version_bytes writes one version into a throwaway folder and
 * returns its bytes, as a reference to compare a file on disk against. create expects a folder
 * without the file. save_next loads the program's state on its first call and keeps it, so later
 * calls build on that same in-memory state instead of loading again.
 */
#include "reliability/saved_files.h"

#include "core/account/store.h"
#include "core/common/config.h"
#include "core/common/settings_file.h"
#include "core/runs/progress.h"
#include "support/fake_time.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::testing {

namespace {

// The number after `prefix` when the text is exactly `prefix` and a number.
std::optional<int> number_after(const QString &prefix, const QString &text)
{
    // A text that does not start with the prefix gives none.
    if (!text.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const int number = text.sliced(prefix.size()).toInt(&ok);
    // "Версия 12" gives 12. "Версия 12a" fails toInt, and "Версия -1" is negative, so both give
    // none.
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

// Invitation texts of a few kilobytes, as people keep them: a save spans several writes.
class SettingsVersions final : public SavedFile
{
public:
    explicit SettingsVersions(Paths paths) : m_paths(std::move(paths)) {}

    QString path() const override { return m_paths.credentials_path(); }

    std::optional<int> read() const override
    {
        try {
            const QList<config::TextTab> tabs = config::messages(config::load(m_paths));
            // The version is read only from the first tab's title. A file the loader rejects with
            // ConfigError counts as holding no version.
            return tabs.isEmpty() ? std::nullopt : number_after(TITLE, tabs.first().title);
        } catch (const config::ConfigError &) {
            return std::nullopt;
        }
    }

    void create(int version) override
    {
        config::Settings settings = config::load(m_paths);
        settings.set(config::MESSAGES, tabs(version));
        config::save(m_paths, settings);
    }

    void save_next(int version) override
    {
        // Built once from the loaded settings and kept, so each later save_next writes through the
        // same object without loading again.
        if (!m_file)
            m_file = std::make_unique<config::SettingsFile>(m_paths, config::load(m_paths));
        // The file holds `version`, so the next save writes version + 1.
        m_file->set(config::MESSAGES, tabs(version + 1));
    }

private:
    static inline const QString TITLE = u"Версия "_s;

    static QList<config::TextTab> tabs(int version)
    {
        const QString mark = QString::number(version);
        // Thirty repeats make each tab a few kilobytes. The mark sits at the start of the first
        // tab and at the end of the others, so a file mixing two saves differs from every
        // version_bytes result.
        const QString body = u"Здравствуйте, {NAME}! Приглашаем вас на конференцию. "_s.repeated(30);
        QList<config::TextTab> tabs{{TITLE + mark, u"Начало версии "_s + mark + u". "_s + body}};
        for (int n = 2; n <= 3; ++n)
            tabs.append({u"Вариант "_s + QString::number(n), body + u" Конец версии "_s + mark + u"."_s});
        return tabs;
    }

    Paths m_paths;
    std::unique_ptr<config::SettingsFile> m_file;
};

// A store of four hundred dialogs whose first and last record carry the version: a save writes
// those two anew and copies the others from the file the save before wrote.
class StoreVersions final : public SavedFile
{
public:
    explicit StoreVersions(Paths paths) : m_paths(std::move(paths)) {}

    QString path() const override { return m_paths.store_path(); }

    std::optional<int> read() const override
    {
        // The clock is passed to the loader, which takes it by reference for this object's
        // lifetime.
        const std::unique_ptr<account::Store> store = account::load_store(m_paths, m_clock);
        const account::Record *first = store->access().find(id(0));
        // A store without record 0 gives none rather than failing.
        return first ? number_after(MARK, first->about()) : std::nullopt;
    }

    void create(int version) override
    {
        account::Store store;
        {
            account::Store::Access records = store.access();
            for (int n = 0; n < RECORDS; ++n) {
                account::Record &record = records.add(id(n));
                record.set_title(u"Участник №"_s + QString::number(n));
                record.set_username(u"member_"_s + QString::number(n));
                record.set_kind(account::PERSON);
                record.set_date(u"2026-03-02"_s);
                record.set_company(u"Компания «Северный ветер»"_s);
                record.set_about(u"Пишет о распределённых системах"_s);
            }
            mark(records, version);
        }
        account::save_store(m_paths, store);
    }

    void save_next(int version) override
    {
        // Loaded once. Each later save changes only the two marked records on this kept store and
        // writes the whole store again.
        if (!m_store)
            m_store = account::load_store(m_paths, m_clock);
        mark(m_store->access(), version + 1);
        account::save_store(m_paths, *m_store);
    }

private:
    static constexpr int RECORDS = 400;
    static inline const QString MARK = u"версия "_s;

    // Ids start at 100000, so record n has user_dialog_id(100000 + n).
    static QString id(int n) { return account::user_dialog_id(100000 + n); }

    static void mark(const account::Store::Access &records, int version)
    {
        // Only records 0 and 399 carry the version. A store written halfway has the new mark in
        // one place and the old in the other, which the byte comparison catches.
        for (const int n : {0, RECORDS - 1})
            records.find(id(n))->set_about(MARK + QString::number(version));
    }

    Paths m_paths;
    FakeClock m_clock;
    std::unique_ptr<account::Store> m_store;
};

// Version 2i holds the key of member i alone; version 2i-1 holds members i-1 and i. Odd versions
// are appends, even ones rewrites.
class DoneListVersions final : public SavedFile
{
public:
    // m_clock is declared before m_progress, so it is constructed before the Progress that takes
    // it.
    explicit DoneListVersions(const Paths &paths) : m_progress(paths, m_clock) {}

    QString path() const override { return m_progress.done_path(SOURCE); }

    std::optional<int> read() const override
    {
        std::vector<int> members;
        for (const QString &key : m_progress.load_done(SOURCE)) {
            const std::optional<int> member = number_after(KEY, key);
            if (!member)
                return std::nullopt;
            members.push_back(*member);
        }
        // Keys can come back in any order, so they are sorted before the pairs are checked.
        std::sort(members.begin(), members.end());
        // Example: keys {3} give 6, keys {2,3} give 5. Any other set, or any key without the
        // prefix, gives none.
        if (members.size() == 1)
            return 2 * members[0];
        if (members.size() == 2 && members[0] + 1 == members[1])
            return 2 * members[1] - 1;
        return std::nullopt;
    }

    void create(int version) override
    {
        // Example: version 5 marks members 2 and 3, and version 6 marks member 3 alone.
        if (version % 2 == 1)
            m_progress.mark_done(SOURCE, key(version / 2));
        m_progress.mark_done(SOURCE, key((version + 1) / 2));
    }

    void save_next(int version) override
    {
        const int next = version + 1;
        // Example: version 4 (member 2) becomes 5 by adding member 3.
        if (next % 2 == 1)
            m_progress.mark_done(SOURCE, key((next + 1) / 2));
        else if (!m_progress.unmark_done(SOURCE, key(next / 2 - 1)))
            throw std::logic_error("the done list was not there to change");
    }

private:
    static inline const QString SOURCE = u"Проверка"_s;
    static inline const QString KEY = u"участник_"_s;

    static QString key(int member) { return KEY + QString::number(member); }

    FakeClock m_clock;
    runs::Progress m_progress;
};

// The count of one day.
class DailyCounterVersions final : public SavedFile
{
public:
    // m_paths and m_clock are declared before m_progress, so both exist when it is constructed.
    explicit DailyCounterVersions(Paths paths) : m_paths(std::move(paths)), m_progress(m_paths, m_clock) {}

    QString path() const override { return m_paths.daily_path(); }

    std::optional<int> read() const override
    {
        // A missing daily file counts as no version, so a count of zero is never taken from an
        // absent file.
        if (!QFileInfo::exists(path()))
            return std::nullopt;
        return m_progress.today_count();
    }

    void create(int version) override { m_progress.bump_today(version); }
    // Ignores the version given and bumps once from whatever count the file holds.
    void save_next(int) override { m_progress.bump_today(); }

private:
    Paths m_paths;
    FakeClock m_clock;
    runs::Progress m_progress;
};

} // namespace

QString kind_name(FileKind kind)
{
    switch (kind) {
    case FileKind::Settings:
        return u"settings"_s;
    case FileKind::Store:
        return u"store"_s;
    case FileKind::DoneList:
        return u"done"_s;
    case FileKind::DailyCounter:
        return u"daily"_s;
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return {};
}

std::optional<FileKind> kind_named(const QString &name)
{
    // Linear search over FILE_KINDS. An unknown name gives none.
    for (const FileKind kind : FILE_KINDS)
        if (kind_name(kind) == name)
            return kind;
    return std::nullopt;
}

std::unique_ptr<SavedFile> saved_file(FileKind kind, const Paths &paths)
{
    switch (kind) {
    case FileKind::Settings:
        return std::make_unique<SettingsVersions>(paths);
    case FileKind::Store:
        return std::make_unique<StoreVersions>(paths);
    case FileKind::DoneList:
        return std::make_unique<DoneListVersions>(paths);
    case FileKind::DailyCounter:
        return std::make_unique<DailyCounterVersions>(paths);
    }
    // A value outside the enum gets no object.
    return nullptr;
}

QString memory_temp_dir()
{
    const QFileInfo memory(u"/dev/shm"_s);
    // Falls back to the system temp path when /dev/shm is missing or not writable.
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

QByteArray version_bytes(FileKind kind, int version)
{
    // The folder and everything in it are removed when this function returns, after the bytes have
    // been read.
    QTemporaryDir folder(memory_temp_dir() + u"/version-XXXXXX"_s);
    const std::unique_ptr<SavedFile> file
        = saved_file(kind, Paths::under(folder.filePath(u"data"_s), QString(), QString()));
    file->create(version);
    QFile written(file->path());
    // An unreadable or missing file gives an empty array, which matches no real version.
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QStringList files_under(const QString &folder)
{
    QStringList found;
    // Hidden and system files are included and subfolders are walked, so a leftover temporary file
    // anywhere under the folder is found.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // Sorted so the list compares equal to an expected list whatever order the directory returns.
    found.sort();
    return found;
}

} // namespace marlinde::testing
