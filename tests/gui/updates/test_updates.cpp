/*
 * Runs the update flow end to end against a loopback ReleaseServer: SetUp installs a program
 * folder of the current version under apps(), points TMPDIR at temp_dir() so update work folders
 * can be counted, and makes update_trust hand out the server's trust so the app checks that
 * server. publish() serves a zip of a release folder of version 9.0.0 whose opening writes its
 * version to marker(). Tests queue box answers in advance, then watch the server's requests, the
 * log, the installed VERSION file, the marker and the work folders to see what the update did.
 */
#include "gui/updates/update_controller.h"

#include "core/common/version.h"
#include "gui/shell/main_window.h"
#include "services/updates/release_download.h"
#include "support/app_harness.h"
#include "support/release_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::ReleaseServer;
using marlinde::testing::TempPaths;

namespace {

// Generous limit for network and install steps; QTRY loops return as soon as their condition
// holds.
constexpr int WAIT_MS = 20'000;
// A version taken to be newer than app_version(), so the feed offers it.
const QString NEW = u"9.0.0"_s;

// The real window with an installed program folder of the current version and a loopback release
// server that offers a newer one.
class UpdatesTest : public marlinde::testing::AppHarness
{
protected:
    void SetUp() override
    {
        // Work folders of the update go where the test can count them.
        QDir().mkpath(temp_dir());
        // Work folders match marlinde-update-* under TMPDIR, so redirecting it lets work_folders()
        // count them.
        qputenv("TMPDIR", temp_dir().toUtf8());
        // The installed folder is apps()/Marlinde with its VERSION file, which installed_version
        // reads back.
        marlinde::testing::write_entries(apps(), marlinde::testing::release_folder(u"Marlinde"_s, app_version(), marker()));
        // The swap targets this installed executable, so the update replaces the Marlinde folder.
        server.platform.executable = apps() + u"/Marlinde/bin/marlinde"_s;
        // Points the update check at this server's feed; a test may clear it to fall back to the
        // environment's release address.
        update_trust = [this] { return server.trust(); };
    }
    // Restores TMPDIR so later tests do not inherit this test's folder.
    void TearDown() override { qunsetenv("TMPDIR"); }

    void publish(const ReleaseServer::Feed &feed = {})
    {
        server.publish(marlinde::testing::zip(marlinde::testing::release_folder(u"marlinde"_s, NEW, marker())), NEW, feed);
    }

    QString temp_dir() const { return temp.root() + u"/tmp"_s; }
    QString apps() const { return temp.root() + u"/apps"_s; }
    QString marker() const { return temp.root() + u"/opened"_s; }
    QString installed_version() const
    {
        return QString::fromUtf8(TempPaths::read(apps() + u"/Marlinde/VERSION"_s)).trimmed();
    }
    QStringList work_folders() const
    {
        return QDir(temp_dir()).entryList({u"marlinde-update-*"_s}, QDir::Dirs);
    }
    bool archive_requested() const
    {
        const auto requests = server.http.requests();
        // True once any request fetched the archive; the feed request alone does not count.
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto &request) { return request.path() == "/update.zip"; });
    }
    QStringList question_titles() const
    {
        QStringList titles;
        // Only question boxes are kept, so errors do not shift the expected order of titles.
        for (const auto &shown : boxes.shown)
            if (shown.kind == u"question")
                titles << shown.title;
        return titles;
    }

    ReleaseServer server;
};

} // namespace

TEST_F(UpdatesTest, TheSilentCheckAtStartOffersANewerRelease)
{
    ReleaseServer::Feed feed;
    // Notes with leading spaces and a trailing newline appear trimmed in the offer text.
    feed.notes = u"  Папки чатов.\n"_s;
    publish(feed);
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.empty(), WAIT_MS);
    EXPECT_EQ(boxes.shown.front().title, u"Есть новая версия"_s);
    EXPECT_EQ(boxes.shown.front().text, u"Вышла версия 9.0.0, у вас %1.\n\nПапки чатов.\n\n"
                                        u"Обновлю сам: скачаю, заменю программу и открою заново.\n"
                                        u"Ничего подтверждать в системе не придётся.\n\nОбновиться сейчас?"_s
                                            .arg(app_version()));
    // Answered No: nothing is fetched and the window stays as it was.
    QTest::qWait(200);
    // After 200 ms of event processing no archive request appeared, so No fetches nothing.
    EXPECT_FALSE(archive_requested());
    EXPECT_FALSE(app->shell().busy());
    EXPECT_EQ(installed_version(), app_version());
}

TEST_F(UpdatesTest, NothingNewerIsSilentAtStartAndToldWhenAsked)
{
    // The feed offers only the current version, so there is nothing newer.
    server.publish("archive", app_version());
    start();
    // Waits until the start check has reached the server, then briefly for its reply to be
    // handled.
    QTRY_VERIFY_WITH_TIMEOUT(!server.http.requests().isEmpty(), WAIT_MS);
    QTest::qWait(200);
    EXPECT_TRUE(boxes.shown.empty());
    // The start check stays silent: no box and no log line.
    EXPECT_FALSE(log_text().contains(u"Обновлений нет"_s));

    // An explicit check logs both the checking line and the no-update line.
    app->updates().check_updates();
    QTRY_VERIFY_WITH_TIMEOUT(log_text().contains(u"Обновлений нет"_s), WAIT_MS);
    EXPECT_TRUE(marlinde::testing::contains_in_order(
        log_records(), {u"[muted] Смотрю, нет ли новой версии..."_s,
                        u"[ok] Обновлений нет: у вас версия %1."_s.arg(app_version())}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(UpdatesTest, AnUnreachableFeedIsToldAsNoUpdate)
{
    // With the trust cleared the check goes to an address nobody answers, and that failure is
    // reported as no update rather than an error.
    update_trust = {}; // the environment's release address: a closed loopback port
    start();
    app->updates().check_updates();
    QTRY_VERIFY_WITH_TIMEOUT(log_text().contains(u"Обновлений нет: у вас версия %1."_s.arg(app_version())), WAIT_MS);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(UpdatesTest, YesInstallsAndTheSwapScriptReplacesTheProgram)
{
    publish();
    boxes.question_answers = {true};
    start();
    // Yes at the offer leads to download, check and unpack, then a backend shutdown so the swap
    // script can run.
    QTRY_VERIFY_WITH_TIMEOUT(app->shell().backend().is_shut_down(), WAIT_MS);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
    EXPECT_TRUE(marlinde::testing::contains_in_order(
        log_records(), {u"[muted] Качаю версию 9.0.0..."_s, u"[muted]   скачано 100%"_s,
                        u"[muted] Проверяю и распаковываю..."_s, u"[ok] Ставлю версию 9.0.0 и перезапускаюсь."_s}));
    // The window goes before the script acts: what the script needs stays.
    app.reset();

    // The program has "exited"; the script swaps the folder and opens the new version.
    QTRY_VERIFY_WITH_TIMEOUT(TempPaths::read(marker()).endsWith('\n'), WAIT_MS);
    // The new version was opened and wrote its version to the marker.
    EXPECT_EQ(QString::fromUtf8(TempPaths::read(marker())).trimmed(), NEW);
    EXPECT_EQ(installed_version(), NEW);
    // The script also removes its own work folder.
    QTRY_VERIFY_WITH_TIMEOUT(work_folders().isEmpty(), WAIT_MS);
}

TEST_F(UpdatesTest, AWrongDigestLeavesEverythingUntouched)
{
    ReleaseServer::Feed feed;
    // A digest that does not match the archive, so the download is rejected at the check.
    feed.sha256 = QString(64, u'0');
    publish(feed);
    boxes.question_answers = {true};
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.errors().isEmpty(), WAIT_MS);
    EXPECT_EQ(boxes.errors(), QStringList{u"Файл скачался повреждённым — обновление отменено."_s});
    QTRY_VERIFY_WITH_TIMEOUT(!app->shell().busy(), WAIT_MS);
    // The backend keeps running, the version and folders stay as before, and no marker appears
    // after the wait.
    EXPECT_FALSE(app->shell().backend().is_shut_down());
    EXPECT_EQ(installed_version(), app_version());
    EXPECT_EQ(work_folders(), QStringList());
    QTest::qWait(1500); // as long as a swap script would wait before it acts
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdatesTest, DuringARunTheOfferAsksAgainAndNoLeavesTheRunAlone)
{
    server.publish("archive", app_version());
    start();
    // The check at start has found nothing before the newer release comes out.
    QTRY_VERIFY_WITH_TIMEOUT(!server.http.requests().isEmpty(), WAIT_MS);
    QTest::qWait(200);
    publish();
    // Reads the feed directly to get the Release to offer, since the start check saw nothing
    // newer.
    const std::optional<updates::Release> release = services::updates::check(server.trust());
    ASSERT_TRUE(release);
    app->shell().set_busy(true, true);
    // Yes to the offer, then No to the second question that warns about the running task.
    boxes.question_answers = {true, false};
    app->updates().offer_update(*release);
    EXPECT_EQ(question_titles(), (QStringList{u"Есть новая версия"_s, u"Идёт работа"_s}));
    EXPECT_EQ(boxes.shown.back().text, u"Сейчас выполняется прогон, и программа закроется.\nВсё равно обновиться?"_s);
    QTest::qWait(200);
    EXPECT_FALSE(archive_requested());
    // No leaves the run busy and stoppable; set_busy(false) then ends it as usual.
    EXPECT_TRUE(app->shell().busy());
    EXPECT_TRUE(app->shell().stoppable());
    app->shell().set_busy(false);
    EXPECT_FALSE(app->shell().busy());
}

// Closing while the update downloads says so, and the update's work folder goes with the window,
// though the download still waits for a server that sends nothing.
TEST_F(UpdatesTest, ClosingDuringTheDownloadSaysSoAndLeavesNoWorkFolder)
{
    ReleaseServer::Feed stalled;
    // The server holds back the archive for 60 seconds, so the download is still in progress while
    // the window closes.
    stalled.delay = std::chrono::seconds(60);
    publish(stalled);
    boxes.question_answers = {true};
    start();
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(archive_requested(), WAIT_MS);
    // The download's work folder exists while it waits.
    ASSERT_EQ(work_folders().size(), 1);

    // No at the close question keeps both the window and the work folder.
    boxes.question_answers = {false};
    window->close();
    EXPECT_EQ(question_titles().back(), u"Идёт работа"_s);
    EXPECT_EQ(boxes.shown.back().text, u"Сейчас скачивается обновление — закрыть и прервать загрузку?"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(work_folders().size(), 1) << "No leaves the download alone";

    app->shell().set_busy(true, true); // a run besides
    boxes.question_answers = {true};
    window->close();
    // With a run also busy, one combined question names both.
    EXPECT_EQ(boxes.shown.back().text,
              u"Сейчас выполняется прогон и скачивается обновление. Всё равно закрыть и прервать загрузку?"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(work_folders(), QStringList()) << "gone with the window, before the download has noticed";

    QElapsedTimer closing;
    closing.start();
    app.reset();
    // Destroying the app calls off the stalled download well before the server's 60 s delay.
    EXPECT_LT(closing.elapsed(), 2000) << "the download ends when called off, not at its time-out";
    EXPECT_EQ(work_folders(), QStringList());
    EXPECT_EQ(installed_version(), app_version());
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
}
