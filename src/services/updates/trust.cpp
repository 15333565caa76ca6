/*
 * Builds the update's trusted defaults: the running executable and its process id, the releases
 * service's feed and the key embedded in the program. A bad releases address makes built_in throw.
 */
#include "services/updates/trust.h"

#include "services/endpoints.h"

#include <QCoreApplication>

namespace marlinde::services::updates {

namespace {
constexpr char RELEASE_PUBLIC_KEY[] = "1SVnyAQM7q4pnkUYHIAA3sUHyg1EOgoV26V3yV2tBcs=";
} // namespace

Platform Platform::this_program()
{
    Platform platform;
    platform.executable = QCoreApplication::applicationFilePath();
    platform.process_id = QCoreApplication::applicationPid();
    return platform;
}

Trust Trust::built_in()
{
    return Trust { marlinde::updates::feed_url(service_base(Service::Releases)), release_public_key(),
        Platform::this_program() };
}

QByteArray release_public_key()
{
    // signature_matches rejects any key whose decoded size is not crypto_sign_PUBLICKEYBYTES, so a
    // malformed key fails every signature check.
    return QByteArray::fromBase64(RELEASE_PUBLIC_KEY);
}

} // namespace marlinde::services::updates
