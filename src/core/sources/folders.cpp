/*
 * Lists the account's chat folders and turns one chosen folder into draft recipients. make_folder
 * keeps each pinned or included chat of a usable type once and counts it by kind. load_contacts
 * later resolves all those chats in a single client.entities call, drops those that cannot take a
 * draft, and caches the result in the Folder. The report and label functions only format these
 * counts and cached contacts for the log and the chooser.
 */
#include "core/sources/folders.h"

#include "core/account/store.h"
#include "core/common/text.h"

#include <QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::sources {

namespace {

using account::FolderPeer;

constexpr qint64 CHANNEL_BASE = 1000000000000LL; // a channel's marked id is -(10^12 + id)
// Width, in code points, of the title column in listing_report.
constexpr qsizetype REPORTED_TITLE = 22;

// The kind word of a chat of this type; empty for a type no recipient comes from.
QString kind_of(FolderPeer::Type type)
{
    switch (type) {
    case FolderPeer::Type::User: return account::PERSON;
    case FolderPeer::Type::BasicGroup: return account::GROUP;
    case FolderPeer::Type::Channel: return account::CHANNEL;
    case FolderPeer::Type::Other: break;
    }
    // Other maps to empty, which make_folder takes as the sign to skip the chat.
    return {};
}

// The id Telegram gives the user, group or channel itself, as keys carry it.
qint64 plain_id(const FolderPeer &peer)
{
    switch (peer.type) {
    case FolderPeer::Type::BasicGroup: return -peer.id;
    // Example: a channel marked -1000000000123 gives -(-1000000000123) - 10^12 = 123.
    case FolderPeer::Type::Channel: return -peer.id - CHANNEL_BASE;
    case FolderPeer::Type::User:
    case FolderPeer::Type::Other: break;
    }
    // User ids are already plain and pass through unchanged.
    return peer.id;
}

QString display_name(const account::Entity &entity)
{
    // A user without a last name gives just the first name, since the trailing space is trimmed.
    if (entity.kind == account::Entity::Kind::User)
        return QString(entity.first_name + u' ' + entity.last_name).trimmed();
    return entity.title.trimmed();
}

// Bots, deleted accounts, the account itself, chats without a name and channels where the account
// may not post get no draft.
bool draftable(const account::Entity &entity, const FolderChat &chat)
{
    if (entity.bot || entity.deleted || entity.self)
        return false;
    // A chat counts as nameless only when both the display name and the username are blank.
    if (display_name(entity).isEmpty() && entity.username.trimmed().isEmpty())
        return false;
    const bool broadcast = entity.kind == account::Entity::Kind::Channel;
    // Posting rights are checked only when the folder calls the chat a channel and the entity is
    // of Kind::Channel; every other chat passes here.
    return !(chat.kind == account::CHANNEL && broadcast && !entity.creator && !entity.admin);
}

QString key_of(const account::Entity &entity, const FolderChat &chat)
{
    // Groups and channels are keyed by their plain id with a prefix, such as "chat42" or "ch123",
    // whatever their username.
    const QString number = QString::number(plain_id(chat.peer));
    switch (chat.peer.type) {
    case FolderPeer::Type::BasicGroup: return u"chat"_s + number;
    case FolderPeer::Type::Channel: return u"ch"_s + number;
    case FolderPeer::Type::User:
    case FolderPeer::Type::Other: break;
    }
    const QString username = entity.username.trimmed();
    // A user is keyed by the lower-cased username, or by "id" and the id when it has none, such as
    // "id777".
    return username.isEmpty() ? u"id"_s + number : username.toLower();
}

Contact recipient(const account::Entity &entity, const FolderChat &chat, const QString &source)
{
    Contact contact;
    contact.username = entity.username.trimmed();
    if (entity.kind == account::Entity::Kind::User) {
        const QString first = entity.first_name.trimmed();
        // The first name alone, else the last name, is what the recipient is called.
        contact.name = first.isEmpty() ? entity.last_name.trimmed() : first;
    } else {
        contact.name = entity.title.trimmed();
    }
    contact.source = source;
    contact.peer = account::peer_of(entity);
    contact.key = key_of(entity, chat);
    contact.kind = chat.kind;
    return contact;
}

QList<Contact> read_contacts(account::Client &client, const Folder &folder)
{
    if (folder.peers.isEmpty())
        return {};
    QList<qint64> ids;
    for (const FolderChat &chat : folder.peers)
        ids << chat.peer.id;
    QList<account::Entity> entities;
    try {
        // One request for all chats; the result is paired with folder.peers by position.
        entities = client.entities(ids);
    } catch (const account::TelegramError &) {
        // A Telegram error reads as an empty folder; any other exception passes to the caller.
        return {};
    }
    // A different count means the pairing by index cannot hold, so nothing is taken.
    if (entities.size() != ids.size())
        return {};
    const QString source = folder_source(folder.title);
    QList<Contact> contacts;
    for (qsizetype i = 0; i < entities.size(); ++i) {
        if (draftable(entities[i], folder.peers[i]))
            contacts << recipient(entities[i], folder.peers[i], source);
    }
    return contacts;
}

QString counts_text(const Folder &folder)
{
    return u"людей %1, групп %2, каналов %3"_s.arg(folder.people).arg(folder.groups).arg(folder.channels);
}

} // namespace

QString folder_source(const QString &title)
{
    return u"telegram-папка "_s + title;
}

Folder make_folder(const account::ChatFolder &folder)
{
    Folder out;
    out.title = folder.title.isEmpty() ? u"Без названия"_s : folder.title;
    // Any condition flag means the folder also takes chats by rule; only the listed chats are
    // read, and contacts_report adds a note about it.
    out.dynamic = folder.contacts || folder.non_contacts || folder.groups || folder.broadcasts || folder.bots;
    // Keyed by type and id, so a chat in both lists is kept once, at its pinned place, while equal
    // ids of different types both stay.
    QSet<std::pair<int, qint64>> taken;
    for (const QList<FolderPeer> *list : {&folder.pinned, &folder.included}) {
        for (const FolderPeer &peer : *list) {
            const QString kind = kind_of(peer.type);
            if (kind.isEmpty() || taken.contains({int(peer.type), peer.id}))
                continue;
            taken.insert({int(peer.type), peer.id});
            out.peers << FolderChat{peer, kind};
            // The three counters add up to total(), since only chats with a non-empty kind are
            // appended.
            if (kind == account::PERSON)
                ++out.people;
            else if (kind == account::GROUP)
                ++out.groups;
            else
                ++out.channels;
        }
    }
    return out;
}

QList<Folder> list_folders(account::Client &client)
{
    QList<Folder> folders;
    for (const account::ChatFolder &folder : client.chat_folders())
        folders << make_folder(folder);
    return folders;
}

const QList<Contact> &load_contacts(account::Client &client, Folder &folder)
{
    // The cache is filled once; an empty result, including one from a failed lookup, is kept and
    // not asked for again.
    if (!folder.contacts)
        folder.contacts = read_contacts(client, folder);
    return *folder.contacts;
}

QList<LogLine> listing_report(const QList<Folder> &folders)
{
    if (folders.isEmpty())
        return {{LogLevel::Warn, u"В аккаунте нет ни одной папки чатов."_s}};
    // Only folders with at least one chat count toward the second number of the first line.
    const auto filled = std::count_if(folders.begin(), folders.end(), [](const Folder &f) { return f.total() > 0; });
    QList<LogLine> lines{{LogLevel::Ok, u"Папок: %1, из них непустых: %2"_s.arg(folders.size()).arg(filled)}};
    QList<const Folder *> largest;
    for (const Folder &folder : folders)
        largest << &folder;
    // The sort is stable, so folders of equal size keep Telegram's order.
    std::stable_sort(largest.begin(), largest.end(), [](const Folder *a, const Folder *b) { return a->total() > b->total(); });
    for (const Folder *folder : std::as_const(largest)) {
        // The title is cut and padded by code points, so the counts still line up in one column
        // after long or emoji titles; a 5-code-point title gets 17 spaces.
        const QString title = text::first_code_points(folder->title, REPORTED_TITLE);
        const QString padding(REPORTED_TITLE - text::code_points(title), u' ');
        // Empty folders are shown as warnings, the rest as muted lines.
        lines.append({folder->total() > 0 ? LogLevel::Muted : LogLevel::Warn,
                      u"  "_s + title + padding + u' ' + QString::number(folder->total()).rightJustified(4)
                          + u" чат(ов): "_s + counts_text(*folder)});
    }
    return lines;
}

QString folder_label(const Folder &folder)
{
    QStringList counts;
    if (folder.people > 0)
        counts << u"людей %1"_s.arg(folder.people);
    if (folder.groups > 0)
        counts << u"групп %1"_s.arg(folder.groups);
    if (folder.channels > 0)
        counts << u"каналов %1"_s.arg(folder.channels);
    // A folder with no chats reads "Работа — 0 чат(ов): пусто"; empty kinds are left out of the
    // list.
    return u"%1 — %2 чат(ов): %3"_s.arg(folder.title, QString::number(folder.total()),
                                         counts.isEmpty() ? u"пусто"_s : counts.join(u", "));
}

LogLine contacts_report(const Folder &folder)
{
    // Contacts not read yet count as none found.
    const qsizetype found = folder.contacts ? folder.contacts->size() : 0;
    if (found == 0)
        return {LogLevel::Warn, u"В папке «%1» не нашлось чатов, куда можно положить черновик."_s.arg(folder.title)};
    // The note tells that chats taken in by condition were not read.
    const QString note = folder.dynamic
                             ? u" Папка частично собрана по условию — взяты только чаты, добавленные вручную."_s
                             : QString();
    return {LogLevel::Ok, u"«%1»: готово %2 адресатов (%3).%4"_s.arg(folder.title, QString::number(found), counts_text(folder), note)};
}

} // namespace marlinde::sources
