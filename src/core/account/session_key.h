#pragma once

#include "core/account/keychain.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// The key the Telegram session is encrypted with at rest, and the order of every step that
// makes, stores, uses and forgets it. The key lives in the system's keychain only; the session
// folder alone opens for nobody. Every step is ordered so that a kill at any moment leaves a
// session that the next start opens: it tries the keychain's key, then the empty one.
namespace marlinde::account {

inline constexpr qsizetype SESSION_KEY_BYTES = 32;

// A fresh key from the system's cryptographic source.
QByteArray new_session_key();

// The keychain entry of the session kept at this path: one entry per session folder, so two data
// folders never share or overwrite a key.
QString session_key_name(const QString &session_path);

// The session's database as the key rules see it: TDLib in the program, a fake in tests.
class SessionDatabase
{
public:
    enum class Opening { Opened, WrongKey };

    virtual ~SessionDatabase() = default;
    // Whether an earlier start made the database already.
    virtual bool exists() = 0;
    // Opens the database with this key (empty: not encrypted), making it when there is none.
    // Any failure but a wrong key throws.
    virtual Opening open(const QByteArray &key) = 0;
    // Encrypts the open database with this key from now on; false when it takes a new key only
    // once logged in (TDLib) and is not yet.
    virtual bool change_key(const QByteArray &key) = 0;
};

// The failures that leave an encrypted session untouched, each a TelegramError of this name.
inline constexpr QLatin1StringView WRONG_DATABASE_KEY{"WRONG_DATABASE_KEY"};
inline constexpr QLatin1StringView SESSION_KEY_MISSING{"SESSION_KEY_MISSING"};
inline constexpr QLatin1StringView KEYCHAIN_UNAVAILABLE{"KEYCHAIN_UNAVAILABLE"};
bool is_session_key_failure(const std::exception &failure);

// The key rules of one process, shared by every client it builds. Thread-safe: one session
// opens at a time, so two starts never make two keys for one folder.
class SessionKeys
{
public:
    explicit SessionKeys(std::shared_ptr<Keychain> keychain,
                         std::function<QByteArray()> make_key = new_session_key);

    // Opens the database of the session at session_path: with the keychain's key; an old
    // unencrypted session is encrypted with a new key (once logged in: until then it stays as it
    // is and the next start tries again); a first start makes the key and stores it before the
    // database sees it. Without a usable keychain an unencrypted session opens as it
    // is. An encrypted session whose key cannot be had is left untouched and throws a session key
    // failure; so does any failure of the database.
    void open(SessionDatabase &database, const QString &session_path);

    // After the database's owner closed a logged-out session for good: its key is of no use.
    void forget(const QString &session_path);

    // Lines for the log not taken yet: the session kept without the keychain's protection, said
    // once per process.
    QStringList take_notices();

private:
    void open_with_stored(SessionDatabase &database, const QByteArray &key, const QString &session_path);
    void open_first_time(SessionDatabase &database, const QString &name, const QString &session_path);
    void open_unprotected(SessionDatabase &database, const Keychain::Result &why);
    void tell_unprotected(const Keychain::Result &why);

    std::shared_ptr<Keychain> m_keychain;
    std::function<QByteArray()> m_make_key;
    std::mutex m_open_mutex;
    std::mutex m_notice_mutex; // guards the two below
    bool m_told_unprotected = false;
    QStringList m_notices;
};

} // namespace marlinde::account
