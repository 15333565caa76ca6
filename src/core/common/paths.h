#pragma once

#include <QString>
#include <QStringList>

namespace marlinde {

enum class OperatingSystem { MacOS, Windows, Other };

// Where every file of the program lives. Computed once at start (for_this_system) and
// passed to whoever reads or writes files, so tests can point it at a temporary folder.
struct Paths
{
    QString data_dir;      // DATA_DIR
    QString state_dir;     // STATE_DIR, owner-only: holds the Telegram session
    QString contacts_dir;  // CONTACTS_DIR
    QString templates_dir; // TEMPLATES_DIR
    QString legacy_dir;    // LEGACY_DIR: where older versions kept everything
    QString bundled_dir;   // the read-only resources shipped with the program

    // A layout under the given data folder.
    static Paths under(const QString &data_dir, const QString &legacy_dir, const QString &bundled_dir);
    static Paths for_this_system();

    QString credentials_path() const; // CREDENTIALS_PATH
    QString template_path() const;    // the default invitation text
    QString session_path() const;     // SESSION_PATH, the client library adds ".session"
    QString session_file() const;     // SESSION_PATH + ".session"
    QString log_path() const;         // LOG_PATH
    QString crash_path() const;
    QString daily_path() const;
    QString store_path() const;       // the dialog store
    QString event_talk_path() const;
    QString edits_path() const;
    QString bundled_key_path() const;
    QString bundled_template_path() const;
};

// The per-user data folder of the given system.
QString user_data_dir(OperatingSystem system, const QString &home, const QString &appdata);
// The folder that holds the application bundle, or the executable's own folder.
QString app_dir(const QString &executable_path);
// The resources folder inside the bundle, or next to the executable outside one.
QString bundled_dir(const QString &executable_path);
OperatingSystem current_operating_system();

// Creates the data folder and its subfolders; the state folder is owner-only.
void ensure_dirs(const Paths &paths);

// Copies the user's files once from where older versions kept them; returns words for the log.
QStringList migrate_from_legacy(const Paths &paths);

// Removes what a save of the program's own files leaves when the program is killed midway: a full
// copy in the same folder, named after the file, a dot and six letters. Only such names of the
// program's files are touched: its settings, texts and state, and the named exports it writes into
// the data folder. Call it only while holding the one-copy lock, since another copy may be saving
// right now. Returns the removed paths.
QStringList remove_save_leftovers(const Paths &paths, const QStringList &exports = {});

// A file-name stem made from free text (a source label).
QString safe_filename(const QString &text);

} // namespace marlinde
