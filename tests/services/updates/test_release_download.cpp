/*
 * Tests the update service's check, download and signature helpers against a local release server
 * that publishes an archive and a feed describing it. Each fixture test points TMPDIR at a private
 * folder so the work folders a download makes can be counted. It then publishes a feed, changed
 * through feed() where needed, asks check for the offered Release and passes that to download with
 * the server's trust. Failures come back as UpdateError messages through failure(), which also
 * keeps every progress call. Call-off tests drive a WorkFolder directly, including from a second
 * thread while the server holds the archive back.
 */
#include "services/updates/release_download.h"
#include "services/updates/work_folder.h"
#include "support/qt_printers.h"
#include "support/release_server.h"
#include "support/temp_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::services::updates;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using marlinde::testing::HttpServer;
using marlinde::testing::ReleaseServer;
using marlinde::testing::TempPaths;

namespace {

// Expected when the downloaded bytes do not match the feed's digest or the release has no digest;
// tests compare it whole or as a prefix.
const QString DAMAGED = u"Файл скачался повреждённым — обновление отменено."_s;
// Expected when the signature does not verify: signed by another key, signed over other bytes, or
// missing.
const QString UNSIGNED = u"Подпись файла обновления не сошлась — обновление отменено."_s;
// Must be above app_version() so that check offers the release; publishing app_version() itself
// makes check offer nothing.
const QString NEWER = u"9.0.0"_s;

// A megabyte that is not all the same byte, so a cut shows in the digest.
QByteArray archive_bytes()
{
    QByteArray bytes(1'000'000, '\0');
    // The pattern repeats only every 251 bytes; for example, byte 40 holds 280 mod 251 = 29.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// A feed as the release server publishes it, changed in one way.
template<typename Change>
ReleaseServer::Feed feed(Change change)
{
    // Starts from a default-constructed Feed so each call site names only the field it alters;
    // change must take the feed by reference.
    ReleaseServer::Feed changed;
    change(changed);
    return changed;
}

// gtest builds a fresh fixture for each test, so every test gets its own temporary root, server
// and empty list of progress calls.
class ReleaseDownload : public ::testing::Test
{
protected:
    // The work folders go to a temporary folder of this test alone, to be counted.
    void SetUp() override
    {
        QDir().mkpath(temp_dir());
        // The folder is made before TMPDIR points at it, so the download's work folders are
        // expected here and work_folders() can list them.
        qputenv("TMPDIR", temp_dir().toUtf8());
    }
    // Unset so TMPDIR does not outlive this test's temporary root.
    void TearDown() override { qunsetenv("TMPDIR"); }

    QString temp_dir() const { return temp.root() + u"/tmp"_s; }
    QStringList work_folders() const
    {
        // Lists only directories whose names start with WORK_PREFIX; an empty list after a failure
        // means the work folder was removed.
        return QDir(temp_dir()).entryList({QLatin1String(WORK_PREFIX) + u'*'}, QDir::Dirs);
    }

    Release offered() const
    {
        // Throws instead of returning empty, so a test that expected an offer fails at its first
        // use.
        const std::optional<Release> release = check(server.trust());
        if (!release)
            throw std::runtime_error("the feed offers nothing");
        return *release;
    }

    // The download's failure, or "(no error)"; progress calls are kept.
    QString failure(const Release &release, std::chrono::milliseconds timeout = TIMEOUT)
    {
        try {
            // Only UpdateError is caught here; any other exception type escapes to the test and
            // fails it.
            download(release, server.trust(timeout), [this](qint64 done, qint64 total) {
                calls.append({done, total});
            });
        } catch (const UpdateError &error) {
            return error.message();
        }
        // A fixed text lets a test check success with the same EXPECT_EQ it uses for a message.
        return u"(no error)"_s;
    }

    TempPaths temp;
    ReleaseServer server;
    // Each (done, total) progress pair in order; total is 0 when the server sends no length.
    QList<std::pair<qint64, qint64>> calls;
};

} // namespace

// A newer signed feed is offered with its version, archive URL and notes. The running version, a
// JSON array and a feed with only version and url all give nothing.
TEST_F(ReleaseDownload, CheckOffersOnlyANewerSignedRelease)
{
    server.publish("archive", NEWER, feed([](auto &f) { f.notes = u"Что нового"_s; }));
    const std::optional<Release> release = check(server.trust());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, NEWER);
    EXPECT_EQ(release->url, server.archive_url());
    EXPECT_EQ(release->notes, u"Что нового"_s);

    server.publish("archive", app_version());
    EXPECT_FALSE(check(server.trust()));
    server.publish_feed("[1, 2]");
    EXPECT_FALSE(check(server.trust()));
    server.publish_feed(R"({"version": "9.0.0", "url": "http://127.0.0.1/a.zip"})");
    EXPECT_FALSE(check(server.trust()));
}

TEST_F(ReleaseDownload, AProgramOfThePackageManagerLooksForNothing)
{
    server.publish("archive", NEWER);
    services::updates::Trust packaged = server.trust();
    // An executable under /usr/bin marks a package-managed install; check must return nothing
    // without sending a single request.
    packaged.platform.executable = u"/usr/bin/marlinde"_s;
    EXPECT_FALSE(check(packaged));
    EXPECT_TRUE(server.http.requests().isEmpty());
}

TEST_F(ReleaseDownload, CheckNeverFailsWhenTheFeedCannotBeRead)
{
    services::updates::Trust closed = server.trust();
    // closed_port gives a port with no listener, so the connection is refused.
    closed.feed = QUrl(u"http://127.0.0.1:%1/marlinde/linux/latest.json"_s.arg(HttpServer::closed_port()));
    EXPECT_FALSE(check(closed)); // refused

    // No feed has been published yet, so the server answers 404.
    EXPECT_FALSE(check(server.trust())); // 404

    server.http.answer(server.feed_url().path().toUtf8(), [](const HttpServer::Request &) {
        HttpServer::Response slow = HttpServer::Response::text(200, "{}");
        // The 2 s delay is longer than the 200 ms time-out given to trust below, so check gives
        // up.
        slow.delay = 2s;
        return slow;
    });
    EXPECT_FALSE(check(server.trust(200ms)));

    server.publish_feed(QByteArray(marlinde::updates::MAX_FEED_BYTES + 1, ' '));
    EXPECT_FALSE(check(server.trust()));
}

TEST_F(ReleaseDownload, DownloadsInBlocksWithTheTotalAndChecksDigestAndSignature)
{
    const QByteArray bytes = archive_bytes();
    // The hex digest is in upper case, which checks that the comparison ignores case.
    const QString upper = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
    server.publish(bytes, NEWER, feed([&](auto &f) { f.sha256 = upper; }));
    const QString path = download(offered(), server.trust(), [this](qint64 done, qint64 total) {
        calls.append({done, total});
    });
    EXPECT_EQ(QFileInfo(path).fileName(), u"update.zip"_s);
    // The archive is saved as update.zip inside a folder named with the work prefix.
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).fileName().startsWith(u"marlinde-update-"_s));
    EXPECT_EQ(TempPaths::read(path), bytes);
    ASSERT_FALSE(calls.isEmpty());
    // The last call reports all 1,000,000 bytes of a 1,000,000-byte total.
    EXPECT_EQ(calls.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    // No step between two progress calls is larger than CHUNK bytes, which shows the body is read
    // in blocks.
    for (qsizetype i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i].first - calls[i - 1].first, CHUNK);
}

TEST_F(ReleaseDownload, WithoutContentLengthTheTotalIsZero)
{
    // With sized false the server sends no Content-Length, so the total stays 0 while done still
    // reaches 1,000,000.
    server.publish(archive_bytes(), NEWER, feed([](auto &f) { f.sized = false; }));
    EXPECT_EQ(failure(offered()), u"(no error)"_s);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), std::make_pair(qint64(1'000'000), qint64(0)));
}

TEST_F(ReleaseDownload, EveryFailureRemovesTheWorkFolder)
{
    const QByteArray bytes = archive_bytes();
    // A second server brings its own key pair, and its signature must not verify against this
    // server's trust.
    const ReleaseServer other;
    struct Case
    {
        const char *what;
        ReleaseServer::Feed feed;
        QString message; // how it starts
        std::chrono::milliseconds timeout = TIMEOUT;
    };
    // With no Content-Length, a cut body simply ends, so only the digest catches it and the
    // message is DAMAGED.
    const Case cases[] = {
        {"wrong digest", feed([](auto &f) { f.sha256 = QString(64, u'0'); }), DAMAGED},
        {"signed by another key", feed([&](auto &f) { f.signature = other.keys.sign(bytes); }), UNSIGNED},
        {"signature of another archive", feed([&](auto &f) { f.signature = server.keys.sign("another archive"); }),
         UNSIGNED},
        // Told by Qt's words or by the count, whichever sees the cut first.
        {"cut midway, sized", feed([](auto &f) { f.cut_after = 300'000; }), u"Не удалось скачать обновление: "_s},
        {"cut midway, unsized", feed([](auto &f) { f.sized = false, f.cut_after = 300'000; }), DAMAGED},
        {"too slow", feed([](auto &f) { f.delay = 2s; }), u"Не удалось скачать обновление: нет ответа за 300 мс"_s, 300ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each publish replaces the previous feed and archive, so all cases run in turn on one
        // server.
        server.publish(bytes, NEWER, c.feed);
        EXPECT_THAT(
            failure(offered(), c.timeout).toStdString(), ::testing::StartsWith(c.message.toStdString()));
        // Checked after every case: whatever the failure, no work folder remains.
        EXPECT_EQ(work_folders(), QStringList());
    }
}

TEST_F(ReleaseDownload, AReleaseWithoutDigestOrSignatureIsRefused)
{
    server.publish(archive_bytes(), NEWER);
    Release unsigned_release = offered();
    // Clearing only the signature must fail as unsigned even though the digest still matches.
    unsigned_release.signature.clear();
    EXPECT_EQ(failure(unsigned_release), UNSIGNED);
    Release undigested = offered();
    undigested.sha256.clear();
    EXPECT_EQ(failure(undigested), DAMAGED);
    EXPECT_EQ(work_folders(), QStringList());
}

TEST_F(ReleaseDownload, AMissingArchiveIsToldByItsStatus)
{
    server.publish(archive_bytes(), NEWER);
    Release release = offered();
    // The feed is valid, but the URL points at a path the server never served.
    release.url = server.http.url(u"/gone.zip"_s);
    EXPECT_EQ(failure(release), u"Не удалось скачать обновление: сервер вернул 404"_s);
    EXPECT_EQ(work_folders(), QStringList());
}

// The window calls an update off from its own thread whatever the download is doing: the folder
// goes at once, a download under way ends soon after, what a later step remakes goes at its next
// look, and a folder the swap script holds stays.
TEST_F(ReleaseDownload, ACalledOffUpdateLeavesNoWorkFolder)
{
    const QByteArray bytes = archive_bytes();
    server.publish(bytes, NEWER);
    {
        SCOPED_TRACE("called off before the download");
        WorkFolder work;
        // Cancelled before the download starts: download throws UpdateCancelled and leaves no
        // folder behind.
        work.cancel();
        EXPECT_THROW(download(offered(), server.trust(), {}, &work), UpdateCancelled);
        EXPECT_EQ(work_folders(), QStringList());
    }
    {
        SCOPED_TRACE("called off after the download, while a step remakes the folder");
        WorkFolder work;
        const QString archive = download(offered(), server.trust(), {}, &work);
        // cancel removes the folder at once. A folder a later step recreates, here unpacked, is
        // removed again by throw_if_called_off, which then throws.
        work.cancel();
        EXPECT_EQ(work_folders(), QStringList());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).absolutePath() + u"/unpacked"_s));
        EXPECT_THROW(work.throw_if_called_off(), UpdateCancelled);
        EXPECT_EQ(work_folders(), QStringList());
    }
    {
        SCOPED_TRACE("handed to the swap script");
        WorkFolder work;
        const QString archive = download(offered(), server.trust(), {}, &work);
        // After hand_over, cancel still marks the work as called off but leaves the folder to the
        // script, so the test removes it itself.
        work.hand_over();
        work.cancel();
        EXPECT_TRUE(work.called_off());
        EXPECT_TRUE(QFileInfo::exists(archive)) << "the script removes it when done";
        QDir(QFileInfo(archive).absolutePath()).removeRecursively();
    }

    SCOPED_TRACE("called off while the server holds the archive back");
    // A 60 s delay keeps the download blocked, so the call-off lands in the middle of the
    // transfer.
    server.publish(bytes, NEWER, feed([](auto &f) { f.delay = 60s; }));
    const Release release = offered();
    WorkFolder work;
    // Runs the download on another thread, the way the window's worker would, and turns each
    // outcome into a string.
    std::future<QString> downloading = std::async(std::launch::async, [&] {
        try {
            download(release, server.trust(), {}, &work);
        } catch (const UpdateCancelled &) {
            return u"cancelled"_s;
        } catch (const UpdateError &error) {
            return error.message();
        }
        return u"(no error)"_s;
    });
    // Waits up to 5 s for the download to create its work folder, which proves the download is
    // under way before the call-off.
    QTRY_COMPARE_WITH_TIMEOUT(work_folders().size(), 1, 5000);
    work.cancel();
    EXPECT_EQ(work_folders(), QStringList()) << "removed by the call-off itself";
    ASSERT_EQ(downloading.wait_for(5s), std::future_status::ready) << "well before the 20 s time-out";
    EXPECT_EQ(downloading.get(), u"cancelled"_s);
    EXPECT_EQ(work_folders(), QStringList());
}

// Each altered input must fail: a changed byte, a signature cut to 63 bytes, a public key cut to
// 31 bytes, and the key of a fresh key pair.
TEST(SignatureMatches, OnlyTheKeysSignatureOfTheseBytes)
{
    const auto keys = marlinde::testing::KeyPair::make();
    const QByteArray signature = keys.sign("bytes");
    EXPECT_TRUE(signature_matches("bytes", signature, keys.public_key));
    EXPECT_FALSE(signature_matches("bytez", signature, keys.public_key));
    EXPECT_FALSE(signature_matches("bytes", signature.left(63), keys.public_key));
    EXPECT_FALSE(signature_matches("bytes", signature, keys.public_key.left(31)));
    EXPECT_FALSE(signature_matches("bytes", signature, marlinde::testing::KeyPair::make().public_key));
}

TEST(SignatureMatches, TheBuiltInKeyIsAnEd25519PublicKey)
{
    EXPECT_EQ(release_public_key().size(), 32);
}
