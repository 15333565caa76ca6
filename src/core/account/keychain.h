#pragma once

#include <QByteArray>
#include <QString>

// The system's keychain (macOS Keychain, the Secret Service on Linux, the Windows credential
// store) as the program uses it: one secret per entry name, under the program's service name.
// The system implementation lives outside the core; tests give a fake.
namespace marlinde::account {

class Keychain
{
public:
    enum class Outcome {
        Done,       // read: the secret is in secret
        NotFound,   // no secret under that name
        NoKeychain, // the system has no keychain to ask (Linux without a Secret Service)
        Refused,    // the keychain is locked, or the person or the system refused access
        Failed,     // any other failure; detail says what
    };

    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QByteArray secret; // read only
        QString detail;    // the keychain's own words, for the log
    };

    virtual ~Keychain() = default;

    // Each blocks its thread until the keychain answers; none touches the window thread.
    virtual Result read(const QString &name) = 0;
    virtual Result write(const QString &name, const QByteArray &secret) = 0;
    // Removing a secret that is not there is Done or NotFound, as the keychain has it.
    virtual Result remove(const QString &name) = 0;
};

} // namespace marlinde::account
