/*
 * Builds TelegramError values and maps dialog entities to the peers drafts go to. Each error joins
 * "name: message" as UTF-8 once, in its constructor, so what() only hands out a pointer into it.
 */
#include "core/account/client.h"

#include "core/common/errors.h"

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
    // An empty message falls back to the name, so rpc("USERNAME_INVALID") reads "USERNAME_INVALID:
    // USERNAME_INVALID".
    return TelegramError(Category::Rpc, name, message.isEmpty() ? name : message);
}

TelegramError TelegramError::flood_wait(int seconds)
{
    // For example, flood_wait(30) makes an Rpc error named FLOOD_WAIT that carries 30 seconds, and
    // is_flood_wait recognises it by category and name.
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

Peer peer_of(const Entity &entity)
{
    switch (entity.kind) {
    case Entity::Kind::User:
        // The account's own user becomes Self; basic groups and supergroups both become Group.
        return {entity.id, entity.self ? PeerKind::Self : PeerKind::User};
    case Entity::Kind::BasicGroup:
    case Entity::Kind::Supergroup:
        return {entity.id, PeerKind::Group};
    case Entity::Kind::Channel:
        return {entity.id, PeerKind::Channel};
    }
    // Reached only for a kind value outside the enum.
    return {entity.id, PeerKind::User};
}

QString describe_failure(const std::exception &failure)
{
    if (const auto *telegram = dynamic_cast<const TelegramError *>(&failure)) {
        if (telegram->category() == TelegramError::Category::Connection)
            return QStringLiteral("Нет связи с Telegram: ") + telegram->message();
        return telegram->name() + QStringLiteral(": ") + telegram->message();
    }
    // Failures other than TelegramError go to the namespace-wide wording.
    return marlinde::describe_failure(failure);
}

} // namespace marlinde::account
