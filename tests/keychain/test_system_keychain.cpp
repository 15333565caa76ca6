// The system keychain against a real Secret Service: gnome-keyring on a private D-Bus session that
// this test starts, unlocked with a test password, in a home folder of its own. The user's own
// keychain is never reached: the process knows no other bus. Skipped where these cannot start.
#include "keychain/system_keychain.h"

#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "telegram/tdlib_client.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde::keychain {
namespace {

using Outcome = account::Keychain::Outcome;
using marlinde::testing::opening_with;
using marlinde::testing::parameters_in;

const QString SECRETS = u"org.freedesktop.secrets"_s;
const QString TEST_SERVICE = u"Marlinde test"_s;

// A bus that lets anyone own and call anything, and starts no service by itself.
constexpr char BUS_CONFIG[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// In a child before it runs: it ends when this process does, even killed.
void end_with_this_process()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The private session bus and, once asked, gnome-keyring on it.
class PrivateSecretService
{
public:
    ~PrivateSecretService()
    {
        m_keyring.kill();
        m_keyring.waitForFinished(3000);
    }

    // The bus's address, or why there is none.
    QString start_bus()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty() || !m_home.isValid())
            return u"dbus-daemon не найден"_s;
        QFile config(m_home.filePath(u"bus.conf"_s));
        if (!config.open(QIODevice::WriteOnly) || config.write(BUS_CONFIG) < 0)
            return u"нет временной папки"_s;
        config.close();
        QProcess &bus = bus_process();
        bus.setChildProcessModifier(end_with_this_process);
        bus.start(daemon, {u"--nofork"_s, u"--print-address=1"_s, u"--config-file="_s + config.fileName()});
        if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000))
            return u"dbus-daemon не запустился"_s;
        m_address = QString::fromUtf8(bus.readLine().trimmed());
        if (m_address.isEmpty())
            return u"dbus-daemon не назвал адрес"_s;
        // Only this bus from now on: no other session bus, no way to start one on a display.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        return {};
    }

    // Empty when the Secret Service answers on the bus, else why not.
    QString start_keyring()
    {
        const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (daemon.isEmpty())
            return u"gnome-keyring-daemon не найден"_s;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QString::fromLatin1(variable), m_home.path());
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setChildProcessModifier(end_with_this_process);
        m_keyring.start(daemon, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!m_keyring.waitForStarted(5000))
            return u"gnome-keyring-daemon не запустился"_s;
        m_keyring.write("test-password");
        m_keyring.waitForBytesWritten(5000); // no event loop runs here to write it later
        m_keyring.closeWriteChannel();
        const QDeadlineTimer deadline(10s);
        while (!deadline.hasExpired()) {
            if (QDBusConnection::sessionBus().interface()->isServiceRegistered(SECRETS).value())
                return {};
            QThread::msleep(50);
        }
        return u"gnome-keyring не появился на шине: "_s + QString::fromLocal8Bit(m_keyring.readAllStandardError());
    }

    void lock_login_keyring()
    {
        QDBusInterface service(SECRETS, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s);
        const QList<QDBusObjectPath> collections{QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s)};
        service.call(u"Lock"_s, QVariant::fromValue(collections));
    }

private:
    // The bus ends with the process, never before: GLib's connection to it ends the process when
    // the bus goes first.
    static QProcess &bus_process()
    {
        static auto *bus = new QProcess;
        return *bus;
    }

    QTemporaryDir m_home;
    QProcess m_keyring;
    QString m_address;
};

TEST(SystemKeychain, KeepsTheSessionKeyInARealSecretService)
{
    PrivateSecretService secrets;
    if (const QString why = secrets.start_bus(); !why.isEmpty())
        GTEST_SKIP() << "нет частной шины D-Bus: " << why.toStdString();
    SystemKeychain keychain(TEST_SERVICE, 20s);

    // A bus without a Secret Service is no keychain at all.
    EXPECT_EQ(keychain.read(u"k"_s).outcome, Outcome::NoKeychain);
    EXPECT_EQ(keychain.write(u"k"_s, "x").outcome, Outcome::NoKeychain);

    if (const QString why = secrets.start_keyring(); !why.isEmpty())
        GTEST_SKIP() << "нет частной службы Secret Service: " << why.toStdString();

    const QByteArray secret("\x00\x01\xfe\xff ключ", 13);
    EXPECT_EQ(keychain.read(u"k"_s).outcome, Outcome::NotFound);
    EXPECT_EQ(keychain.write(u"k"_s, secret).outcome, Outcome::Done);
    const account::Keychain::Result read = keychain.read(u"k"_s);
    EXPECT_EQ(read.outcome, Outcome::Done);
    EXPECT_EQ(read.secret, secret);
    EXPECT_EQ(SystemKeychain(u"Другая программа"_s, 20s).read(u"k"_s).outcome, Outcome::NotFound);
    EXPECT_EQ(keychain.remove(u"k"_s).outcome, Outcome::Done);
    EXPECT_EQ(keychain.read(u"k"_s).outcome, Outcome::NotFound);

    // The session TDLib makes opens with the keychain's key only, from several threads' starts.
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    auto keys = std::make_shared<account::SessionKeys>(std::make_shared<SystemKeychain>(TEST_SERVICE, 20s));
    {
        telegram::TdlibClient client(parameters_in(session), keys);
        EXPECT_FALSE(client.is_authorized());
        EXPECT_TRUE(client.take_notices().isEmpty());
    }
    const QByteArray key = keychain.read(account::session_key_name(session)).secret;
    ASSERT_EQ(key.size(), account::SESSION_KEY_BYTES);
    EXPECT_EQ(opening_with(session, {}), u"401 Wrong database encryption key"_s);
    EXPECT_EQ(opening_with(session, account::new_session_key()), u"401 Wrong database encryption key"_s);
    EXPECT_EQ(opening_with(session, key), u"ok"_s);
    std::thread([&] {
        telegram::TdlibClient again(parameters_in(session), keys);
        EXPECT_FALSE(again.is_authorized());
    }).join();

    // A locked keychain does not give the key.
    secrets.lock_login_keyring();
    const account::Keychain::Result locked = keychain.read(account::session_key_name(session));
    EXPECT_NE(locked.outcome, Outcome::Done) << locked.detail.toStdString();
}

} // namespace
} // namespace marlinde::keychain
