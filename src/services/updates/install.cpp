/*
 * Starts the self-update's swap: the target application is resolved and its folder is checked for
 * write access first. Only then is the shell script written into the update's work folder and
 * started detached through the platform's shell, with the process id, the new application, the
 * target and the work folder as its arguments. The script waits for that process to end, with up
 * to sixty half-second checks. It copies the new application to "<target>.new", moves the old one
 * to "<target>.old" and then moves the new one into place. If any move fails it puts the old one
 * back, and in every case it opens whatever version is then in place.
 */
#include "services/updates/install.h"

#include "core/common/files.h"
#include "services/updates/bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace marlinde::services::updates {

namespace {

// Every step of the swap, each failure opening whatever version is then in place. On macOS the
// system's tools copy (keeping links and the signature), clear the quarantine mark and open a new
// instance; elsewhere cp copies and the folder's own executable is started.
constexpr char SWAP_SCRIPT[] = R"SH(#!/bin/sh
# Puts the new copy of the program in place of the old one once the program has exited.
# Arguments: process id, new copy, installed program, work folder. They are only ever used quoted.
pid=$1
new=$2
target=$3
work=$4

case $pid in
'' | *[!0-9]*) exit 1 ;;
esac
# A relative path starts with "./", so that no tool, nor the interpreter of a script, reads it as
# an option.
case $new in /*) ;; *) new=./$new ;; esac
case $target in /*) ;; *) target=./$target ;; esac
case $work in /*) ;; *) work=./$work ;; esac

on_macos() {
    [ "$(uname -s)" = Darwin ]
}

copy_tree() {
    if on_macos; then
        ditto "$1" "$2"
    else
        cp -R -P -p -- "$1" "$2"
    fi
}

open_target() {
    if on_macos; then
        open -n "$target"
    else
        "$target/bin/marlinde" </dev/null >/dev/null 2>&1 &
    fi
}

tries=0
while [ "$tries" -lt 60 ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
    tries=$((tries + 1))
done
sleep 1

[ -d "$new" ] || exit 1
rm -rf -- "$target.new" "$target.old"

if ! copy_tree "$new" "$target.new"; then
    rm -rf -- "$target.new"
    open_target
    exit 1
fi
if [ -e "$target" ] && ! mv -- "$target" "$target.old"; then
    rm -rf -- "$target.new"
    open_target
    exit 1
fi
if ! mv -- "$target.new" "$target"; then
    if [ -e "$target.old" ]; then
        mv -- "$target.old" "$target"
    fi
    open_target
    exit 1
fi
rm -rf -- "$target.old"
if on_macos; then
    xattr -dr com.apple.quarantine "$target" 2>/dev/null
fi
open_target
rm -rf -- "$work"
)SH";

// Tried rather than asked of the permissions: root passes every permission check, a read-only
// disk none.
bool can_write_into(const QString &folder)
{
    // The probe is removed again when it goes out of scope, so a successful test leaves nothing
    // behind.
    QTemporaryFile probe(QDir(folder).filePath(u".marlinde-write-XXXXXX"_s));
    return probe.open();
}

QString unwritable_message(const QString &folder, OperatingSystem system)
{
    if (system == OperatingSystem::MacOS)
        return u"Нет прав на запись в %1. Перенесите приложение в «Программы» внутри домашней папки."_s.arg(
            folder);
    return u"Нет прав на запись в %1. Перенесите папку программы туда, где у вас есть права на запись, "
           u"например в домашнюю папку."_s.arg(folder);
}

// An explicit target is only made absolute and skips both checks. An empty one means the running
// program, which a package manager must not own and which must be a built application.
QString target_of(const QString &target, const Platform &platform)
{
    if (!target.isEmpty())
        return QFileInfo(target).absoluteFilePath();
    if (managed_by_system(platform))
        throw UpdateError(u"Программу установил менеджер пакетов системы — обновите её через него."_s);
    const std::optional<QString> installed = installed_bundle(platform);
    if (!installed)
        throw UpdateError(
            u"Обновление работает только для собранного приложения, а не для запуска из исходников."_s);
    return *installed;
}

} // namespace

QByteArray swap_script()
{
    return QByteArray(SWAP_SCRIPT);
}

QString install(const QString &new_bundle, const QString &target, const Platform &platform)
{
    const QString installed = target_of(target, platform);
    // The script creates "<target>.new" and "<target>.old" beside the target, so it is the parent
    // folder that must be writable, not the target itself.
    const QString folder = QFileInfo(installed).absolutePath();
    if (!can_write_into(folder))
        throw UpdateError(unwritable_message(folder, platform.system));

    // The new application lies in "unpacked" inside the work folder.
    const QFileInfo bundle(new_bundle);
    // For example, "/tmp/marlinde-update-x/unpacked/App.app" gives "/tmp/marlinde-update-x". This
    // is the folder the script deletes once it has opened the new version.
    const QString work = QFileInfo(bundle.absolutePath()).absolutePath();
    const QString script = QDir(work).filePath(QLatin1String(SCRIPT_NAME));
    try {
        files::write_atomically(script, swap_script());
    } catch (const files::FileError &error) {
        throw UpdateError(u"Не удалось записать сценарий замены: "_s + error.message());
    }
    // The resulting mode is rwx for the owner and r-x for group and others.
    QFile::setPermissions(script,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);

    QProcess swap;
    swap.setProgram(platform.shell);
    // The paths travel as separate arguments, never in the script's text, so no quoting of them
    // inside the script is needed.
    swap.setArguments(
        { script, QString::number(platform.process_id), bundle.absoluteFilePath(), installed, work });
    swap.setStandardOutputFile(QProcess::nullDevice());
    swap.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the script outlives the program it waits for.
    if (!swap.startDetached())
        throw UpdateError(u"Не удалось запустить замену программы: "_s + swap.errorString());
    // From here on the caller must exit, since the script waits for this process id before it
    // touches the target.
    return script;
}

} // namespace marlinde::services::updates
