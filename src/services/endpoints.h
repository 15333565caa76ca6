#pragma once

#include "core/common/errors.h"

#include <QUrl>

// The base address of every outside service: a built-in default that an environment
// variable may override, for tests and self-hosting.
namespace marlinde::services {

enum class Service {
    SheetExport, // the spreadsheet service's document host
    ModelApi,    // the language-model chat-completions service
    Releases,    // the release feed and update archives
};

class EndpointError final : public Error
{
public:
    using Error::Error;
};

// The environment variable that overrides a service's address.
QString endpoint_variable(Service service);
QUrl default_endpoint(Service service);

// The address to use. An override must be https, or plain http to a loopback address;
// anything else throws EndpointError with the reason in words.
QUrl service_base(Service service);
QUrl checked_endpoint(const QString &variable, const QString &value);

} // namespace marlinde::services
