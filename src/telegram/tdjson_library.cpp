/*
 * Loads libtdjson at run time, resolves its four C entry points and checks that the library
 * reports exactly the TDLib version the adapter builds requests for. A TdjsonSearch lists folders,
 * an environment path and the system search. tdjson_candidates turns it into an ordered list, and
 * load tries each entry until one loads with all four functions. It then quiets TDLib's log and
 * checks the version through td_execute. instance() keeps the first successful load behind a
 * mutex, so every caller shares one library. The wrappers copy each returned C string into a
 * QByteArray, empty when the pointer is null.
 */
#include "telegram/tdjson_library.h"

#include "core/common/json.h"
#include "telegram/tdlib_requests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

namespace {

QString missing_message()
{
    return u"Не найдена библиотека TDLib (libtdjson). Запустите установку из README: ./scripts/run.sh"_s;
}

// Gives an empty string when the key is absent, so an answer without "@type" or "value" reads as
// an unreported version rather than failing on its own.
QString string_member(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    return value ? json::to_string(*value) : QString();
}

QString version_text()
{
    return QString::fromLatin1(TDLIB_VERSION);
}

// A library that loads and has all four functions.
struct Resolved
{
    std::unique_ptr<QLibrary> library;
    int (*create_client_id)() = nullptr;
    void (*send)(int, const char *) = nullptr;
    const char *(*receive)(double) = nullptr;
    const char *(*execute)(const char *) = nullptr;
};

// Fills `out` only when the file loads and all four symbols resolve. On a partial match the
// library is unloaded, so a file that is not libtdjson leaves nothing loaded, `out.library` stays
// empty and load moves on to the next candidate.
bool resolve(const QString &candidate, Resolved &out)
{
    auto library = std::make_unique<QLibrary>(candidate);
    if (!library->load())
        return false;
    out.create_client_id = reinterpret_cast<int (*)()>(library->resolve("td_create_client_id"));
    out.send = reinterpret_cast<void (*)(int, const char *)>(library->resolve("td_send"));
    out.receive = reinterpret_cast<const char *(*)(double)>(library->resolve("td_receive"));
    out.execute = reinterpret_cast<const char *(*)(const char *)>(library->resolve("td_execute"));
    if (!out.create_client_id || !out.send || !out.receive || !out.execute) {
        library->unload();
        return false;
    }
    out.library = std::move(library);
    return true;
}

} // namespace

QString tdjson_file_name()
{
#if defined(Q_OS_WIN)
    return u"tdjson.dll"_s;
#elif defined(Q_OS_MACOS)
    return u"libtdjson.dylib"_s;
#else
    return u"libtdjson.so"_s;
#endif
}

TdjsonSearch TdjsonSearch::for_this_process()
{
    TdjsonSearch search;
    // Without a QCoreApplication the executable's folder is unknown, so only the environment path
    // and the system search remain.
    if (QCoreApplication::instance()) {
        const QString executable_dir = QCoreApplication::applicationDirPath();
#if defined(Q_OS_MACOS)
        search.folders << QDir::cleanPath(executable_dir + u"/../Frameworks");
#else
        search.folders << executable_dir + u"/lib";
        // An installed program: <prefix>/bin beside <prefix>/lib. A bare library name would be
        // resolved by the loader of the library that asks, which ignores the executable's rpath.
        search.folders << QDir::cleanPath(executable_dir + u"/../lib");
#endif
        search.folders << executable_dir;
    }
    // An unset or empty variable adds no candidate (see tdjson_candidates).
    search.env_path = qEnvironmentVariable("MARLINDE_TDJSON");
    return search;
}

// Example on Linux: folders {"/opt/app/lib", ""} and env_path "/x", which is a directory, give
// "/opt/app/lib/libtdjson.so", then "/x/libtdjson.so", then the bare "tdjson". The empty folder is
// skipped.
QStringList tdjson_candidates(const TdjsonSearch &search)
{
    QStringList candidates;
    for (const QString &folder : search.folders)
        if (!folder.isEmpty())
            candidates << QDir(folder).filePath(tdjson_file_name());
    // A path naming a directory gets the file name appended. Anything else, including a path that
    // does not exist, is kept as a file path, and load skips it if it is not a file.
    if (!search.env_path.isEmpty()) {
        candidates << (QFileInfo(search.env_path).isDir()
                           ? QDir(search.env_path).filePath(tdjson_file_name())
                           : search.env_path);
    }
    if (search.system)
        candidates << u"tdjson"_s; // QLibrary adds the system's prefix and suffix
    return candidates;
}

// An answer that does not parse, has another "@type" or has an empty value gives one message. A
// different version gives another. Both name the library's path, so the message shows which file
// was picked.
QString checked_tdjson_version(const QByteArray &answer, const QString &library_path)
{
    json::Document document;
    QString version;
    if (json::parse(answer, document, nullptr)
        && string_member(document, "@type") == u"optionValueString") {
        version = string_member(document, "value");
    }
    if (version.isEmpty()) {
        throw TdlibUnavailable(u"Библиотека TDLib не сообщила свою версию: программа рассчитана на "_s
                               + version_text() + u". Файл: "_s + library_path);
    }
    if (version != version_text()) {
        throw TdlibUnavailable(u"Библиотека TDLib версии "_s + version
                               + u" не подходит: программа рассчитана на "_s + version_text()
                               + u". Файл: "_s + library_path);
    }
    return version;
}

TdjsonLibrary::~TdjsonLibrary() = default;

// The lock is held for the whole search, so concurrent first callers load only once. If load
// throws, `loaded` stays empty and the next call searches again.
const TdjsonLibrary &TdjsonLibrary::instance()
{
    static std::mutex mutex;
    static std::unique_ptr<TdjsonLibrary> loaded;
    const std::lock_guard lock(mutex);
    if (!loaded)
        loaded = load(TdjsonSearch::for_this_process());
    return *loaded;
}

std::unique_ptr<TdjsonLibrary> TdjsonLibrary::load(const TdjsonSearch &search)
{
    for (const QString &candidate : tdjson_candidates(search)) {
        // Only candidates containing a separator are checked as files; the bare system name is
        // left to QLibrary's own search.
        const bool is_path = candidate.contains(u'/') || candidate.contains(u'\\');
        if (is_path && !QFileInfo(candidate).isFile())
            continue;
        Resolved resolved;
        if (!resolve(candidate, resolved))
            continue;

        std::unique_ptr<TdjsonLibrary> library(new TdjsonLibrary);
        library->m_library = std::move(resolved.library);
        library->m_path = library->m_library->fileName();
        library->m_create_client_id = resolved.create_client_id;
        library->m_send = resolved.send;
        library->m_receive = resolved.receive;
        library->m_execute = resolved.execute;
        // Before any client exists: TDLib's own log must not reach the console or our log.
        library->execute(tdlib_text(tdlib_requests::set_log_verbosity_level(1)));
        // The version check is not caught here, so a library of the wrong version throws out of
        // load at once instead of letting later candidates be tried.
        library->m_version = checked_tdjson_version(
            library->execute(tdlib_text(tdlib_requests::get_option(u"version"_s))), library->m_path);
        return library;
    }
    throw TdlibUnavailable(missing_message());
}

int TdjsonLibrary::create_client_id() const
{
    return m_create_client_id();
}

void TdjsonLibrary::send(int client_id, const QByteArray &request) const
{
    m_send(client_id, request.constData());
}

QByteArray TdjsonLibrary::receive(double timeout_seconds) const
{
    const char *text = m_receive(timeout_seconds);
    return text ? QByteArray(text) : QByteArray();
}

QByteArray TdjsonLibrary::execute(const QByteArray &request) const
{
    // A null answer becomes an empty array, which checked_tdjson_version reports as a library that
    // did not tell its version.
    const char *text = m_execute(request.constData());
    return text ? QByteArray(text) : QByteArray();
}

} // namespace marlinde::telegram
