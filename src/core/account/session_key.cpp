/*
 * Decides with which key the session database is opened and keeps that key in the system keychain.
 * SessionKeys::open reads the keychain entry for the session folder and takes one of three paths:
 * a stored key, a first start that makes and stores a key, or an unprotected open when the
 * keychain cannot help. Each failure that would lose an encrypted session throws a named Rpc
 * TelegramError and leaves the database untouched. Open and forget share one mutex, and the notice
 * about an unprotected session is recorded once per process and collected by take_notices.
 */
#include "core/account/session_key.h"

#include "core/account/client.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::account {

namespace {

using Outcome = Keychain::Outcome;
using Opening = SessionDatabase::Opening;

// Appended to the unprotected-session notice to say what lets the next login encrypt the session.
const QString HOW_TO_PROTECT
    = u"Чтобы сессия хранилась зашифрованной, нужна связка ключей системы (в Linux — запущенная "
      u"служба Secret Service, например GNOME Keyring или KWallet): программа начнёт пользоваться "
      u"ею сама при следующем входе."_s;

QString keychain_state(const Keychain::Result &result)
{
    switch (result.outcome) {
    case Outcome::NoKeychain:
        return u"связки ключей в системе нет"_s;
    case Outcome::Refused:
        return u"связка ключей заблокирована или не дала доступа"_s;
    // Covers Failed and any other outcome, quoting the keychain's own detail text.
    default:
        return u"связка ключей ответила ошибкой ("_s + result.detail + u')';
    }
}

QString start_over(const QString &session_path)
{
    return u"Если ключ потерян, сессию уже не открыть: переименуйте папку "_s
           + QDir::toNativeSeparators(session_path) + u" и войдите заново."_s;
}

} // namespace

QByteArray new_session_key()
{
    // 32 bytes are filled as 8 random 32-bit words, so the size must stay a multiple of four.
    QByteArray key(SESSION_KEY_BYTES, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()),
                                          SESSION_KEY_BYTES / qsizetype(sizeof(quint32)));
    return key;
}

QString session_key_name(const QString &session_path)
{
    // An absolute, cleaned path lets "data/../data/session" and "data/session" share one entry.
    return u"telegram-session:"_s + QDir::cleanPath(QFileInfo(session_path).absoluteFilePath());
}

bool is_session_key_failure(const std::exception &failure)
{
    const auto *telegram = dynamic_cast<const TelegramError *>(&failure);
    // Only Rpc-category TelegramErrors with one of the three names below count as key failures.
    if (!telegram || telegram->category() != TelegramError::Category::Rpc)
        return false;
    const QString &name = telegram->name();
    return name == WRONG_DATABASE_KEY || name == SESSION_KEY_MISSING || name == KEYCHAIN_UNAVAILABLE;
}

SessionKeys::SessionKeys(std::shared_ptr<Keychain> keychain, std::function<QByteArray()> make_key)
    : m_keychain(std::move(keychain))
    , m_make_key(std::move(make_key))
{
}

void SessionKeys::open(SessionDatabase &database, const QString &session_path)
{
    // Held for the whole open, so two clients starting at once cannot both find no entry and write
    // two different keys.
    const std::lock_guard lock(m_open_mutex);
    const QString name = session_key_name(session_path);
    Keychain::Result stored = m_keychain->read(name);
    // A secret of the wrong length goes down the unprotected path as Failed, so it is neither used
    // as a key nor overwritten.
    if (stored.outcome == Outcome::Done && stored.secret.size() != SESSION_KEY_BYTES) {
        // Not a key this program made: never used, never overwritten.
        stored = {Outcome::Failed, {}, u"под записью "_s + name + u" лежит не ключ сессии"_s};
    }
    switch (stored.outcome) {
    case Outcome::Done:
        open_with_stored(database, stored.secret, session_path);
        return;
    case Outcome::NotFound:
        open_first_time(database, name, session_path);
        return;
    default:
        open_unprotected(database, stored);
        return;
    }
}

void SessionKeys::open_with_stored(SessionDatabase &database, const QByteArray &key,
                                   const QString &session_path)
{
    if (database.open(key) == Opening::Opened)
        return;
    // The key was stored and the session not yet encrypted with it: a kill came between the two,
    // or the session was not logged in then.
    if (database.open({}) == Opening::Opened) {
        database.change_key(key);
        return;
    }
    // Thrown only after both keys were refused, with the database not modified.
    throw TelegramError::rpc(WRONG_DATABASE_KEY,
                             u"Ключ из связки ключей системы не подходит к сессии Telegram. Сессия не "
                             u"тронута. "_s + start_over(session_path));
}

void SessionKeys::open_first_time(SessionDatabase &database, const QString &name,
                                  const QString &session_path)
{
    const bool made = database.exists();
    // An existing database that refuses the empty key is encrypted with a key the keychain no
    // longer has, so nothing is written or changed.
    if (made && database.open({}) == Opening::WrongKey) {
        throw TelegramError::rpc(SESSION_KEY_MISSING,
                                 u"Сессия Telegram зашифрована, а ключа к ней в связке ключей системы "
                                 u"нет. Сессия не тронута. Если связка ключей заблокирована, "
                                 u"разблокируйте её и войдите снова. "_s + start_over(session_path));
    }
    // Stored first: a database encrypted with a key that is nowhere else could never open again.
    const QByteArray key = m_make_key();
    const Keychain::Result written = m_keychain->write(name, key);
    if (written.outcome != Outcome::Done) {
        // The key could not be stored: an existing database, already open unencrypted from the
        // check above, stays as it is; a new one is made unencrypted.
        if (made)
            tell_unprotected(written);
        else
            open_unprotected(database, written);
        return;
    }
    // An existing database is already open, so it only takes the new key; a new one is made by
    // opening it with the key.
    if (made)
        database.change_key(key);
    else
        open_with_stored(database, key, session_path);
}

void SessionKeys::open_unprotected(SessionDatabase &database, const Keychain::Result &why)
{
    // WrongKey here means the session is encrypted while the keychain gave no key, so opening
    // would be impossible.
    if (database.open({}) == Opening::WrongKey) {
        throw TelegramError::rpc(KEYCHAIN_UNAVAILABLE,
                                 u"Сессия Telegram зашифрована, а ключ к ней взять негде: "_s
                                     + keychain_state(why)
                                     + u". Сессия не тронута: откройте связку ключей и войдите снова."_s);
    }
    tell_unprotected(why);
}

void SessionKeys::tell_unprotected(const Keychain::Result &why)
{
    const std::lock_guard lock(m_notice_mutex);
    // The flag makes the notice appear once per process, however many sessions open unprotected.
    if (m_told_unprotected)
        return;
    m_told_unprotected = true;
    m_notices << u"Сессия Telegram хранится без защиты связки ключей: "_s + keychain_state(why) + u". "_s
                     + HOW_TO_PROTECT;
}

void SessionKeys::forget(const QString &session_path)
{
    // Takes the open mutex so a removal cannot interleave with an open that is writing the same
    // entry.
    const std::lock_guard lock(m_open_mutex);
    m_keychain->remove(session_key_name(session_path));
}

QStringList SessionKeys::take_notices()
{
    const std::lock_guard lock(m_notice_mutex);
    // Hands over the collected lines and leaves the list empty, so each line is returned once.
    return std::exchange(m_notices, {});
}

} // namespace marlinde::account
