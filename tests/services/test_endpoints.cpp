/*
 * Checks how each service's base address is chosen. With no override it is a built-in HTTPS
 * default; otherwise checked_endpoint takes an environment variable that must be HTTPS to any
 * host, or plain HTTP to a loopback host. A rejected value throws EndpointError, and its message
 * names both the variable and the value.
 */
#include "services/endpoints.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace marlinde::services;
using namespace Qt::StringLiterals;

TEST(Endpoints, DefaultsAreHttps)
{
    for (Service service : {Service::SheetExport, Service::ModelApi, Service::Releases}) {
        // Clears any override left in the environment, so service_base falls back to the default.
        qunsetenv(endpoint_variable(service).toLatin1().constData());
        EXPECT_EQ(service_base(service).scheme(), u"https"_s);
    }
    EXPECT_EQ(default_endpoint(Service::SheetExport).host(), u"docs.google.com"_s);
}

TEST(Endpoints, OverrideAcceptsHttpsAnywhereAndHttpOnlyOnLoopback)
{
    struct Case { const char *value; bool accepted; };
    const Case cases[] = {
        {"https://sheets.example.org", true},
        {"http://127.0.0.1:8123", true},
        {"http://127.5.6.7", true},
        {"http://localhost:9000/base", true},
        {"http://[::1]:8080", true},
        {"http://192.168.1.10", false},
        {"http://example.org", false},
        {"ftp://127.0.0.1", false},
        {"not a url", false},
        {"https://", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromUtf8(c.value);
        if (c.accepted) {
            // The variable name only appears in error text, so any name will do for the accepted
            // cases.
            EXPECT_EQ(checked_endpoint(u"X"_s, value), QUrl(value));
        } else {
            try {
                checked_endpoint(u"MARLINDE_SHEETS_URL"_s, value);
                ADD_FAILURE() << "accepted";
            } catch (const EndpointError &error) {
                EXPECT_TRUE(error.message().contains(u"MARLINDE_SHEETS_URL"_s));
                EXPECT_TRUE(error.message().contains(value));
            }
        }
    }
}

TEST(Endpoints, EnvironmentOverrideIsUsed)
{
    qputenv("MARLINDE_OPENROUTER_URL", "http://127.0.0.1:5555");
    EXPECT_EQ(service_base(Service::ModelApi), QUrl(u"http://127.0.0.1:5555"_s));
    // A private-network address is not loopback, so this same variable now makes service_base
    // throw.
    qputenv("MARLINDE_OPENROUTER_URL", "http://10.0.0.1");
    EXPECT_THROW(service_base(Service::ModelApi), EndpointError);
    qunsetenv("MARLINDE_OPENROUTER_URL");
}
