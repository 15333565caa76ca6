#include "app/run_gui.h"

#include "app/fatal_signals.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/heap.h"
#include "core/common/version.h"
#include "core/tables/dialog_table.h"
#include "gui/app.h"
#include "keychain/system_keychain.h"
#include "telegram/scripted_client.h"
#include "telegram/tdlib_client.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QTranslator>
#include <QMessageBox>
#include <QSysInfo>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace marlinde {

namespace {

// "{kind}: {message}": the class name is for whoever reads crash.txt, never for the box.
QString kind_and_message(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return failure_kind(e) + u": " + failure_text(e);
    } catch (...) {
        return u"unknown: неизвестная ошибка"_s;
    }
}

// What the box says of the failure, in the window's words.
QString shown_failure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describe_failure(e);
    } catch (...) {
        return u"Неизвестная ошибка."_s;
    }
}

bool can_show_boxes()
{
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    // Offscreen and minimal platforms have nobody to click the box: it would wait forever.
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!m_failure)
            m_failure = std::current_exception();
        exit(1);
        return false;
    }
}

QString whoami(const QString &executable_path)
{
    const QString version = app_version();
    QStringList lines{version.isEmpty() ? u"Версия неизвестна"_s : u"Версия "_s + version};
#if defined(Q_OS_MACOS)
    const QString product = QSysInfo::productVersion();
    lines << u"macOS "_s + (product.isEmpty() ? u"?"_s : product);
#else
    lines << u"macOS ?"_s;
#endif
    if (!executable_path.isEmpty()) {
        const qsizetype bundle = executable_path.indexOf(u".app/");
        lines << (bundle >= 0 ? executable_path.left(bundle + 4) : executable_path);
    }
    return lines.join(u'\n');
}

QString failure_description(std::exception_ptr failure)
{
    return kind_and_message(failure) + u'\n';
}

void report(std::exception_ptr failure, const Paths &paths, const QString &executable_path)
{
    const QString identity = whoami(executable_path);
    const QString description = failure_description(failure);

    bool written = false;
    try {
        ensure_dirs(paths);
        const QString block = u"\n=== "_s + QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)
                              + u" ===\n"_s + identity + u'\n' + description;
        files::append(paths.crash_path(), block.toUtf8());
        written = true;
    } catch (...) {
        // The report still goes to standard error and the box.
    }

    const QByteArray to_stderr = (identity + u'\n' + description).toUtf8();
    std::fwrite(to_stderr.constData(), 1, size_t(to_stderr.size()), stderr);
    std::fflush(stderr);

    if (!can_show_boxes())
        return;
    QString text = identity + u"\n\n"_s + shown_failure(failure);
    if (written)
        text += u"\n\nПодробности записаны в\n"_s + paths.crash_path();
    try {
        QWidget holder;
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        QMessageBox::critical(&holder, u"Программа не смогла запуститься"_s, text);
    } catch (...) {
    }
}

namespace {

// The data folder is on a read-only disk, or the user has no right to write into it.
class DataFolderUnwritable final : public Error
{
public:
    DataFolderUnwritable(const QString &data_dir, const QString &cause)
        : Error(u"Не получается записать в папку данных Marlinde:\n"_s + QDir::toNativeSeparators(data_dir)
                + u"\n\n"_s + cause
                + u".\n\nТам хранятся настройки, вход в Telegram и журнал. Проверьте, что диск не защищён "
                  u"от записи и что у вас есть права на эту папку."_s)
    {
    }
};

// Says why the program leaves: on standard error and, when there is a display, in a box.
void tell(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    const QByteArray line = (text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (!can_show_boxes())
        return;
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

// Makes the data folder's folders and takes the lock that lets one running copy alone hold the
// Telegram session. False when another copy holds it.
bool claim_data_folder(const Paths &paths, QLockFile &lock)
{
    try {
        ensure_dirs(paths);
    } catch (const files::FileError &failure) {
        throw DataFolderUnwritable(paths.data_dir, failure.message());
    }
    if (lock.tryLock(0))
        return true;
    // A lock file in a folder nobody can write was left by a copy killed before the disk became
    // read-only: no copy can be running there.
    if (lock.error() == QLockFile::LockFailedError && QFileInfo(paths.state_dir).isWritable())
        return false;
    throw DataFolderUnwritable(paths.data_dir,
                               u"Не удалось создать файл "_s + QDir::toNativeSeparators(lock.fileName()));
}

void tell_another_copy_runs()
{
    tell(QMessageBox::Information, u"Программа уже запущена"_s,
         u"Marlinde уже запущена в другом окне. Вторая копия не откроется: "
         u"вход в Telegram может держать только одна."_s);
}

// The scripted account of a demo when a scenario is named, else the real Telegram with its
// session's key in the system's keychain.
account::ClientFactory client_factory()
{
    const QString scenario = qEnvironmentVariable(telegram::SCENARIO_ENV);
    if (!scenario.isEmpty())
        return telegram::scripted_client_factory(scenario);
    return telegram::tdlib_client_factory(
        std::make_shared<account::SessionKeys>(std::make_shared<keychain::SystemKeychain>()));
}

} // namespace

int run_gui(int argc, char **argv)
{
    heap::keep_freed_memory();
    GuardedApplication application(argc, argv);
    QApplication::setApplicationName(u"Marlinde"_s);
    QApplication::setApplicationVersion(app_version());
    // The interface is Russian, also in Qt's own dialogs (OK, Cancel, Yes, No).
    QTranslator qt_russian;
    if (qt_russian.load(QLocale(QLocale::Russian), u"qtbase"_s, u"_"_s,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_russian);
    const Paths paths = Paths::for_this_system();
    const QString executable = QCoreApplication::applicationFilePath();
    fatal_signals::install(paths.crash_path(), whoami(executable));
    try {
        QLockFile lock(QDir(paths.state_dir).filePath(u"marlinde.lock"_s));
        if (!claim_data_folder(paths, lock)) {
            tell_another_copy_runs();
            return 0;
        }
        QStringList exports;
        for (const tables::TableKind kind : tables::TABLE_KINDS)
            exports << tables::export_file_name(kind);
        remove_save_leftovers(paths, exports);
        const int code = gui::run(paths, client_factory());
        if (application.failure())
            std::rethrow_exception(application.failure());
        return code;
    } catch (const DataFolderUnwritable &failure) {
        tell(QMessageBox::Critical, u"Папка данных недоступна для записи"_s, failure.message());
        return 1;
    } catch (...) {
        report(std::current_exception(), paths, executable);
        return 1;
    }
}

} // namespace marlinde
