#include "core/account/client.h"

namespace marlinde::account {

TelegramError::TelegramError(Category category, QString name, QString message, int seconds)
    : m_category(category)
    , m_name(std::move(name))
    , m_message(std::move(message))
    , m_seconds(seconds)
    , m_what((m_name + QStringLiteral(": ") + m_message).toUtf8())
{
}

TelegramError TelegramError::rpc(const QString &name, const QString &message)
{
    return TelegramError(Category::Rpc, name, message.isEmpty() ? name : message);
}

TelegramError TelegramError::flood_wait(int seconds)
{
    return TelegramError(Category::Rpc, QStringLiteral("FLOOD_WAIT"),
                         QStringLiteral("A wait of %1 seconds is required").arg(seconds), seconds);
}

TelegramError TelegramError::connection(const QString &message)
{
    return TelegramError(Category::Connection, QStringLiteral("ConnectionError"), message);
}

bool TelegramError::is_flood_wait() const noexcept
{
    return m_category == Category::Rpc && m_name == QLatin1String("FLOOD_WAIT");
}

const char *TelegramError::what() const noexcept
{
    return m_what.constData();
}

} // namespace marlinde::account
