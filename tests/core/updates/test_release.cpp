/*
 * Checks the update feed. as_numbers turns version strings into number lists and is_newer compares
 * them. read_feed turns a JSON body into a Release only when every field needed to fetch and
 * verify a newer build is present and well formed. feed_path and feed_url place each system's feed
 * under a base address, and ProgressLines picks which download percentages to report. good_feed
 * builds a valid feed, and with replaces one key of it or, given an undefined value, removes that
 * key.
 */
#include "core/updates/release.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::updates;
using namespace Qt::StringLiterals;

namespace {

// A 64-character lowercase hex digest; the shorter and non-hex variants of it below are refused.
const QString DIGEST = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
// SIGNATURE_BYTES copies of one byte, base64-encoded, so the decoded signature has exactly the
// accepted length; one byte fewer or more is refused.
const QString SIGNATURE = QString::fromLatin1(QByteArray(SIGNATURE_BYTES, '\x5a').toBase64());

QJsonObject good_feed()
{
    return {
        {u"version"_s, u"2.6.0"_s},
        {u"url"_s, u"https://releases.example/marlinde-2.6.0.zip"_s},
        {u"sha256"_s, DIGEST},
        {u"signature"_s, SIGNATURE},
        {u"notes"_s, u"  Папки чатов.  "_s},
    };
}

QByteArray with(const QString &key, const QJsonValue &value)
{
    QJsonObject feed = good_feed();
    // QJsonValue::Undefined marks a key to drop, since a JSON object does not store an undefined
    // value.
    if (value.isUndefined())
        feed.remove(key);
    else
        feed.insert(key, value);
    return QJsonDocument(feed).toJson();
}

} // namespace

TEST(AsNumbers, ReadsDigitsOfAtMostFourPiecesPaddedToThree)
{
    struct Case
    {
        QString version;
        QList<quint64> numbers;
    };
    // Pieces are split at dots and each keeps only its ASCII digits, so "10-beta3" reads as 103
    // and "x" as 0. Fewer than three pieces are padded with zeros and a fifth is dropped. A piece
    // too large for quint64 stays at its maximum.
    const Case cases[] = {
        {u"2.5.7"_s, {2, 5, 7}}, {u"ver 2.6"_s, {2, 6, 0}}, {u""_s, {0, 0, 0}},
        {u"2.5.7.0"_s, {2, 5, 7, 0}}, {u"1.2.3.4.5"_s, {1, 2, 3, 4}},
        {u"2.x.10-beta3"_s, {2, 0, 103}}, {u"1..2"_s, {1, 0, 2}},
        {u"99999999999999999999999.1"_s, {std::numeric_limits<quint64>::max(), 1, 0}},
        { u"٣.1"_s, { 0, 1, 0 } }, // only ASCII digits count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        EXPECT_EQ(as_numbers(c.version), c.numbers);
    }
}

TEST(IsNewer, FirstDifferenceDecidesAndTheLongerPrefixIsNewer)
{
    struct Case
    {
        QString there;
        QString here;
        bool newer;
    };
    const Case cases[] = {
        {u"2.5.7"_s, u"2.5.7"_s, false},
        {u"2.5.10"_s, u"2.5.9"_s, true},
        {u"2.5.9"_s, u"2.5.10"_s, false},
        {u"ver 2.6"_s, u"2.5.7"_s, true},
        {u"2.5.7.0"_s, u"2.5.7"_s, true},
        {u"2.5.7"_s, u"2.5.7.0"_s, false},
        {u"2.5"_s, u"2.5.0"_s, false},
        {u"3"_s, u"2.99.99"_s, true},
        {u""_s, u"0.0.1"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.there + u" vs "_s + c.here).toStdString());
        EXPECT_EQ(is_newer(c.there, c.here), c.newer);
    }
}

TEST(IsNewer, ComparesWithTheProgramsOwnVersionByDefault)
{
    // Without a second argument the version is compared with app_version(): the program's own
    // version is not newer, and appending a piece makes it newer.
    EXPECT_FALSE(is_newer(app_version()));
    EXPECT_TRUE(is_newer(app_version() + u".1"_s));
}

TEST(ReadFeed, AGoodFeedOffersItsRelease)
{
    // The feed's 2.6.0 must be newer than the running "2.5.7". Notes come back trimmed and the
    // signature decoded from base64.
    const std::optional<Release> release = read_feed(QJsonDocument(good_feed()).toJson(), u"2.5.7"_s);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, u"2.6.0"_s);
    EXPECT_EQ(release->url, QUrl(u"https://releases.example/marlinde-2.6.0.zip"_s));
    EXPECT_EQ(release->sha256, DIGEST);
    EXPECT_EQ(release->signature, QByteArray(SIGNATURE_BYTES, '\x5a'));
    EXPECT_EQ(release->notes, u"Папки чатов."_s);
}

TEST(ReadFeed, TheDigestIsTrimmedAndLowerCased)
{
    const std::optional<Release> release
        = read_feed(with(u"sha256"_s, QString(u"  "_s + DIGEST.toUpper() + u"\n"_s)), u"2.5.7"_s);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->sha256, DIGEST);
}

TEST(ReadFeed, OffersNothingWithoutWhatMakesItSafeAndNewer)
{
    const QJsonValue missing = QJsonValue::Undefined;
    struct Case
    {
        const char *what;
        QByteArray body;
    };
    // Each case breaks one thing in an otherwise good feed, or breaks the body as a whole. The
    // last one fills the notes with MAX_FEED_BYTES characters, so the serialized body exceeds that
    // cap.
    const Case cases[] = {
        {"not JSON", "{\"version\": \"2.6.0\","},
        {"an array", "[{\"url\": \"https://x/a.zip\"}]"},
        {"a string", "\"https://x/a.zip\""},
        {"no url", with(u"url"_s, missing)},
        {"empty url", with(u"url"_s, u"  "_s)},
        {"url not text", with(u"url"_s, 5)},
        {"url without host", with(u"url"_s, u"https:///a.zip"_s)},
        {"url of a file", with(u"url"_s, u"file:///tmp/a.zip"_s)},
        {"equal version", with(u"version"_s, u"2.5.7"_s)},
        {"older version", with(u"version"_s, u"2.5.6"_s)},
        {"no version", with(u"version"_s, missing)},
        {"no sha256", with(u"sha256"_s, missing)},
        {"empty sha256", with(u"sha256"_s, u""_s)},
        {"short sha256", with(u"sha256"_s, DIGEST.left(63))},
        {"sha256 not hex", with(u"sha256"_s, QString(DIGEST.left(63) + u'g'))},
        {"no signature", with(u"signature"_s, missing)},
        {"signature not base64", with(u"signature"_s, u"!!!!"_s)},
        { "signature too short",
            with(u"signature"_s, QString::fromLatin1(QByteArray(SIGNATURE_BYTES - 1, 'a').toBase64())) },
        { "signature too long",
            with(u"signature"_s, QString::fromLatin1(QByteArray(SIGNATURE_BYTES + 1, 'a').toBase64())) },
        {"over the size cap", with(u"notes"_s, QString(MAX_FEED_BYTES, u'a'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(read_feed(c.body, u"2.5.7"_s));
    }
}

TEST(FeedPath, EachSystemReadsItsOwnFeed)
{
    // macOS reads the feed at the top of the marlinde folder; the other systems each have their
    // own subfolder.
    EXPECT_EQ(feed_path(OperatingSystem::MacOS), u"marlinde/latest.json"_s);
    EXPECT_EQ(feed_path(OperatingSystem::Other), u"marlinde/linux/latest.json"_s);
    EXPECT_EQ(feed_path(OperatingSystem::Windows), u"marlinde/windows/latest.json"_s);
}

TEST(FeedPath, FollowsTheBaseAddressWithOrWithoutItsSlash)
{
    // Whether or not the base ends in a slash, the feed path is appended after the whole base path
    // instead of replacing its last segment.
    EXPECT_EQ(feed_url(QUrl(u"http://127.0.0.1:8080"_s), OperatingSystem::Other),
        QUrl(u"http://127.0.0.1:8080/marlinde/linux/latest.json"_s));
    EXPECT_EQ(feed_url(QUrl(u"https://host/base/"_s), OperatingSystem::MacOS),
        QUrl(u"https://host/base/marlinde/latest.json"_s));
}

TEST(ProgressLines, FirstAtNineteenPercentThenTwentyPointsApart)
{
    struct Case
    {
        const char *what;
        qint64 total;
        qint64 step;
        QList<int> shown;
    };
    // Percentages are whole numbers rounded down, and a new one shows only 20 points after the
    // last shown. In 65536-byte blocks, 196608 bytes give 19 and 393216 give 39. Block nine (58)
    // is skipped and block ten (65) shows, then 85. The final 100 is under 105 and stays silent.
    const Case cases[] = {
        {"a million bytes in 65536-byte blocks", 1'000'000, 65536, {19, 39, 65, 85}},
        {"one block", 1000, 1000, {100}},
        {"single percents", 100, 1, {19, 39, 59, 79, 99}},
        {"no total", 0, 65536, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgressLines lines;
        QList<int> shown;
        // With no total the loop still feeds a million bytes, and no percentage ever comes out.
        const qint64 size = c.total > 0 ? c.total : 1'000'000;
        for (qint64 done = 0; done < size;) {
            done = std::min(done + c.step, size);
            if (const std::optional<int> percent = lines.next(done, c.total))
                shown.append(*percent);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ProgressLines, MoreBytesThanTheTotalCountAsAll)
{
    ProgressLines lines;
    // 5000 of 1000 bytes reports 100; after that nothing more comes, though bytes keep arriving.
    EXPECT_EQ(lines.next(5000, 1000), 100);
    EXPECT_EQ(lines.next(6000, 1000), std::nullopt);
}
