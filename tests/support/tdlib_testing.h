#pragma once

#include "core/account/client.h"
#include "core/account/session_key.h"
#include "core/common/json.h"
#include "support/fake_keychain.h"
#include "telegram/tdlib_cache.h"
#include "telegram/tdlib_instance.h"
#include "telegram/tdlib_requests.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>

// What the tests of the TDLib adapter share: TDLib's JSON as text, parameters of a client
// on a temporary session and caches built from updates.
namespace marlinde::testing {

inline json::Document parsed(const QByteArray &text)
{
    json::Document document;
    QString error;
    EXPECT_TRUE(json::parse(text, document, &error)) << error.toStdString() << ": " << text.toStdString();
    return document;
}

inline QString message_of(const json::Value &answer)
{
    const json::Value *message = json::member(answer, "message");
    return message ? json::to_string(*message) : QString();
}

inline QByteArray type_of(const json::Value &answer)
{
    const json::Value *type = json::member(answer, "@type");
    return type ? json::to_string(*type).toUtf8() : QByteArray();
}

// A short form of an answer for messages and comparisons: "ok", "401 Unauthorized".
inline QString summary(const json::Value &answer)
{
    if (type_of(answer) != "error")
        return QString::fromUtf8(type_of(answer));
    return QString::number(json::member(answer, "code")->GetInt()) + u' ' + message_of(answer);
}

inline account::Parameters parameters_in(const QString &session, int timeout_seconds = 5)
{
    account::Parameters parameters;
    parameters.session_path = session;
    parameters.api_id = 12345;
    parameters.api_hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    parameters.device_model = QStringLiteral("Desktop");
    parameters.system_version = QStringLiteral("Windows 10");
    parameters.app_version = QStringLiteral("marlinde 2.5.7");
    parameters.language_code = QStringLiteral("ru");
    parameters.system_language_code = QStringLiteral("ru");
    parameters.timeout_seconds = timeout_seconds;
    return parameters;
}

// The session keys of the process's tests, over a keychain in memory: clients on one folder find
// the key the first one made.
inline std::shared_ptr<account::SessionKeys> session_keys()
{
    static const auto keys = std::make_shared<account::SessionKeys>(std::make_shared<FakeKeychain>());
    return keys;
}

inline telegram::Deadline in(std::chrono::milliseconds wait)
{
    return std::chrono::steady_clock::now() + wait;
}

// TDLib's answer to the session's parameters with this database key, on a client of its own:
// "ok", or "401 Wrong database encryption key".
inline QString opening_with(const QString &session, const QByteArray &key)
{
    using namespace std::chrono_literals;
    telegram::TdlibInstance instance;
    instance.wait_authorization([](QByteArrayView state) { return !state.isEmpty(); }, in(5s));
    const telegram::TdlibAnswer answer
        = instance.request(telegram::tdlib_requests::set_tdlib_parameters(parameters_in(session), key), in(15s));
    return answer ? summary(*answer) : QStringLiteral("no answer");
}

// How long a block takes.
template<typename F>
std::chrono::milliseconds timed(F &&block)
{
    const auto start = std::chrono::steady_clock::now();
    block();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The caches after these updates, in this order.
inline telegram::TdlibCache cache_of(std::initializer_list<QByteArray> updates)
{
    telegram::TdlibCache cache;
    for (const QByteArray &update : updates)
        cache.apply(parsed(update));
    return cache;
}

} // namespace marlinde::testing
