/*
 * Derives every file location of the program from one data folder and picks that folder per
 * operating system. It finds the executable's folder and its bundled resources, either inside a
 * macOS .app bundle or beside the executable. It creates the folders and copies data from the
 * legacy folder. It deletes temporary files left by interrupted atomic saves and turns free text
 * into file names. Paths::under fixes the layout. ensure_dirs must run before anything is written,
 * and migrate_from_legacy calls it itself.
 */
#include "core/common/paths.h"

#include "core/common/files.h"
#include "core/common/text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace marlinde {

namespace {

QString join(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

bool is_file(const QString &path)
{
    return QFileInfo(path).isFile();
}

// Copies folder/name from the legacy place when it is there and not here yet.
bool copy_if_missing(const QString &from, const QString &to)
{
    // Anything already at the target, file or folder, blocks the copy, so data here is never
    // overwritten. true means a copy was made.
    if (!is_file(from) || QFileInfo::exists(to))
        return false;
    files::copy_preserving(from, to);
    return true;
}

void make_dir(const QString &path, std::optional<QFile::Permissions> permissions = std::nullopt)
{
    if (QFileInfo(path).isDir())
        return;
    // With permissions only mkdir is used, so the parent must already exist; ensure_dirs creates
    // data_dir first for this reason. Without permissions, mkpath also creates missing parents.
    const bool made = permissions ? QDir().mkdir(path, *permissions) : QDir().mkpath(path);
    if (!made)
        throw files::FileError(u"Не удалось создать папку " + path);
}

} // namespace

Paths Paths::under(const QString &data_dir, const QString &legacy_dir, const QString &bundled_dir)
{
    Paths paths;
    // Only data_dir is cleaned; the subfolders are joined from the cleaned path. legacy_dir and
    // bundled_dir are kept exactly as given.
    paths.data_dir = QDir::cleanPath(data_dir);
    paths.state_dir = join(paths.data_dir, u"state"_s);
    paths.contacts_dir = join(paths.data_dir, u"contacts"_s);
    paths.templates_dir = join(paths.data_dir, u"templates"_s);
    paths.legacy_dir = legacy_dir;
    paths.bundled_dir = bundled_dir;
    return paths;
}

Paths Paths::for_this_system()
{
    const QString executable = QCoreApplication::applicationFilePath();
    return under(user_data_dir(current_operating_system(), QDir::homePath(),
                               qEnvironmentVariable("APPDATA")),
                 app_dir(executable), marlinde::bundled_dir(executable));
}

QString Paths::credentials_path() const { return join(data_dir, u"credentials.json"_s); }
QString Paths::template_path() const { return join(data_dir, u"template.txt"_s); }
QString Paths::session_path() const { return join(state_dir, u"telegram"_s); }
// session_path has no extension. The file form appends ".session", giving state/telegram.session.
QString Paths::session_file() const { return session_path() + u".session"; }
QString Paths::log_path() const { return join(state_dir, u"log.txt"_s); }
QString Paths::crash_path() const { return join(state_dir, u"crash.txt"_s); }
QString Paths::daily_path() const { return join(state_dir, u"daily.json"_s); }
QString Paths::store_path() const { return join(state_dir, u"contacts.json"_s); }
QString Paths::event_talk_path() const { return join(state_dir, u"event_talk.json"_s); }
QString Paths::edits_path() const { return join(state_dir, u"edits.jsonl"_s); }
QString Paths::bundled_key_path() const { return join(bundled_dir, u"bundled_openrouter.key"_s); }
QString Paths::bundled_template_path() const { return join(bundled_dir, u"template.txt"_s); }

OperatingSystem current_operating_system()
{
#if defined(Q_OS_MACOS)
    return OperatingSystem::MacOS;
#elif defined(Q_OS_WIN)
    return OperatingSystem::Windows;
#else
    return OperatingSystem::Other;
#endif
}

QString user_data_dir(OperatingSystem system, const QString &home, const QString &appdata)
{
    switch (system) {
    case OperatingSystem::MacOS:
        return QDir(home).filePath(u"Library/Application Support/Marlinde"_s);
    case OperatingSystem::Windows:
        // An empty APPDATA falls back to the home folder: home "C:/Users/u" gives
        // "C:/Users/u/Marlinde".
        return QDir(appdata.isEmpty() ? home : appdata).filePath(u"Marlinde"_s);
    case OperatingSystem::Other:
        break;
    }
    return QDir(home).filePath(u".marlinde"_s);
}

namespace {

// The executable's resolved path split into its components, and the index of the
// application bundle among them (-1 outside one). The first component is never a bundle.
struct BundleSearch
{
    QStringList parts;
    qsizetype bundle = -1;
};

BundleSearch find_bundle(const QString &executable_path)
{
    const QFileInfo info(executable_path);
    // canonicalFilePath resolves symbolic links and is empty when the file does not exist. In that
    // case the unresolved absolute path is used.
    const QString resolved = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath()
                                                                 : info.canonicalFilePath();
    BundleSearch search;
    search.parts = QDir::fromNativeSeparators(resolved).split(u'/');
    // Searching from the end means the innermost ".app" wins. Starting at 1 skips the first
    // component, which is empty for a Unix absolute path or a drive for Windows.
    for (qsizetype i = search.parts.size() - 1; i >= 1; --i) {
        if (search.parts[i].endsWith(u".app")) {
            search.bundle = i;
            break;
        }
    }
    return search;
}

QString joined(const QStringList &parts, qsizetype count)
{
    // For "/Applications/M.app/Contents/MacOS/m" the parts are "", "Applications", "M.app", ...
    // and the bundle index is 2. Two parts give app_dir "/Applications", and three give
    // "/Applications/M.app" for bundled_dir. "/m" joins its one part to "", which becomes "/".
    const QString path = parts.first(count).join(u'/');
    return path.isEmpty() ? u"/"_s : path;
}

} // namespace

QString app_dir(const QString &executable_path)
{
    const BundleSearch search = find_bundle(executable_path);
    if (search.bundle < 0)
        return joined(search.parts, search.parts.size() - 1);
    return joined(search.parts, search.bundle);
}

QString bundled_dir(const QString &executable_path)
{
    const BundleSearch search = find_bundle(executable_path);
    if (search.bundle < 0)
        return joined(search.parts, search.parts.size() - 1) + u"/resources";
    return joined(search.parts, search.bundle + 1) + u"/Contents/Resources";
}

void ensure_dirs(const Paths &paths)
{
    make_dir(paths.data_dir);
    make_dir(paths.contacts_dir);
    // Owner-only access applies only when the folder is made here; an existing state folder keeps
    // its permissions.
    make_dir(paths.state_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    make_dir(paths.templates_dir);
}

QStringList migrate_from_legacy(const Paths &paths)
{
    ensure_dirs(paths);
    QStringList copied;
    // The session is the client library's folder (a file in very old versions).
    if (is_file(paths.credentials_path()) && QFileInfo::exists(paths.session_file()))
        return copied;
    const QString legacy = QFileInfo(paths.legacy_dir).canonicalFilePath();
    // A legacy folder that does not exist has an empty canonical path. A legacy folder that is the
    // data folder itself would copy onto itself.
    if (legacy.isEmpty() || legacy == QFileInfo(paths.data_dir).canonicalFilePath())
        return copied;

    // Only the keys, the session and the template are reported in the result. The journal, state
    // files and templates are copied without being listed.
    if (copy_if_missing(join(legacy, u"credentials.json"_s), paths.credentials_path()))
        copied << u"ключи"_s;

    const QString legacy_state = join(legacy, u"state"_s);
    if (copy_if_missing(join(legacy_state, u"telegram.session"_s), paths.session_file()))
        copied << u"вход в Telegram"_s;
    copy_if_missing(join(legacy_state, u"telegram.session-journal"_s),
                    join(paths.state_dir, u"telegram.session-journal"_s));

    if (QFileInfo(legacy_state).isDir()) {
        const auto entries = QDir(legacy_state).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            // From the state folder only ".txt" files and daily.json are taken; other state files
            // stay behind.
            if (name.endsWith(u".txt") || name == u"daily.json")
                copy_if_missing(entry.filePath(), join(paths.state_dir, name));
        }
    }

    if (copy_if_missing(join(legacy, u"template.txt"_s), paths.template_path()))
        copied << u"текст приглашения"_s;

    const QString legacy_templates = join(legacy, u"templates"_s);
    if (QFileInfo(legacy_templates).isDir()) {
        const auto entries = QDir(legacy_templates).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries)
            if (entry.fileName().endsWith(u".txt"))
                copy_if_missing(entry.filePath(), join(paths.templates_dir, entry.fileName()));
    }
    return copied;
}

QStringList remove_save_leftovers(const Paths &paths, const QStringList &exports)
{
    // The temporary name of an atomic save: the file's own name and ".XXXXXX".
    const auto leftovers_of = [](const QString &folder, const QString &names) {
        // \z anchors at the very end. "credentials.json.AbCdEf" matches, but
        // "credentials.json.AbCdE1" does not, because the six characters must all be letters.
        const QRegularExpression leftover(u"^(?:"_s + names + u")\\.[A-Za-z]{6}\\z"_s);
        QStringList found;
        const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        // Symbolic links are skipped, so a link that happens to carry a leftover's name is never
        // removed.
        for (const QFileInfo &entry : entries)
            if (!entry.isSymLink() && leftover.match(entry.fileName()).hasMatch())
                found << entry.filePath();
        return found;
    };
    const auto name_of = [](const QString &path) {
        return QRegularExpression::escape(QFileInfo(path).fileName());
    };
    QStringList data_files{name_of(paths.credentials_path()), name_of(paths.template_path())};
    for (const QString &name : exports)
        data_files << QRegularExpression::escape(name);
    QStringList removed;
    // File names are escaped so their dots are literal. The "done_.+\.txt" alternative is
    // deliberately a pattern that matches any such file in the state folder.
    const QStringList candidates
        = leftovers_of(paths.data_dir, data_files.join(u'|'))
          + leftovers_of(paths.state_dir, name_of(paths.daily_path()) + u'|' + name_of(paths.store_path()) + u'|'
                                              + name_of(paths.event_talk_path()) + u"|done_.+\\.txt"_s);
    // Files that cannot be removed are left out of the result without an error.
    for (const QString &path : candidates)
        if (QFile::remove(path))
            removed << path;
    return removed;
}

QString safe_filename(const QString &text)
{
    static const QString forbidden = u"<>:\"/\\|?*"_s;
    QString stem = text.trimmed();
    for (QChar &c : stem)
        if (forbidden.contains(c) || c.unicode() < 32 || c.isSpace())
            c = u'_';
    qsizetype begin = 0;
    qsizetype end = stem.size();
    auto trimmable = [](QChar c) { return c == u'.' || c == u'_'; };
    while (begin < end && trimmable(stem[begin]))
        ++begin;
    while (end > begin && trimmable(stem[end - 1]))
        --end;
    // Dots and underscores are stripped from both ends, then the first 50 code points are
    // lowercased. "  My: Event. " becomes "My__Event." after replacement and "my__event" after
    // trimming. A result that ends up empty gets the fallback name.
    stem = text::first_code_points(QStringView(stem).sliced(begin, end - begin), 50).toLower();
    return stem.isEmpty() ? u"без_названия"_s : stem;
}

} // namespace marlinde
