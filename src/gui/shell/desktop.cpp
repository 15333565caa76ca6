/*
 * Opens links through QDesktopServices and shows a file in the file manager. On macOS and Windows
 * the file is selected in place; elsewhere, or if starting that command fails, its folder is
 * opened.
 */
#include "gui/shell/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

void NativeDesktop::open_link(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link));
}

bool NativeDesktop::reveal_file(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
#if defined(Q_OS_MACOS)
    if (QProcess::startDetached(u"open"_s, {u"-R"_s, native}))
        return true;
#elif defined(Q_OS_WIN)
    // The /select, switch and the path are passed to the file manager as one argument.
    if (QProcess::startDetached(u"explorer.exe"_s, {u"/select,"_s + native}))
        return true;
#endif
    // The return value is whether opening the folder succeeded.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace marlinde::gui
