#pragma once

#include "core/account/keychain.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace marlinde::testing {

// A keychain in memory: its secrets, a state that refuses or fails every call, a record of the
// calls, and a hook that runs after each call (a test stops a flow there).
class FakeKeychain final : public account::Keychain
{
public:
    // Every call ends with this outcome while it is not Done; Done: the keychain works.
    void set_state(Outcome state, const QString &detail = {});
    void put(const QString &name, const QByteArray &secret);
    QMap<QString, QByteArray> secrets() const;
    // "read NAME", "write NAME", "remove NAME", in order.
    QStringList calls() const;
    void after_each_call(std::function<void()> hook);

    Result read(const QString &name) override;
    Result write(const QString &name, const QByteArray &secret) override;
    Result remove(const QString &name) override;

private:
    Result answer(const QString &call, const QString &name, const std::function<Result()> &work);

    mutable std::mutex m_mutex;
    Outcome m_state = Outcome::Done;
    QString m_detail;
    QMap<QString, QByteArray> m_secrets;
    QStringList m_calls;
    std::function<void()> m_after;
};

} // namespace marlinde::testing
