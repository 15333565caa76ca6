/*
 * Maps each Service to the environment variable that overrides it and to its built-in base
 * address. service_base uses the default when the variable is unset or blank, and otherwise the
 * variable's value once checked_endpoint accepts it.
 */
#include "services/endpoints.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace marlinde::services {

QString endpoint_variable(Service service)
{
    switch (service) {
    case Service::SheetExport: return u"MARLINDE_SHEETS_URL"_s;
    case Service::ModelApi: return u"MARLINDE_OPENROUTER_URL"_s;
    case Service::Releases: return u"MARLINDE_RELEASES_URL"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QUrl default_endpoint(Service service)
{
    switch (service) {
    case Service::SheetExport: return QUrl(u"https://docs.google.com"_s);
    case Service::ModelApi: return QUrl(u"https://openrouter.ai"_s);
    case Service::Releases: return QUrl(u"https://releases.marlinde.app"_s);
    }
    Q_UNREACHABLE();
    return {};
}

namespace {

bool is_loopback(const QString &host)
{
    // Only the name localhost counts as loopback. Other host names are not resolved, so
    // QHostAddress is null for them and they are refused.
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QUrl checked_endpoint(const QString &variable, const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == u"https";
    const bool local_plain = scheme == u"http" && is_loopback(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || local_plain))
        throw EndpointError(u"Адрес в переменной "_s + variable + u" не подходит: «"_s + value
                            + u"». Нужен https://, а http:// — только для 127.0.0.1, localhost или ::1."_s);
    return url;
}

QUrl service_base(Service service)
{
    const QString variable = endpoint_variable(service);
    const QString value = qEnvironmentVariable(variable.toLatin1().constData());
    // A variable that holds only whitespace counts as unset.
    if (value.trimmed().isEmpty())
        return default_endpoint(service);
    return checked_endpoint(variable, value);
}

} // namespace marlinde::services
