// A release as the release scripts make it, read by the program's own update steps: the
// installed layout turned into a release folder, zipped, its feed written and signed by
// make_feed.py with a key made for the test, then checked, downloaded, unpacked and verified
// through a loopback release server.
#include "services/updates/bundle.h"
#include "services/updates/release_download.h"

#include "support/release_server.h"
#include "support/temp_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using marlinde::testing::ReleaseServer;
using marlinde::testing::TempPaths;
using marlinde::testing::update_failure;

namespace {

// out stays raw bytes because openssl's DER output is binary.
struct Ran
{
    int code = -1;
    QByteArray out;
    QString errors;
};

// Runs with the inherited environment and a four-minute limit; on timeout code stays -1.
Ran run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        ran.errors = u"did not end: "_s + program;
        return ran;
    }
    ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.errors = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

QString script(const QString &name)
{
    return QStringLiteral(MARLINDE_SOURCE_DIR) + u"/scripts/"_s + name;
}

// An Ed25519 key as the release machine keeps it (PEM), and its raw public half.
struct ReleaseKey
{
    QString pem;
    QByteArray public_key;

    // openssl failures are EXPECTs, so the test goes on with an empty key and fails at the checks
    // that use it.
    explicit ReleaseKey(const QString &folder) : pem(folder + u"/release_key.pem"_s)
    {
        const Ran made = run(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, pem}, folder);
        EXPECT_EQ(made.code, 0) << made.errors.toStdString();
        const Ran der = run(u"openssl"_s, {u"pkey"_s, u"-in"_s, pem, u"-pubout"_s, u"-outform"_s, u"DER"_s}, folder);
        EXPECT_EQ(der.code, 0) << der.errors.toStdString();
        // An Ed25519 public key in DER is 44 bytes, 12 of prefix and then the key.
        public_key = der.out.right(32); // the DER prefix, then the 32 raw bytes
    }
};

// Runs from the output file's folder; the notes are fixed so the test can compare them after the
// update check.
Ran make_feed(const QString &archive, const QString &version, const QString &url, const QString &key,
              const QString &out)
{
    return run(u"python3"_s,
               {script(u"make_feed.py"_s), archive, u"--version"_s, version, u"--url"_s, url, u"--key"_s, key,
                u"--notes"_s, u"Папки чатов и окно настроек"_s, u"--out"_s, out},
               QFileInfo(out).absolutePath());
}

// All three tools must be on PATH; one missing skips the test.
bool tools_present()
{
    for (const QString &tool : {u"python3"_s, u"openssl"_s, u"sha256sum"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

} // namespace

TEST(ReleaseFeed, TheScriptsReleaseIsCheckedDownloadedUnpackedAndVerified)
{
    if (!tools_present())
        GTEST_SKIP() << "the release scripts need python3, openssl and sha256sum";
    const TempPaths temp;
    const ReleaseKey key(temp.root());

    // The installed program, made into a release folder of a newer version and archived.
    const QString folder = temp.root() + u"/stage/Marlinde"_s;
    // Installed without --strip, into the folder that becomes the release folder.
    const Ran install = run(QStringLiteral(MARLINDE_CMAKE),
                            {u"--install"_s, QStringLiteral(MARLINDE_BUILD_DIR), u"--prefix"_s, folder}, temp.root());
    ASSERT_EQ(install.code, 0) << install.errors.toStdString();
    const Ran made = run(u"bash"_s, {script(u"make_release_folder.sh"_s), folder, u"2.6.0"_s}, temp.root());
    ASSERT_EQ(made.code, 0) << made.errors.toStdString();
    const QString archive = temp.root() + u"/Marlinde-2.6.0-linux.zip"_s;
    const Ran packed = run(u"python3"_s, {script(u"zip_release.py"_s), folder, archive}, temp.root());
    ASSERT_EQ(packed.code, 0) << packed.errors.toStdString();

    ReleaseServer server(OperatingSystem::Other);
    server.publish(TempPaths::read(archive), u"2.6.0"_s); // serves the archive; the feed is replaced below
    const QString feed = temp.root() + u"/latest.json"_s;
    // The feed names the server's loopback archive URL, so the download reads the archive served
    // above.
    const Ran written = make_feed(archive, u"2.6.0"_s, server.archive_url().toString(), key.pem, feed);
    ASSERT_EQ(written.code, 0) << written.errors.toStdString();
    server.publish_feed(TempPaths::read(feed));

    // The server's trust is used with its public key replaced by the test key, so the check
    // accepts only a feed signed by make_feed with that key.
    services::updates::Trust trust = server.trust();
    trust.public_key = key.public_key;
    // check gives no release when it refuses the feed.
    const std::optional<services::updates::Release> release = services::updates::check(trust);
    ASSERT_TRUE(release) << "the update check refused the script's feed: " << TempPaths::read(feed).toStdString();
    EXPECT_EQ(release->version, u"2.6.0"_s);
    EXPECT_EQ(release->notes, u"Папки чатов и окно настроек"_s);

    // The result of each step is passed on: the downloaded file is unpacked, and the unpacked
    // folder is verified, which yields its version.
    const QString downloaded = services::updates::download(*release, trust, {});
    const QString bundle = services::updates::unpack(downloaded, trust.platform);
    EXPECT_EQ(QFileInfo(bundle).fileName(), u"Marlinde"_s);
    EXPECT_EQ(services::updates::verify(bundle, trust.platform), u"2.6.0"_s);
    // The download folder is removed before the second download below.
    QDir(QFileInfo(downloaded).absolutePath()).removeRecursively();

    // The same feed against a program that trusts another key: nothing is unpacked.
    trust.public_key = server.keys.public_key;
    // update_failure gives the text of the failure the lambda raised, and "(no error)" when it
    // raised none, so this expects the download to be refused.
    EXPECT_NE(update_failure([&] { services::updates::download(*release, trust, {}); }), u"(no error)"_s);
}

TEST(ReleaseFeed, TheFeedMakerRefusesWhatTheProgramWouldNotRead)
{
    if (!tools_present())
        GTEST_SKIP() << "the release scripts need python3 and openssl";
    const TempPaths temp;
    const ReleaseKey key(temp.root());
    const QString archive = TempPaths::write(temp.root() + u"/a.zip"_s, "archive");
    const QString feed = temp.root() + u"/latest.json"_s;
    struct Case
    {
        QString version;
        QString url;
    };
    // Each case changes one thing: a plain http URL, a version that is not a dotted number, and an
    // ftp URL.
    for (const Case &c : {Case{u"2.6.0"_s, u"http://releases.example/a.zip"_s}, Case{u"ver 2.6"_s, u"https://r.example/a.zip"_s},
                          Case{u"2.6.0"_s, u"ftp://r.example/a.zip"_s}}) {
        SCOPED_TRACE(QString(c.version + u' ' + c.url).toStdString());
        // Exit code 2 is expected for each of these refusals, and no feed file may be left behind.
        EXPECT_EQ(make_feed(archive, c.version, c.url, key.pem, feed).code, 2);
        EXPECT_FALSE(QFileInfo::exists(feed)) << "a refused feed must not be written";
    }
    // A key that is not Ed25519 signs nothing.
    const QString rsa = temp.root() + u"/rsa.pem"_s;
    // With an RSA key the script must fail, but any nonzero code is accepted here.
    ASSERT_EQ(run(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"rsa"_s, u"-out"_s, rsa}, temp.root()).code, 0);
    EXPECT_NE(make_feed(archive, u"2.6.0"_s, u"https://r.example/a.zip"_s, rsa, feed).code, 0);
    EXPECT_FALSE(QFileInfo::exists(feed));
}
