/*
 * Tests how an account's chat folder becomes a Folder record and then a list of draft recipients.
 * make_folder builds the record from the pinned and included peers and counts them by kind.
 * list_folders fetches all folders in one client call. load_contacts looks up a folder's chats
 * through the fake client once and stores the result in the folder's contacts. The report helpers
 * turn records into log lines. FakeClient records each call, so tests can check how many lookups
 * happen, and inject makes a chosen operation throw.
 */
#include "core/sources/folders.h"

#include "support/fake_client.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde::sources {
namespace {

using account::Entity;
using account::FolderPeer;
using account::PeerKind;
using testing::FakeClient;
using Type = FolderPeer::Type;

// Channel ids are placed below this value, so channel_peer(50) gives -1000000000050. That is far
// from group_peer(30) = -30 and from positive user ids, so the three helpers never produce the
// same id for small arguments.
constexpr qint64 CHANNEL_BASE = -1000000000000;

// The entities below are keyed the same way: user ids stay positive, group ids are negated and
// channel ids are subtracted from CHANNEL_BASE.
FolderPeer user_peer(qint64 id) { return {Type::User, id}; }
FolderPeer group_peer(qint64 id) { return {Type::BasicGroup, -id}; }
FolderPeer channel_peer(qint64 id) { return {Type::Channel, CHANNEL_BASE - id}; }

// Stores the already-offset id exactly as passed. A caller must give -30 for group 30, or
// CHANNEL_BASE - 60 for channel 60, to match the peer helpers.
Entity chat(Entity::Kind kind, qint64 marked_id, const QString &title, const QString &username = {})
{
    Entity entity;
    entity.kind = kind;
    entity.id = marked_id;
    entity.title = title;
    entity.username = username;
    return entity;
}

// A user entity keeps its title empty. The first and last name carry the display name, which the
// recipient tests expect to come back trimmed.
Entity user(qint64 id, const QString &first, const QString &last = {}, const QString &username = {})
{
    Entity entity = chat(Entity::Kind::User, id, {}, username);
    entity.first_name = first;
    entity.last_name = last;
    return entity;
}

// Peer 7 is both pinned and included but is listed once, at its pinned position. The Other peer is
// left out of both peers and counts, so five chats remain: two people, one group and two channels.
TEST(FolderRecord, KindsCountsAndEachChatOnce)
{
    account::ChatFolder folder;
    folder.title = u"Работа"_s;
    folder.pinned = {user_peer(7), channel_peer(50)};
    // The pinned person again, the saved messages or a secret chat, a group and a supergroup.
    folder.included = {user_peer(7), {Type::Other, 1}, group_peer(30), channel_peer(60), user_peer(8)};
    const Folder made = make_folder(folder);

    EXPECT_EQ(made.title, u"Работа"_s);
    EXPECT_FALSE(made.dynamic);
    // No lookup has happened yet, so contacts stays unset until load_contacts fills it.
    EXPECT_FALSE(made.contacts.has_value());
    QList<FolderPeer> peers;
    QStringList kinds;
    for (const FolderChat &chat : made.peers) {
        peers << chat.peer;
        kinds << chat.kind;
    }
    // Pinned chats come first in their own order, then included ones in theirs, with any chat
    // already seen skipped.
    EXPECT_EQ(peers, (QList<FolderPeer>{user_peer(7), channel_peer(50), group_peer(30), channel_peer(60), user_peer(8)}));
    EXPECT_EQ(kinds, (QStringList{u"человек"_s, u"канал"_s, u"группа"_s, u"канал"_s, u"человек"_s}));
    EXPECT_EQ(made.people, 2);
    EXPECT_EQ(made.groups, 1);
    EXPECT_EQ(made.channels, 2);
    EXPECT_EQ(made.total(), 5);
}

TEST(FolderRecord, EmptyTitleAndEachConditionMakesItDynamic)
{
    account::ChatFolder plain;
    // A default folder has no title, so the record takes the placeholder title. With no condition
    // flag set it is not dynamic.
    EXPECT_EQ(make_folder(plain).title, u"Без названия"_s);
    EXPECT_FALSE(make_folder(plain).dynamic);

    // Pointers to each condition flag let one loop set exactly one flag on a fresh folder. This
    // checks that any single flag on its own marks the record dynamic.
    const std::vector<bool account::ChatFolder::*> conditions{
        &account::ChatFolder::contacts, &account::ChatFolder::non_contacts, &account::ChatFolder::groups,
        &account::ChatFolder::broadcasts, &account::ChatFolder::bots};
    for (const auto condition : conditions) {
        account::ChatFolder folder;
        folder.*condition = true;
        EXPECT_TRUE(make_folder(folder).dynamic);
    }
}

// list_folders makes a single "folders" call and passes each folder through make_folder. The
// untitled, group-conditioned folder therefore comes back with the placeholder title, dynamic and
// with zero chats. An injected connection error is not swallowed: it reaches the caller as
// TelegramError.
TEST(FolderListing, OneRequestAndFailuresReachTheCaller)
{
    FakeClient client;
    account::ChatFolder first;
    first.title = u"Друзья"_s;
    first.included = {user_peer(7)};
    account::ChatFolder second;
    second.groups = true;
    client.folders = {first, second};

    const QList<Folder> folders = list_folders(client);
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].title, u"Друзья"_s);
    EXPECT_EQ(folders[1].title, u"Без названия"_s);
    EXPECT_TRUE(folders[1].dynamic);
    EXPECT_EQ(folders[1].total(), 0);
    EXPECT_EQ(client.calls(), QStringList{u"folders"_s});

    client.inject(FakeClient::Op::Folders, account::TelegramError::connection(u"down"_s));
    EXPECT_THROW(list_folders(client), account::TelegramError);
}

// One chat of a folder: what the lookup gives and what becomes of it.
struct ChatCase
{
    // Cases that are passed over set only what, peer, entity and an empty key, and leave the rest
    // defaulted.
    const char *what;
    FolderPeer peer;
    Entity entity;
    // Empty when the chat is passed over.
    QString key;
    // Expected display name, kind label and peer kind of the resulting contact. These are checked
    // only when key is non-empty.
    QString name = {};
    QString kind = {};
    PeerKind peer_kind = PeerKind::User;
};

// Returns a copy with one boolean member set, so a base entity such as broadcast can be reused
// across several cases.
Entity flagged(Entity entity, bool Entity::*flag)
{
    entity.*flag = true;
    return entity;
}

// The key follows the entity. A user with a username gets it lowercased (Anna_S gives anna_s); a
// user without one gets id plus the id (id8). A basic group gets chat30, and a supergroup or
// channel gets ch plus its number. A supergroup keeps the label "канал" but PeerKind::Group. Bots,
// deleted accounts, the account itself, blank-named users and groups, and channels the account
// neither created nor administers are dropped.
TEST(FolderRecipients, EachChatIsKeptOrPassedOver)
{
    const Entity broadcast = chat(Entity::Kind::Channel, CHANNEL_BASE - 70, u"Новости"_s, u"news"_s);
    const std::vector<ChatCase> cases{
        {"person with username", user_peer(7), user(7, u" Анна "_s, u"С"_s, u"Anna_S"_s), u"anna_s"_s, u"Анна"_s,
         u"человек"_s, PeerKind::User},
        {"person without first name or username", user_peer(8), user(8, u"  "_s, u" Борисов "_s), u"id8"_s,
         u"Борисов"_s, u"человек"_s, PeerKind::User},
        {"only a username", user_peer(9), user(9, {}, {}, u"nameless"_s), u"nameless"_s, {}, u"человек"_s,
         PeerKind::User},
        {"bot", user_peer(10), flagged(user(10, u"Бот"_s), &Entity::bot), {}},
        {"deleted account", user_peer(11), flagged(user(11, u"Удалён"_s), &Entity::deleted), {}},
        {"the account itself", user_peer(1), flagged(user(1, u"Я"_s), &Entity::self), {}},
        {"no name and no username", user_peer(12), user(12, u" "_s, u"\t"_s), {}},
        {"basic group", group_peer(30), chat(Entity::Kind::BasicGroup, -30, u" Оргкомитет "_s), u"chat30"_s,
         u"Оргкомитет"_s, u"группа"_s, PeerKind::Group},
        {"untitled group", group_peer(31), chat(Entity::Kind::BasicGroup, -31, u" "_s), {}},
        {"supergroup without rights", channel_peer(60), chat(Entity::Kind::Supergroup, CHANNEL_BASE - 60, u"Клуб"_s),
         u"ch60"_s, u"Клуб"_s, u"канал"_s, PeerKind::Group},
        {"channel of a subscriber", channel_peer(70), broadcast, {}},
        {"channel of its creator", channel_peer(71), flagged(broadcast, &Entity::creator), u"ch71"_s, u"Новости"_s,
         u"канал"_s, PeerKind::Channel},
        {"channel of an admin", channel_peer(72), flagged(broadcast, &Entity::admin), u"ch72"_s, u"Новости"_s,
         u"канал"_s, PeerKind::Channel},
    };
    for (const ChatCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeClient client;
        Entity entity = c.entity;
        // The lookup is keyed by peer id, so the entity is stored under the id the folder asks
        // for.
        entity.id = c.peer.id;
        client.known_entities.insert(c.peer.id, entity);
        account::ChatFolder chat_folder;
        chat_folder.title = u"Работа"_s;
        chat_folder.included = {c.peer};
        // Each case builds a fresh folder because load_contacts stores its result in the folder.
        Folder folder = make_folder(chat_folder);

        const QList<Contact> &got = load_contacts(client, folder);
        if (c.key.isEmpty()) {
            EXPECT_TRUE(got.isEmpty());
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].key, c.key);
        EXPECT_EQ(got[0].name, c.name);
        EXPECT_EQ(got[0].kind, c.kind);
        // The username is compared trimmed; it is empty for entities that have none.
        EXPECT_EQ(got[0].username, entity.username.trimmed());
        EXPECT_EQ(got[0].row_num, 0);
        // The source is a fixed prefix followed by the folder title.
        EXPECT_EQ(got[0].source, u"telegram-папка Работа"_s);
        EXPECT_EQ(got[0].peer, (account::Peer{c.peer.id, c.peer_kind}));
    }
}

// Group 30 is both pinned and included, so it is read once and comes first. Both entities come
// from a single "entities" call whose ids follow the folder's order (-30,7). The second
// load_contacts reuses the stored list and makes no new call.
TEST(FolderRecipients, ReadOnceInOneLookupInTheFoldersOrder)
{
    FakeClient client;
    client.known_entities.insert(7, user(7, u"Анна"_s));
    client.known_entities.insert(-30, chat(Entity::Kind::BasicGroup, -30, u"Оргкомитет"_s));
    account::ChatFolder chat_folder;
    chat_folder.pinned = {group_peer(30)};
    chat_folder.included = {user_peer(7), group_peer(30)};
    Folder folder = make_folder(chat_folder);

    const QList<Contact> first = load_contacts(client, folder);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].key, u"chat30"_s);
    EXPECT_EQ(first[1].key, u"id7"_s);
    EXPECT_EQ(load_contacts(client, folder).size(), 2);
    EXPECT_EQ(client.calls(), QStringList{u"entities -30,7"_s});
}

// An empty folder yields no contacts but still sets contacts to an empty list. A failed lookup is
// caught rather than thrown and is stored as empty too, so the second call sends no request. The
// report then warns that no chat can take a draft.
TEST(FolderRecipients, NoChatsOrAFailedLookupReadAsEmptyForGood)
{
    FakeClient client;
    Folder empty = make_folder({});
    EXPECT_TRUE(load_contacts(client, empty).isEmpty());
    EXPECT_TRUE(empty.contacts.has_value());

    account::ChatFolder chat_folder;
    chat_folder.included = {user_peer(7)};
    Folder folder = make_folder(chat_folder);
    client.known_entities.insert(7, user(7, u"Анна"_s));
    client.inject(FakeClient::Op::Entities, account::TelegramError::connection(u"down"_s));
    EXPECT_TRUE(load_contacts(client, folder).isEmpty());
    EXPECT_TRUE(load_contacts(client, folder).isEmpty());
    EXPECT_EQ(client.calls(), QStringList{u"entities 7"_s});
    EXPECT_EQ(contacts_report(folder),
              (LogLine{LogLevel::Warn, u"В папке «Без названия» не нашлось чатов, куда можно положить черновик."_s}));
}

// Builds a folder with the given numbers of users, groups and channels. It uses the id ranges
// 100+, 200+ and 300+ so no peer repeats.
Folder counted(const QString &title, int people, int groups, int channels)
{
    account::ChatFolder folder;
    folder.title = title;
    for (int i = 0; i < people; ++i)
        folder.included << user_peer(100 + i);
    for (int i = 0; i < groups; ++i)
        folder.included << group_peer(200 + i);
    for (int i = 0; i < channels; ++i)
        folder.included << channel_peer(300 + i);
    return make_folder(folder);
}

// Empty input gives a single warning. Otherwise a summary counts all folders and the non-empty
// ones, followed by one line per folder sorted by total, largest first: 4, 1, 1, 0. The two
// folders with 1 keep their input order. The long title is cut after its emoji, shorter titles are
// padded so the counts line up, and the empty folder's line is a warning.
TEST(FolderReports, ListingLargestFirstWithTitlesCutAndPadded)
{
    EXPECT_EQ(listing_report({}), (QList<LogLine>{{LogLevel::Warn, u"В аккаунте нет ни одной папки чатов."_s}}));

    const QList<Folder> folders{counted(u"Мало"_s, 1, 0, 0), counted(u"Пусто"_s, 0, 0, 0),
                                counted(u"Длинное название папк🎉 и ещё"_s, 2, 1, 1), counted(u"Тоже"_s, 0, 1, 0)};
    const QList<LogLine> expected{
        {LogLevel::Ok, u"Папок: 4, из них непустых: 3"_s},
        {LogLevel::Muted, u"  Длинное название папк🎉    4 чат(ов): людей 2, групп 1, каналов 1"_s},
        {LogLevel::Muted, u"  Мало                      1 чат(ов): людей 1, групп 0, каналов 0"_s},
        {LogLevel::Muted, u"  Тоже                      1 чат(ов): людей 0, групп 1, каналов 0"_s},
        {LogLevel::Warn, u"  Пусто                     0 чат(ов): людей 0, групп 0, каналов 0"_s},
    };
    EXPECT_EQ(listing_report(folders), expected);
}

TEST(FolderReports, LabelsNameOnlyTheKindsPresent)
{
    // A label lists only the kinds with a non-zero count, and says "пусто" when every count is
    // zero.
    EXPECT_EQ(folder_label(counted(u"Все"_s, 2, 1, 3)), u"Все — 6 чат(ов): людей 2, групп 1, каналов 3"_s);
    EXPECT_EQ(folder_label(counted(u"Каналы"_s, 0, 0, 2)), u"Каналы — 2 чат(ов): каналов 2"_s);
    EXPECT_EQ(folder_label(counted(u"Пусто"_s, 0, 0, 0)), u"Пусто — 0 чат(ов): пусто"_s);
    // A title that looks like a placeholder stays as it is.
    EXPECT_EQ(folder_label(counted(u"%2 %1"_s, 1, 0, 0)), u"%2 %1 — 1 чат(ов): людей 1"_s);
}

// The report sets the ready contacts (1, since the bot is dropped) against the folder's own counts
// (people 2). When the folder also has a condition flag, a note is appended saying only manually
// added chats were taken.
TEST(FolderReports, ReadChatsAreCountedAndAPartlyConditionalFolderIsNoted)
{
    FakeClient client;
    client.known_entities.insert(7, user(7, u"Анна"_s));
    client.known_entities.insert(8, flagged(user(8, u"Бот"_s), &Entity::bot));
    account::ChatFolder chat_folder;
    chat_folder.title = u"Гости"_s;
    chat_folder.included = {user_peer(7), user_peer(8)};
    Folder folder = make_folder(chat_folder);
    load_contacts(client, folder);
    EXPECT_EQ(contacts_report(folder),
              (LogLine{LogLevel::Ok, u"«Гости»: готово 1 адресатов (людей 2, групп 0, каналов 0)."_s}));

    chat_folder.contacts = true;
    Folder dynamic = make_folder(chat_folder);
    load_contacts(client, dynamic);
    EXPECT_EQ(contacts_report(dynamic).text,
              u"«Гости»: готово 1 адресатов (людей 2, групп 0, каналов 0). Папка частично собрана по условию — "
              u"взяты только чаты, добавленные вручную."_s);
}

} // namespace
} // namespace marlinde::sources
