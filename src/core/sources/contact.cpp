/*
 * Builds a contact, taking its identity key from the username when none is given, and names it for
 * messages by the first non-empty of username, name and key.
 */
#include "core/sources/contact.h"

namespace marlinde::sources {

Contact Contact::make(QString username, QString name, int row_num, QString source, QString key,
                      QString message)
{
    Contact contact;
    // The key is taken before username is moved from: "Ivan_P" without a key gets "ivan_p".
    contact.key = key.isEmpty() ? username.toLower() : std::move(key);
    contact.username = std::move(username);
    contact.name = std::move(name);
    contact.row_num = row_num;
    contact.source = std::move(source);
    contact.message = std::move(message);
    return contact;
}

QString Contact::label() const
{
    if (!username.isEmpty())
        return QLatin1Char('@') + username;
    if (!name.isEmpty())
        return name;
    return key;
}

} // namespace marlinde::sources
