/*
 * An in-memory keychain for tests: read, write and remove all pass through answer(), which logs
 * "CALL NAME", runs the real work on m_secrets only while the state is Done, and otherwise returns
 * the set state and detail with no secret. put() seeds secrets directly without logging a call.
 */
#include "support/fake_keychain.h"

using namespace Qt::StringLiterals;

namespace marlinde::testing {

void FakeKeychain::set_state(Outcome state, const QString &detail)
{
    const std::lock_guard lock(m_mutex);
    m_state = state;
    m_detail = detail;
}

void FakeKeychain::put(const QString &name, const QByteArray &secret)
{
    const std::lock_guard lock(m_mutex);
    m_secrets[name] = secret;
}

QMap<QString, QByteArray> FakeKeychain::secrets() const
{
    const std::lock_guard lock(m_mutex);
    return m_secrets;
}

QStringList FakeKeychain::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeKeychain::after_each_call(std::function<void()> hook)
{
    const std::lock_guard lock(m_mutex);
    m_after = std::move(hook);
}

account::Keychain::Result FakeKeychain::answer(const QString &call, const QString &name,
                                               const std::function<Result()> &work)
{
    Result result;
    std::function<void()> after;
    {
        const std::lock_guard lock(m_mutex);
        m_calls << call + u' ' + name;
        // While the state is not Done, work never runs, so a failing write stores nothing and a
        // failing remove keeps the entry.
        result = m_state == Outcome::Done ? work() : Result{m_state, {}, m_detail};
        after = m_after;
    }
    // The hook is copied under the lock and run after it is released, so a hook may call back into
    // the keychain without deadlocking on the non-recursive mutex.
    if (after)
        after();
    return result;
}

account::Keychain::Result FakeKeychain::read(const QString &name)
{
    return answer(u"read"_s, name, [&] {
        const auto found = m_secrets.constFind(name);
        return found == m_secrets.cend() ? Result{Outcome::NotFound, {}, {}} : Result{Outcome::Done, *found, {}};
    });
}

account::Keychain::Result FakeKeychain::write(const QString &name, const QByteArray &secret)
{
    return answer(u"write"_s, name, [&] {
        m_secrets[name] = secret;
        return Result{Outcome::Done, {}, {}};
    });
}

account::Keychain::Result FakeKeychain::remove(const QString &name)
{
    return answer(u"remove"_s, name, [&] {
        return Result{m_secrets.remove(name) > 0 ? Outcome::Done : Outcome::NotFound, {}, {}};
    });
}

} // namespace marlinde::testing
