/*
 * Reads and judges the release feed. read_feed checks size, JSON shape, url, version (through
 * as_numbers and is_newer), digest and signature in that order, and gives nothing at the first
 * failure. feed_path and feed_url locate each system's feed. ProgressLines keeps the last
 * percentage shown between calls, so download progress is logged sparingly.
 */
#include "core/updates/release.h"

#include "core/common/json.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace marlinde::updates {

namespace {

constexpr qsizetype MAX_PIECES = 4;
constexpr qsizetype MIN_NUMBERS = 3;

// Non-digits are skipped rather than ending the number, so "7rc2" reads as 72. The test before
// multiplying returns the largest value instead of wrapping around.
quint64 digits_of(QStringView piece)
{
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    quint64 number = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            continue;
        const auto digit = quint64(c.unicode() - u'0');
        if (number > (largest - digit) / 10)
            return largest;
        number = number * 10 + digit;
    }
    return number;
}

bool is_lower_hex(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

QString text_member(const json::Value &object, std::string_view key)
{
    const json::Value *value = json::member(object, key);
    return value ? json::to_string(*value) : QString();
}

std::optional<QByteArray> signature_of(const QString &written)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        written.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decode fails on any character outside base64. A valid decode of any length other than 64
    // bytes is refused as well.
    if (!decoded || decoded.decoded.size() != SIGNATURE_BYTES)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

QList<quint64> as_numbers(const QString &version)
{
    QList<quint64> numbers;
    for (const QStringView piece : QStringView(version).split(u'.')) {
        // Pieces after the fourth are ignored, so "1.2.3.4.5" compares as 1.2.3.4.
        if (numbers.size() == MAX_PIECES)
            break;
        numbers.append(digits_of(piece));
    }
    // Padding makes "2" and "2.0.0" give identical lists, so they compare equal.
    while (numbers.size() < MIN_NUMBERS)
        numbers.append(0);
    return numbers;
}

bool is_newer(const QString &there, const QString &here)
{
    // QList compares element by element, a prefix counting as the smaller.
    return as_numbers(there) > as_numbers(here);
}

std::optional<Release> read_feed(QByteArrayView body, const QString &here)
{
    if (body.size() > MAX_FEED_BYTES)
        return std::nullopt;
    json::Document feed;
    if (!json::parse(body, feed, nullptr) || !feed.IsObject())
        return std::nullopt;

    Release release;
    // In StrictMode a malformed url leaves isValid() false. The scheme is compared lower-cased, so
    // "HTTPS" passes.
    release.url = QUrl(text_member(feed, "url").trimmed(), QUrl::StrictMode);
    const QString scheme = release.url.scheme().toLower();
    if (!release.url.isValid() || release.url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    release.version = text_member(feed, "version");
    // The version is judged before the digest and signature. A feed naming the running version
    // therefore yields nothing, however well-formed the rest is.
    if (!is_newer(release.version, here))
        return std::nullopt;
    // Lower-casing before the check lets an upper-case digest through, stored lower-case.
    release.sha256 = text_member(feed, "sha256").trimmed().toLower();
    if (release.sha256.size() != SHA256_HEX_CHARS || !is_lower_hex(release.sha256))
        return std::nullopt;
    const std::optional<QByteArray> signature = signature_of(text_member(feed, "signature"));
    if (!signature)
        return std::nullopt;
    release.signature = *signature;
    release.notes = text_member(feed, "notes").trimmed();
    return release;
}

QString feed_path(OperatingSystem system)
{
    switch (system) {
    case OperatingSystem::MacOS:
        return u"marlinde/latest.json"_s;
    case OperatingSystem::Windows:
        return u"marlinde/windows/latest.json"_s;
    case OperatingSystem::Other:
        return u"marlinde/linux/latest.json"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QUrl feed_url(const QUrl &base, OperatingSystem system)
{
    QUrl url = base;
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/' + feed_path(system), QUrl::DecodedMode);
    return url;
}

std::optional<int> ProgressLines::next(qint64 done, qint64 total)
{
    // A zero or unknown total gives nothing, which also keeps the divisions below from dividing by
    // zero.
    if (total <= 0)
        return std::nullopt;
    const qint64 part = std::clamp<qint64>(done, 0, total);
    // Beyond a few exabytes the exact form would overflow; a whole percent is all that is shown.
    const auto percent
        = int(part <= std::numeric_limits<qint64>::max() / 100 ? part * 100 / total : part / (total / 100));
    // With m_last_shown starting at -1, a 1000-byte total read in 100-byte steps shows 20, 40, 60,
    // 80 and 100; 10 is below the first threshold of 19.
    if (percent < m_last_shown + 20)
        return std::nullopt;
    m_last_shown = percent;
    return percent;
}

} // namespace marlinde::updates
