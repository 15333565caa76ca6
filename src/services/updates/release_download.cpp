#include "services/updates/release_download.h"

#include "services/network_failure.h"
#include "services/updates/bundle.h"
#include "services/updates/work_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace marlinde::services::updates {

namespace {

const QString DAMAGED = u"Файл скачался повреждённым — обновление отменено."_s;
const QString UNSIGNED = u"Подпись файла обновления не сошлась — обновление отменено."_s;
// How often a fetch looks whether it was called off: a stalled server sends nothing to wake it.
constexpr std::chrono::milliseconds CALL_OFF_POLL{50};

// How one fetch ended.
struct Fetched
{
    QString failure; // empty when the whole body arrived
};

// Receives each block of the body as it arrives, with the Content-Length (0 when unknown); false
// ends the fetch with the returned failure.
using BlockSink = std::function<QString(QByteArrayView block, qint64 total)>;

// True when the fetch is to end at once.
using CalledOff = std::function<bool()>;

// Fetches the address, handing the body on in blocks of at most CHUNK bytes. The time-out is
// counted anew whenever bytes move. A fetch called off ends as aborted.
Fetched fetch(const QUrl &url, std::chrono::milliseconds timeout, const BlockSink &sink,
              const CalledOff &called_off = {})
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Uncompressed, so the sizes counted are those of the file itself.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(int(timeout.count()));

    // Made in the calling thread, so the reply's events come to the loop below.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *const r = reply.get();
    Fetched fetched;
    const auto take_arrived = [&fetched, &sink, r] {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!fetched.failure.isEmpty() || !r->isOpen() || status >= 300)
            return;
        const qint64 total
            = std::max<qint64>(0, r->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        while (r->bytesAvailable() > 0) {
            fetched.failure = sink(r->read(CHUNK), total);
            if (!fetched.failure.isEmpty()) {
                r->abort();
                return;
            }
        }
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, take_arrived);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    if (called_off) {
        QObject::connect(&watch, &QTimer::timeout, r, [r, &called_off] {
            if (called_off())
                r->abort();
        });
        watch.start(CALL_OFF_POLL);
    }
    if (!r->isFinished())
        loop.exec();
    take_arrived();

    if (!fetched.failure.isEmpty())
        return fetched;
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        fetched.failure = u"сервер вернул %1"_s.arg(status);
    else if (r->error() != QNetworkReply::NoError)
        fetched.failure = failure_reason(*r, timeout);
    return fetched;
}

QString too_large()
{
    return u"файл больше %1 ГиБ"_s.arg(MAX_ARCHIVE_BYTES >> 30);
}

bool digest_matches(const QString &expected, const QByteArray &digest)
{
    return expected.trimmed().toLower() == QString::fromLatin1(digest.toHex());
}

bool archive_signed(const QString &path, const Release &release, const QByteArray &public_key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return signature_matches({}, release.signature, public_key);
    const uchar *bytes = file.map(0, file.size());
    return bytes
        && signature_matches(QByteArrayView(reinterpret_cast<const char *>(bytes), file.size()),
            release.signature, public_key);
}

} // namespace

std::optional<Release> check(const Trust &trust)
{
    if (managed_by_system(trust.platform))
        return std::nullopt;
    try {
        QByteArray body;
        const Fetched fetched = fetch(trust.feed, trust.timeout, [&body](QByteArrayView block, qint64) {
            body += block;
            return body.size() > marlinde::updates::MAX_FEED_BYTES ? u"лента слишком велика"_s : QString();
        });
        if (!fetched.failure.isEmpty())
            return std::nullopt;
        return marlinde::updates::read_feed(body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool signature_matches(QByteArrayView bytes, const QByteArray &signature, const QByteArray &public_key)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES
        || public_key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(bytes.data()), size_t(bytes.size()),
               reinterpret_cast<const unsigned char *>(public_key.constData()))
        == 0;
}

QString download(const Release &release, const Trust &trust, const DownloadProgress &progress, WorkFolder *work)
{
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QLatin1String(WORK_PREFIX) + u"XXXXXX"_s));
    if (!folder.isValid())
        throw UpdateError(u"Не удалось скачать обновление: "_s + folder.errorString());
    if (work)
        work->adopt(folder.path());
    const QString path = folder.filePath(QLatin1String(ARCHIVE_NAME));
    QFile archive(path);
    if (!archive.open(QIODevice::WriteOnly))
        throw UpdateError(u"Не удалось скачать обновление: "_s + archive.errorString());

    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 done = 0;
    qint64 announced = 0;
    const auto take_block = [&](QByteArrayView block, qint64 total) {
        announced = total;
        if (total > MAX_ARCHIVE_BYTES || done + block.size() > MAX_ARCHIVE_BYTES)
            return too_large();
        if (archive.write(block.data(), block.size()) != block.size())
            return archive.errorString();
        digest.addData(block);
        done += block.size();
        if (progress)
            progress(done, total);
        return QString();
    };
    const CalledOff called_off = work ? CalledOff([work] { return work->cancelled(); }) : CalledOff();
    const Fetched fetched = fetch(release.url, trust.timeout, take_block, called_off);
    if (work)
        work->throw_if_called_off();
    if (!fetched.failure.isEmpty())
        throw UpdateError(u"Не удалось скачать обновление: "_s + fetched.failure);
    // A connection closed early may end the reply as if it were complete.
    if (announced > 0 && done != announced)
        throw UpdateError(
            u"Не удалось скачать обновление: соединение оборвалось на %1 байтах из %2"_s.arg(done).arg(
                announced));
    if (!archive.flush())
        throw UpdateError(u"Не удалось скачать обновление: "_s + archive.errorString());
    archive.close();

    if (!digest_matches(release.sha256, digest.result()))
        throw UpdateError(DAMAGED);
    // Checked before anything is unpacked: only what the release key signed goes further.
    if (!archive_signed(path, release, trust.public_key))
        throw UpdateError(UNSIGNED);
    folder.setAutoRemove(false);
    return path;
}

} // namespace marlinde::services::updates
