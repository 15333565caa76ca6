#pragma once

#include "core/account/store.h"
#include "core/compose/opening.h"
#include "core/sources/contact.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace marlinde::config {
class Settings;
}

namespace marlinde::account {
class UsernameIndex;
}

// What a run and the letter preview both take from a recipient's store record to build the
// personal opening: the record itself, the greeting name and the builder's input. One place, so
// the preview shows exactly what a run lays.
namespace marlinde::runs {

// The store record of a recipient: by username in any case, else by the id in an "id..." key;
// null when the store does not know the recipient. The caller holds the store's lock.
account::Record *find(const sources::Contact &contact, const account::UsernameIndex &usernames,
                      const account::Store::Access &records);

// The account owner as the opening speaks for them: gender ("м" unless "ж"), self-description
// and first name, from the settings.
struct Sender
{
    QString gender = compose::MALE;
    QString intro;
    QString name;

    static Sender of(const config::Settings &settings);
};

// The greeting name: the record's stored name checked against its title (or the recipient's
// display name when it has none); when that gives nothing, the name read from the display name.
QString greeting_for(const account::Record *record, const sources::Contact &contact);

// What the builder needs of one recipient besides the conversation; `record` may be null.
compose::OpeningInput opening_input(const account::Record *record, const sources::Contact &contact,
                                    const QString &base_text, const Sender &sender, const QDate &today);

} // namespace marlinde::runs
