#pragma once

#include "core/account/client.h"
#include "core/common/log.h"
#include "core/sources/contact.h"

#include <QList>
#include <QString>

#include <optional>

// The folder source: the chats of one of the account's chat folders. The folder brings each chat's
// peer, so no username is resolved, and a draft may go to a person, a group or a channel alike.
namespace marlinde::sources {

// A chat a folder keeps, with its kind: "человек", "группа" or "канал" (a supergroup too).
struct FolderChat
{
    account::FolderPeer peer;
    QString kind;
};

struct Folder
{
    QString title; // "Без названия" for an empty one
    QList<FolderChat> peers; // the pinned chats, then the included ones, each once
    std::optional<QList<Contact>> contacts; // none until the chats are read
    bool dynamic = false; // takes chats in by a condition too, which is not expanded
    int people = 0;
    int groups = 0;
    int channels = 0;

    int total() const { return int(peers.size()); }
};

// The source a folder's recipients are recorded under: "telegram-папка " and the title.
QString folder_source(const QString &title);

// The folder record of one of the account's folders, its chats not read yet.
Folder make_folder(const account::ChatFolder &folder);
// The account's folders in Telegram's order; a failure of the client reaches the caller.
QList<Folder> list_folders(account::Client &client);
// The folder's recipients, read in one lookup on the first call and kept in the folder. Chats no
// draft could go to are passed over; a failed lookup reads as an empty folder.
const QList<Contact> &load_contacts(account::Client &client, Folder &folder);

// What the log tells after the listing: the count, then one line per folder, largest first.
QList<LogLine> listing_report(const QList<Folder> &folders);
// The chooser's entry: "{title} — {total} чат(ов): людей 2, каналов 1".
QString folder_label(const Folder &folder);
// What the log tells once the folder's chats are read.
LogLine contacts_report(const Folder &folder);

} // namespace marlinde::sources
