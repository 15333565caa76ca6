#pragma once

#include "core/account/keychain.h"

#include <QString>

#include <chrono>

// The system's keychain through QtKeychain: macOS Keychain, the Secret Service on Linux (GNOME
// Keyring, KWallet), the Windows credential store.
//
// Threads: any thread may call any method, several at once. QtKeychain's jobs are asynchronous
// and queue behind one executor of the process that stays in the thread of the first job, so
// every job is made, run and finished on one thread of the process with its own event loop; the
// caller blocks until the answer or the deadline (an unlock dialog of the system may be open).
namespace marlinde::keychain {

// The service name the program's secrets are kept under.
inline constexpr QStringView SERVICE = u"Marlinde";

class SystemKeychain final : public account::Keychain
{
public:
    explicit SystemKeychain(QString service = SERVICE.toString(),
                            std::chrono::seconds deadline = std::chrono::minutes(2));

    Result read(const QString &name) override;
    Result write(const QString &name, const QByteArray &secret) override;
    Result remove(const QString &name) override;

private:
    enum class Kind { Read, Write, Remove };
    Result run(Kind kind, const QString &name, const QByteArray &secret);

    QString m_service;
    std::chrono::seconds m_deadline;
};

} // namespace marlinde::keychain
