#pragma once

#include "core/common/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QLibrary;

// libtdjson, TDLib's JSON interface, loaded at run time. Its JSON schema changes between
// TDLib versions, and the adapter speaks exactly one of them.
namespace marlinde::telegram {

// The TDLib version whose requests the adapter builds.
inline constexpr char TDLIB_VERSION[] = "1.8.65";

// libtdjson is missing, is not libtdjson, or is another version.
class TdlibUnavailable final : public Error
{
public:
    using Error::Error;
};

// Where libtdjson is looked for, in this order: each folder, then env_path (a file, or a
// folder holding it), then the system's library path.
struct TdjsonSearch
{
    QStringList folders;
    QString env_path;
    bool system = true;

    // The bundle's Frameworks (macOS) or the lib folders beside and above the executable, the
    // executable's folder (where the build tree links it), $MARLINDE_TDJSON, the system.
    static TdjsonSearch for_this_process();
};

// The library's file name on this system: libtdjson.so, libtdjson.dylib or tdjson.dll.
QString tdjson_file_name();
// What QLibrary is given, in search order.
QStringList tdjson_candidates(const TdjsonSearch &search);

// The version in td_execute's answer to getOption "version"; throws TdlibUnavailable
// unless it is TDLIB_VERSION.
QString checked_tdjson_version(const QByteArray &answer, const QString &library_path);

// The four C functions of a loaded libtdjson.
class TdjsonLibrary final
{
public:
    ~TdjsonLibrary();
    TdjsonLibrary(const TdjsonLibrary &) = delete;
    TdjsonLibrary &operator=(const TdjsonLibrary &) = delete;

    // The library of this process, found, checked and set quiet on first use, then kept.
    // Throws TdlibUnavailable (again on each call while it cannot be loaded).
    static const TdjsonLibrary &instance();
    // Loads the first candidate of the search that is libtdjson and checks its version.
    // Sets TDLib's own log to errors only. Throws TdlibUnavailable.
    static std::unique_ptr<TdjsonLibrary> load(const TdjsonSearch &search);

    const QString &path() const noexcept { return m_path; }
    const QString &version() const noexcept { return m_version; }

    // Any thread.
    int create_client_id() const;
    // Any thread.
    void send(int client_id, const QByteArray &request) const;
    // One thread at a time, never two at once. The text is copied before the next call can
    // overwrite it; empty when nothing came within the timeout.
    QByteArray receive(double timeout_seconds) const;
    // Any thread; synchronous requests only.
    QByteArray execute(const QByteArray &request) const;

private:
    TdjsonLibrary() = default;

    std::unique_ptr<QLibrary> m_library;
    QString m_path;
    QString m_version;
    int (*m_create_client_id)() = nullptr;
    void (*m_send)(int, const char *) = nullptr;
    const char *(*m_receive)(double) = nullptr;
    const char *(*m_execute)(const char *) = nullptr;
};

} // namespace marlinde::telegram
