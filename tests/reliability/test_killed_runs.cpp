// Runs cut short. A helper lays drafts to the demo sheet's people against the demo account, as the
// window's run does, and is killed at random moments; it is started again until a run finds
// nothing more to do. The account's memory of laid drafts (the drafts file next to the scenario)
// then tells what the kills cost: a draft laid over the program's own draft or after it was sent,
// a person left waiting behind the program's own draft as if it were the owner's, a person never
// drafted.
#include "core/account/session.h"
#include "core/common/clock.h"
#include "core/common/config.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/paths.h"
#include "core/runs/progress.h"
#include "core/sources/sheets.h"
#include "reliability/saved_files.h"
#include "telegram/scripted_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace marlinde;
using namespace marlinde::testing;
using namespace Qt::StringLiterals;

namespace {

const QString DEMO_SCENARIO = QStringLiteral(MARLINDE_DEMO_DIR "/scenario.json");
const QString DEMO_SHEET = QStringLiteral(MARLINDE_DEMO_DIR "/sheet.csv");

// One person of the sheet as the account knows them.
struct Person
{
    QString username;
    QString source;
    QString key;
    std::optional<account::Peer> peer; // none: the username resolves to no one
    telegram::OwnerAction then = telegram::OwnerAction::None;
    bool owners_draft = false; // the chat holds a draft of the owner's before any run
};

QList<Person> people(const telegram::Scenario &scenario)
{
    const std::optional<QByteArray> csv = files::read_all(DEMO_SHEET);
    const sources::SheetContacts sheet
        = sources::to_contacts(sources::parse(sources::decode(csv.value_or(QByteArray())),
                                              config::columns(config::defaults())));
    QList<Person> found;
    for (const auto &[group, contacts] : sheet.groups) {
        for (const sources::Contact &contact : contacts) {
            Person person{contact.username, contact.source, contact.key, std::nullopt};
            const auto known = scenario.peers.constFind(contact.username.toLower());
            if (known != scenario.peers.cend()) {
                if (const auto *peer = std::get_if<account::Peer>(&*known))
                    person.peer = *peer;
            }
            for (const telegram::ScriptedDialog &dialog : scenario.dialogs) {
                if (dialog.dialog.entity.username.compare(contact.username, Qt::CaseInsensitive) != 0)
                    continue;
                if (!person.peer)
                    person.peer = account::Peer{dialog.dialog.entity.id, account::PeerKind::User};
                person.then = dialog.then;
                person.owners_draft = !dialog.draft.isEmpty();
            }
            found << person;
        }
    }
    return found;
}

// The drafts file: every text laid, per chat, in the order laid.
QHash<qint64, QStringList> laid_texts(const QString &scenario_path)
{
    QHash<qint64, QStringList> laid;
    const std::optional<QByteArray> content = files::read_all(telegram::drafts_path(scenario_path));
    for (const QByteArray &line : content.value_or(QByteArray()).split('\n')) {
        json::Document entry;
        if (line.trimmed().isEmpty() || !json::parse(line, entry, nullptr) || !entry.IsObject())
            continue;
        const json::Value *chat = json::member(entry, "chat_id");
        const json::Value *text = json::member(entry, "text");
        if (chat && text)
            laid[json::integer(*chat).value_or(0)] << json::to_string(*text);
    }
    return laid;
}

// The helper on a data folder and a scenario of its own.
class RunLoop final
{
public:
    RunLoop(const QString &scenario, const QString &data_dir)
    {
        m_process.start(QStringLiteral(MARLINDE_DRAFT_RUN_LOOP), {scenario, data_dir, DEMO_SHEET});
    }
    ~RunLoop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Q_DISABLE_COPY_MOVE(RunLoop)

    // The next line it prints, without its break; empty when none comes in time.
    QString next_line()
    {
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning
               && m_process.waitForReadyRead(20000)) {
        }
        QByteArray line = m_process.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        return QString::fromUtf8(line);
    }
    // SIGKILL; false when it had ended on its own first.
    bool kill()
    {
        m_process.kill();
        m_process.waitForFinished();
        return m_process.exitStatus() == QProcess::CrashExit;
    }
    std::string said() { return QString::fromUtf8(m_process.readAll() + m_process.readAllStandardError()).toStdString(); }

private:
    QProcess m_process;
};

struct Tally
{
    int kills = 0;
    int campaigns = 0;
    int with_intent = 0;      // kills that left an intent for the next run to settle
    int laid_over_own = 0;    // drafts laid into a chat holding the program's draft for the person
    int laid_after_send = 0;  // drafts laid after the person's draft was sent
    int laid_over_owner = 0;  // drafts laid over a draft of the owner's
    int stuck = 0;            // people left waiting behind the program's own draft
    int undrafted = 0;        // people of the list with no draft at the end
};

// A fresh data folder and a fresh account memory for one list run to its end.
class Campaign final
{
public:
    explicit Campaign(const QString &root)
        : m_folder(root + u"/campaign-XXXXXX"_s)
        , m_scenario(m_folder.filePath(u"demo.json"_s))
        , m_paths(Paths::under(m_folder.filePath(u"data"_s), QString(), QString()))
    {
        QFile::copy(DEMO_SCENARIO, m_scenario);
    }

    const QString &scenario() const { return m_scenario; }
    const Paths &paths() const { return m_paths; }
    QString data_dir() const { return m_paths.data_dir; }
    bool intent_waits() const
    {
        const std::optional<QByteArray> record
            = files::read_all(QDir(m_paths.state_dir).filePath(u"laid_drafts.json"_s));
        return record && record->contains("\"intents\"");
    }

    // What the drafts file says of the finished list, added to the tally.
    void count(const telegram::Scenario &scenario, Tally &tally) const
    {
        const QHash<qint64, QStringList> laid = laid_texts(m_scenario);
        const SystemClock clock;
        const runs::Progress progress(m_paths, clock);
        const std::unique_ptr<account::Client> client
            = account::build_client(config::defaults(), m_paths, telegram::scripted_client_factory(m_scenario));
        client->connect();
        for (const Person &person : people(scenario)) {
            if (!person.peer || person.peer->kind != account::PeerKind::User)
                continue;
            const QStringList texts = laid.value(person.peer->id);
            const int again = std::max<int>(0, int(texts.size()) - 1);
            if (person.owners_draft) {
                tally.laid_over_owner += int(texts.size());
                continue;
            }
            switch (person.then) {
            case telegram::OwnerAction::None: tally.laid_over_own += again; break;
            case telegram::OwnerAction::Sends: tally.laid_after_send += again; break;
            case telegram::OwnerAction::Edits: tally.laid_over_owner += again; break;
            // A cleared draft cannot be told from one that never landed: laying again is right.
            case telegram::OwnerAction::Clears: break;
            }
            if (texts.isEmpty())
                ++tally.undrafted;
            const bool done = progress.load_done(person.source).contains(person.key);
            // Waiting behind a draft that is exactly the program's own: taken for the owner's.
            if (!done && !texts.isEmpty() && client->chat_draft(*person.peer) == texts.last())
                ++tally.stuck;
        }
    }

private:
    QTemporaryDir m_folder;
    QString m_scenario;
    Paths m_paths;
};

// How long a run takes here per person still pending: kills fall within the run.
qint64 microseconds_per_person(const QString &root)
{
    const Campaign campaign(root);
    QElapsedTimer timer;
    RunLoop loop(campaign.scenario(), campaign.data_dir());
    const QString ready = loop.next_line();
    timer.start();
    const QString done = loop.next_line();
    const qint64 took = timer.nsecsElapsed() / 1000;
    EXPECT_TRUE(ready.startsWith(u"ready "_s) && done.startsWith(u"done "_s)) << loop.said();
    return took / std::max(1, ready.sliced(6).toInt());
}

} // namespace

// A thousand kills at random moments of runs of the demo sheet against the demo account; after
// each, the helper starts again, until a run of the list has nothing more to do.
TEST(KilledRuns, NoDraftIsLaidTwiceAndNobodyIsLeftBehind)
{
    constexpr int KILLS = 1000;
    const QTemporaryDir root(memory_temp_dir() + u"/runs-XXXXXX"_s);
    const telegram::Scenario scenario = telegram::load_scenario(DEMO_SCENARIO);
    const qint64 per_person = std::max<qint64>(microseconds_per_person(root.path()), 100);
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);

    QElapsedTimer timer;
    timer.start();
    Tally tally;
    while (tally.kills < KILLS) {
        const Campaign campaign(root.path());
        ++tally.campaigns;
        qint64 last_pending = -1;
        int stalled = 0; // kills in a row that left as many pending as before
        for (int start = 0;; ++start) {
            ASSERT_LT(start, 200) << "the list never came to an end";
            RunLoop loop(campaign.scenario(), campaign.data_dir());
            const QString ready = loop.next_line();
            ASSERT_TRUE(ready.startsWith(u"ready "_s)) << ready.toStdString() << loop.said();
            // Anywhere in the run of those still pending, and now and then just past its end; a
            // busy machine runs slower than measured, so the window widens while nothing moves.
            const qint64 pending = ready.sliced(6).toLongLong();
            stalled = pending == last_pending ? stalled + 1 : 0;
            last_pending = pending;
            const qint64 window = (per_person * pending + per_person / 2) << std::min(stalled, 8);
            std::uniform_int_distribution<qint64> wait_us(0, window);
            std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
            if (loop.kill()) {
                ++tally.kills;
                if (campaign.intent_waits())
                    ++tally.with_intent;
                continue;
            }
            const QString done = loop.next_line();
            ASSERT_TRUE(done.startsWith(u"done "_s)) << done.toStdString() << loop.said();
            const QStringList counts = done.split(u' ');
            // Nothing laid and nothing failed: whoever is left waits for the owner.
            if (counts.value(1) == u"0" && counts.value(4) == u"0")
                break;
        }
        campaign.count(scenario, tally);
    }
    std::printf("%d kills (seed %u) over %d lists, %d leaving an intent to settle; laid over the program's own "
                "draft %d, after a send %d, over the owner's %d; stuck behind their own draft %d; never drafted %d; "
                "%lld us a person; %lld ms\n",
                tally.kills, seed, tally.campaigns, tally.with_intent, tally.laid_over_own, tally.laid_after_send,
                tally.laid_over_owner, tally.stuck, tally.undrafted, static_cast<long long>(per_person),
                static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(tally.laid_over_own, 0);
    EXPECT_EQ(tally.laid_after_send, 0);
    EXPECT_EQ(tally.laid_over_owner, 0);
    EXPECT_EQ(tally.stuck, 0);
    EXPECT_EQ(tally.undrafted, 0);
    // The kills must fall between laying and recording too, or the test proves little.
    EXPECT_GT(tally.with_intent, 0);
}
