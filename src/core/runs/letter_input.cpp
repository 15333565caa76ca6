/*
 * Gathers from a recipient and the dialog store what the personal opening is built from. find
 * locates the recipient's record, greeting_for picks the name to greet with, and opening_input
 * joins record, sender and date into the builder's input. The sender's part comes from Sender::of,
 * read from the settings.
 */
#include "core/runs/letter_input.h"

#include "core/account/conversation.h"
#include "core/account/username_index.h"
#include "core/common/config.h"
#include "core/common/text.h"
#include "core/compose/names.h"

using namespace Qt::StringLiterals;

namespace marlinde::runs {

account::Record *find(const sources::Contact &contact, const account::UsernameIndex &usernames,
                      const account::Store::Access &records)
{
    // The username is tried first. A key such as "id12345" then falls back to the record id
    // "12345", the text after the two-letter prefix.
    if (account::Record *record = usernames.find(contact.username))
        return record;
    if (contact.key.startsWith(u"id"))
        return records.find(contact.key.mid(2));
    return nullptr;
}

Sender Sender::of(const config::Settings &settings)
{
    Sender sender;
    // Any stored gender other than the female value keeps the default male one.
    if (settings.get(config::SENDER_GENDER) == compose::FEMALE)
        sender.gender = compose::FEMALE;
    sender.intro = settings.get(config::SENDER_INTRO);
    sender.name = settings.get(config::SENDER_NAME);
    return sender;
}

QString greeting_for(const account::Record *record, const sources::Contact &contact)
{
    // A name of zero-width spaces is no name.
    const QString given = text::visible_text(contact.name, text::LineBreaks::Blank);
    if (record) {
        const QString title = text::visible_text(record->title(), text::LineBreaks::Blank);
        // The record's name is checked against its title, or against the display name when the
        // title is empty. An empty result falls through to the name read from the display name
        // alone.
        const QString name = compose::trusted(text::visible_text(record->name(), text::LineBreaks::Blank).trimmed(),
                                              title.isEmpty() ? given : title);
        if (!name.isEmpty())
            return name;
    }
    return account::greeting_name(QString(), given);
}

compose::OpeningInput opening_input(const account::Record *record, const sources::Contact &contact,
                                    const QString &base_text, const Sender &sender, const QDate &today)
{
    compose::OpeningInput input{.base_text = base_text, .name = greeting_for(record, contact)};
    if (record) {
        const QString address = record->address();
        // An empty stored address falls back to the formal one.
        input.address = address.isEmpty() ? compose::FORMAL : address;
        input.kind = record->type();
        input.last_seen = record->date();
    }
    input.today = today;
    input.sender = sender.gender;
    input.intro = sender.intro;
    input.sender_name = sender.name;
    return input;
}

} // namespace marlinde::runs
