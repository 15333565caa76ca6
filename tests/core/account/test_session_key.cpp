// The session key's rules against a fake keychain and a fake database that answers as TDLib
// does: the order of every step, and a kill after each of them.
#include "core/account/session_key.h"

#include "core/account/client.h"
#include "support/fake_keychain.h"
#include "support/qt_printers.h"
#include "support/telegram_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace marlinde::account {
namespace {

using marlinde::testing::failure_of;
using marlinde::testing::FakeKeychain;
using Outcome = Keychain::Outcome;
using Opening = SessionDatabase::Opening;

const QString SESSION = u"/data/state/telegram.session"_s;

// The key made n-th: 32 times one letter, A first.
QByteArray key_number(int n)
{
    // Each n gives a different letter, so key_number(7) fills with 'H'. The tests use it as a key
    // made outside this start, distinct from the first generated keys A and B.
    return QByteArray(SESSION_KEY_BYTES, char('A' + n));
}

// "-" for no encryption, else the key's letter.
QString label(const QByteArray &key)
{
    // Only the first byte is shown, which is enough because every key from key_number repeats one
    // letter. key_number(0) shows as "A".
    return key.isEmpty() ? u"-"_s : QString(QLatin1Char(key.front()));
}

// A process end at a chosen step.
struct Killed
{
};

// What stays on the disk and in the keychain from one start to the next.
struct World
{
    FakeKeychain keychain;
    std::optional<QByteArray> database; // none: no database; empty: not encrypted
    bool logged_in = true;               // TDLib takes a new key only then
    int keys_made = 0;
    int steps_left = -1; // the kill comes when it reaches 0; below 0: never

    World()
    {
        // Every keychain call counts as a step, as do FakeDatabase's open and its accepted
        // change_key. A kill can therefore fall between any two of them.
        keychain.after_each_call([this] { step(); });
    }

    void step()
    {
        // With steps_left = 2, the first step leaves 1 and the second reaches 0 and throws. After
        // that the count stays at 0 and never throws again, and a start of -1 or 0 never throws at
        // all.
        if (steps_left > 0 && --steps_left == 0)
            throw Killed{};
    }

    std::optional<QByteArray> stored() const
    {
        const QMap<QString, QByteArray> secrets = keychain.secrets();
        const auto found = secrets.constFind(session_key_name(SESSION));
        // No entry under the session's name gives nullopt, which stays apart from an entry holding
        // an empty value.
        return found == secrets.cend() ? std::nullopt : std::optional(*found);
    }

    // Someone can open the database: there is none, it is not encrypted, or the keychain has its key.
    bool openable() const
    {
        // With an encrypted database and no entry, stored() is nullopt and compares unequal, so
        // the session counts as unopenable.
        return !database || database->isEmpty() || stored() == database;
    }
};

// The database as TDLib keeps it: a key that does not fit is refused and changes nothing; no
// database yet is made with the key given; a new key is taken once logged in.
class FakeDatabase final : public SessionDatabase
{
public:
    explicit FakeDatabase(World &world) : m_world(world) {}

    QStringList calls;

    bool exists() override { return m_world.database.has_value(); }

    Opening open(const QByteArray &key) override
    {
        EXPECT_FALSE(m_open) << "opened twice";
        calls << u"open "_s + label(key);
        // A missing database is made with whatever key comes first. An empty key therefore makes
        // an unencrypted one.
        if (!m_world.database)
            m_world.database = key;
        // A key that does not match leaves the database as it was and the fake stays closed.
        m_open = m_world.database == key;
        // The step comes after the effect, so a kill here leaves a database already made with the
        // key.
        m_world.step();
        return m_open ? Opening::Opened : Opening::WrongKey;
    }

    bool change_key(const QByteArray &key) override
    {
        EXPECT_TRUE(m_open);
        // Refusing records no call and takes no step. A kill cannot land here, and the database
        // keeps its old key.
        if (!m_world.logged_in)
            return false;
        calls << u"change "_s + label(key);
        m_world.database = key;
        m_world.step();
        return true;
    }

private:
    World &m_world;
    bool m_open = false;
};

// One start of the program: the keychain's calls and the database's, in order.
struct Start
{
    QStringList keychain;
    QStringList database;
    QStringList notices;
};

Start start(World &world, SessionKeys &keys)
{
    // The keychain's call list grows across starts. Only the calls after this mark belong to this
    // start.
    const qsizetype before = world.keychain.calls().size();
    // Each start gets a fresh database, so its open flag and call list begin empty while World
    // keeps the disk state.
    FakeDatabase database(world);
    keys.open(database, SESSION);
    return {world.keychain.calls().mid(before), database.calls, keys.take_notices()};
}

SessionKeys keys_of(World &world)
{
    // The deleter does nothing because World owns the keychain. The generator hands out
    // key_number(0), key_number(1) and so on, and counts them in keys_made.
    return SessionKeys(std::shared_ptr<Keychain>(&world.keychain, [](Keychain *) {}),
                       [&world] { return key_number(world.keys_made++); });
}

const QString NAME = session_key_name(SESSION);
const QString READ = u"read "_s + NAME;
const QString WRITE = u"write "_s + NAME;

TEST(SessionKey, AFirstStartStoresTheKeyBeforeTheDatabaseSeesIt)
{
    World world;
    SessionKeys keys = keys_of(world);
    const Start first = start(world, keys);
    // The WRITE comes before "open A", so the key is already in the keychain when the database is
    // made with it.
    EXPECT_EQ(first.keychain, QStringList({READ, WRITE}));
    EXPECT_EQ(first.database, QStringList{u"open A"_s});
    EXPECT_EQ(world.stored(), key_number(0));
    EXPECT_EQ(world.database, key_number(0));
    EXPECT_TRUE(first.notices.isEmpty());

    const Start restart = start(world, keys);
    EXPECT_EQ(restart.keychain, QStringList{READ});
    EXPECT_EQ(restart.database, QStringList{u"open A"_s});
    // The restart reads the stored key and makes no new one.
    EXPECT_EQ(world.keys_made, 1);
}

TEST(SessionKey, AnOldSessionIsEncryptedOnceAndOpensAfterwards)
{
    World world;
    world.database = QByteArray();
    SessionKeys keys = keys_of(world);
    const Start first = start(world, keys);
    EXPECT_EQ(first.keychain, QStringList({READ, WRITE}));
    // The unencrypted database is opened with an empty key and then given key A.
    EXPECT_EQ(first.database, QStringList({u"open -"_s, u"change A"_s}));
    EXPECT_EQ(world.database, key_number(0));

    const Start restart = start(world, keys);
    EXPECT_EQ(restart.keychain, QStringList{READ});
    EXPECT_EQ(restart.database, QStringList{u"open A"_s});
}

TEST(SessionKey, AnOldSessionNotLoggedInIsEncryptedAtTheFirstStartAfterTheLogin)
{
    World world;
    world.database = QByteArray();
    world.logged_in = false;
    SessionKeys keys = keys_of(world);
    const Start waiting = start(world, keys);
    EXPECT_EQ(waiting.keychain, QStringList({READ, WRITE}));
    // The key was written, but change_key was refused because the session is not logged in. The
    // database stays unencrypted and only the open is recorded.
    EXPECT_EQ(waiting.database, QStringList{u"open -"_s});
    EXPECT_EQ(world.database, QByteArray());

    world.logged_in = true;
    const Start first = start(world, keys);
    EXPECT_EQ(first.keychain, QStringList{READ});
    // The stored A is tried first and refused because the database is still unencrypted. The open
    // with no key then succeeds and the change to A follows. keys_made staying 1 shows the stored
    // key was reused, not replaced.
    EXPECT_EQ(first.database, QStringList({u"open A"_s, u"open -"_s, u"change A"_s}));
    EXPECT_EQ(world.database, key_number(0));
    EXPECT_EQ(world.keys_made, 1);
}

// A kill after each step of a start, in every situation a start can find; the next start opens
// the session, and once logged in the session ends encrypted with the keychain's key.
TEST(SessionKey, AKillAfterAnyStepLeavesASessionTheNextStartOpens)
{
    const struct
    {
        const char *situation;
        std::optional<QByteArray> database;
        std::optional<QByteArray> stored;
        bool logged_in;
    } cases[] = {
        {"a first start", std::nullopt, std::nullopt, false},
        {"an old session", QByteArray(), std::nullopt, true},
        {"an old session not logged in", QByteArray(), std::nullopt, false},
        {"an encrypted session", key_number(7), key_number(7), true},
        {"a key stored, no database yet", std::nullopt, key_number(7), false},
        {"a key stored, the session not encrypted yet", QByteArray(), key_number(7), true},
        {"a key stored, the session neither encrypted nor logged in", QByteArray(), key_number(7), false},
    };
    // For each situation, the kill moves one step later per pass until a whole start runs with no
    // kill.
    for (const auto &c : cases) {
        // The loop has no bound of its own. It ends only at the break below, once kill_after is
        // past the last step.
        for (int kill_after = 1;; ++kill_after) {
            SCOPED_TRACE(c.situation + (" / killed after step " + std::to_string(kill_after)));
            World world;
            world.database = c.database;
            world.logged_in = c.logged_in;
            if (c.stored)
                world.keychain.put(NAME, *c.stored);
            // kill_after = 1 kills right after the first step, which is usually the READ.
            world.steps_left = kill_after;
            bool killed = false;
            try {
                SessionKeys keys = keys_of(world);
                start(world, keys);
            } catch (const Killed &) {
                killed = true;
            }
            // Wherever the kill fell, the disk and keychain must still let someone open the
            // session.
            EXPECT_TRUE(world.openable());

            // Two more starts, first as found and then logged in, must end with a full-length
            // stored key that matches the database.
            world.steps_left = -1;
            SessionKeys keys = keys_of(world);
            EXPECT_NO_THROW(start(world, keys));
            EXPECT_TRUE(world.openable());
            world.logged_in = true;
            EXPECT_NO_THROW(start(world, keys));
            ASSERT_TRUE(world.stored());
            EXPECT_EQ(world.stored()->size(), SESSION_KEY_BYTES);
            EXPECT_EQ(world.database, world.stored());
            // Once settled, a start reads the key and opens once with it: no write, no change.
            const Start settled = start(world, keys);
            EXPECT_EQ(settled.keychain, QStringList{READ});
            EXPECT_EQ(settled.database, QStringList{u"open "_s + label(*world.database)});
            if (!killed)
                break; // every step had its kill
        }
    }
}

TEST(SessionKey, ForgettingRemovesTheKeyAndTheNextSessionGetsANewOne)
{
    World world;
    SessionKeys keys = keys_of(world);
    start(world, keys);
    // The database is cleared before forget so the next start finds no session and makes a new
    // one.
    world.database.reset(); // TDLib wipes a logged-out session when it closes it
    keys.forget(SESSION);
    EXPECT_EQ(world.keychain.calls().last(), u"remove "_s + NAME);
    EXPECT_EQ(world.stored(), std::nullopt);
    start(world, keys);
    // The second generated key, B, is used, not the forgotten A.
    EXPECT_EQ(world.database, key_number(1));
    EXPECT_EQ(world.stored(), key_number(1));
}

TEST(SessionKey, WithoutAKeychainTheSessionWorksAsBeforeAndTheLogSaysSoOnce)
{
    World world;
    // With no keychain, only the READ is made. Nothing is written and the database opens
    // unencrypted.
    world.keychain.set_state(Outcome::NoKeychain);
    SessionKeys keys = keys_of(world);
    const Start first = start(world, keys);
    EXPECT_EQ(first.keychain, QStringList{READ});
    EXPECT_EQ(first.database, QStringList{u"open -"_s});
    EXPECT_EQ(world.database, QByteArray());
    ASSERT_EQ(first.notices.size(), 1);
    EXPECT_EQ(first.notices[0],
              u"Сессия Telegram хранится без защиты связки ключей: связки ключей в системе нет. Чтобы "
              u"сессия хранилась зашифрованной, нужна связка ключей системы (в Linux — запущенная "
              u"служба Secret Service, например GNOME Keyring или KWallet): программа начнёт "
              u"пользоваться ею сама при следующем входе."_s);
    // A second start without a keychain gives no notice again.
    EXPECT_TRUE(start(world, keys).notices.isEmpty());

    world.keychain.set_state(Outcome::Done); // the keychain appears
    const Start later = start(world, keys);
    EXPECT_EQ(later.database, QStringList({u"open -"_s, u"change A"_s}));
    // A is the first generated key, so no key was made while there was no keychain.
    EXPECT_EQ(world.stored(), key_number(0));
}

TEST(SessionKey, AKeychainThatRefusesToStoreLeavesTheSessionUnencrypted)
{
    const struct
    {
        const char *situation;
        std::optional<QByteArray> database;
        Outcome refusal;
        QString said;
    } cases[] = {
        {"a first start, locked", std::nullopt, Outcome::Refused,
         u"связка ключей заблокирована или не дала доступа"_s},
        {"an old session, failing", QByteArray(), Outcome::Failed,
         u"связка ключей ответила ошибкой (Нет места)"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        World world;
        world.database = c.database;
        // Once the first call, the READ, is done, the keychain switches to the refusal, so the
        // READ finds nothing and the WRITE is refused. The "Нет места" text is what the Failed
        // case reports.
        world.keychain.after_each_call([&] {
            if (world.keychain.calls().size() == 1)
                world.keychain.set_state(c.refusal, u"Нет места"_s);
        });
        SessionKeys keys = keys_of(world);
        const Start first = start(world, keys);
        EXPECT_EQ(first.keychain, QStringList({READ, WRITE}));
        // The database is opened without a key and never changed after the refused write.
        EXPECT_EQ(first.database, QStringList{u"open -"_s});
        EXPECT_EQ(world.database, QByteArray());
        ASSERT_EQ(first.notices.size(), 1);
        EXPECT_TRUE(first.notices[0].contains(c.said)) << first.notices[0].toStdString();
    }
}

// An encrypted session whose key cannot be had: told why, the keychain not written, the database
// not changed, whatever the keychain says.
TEST(SessionKey, AnEncryptedSessionWithoutItsKeyIsLeftUntouched)
{
    const struct
    {
        const char *situation;
        Outcome keychain;
        std::optional<QByteArray> stored;
        QLatin1StringView failure;
        QString said;
    } cases[] = {
        {"no keychain", Outcome::NoKeychain, std::nullopt, KEYCHAIN_UNAVAILABLE,
         u"Сессия Telegram зашифрована, а ключ к ней взять негде: связки ключей в системе нет. Сессия "
         u"не тронута: откройте связку ключей и войдите снова."_s},
        {"a locked keychain", Outcome::Refused, key_number(7), KEYCHAIN_UNAVAILABLE,
         u"связка ключей заблокирована или не дала доступа"_s},
        {"a failing keychain", Outcome::Failed, key_number(7), KEYCHAIN_UNAVAILABLE,
         u"связка ключей ответила ошибкой (D-Bus молчит)"_s},
        {"the key gone", Outcome::Done, std::nullopt, SESSION_KEY_MISSING,
         u"ключа к ней в связке ключей системы нет"_s},
        {"another key stored", Outcome::Done, key_number(3), WRONG_DATABASE_KEY,
         u"Ключ из связки ключей системы не подходит к сессии Telegram. Сессия не тронута. Если ключ "
         u"потерян, сессию уже не открыть: переименуйте папку /data/state/telegram.session и войдите "
         u"заново."_s},
        {"not a key stored", Outcome::Done, QByteArray("пароль"), KEYCHAIN_UNAVAILABLE,
         u"лежит не ключ сессии"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        World world;
        // Every case starts from a database encrypted with key 7.
        world.database = key_number(7);
        if (c.stored)
            world.keychain.put(NAME, *c.stored);
        // The "D-Bus молчит" text passed here is what the failing-keychain case expects in its
        // message.
        world.keychain.set_state(c.keychain, u"D-Bus молчит"_s);
        SessionKeys keys = keys_of(world);
        FakeDatabase database(world);
        // open must fail with a TelegramError, which failure_of returns for inspection.
        const TelegramError error = failure_of([&] { keys.open(database, SESSION); });
        EXPECT_EQ(error.name(), c.failure);
        EXPECT_TRUE(error.message().contains(c.said)) << error.message().toStdString();
        EXPECT_TRUE(is_session_key_failure(error));
        // No write reaches the keychain in any of these cases.
        EXPECT_FALSE(world.keychain.calls().join(u' ').contains(u"write"));
        EXPECT_EQ(world.stored(), c.stored);
        EXPECT_EQ(world.database, key_number(7));
        // Wrong-key opens are allowed, since the fake database leaves itself unchanged on them. A
        // change call is not.
        for (const QString &call : database.calls)
            EXPECT_TRUE(call.startsWith(u"open")) << call.toStdString();
        EXPECT_TRUE(keys.take_notices().isEmpty());
    }
}

TEST(SessionKey, EachSessionFolderHasAnEntryOfItsOwn)
{
    // Different folders get different entries. A path through ".." names the same entry as its
    // plain form.
    EXPECT_NE(session_key_name(u"/home/a/state/telegram.session"_s),
              session_key_name(u"/home/b/state/telegram.session"_s));
    EXPECT_EQ(session_key_name(u"/home/a/state/../state/telegram.session"_s),
              session_key_name(u"/home/a/state/telegram.session"_s));
}

TEST(SessionKey, NewKeysAreLongAndDiffer)
{
    const QByteArray first = new_session_key();
    const QByteArray second = new_session_key();
    EXPECT_EQ(first.size(), SESSION_KEY_BYTES);
    EXPECT_NE(first, second);
    // Besides the length, the real generator must not give an all-zero key, and two calls must
    // differ.
    EXPECT_NE(first, QByteArray(SESSION_KEY_BYTES, '\0'));
}

} // namespace
} // namespace marlinde::account
