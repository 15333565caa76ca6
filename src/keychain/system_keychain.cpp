/*
 * Runs each keychain read, write and removal as a QtKeychain job on one shared thread and blocks
 * the caller until that job answers or the deadline passes. The three public methods go through
 * run, which posts a lambda to the job thread's home object. There the lambda builds the job,
 * parents it to that object and, when the job finishes, turns its error into a Result through
 * result_of. On Unix systems other than macOS, secret_service_reachable decides whether an
 * unclassified error means the keychain is missing rather than failing.
 */
#include "keychain/system_keychain.h"

#include <qt6keychain/keychain.h>

#include <QThread>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

#include <future>
#include <memory>

using namespace Qt::StringLiterals;

namespace marlinde::keychain {

namespace {

using Outcome = account::Keychain::Outcome;

// The one thread of the process that runs QtKeychain's jobs, with its event loop, until the
// process ends.
class JobThread final
{
public:
    static QObject &home()
    {
        // A function-local static, so it is built once on the first call from any thread and
        // destroyed at process exit, which stops the thread.
        static JobThread thread;
        return *thread.m_home;
    }

private:
    JobThread()
        : m_home(new QObject)
    {
        m_thread.setObjectName(u"keychain"_s);
        m_home->moveToThread(&m_thread);
        // The home object lives on the job thread, so it is deleted there after the loop ends, and
        // every job parented to it goes with it.
        QObject::connect(&m_thread, &QThread::finished, m_home, &QObject::deleteLater);
        m_thread.start();
    }

    ~JobThread()
    {
        // The thread is quit and waited for before the QThread member is destroyed, since
        // destroying a running QThread is an error.
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject *m_home;
};

// Whether the session bus has a Secret Service, running or ready to be started. QtKeychain tells
// a missing one only as some error.
bool secret_service_reachable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = u"org.freedesktop.secrets"_s;
    // A registered name means the service is running now; failing that, the bus may still start it
    // on demand, which the activatable list shows.
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && startable.value().contains(name);
#else
    return true;
#endif
}

account::Keychain::Result result_of(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError: {
        // Only a read job carries data; a write or a removal finishes with an empty payload.
        const auto *read = qobject_cast<const QKeychain::ReadPasswordJob *>(&job);
        return {Outcome::Done, read ? read->binaryData() : QByteArray(), {}};
    }
    case QKeychain::EntryNotFound:
        return {Outcome::NotFound, {}, {}};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return {Outcome::Refused, {}, job.errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {Outcome::NoKeychain, {}, job.errorString()};
    default:
        // An unclassified error counts as no keychain when no Secret Service can be reached, so a
        // missing service is not reported as a passing failure.
        return {secret_service_reachable() ? Outcome::Failed : Outcome::NoKeychain, {}, job.errorString()};
    }
}

} // namespace

SystemKeychain::SystemKeychain(QString service, std::chrono::seconds deadline)
    : m_service(std::move(service))
    , m_deadline(deadline)
{
}

account::Keychain::Result SystemKeychain::read(const QString &name)
{
    return run(Kind::Read, name, {});
}

account::Keychain::Result SystemKeychain::write(const QString &name, const QByteArray &secret)
{
    return run(Kind::Write, name, secret);
}

account::Keychain::Result SystemKeychain::remove(const QString &name)
{
    return run(Kind::Remove, name, {});
}

account::Keychain::Result SystemKeychain::run(Kind kind, const QString &name, const QByteArray &secret)
{
    QObject &home = JobThread::home();
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> result = answer->get_future();
    // Name, secret, service and the shared promise are captured by value, so the job can still run
    // after run has returned on a time-out.
    QMetaObject::invokeMethod(&home, [&home, kind, name, secret, answer, service = m_service] {
        QKeychain::Job *job = nullptr;
        if (kind == Kind::Read) {
            job = new QKeychain::ReadPasswordJob(service, &home);
        } else if (kind == Kind::Write) {
            auto *write = new QKeychain::WritePasswordJob(service, &home);
            write->setBinaryData(secret);
            job = write;
        } else {
            job = new QKeychain::DeletePasswordJob(service, &home);
        }
        job->setKey(name);
        QObject::connect(job, &QKeychain::Job::finished, &home,
                         [answer](QKeychain::Job *done) { answer->set_value(result_of(*done)); });
        job->start();
    });
    // After a time-out the job keeps running and later fulfils a promise nobody waits on; the
    // shared pointer keeps that promise alive until then.
    try {
        if (result.wait_for(m_deadline) == std::future_status::ready)
            return result.get();
    } catch (const std::future_error &) {
        // The process is ending and took the job with it.
    }
    // With the default deadline the message names 120 seconds.
    return {Outcome::Failed, {}, u"связка ключей не ответила за %1 с"_s.arg(m_deadline.count())};
}

} // namespace marlinde::keychain
