// The dialog reads of the TDLib adapter without a network: the listing and the entities
// built from TDLib's updates, messages as TDLib words them, and the paging of reads.
#include "telegram/tdlib_client.h"

#include "core/common/json.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using Category = account::TelegramError::Category;

json::Document parsed(const QByteArray &text)
{
    json::Document document;
    QString error;
    EXPECT_TRUE(json::parse(text, document, &error)) << error.toStdString() << ": " << text.toStdString();
    return document;
}

TdlibAnswer answer(const QByteArray &text)
{
    return std::make_shared<const json::Document>(parsed(text));
}

TdlibCache cache_of(std::initializer_list<QByteArray> updates)
{
    TdlibCache cache;
    for (const QByteArray &update : updates)
        cache.apply(parsed(update));
    return cache;
}

// One line per entity, so a failure shows every value at once:
// "200 user Анна|Петрова @anna_p bot,deleted".
QString summary(const account::Entity &entity)
{
    static const std::map<account::Entity::Kind, QString> kinds = {{account::Entity::Kind::User, u"user"_s},
                                                         {account::Entity::Kind::BasicGroup, u"basic"_s},
                                                         {account::Entity::Kind::Supergroup, u"super"_s},
                                                         {account::Entity::Kind::Channel, u"channel"_s}};
    QStringList flags;
    const std::pair<bool, QString> named[] = {
        {entity.bot, u"bot"_s},           {entity.deleted, u"deleted"_s},
        {entity.scam, u"scam"_s},         {entity.fake, u"fake"_s},
        {entity.support, u"support"_s},   {entity.migrated, u"migrated"_s},
        {entity.deactivated, u"deactivated"_s},
    };
    for (const auto &[set, name] : named) {
        if (set)
            flags.append(name);
    }
    const QString names = entity.kind == account::Entity::Kind::User ? entity.first_name + u'|' + entity.last_name
                                                            : entity.title;
    QString out = QString::number(entity.id) + u' ' + kinds.at(entity.kind) + u' ' + names;
    if (!entity.username.isEmpty())
        out += u" @"_s + entity.username;
    if (!flags.isEmpty())
        out += u' ' + flags.join(u',');
    return out;
}

// "-302 basic Клуб; 2026-01-01T10:00:00Z; unread 2", "...; none; unread 0".
QString summary(const account::Dialog &dialog)
{
    const QString date = dialog.has_last_message ? dialog.last_date.toString(Qt::ISODate) : u"none"_s;
    return summary(dialog.entity) + u"; "_s + date + u"; unread "_s + QString::number(dialog.unread);
}

QStringList summaries(const QList<account::Dialog> &dialogs)
{
    QStringList out;
    for (const account::Dialog &dialog : dialogs)
        out.append(summary(dialog));
    return out;
}

// --- entities ---------------------------------------------------------------------------

// Updates as TDLib 1.8.65 sends them, trimmed to the fields the adapter reads and a few
// neighbours.
constexpr char MY_ID[] =
    R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueInteger","value":"100"}})";
constexpr char ANNA[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"first_name":"Анна","last_name":"Петрова 🌸","usernames":{"@type":"usernames","active_usernames":["anna_p","anna_old"],"disabled_usernames":["anna"],"editable_username":"anna_p","collectible_usernames":[]},"phone_number":"","status":{"@type":"userStatusRecently","by_my_privacy_settings":false},"is_contact":true,"is_mutual_contact":true,"verification_status":null,"is_premium":false,"is_support":false,"have_access":true,"type":{"@type":"userTypeRegular"},"language_code":""}})";
constexpr char ANNA_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200},"title":"Анна Петрова 🌸","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"last_message":null,"positions":[],"chat_lists":[],"block_list":null,"unread_count":0,"last_read_inbox_message_id":0,"last_read_outbox_message_id":0,"client_data":""}})";
constexpr char BOT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":201,"first_name":"Помощник","last_name":"","usernames":{"@type":"usernames","active_usernames":["helper_bot"],"disabled_usernames":[],"editable_username":"helper_bot","collectible_usernames":[]},"is_support":false,"type":{"@type":"userTypeBot","can_be_edited":false,"can_join_groups":true,"can_read_all_group_messages":false,"is_inline":false,"inline_query_placeholder":"","need_location":false,"active_user_count":0}}})";
constexpr char DELETED[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":202,"first_name":"","last_name":"","is_support":false,"type":{"@type":"userTypeDeleted"}}})";
constexpr char UNKNOWN[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":203,"first_name":"Олег","last_name":"","is_support":false,"type":{"@type":"userTypeUnknown"}}})";
constexpr char SCAM[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":204,"first_name":"Выигрыш","last_name":"","verification_status":{"@type":"verificationStatus","is_verified":false,"is_scam":true,"is_fake":false,"bot_verification_icon_custom_emoji_id":"0"},"is_support":false,"type":{"@type":"userTypeRegular"}}})";
constexpr char FAKE[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":205,"first_name":"Павел","last_name":"Д.","verification_status":{"@type":"verificationStatus","is_verified":false,"is_scam":false,"is_fake":true,"bot_verification_icon_custom_emoji_id":"0"},"is_support":false,"type":{"@type":"userTypeRegular"}}})";
constexpr char SUPPORT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":206,"first_name":"Telegram","last_name":"Support","verification_status":{"@type":"verificationStatus","is_verified":true,"is_scam":false,"is_fake":false,"bot_verification_icon_custom_emoji_id":"0"},"is_support":true,"type":{"@type":"userTypeRegular"}}})";
constexpr char ANNA_RENAMED_BOT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"first_name":"Анна","last_name":"","usernames":null,"is_support":false,"type":{"@type":"userTypeBot"}}})";
constexpr char CLUB[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":12,"status":{"@type":"chatMemberStatusMember"},"is_active":true,"upgraded_to_supergroup_id":0}})";
constexpr char CLUB_MIGRATED[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":0,"status":{"@type":"chatMemberStatusMember"},"is_active":false,"upgraded_to_supergroup_id":400}})";
constexpr char CLUB_DEACTIVATED[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":0,"status":{"@type":"chatMemberStatusLeft"},"is_active":false,"upgraded_to_supergroup_id":0}})";
constexpr char CLUB_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-302,"type":{"@type":"chatTypeBasicGroup","basic_group_id":302},"title":"Клуб «Ёлки»","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"positions":[],"unread_count":0}})";
constexpr char CLUB_RETITLED[] = R"({"@type":"updateChatTitle","chat_id":-302,"title":"Клуб — 2026"})";
constexpr char IT_CLUB[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"usernames":{"@type":"usernames","active_usernames":["it_club"],"disabled_usernames":[],"editable_username":"it_club","collectible_usernames":[]},"date":1600000000,"status":{"@type":"chatMemberStatusMember"},"member_count":250,"is_channel":false,"is_forum":false,"verification_status":null}})";
constexpr char IT_CLUB_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false},"title":"ИТ-клуб","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"positions":[],"unread_count":0}})";
constexpr char NEWS[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"usernames":null,"date":1600000000,"status":{"@type":"chatMemberStatusMember"},"member_count":9000,"is_channel":true,"verification_status":null}})";
constexpr char NEWS_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true},"title":"Новости","permissions":{"@type":"chatPermissions","can_send_basic_messages":false},"positions":[],"unread_count":0}})";
constexpr char SECRET_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1999999999000,"type":{"@type":"chatTypeSecret","secret_chat_id":1000,"user_id":200},"title":"Анна Петрова 🌸","positions":[],"unread_count":0}})";

// A private chat of the user, as updateNewChat brings it.
QByteArray private_chat(qint64 user_id)
{
    return QByteArrayLiteral(R"({"@type":"updateNewChat","chat":{"@type":"chat","id":)") + QByteArray::number(user_id)
           + R"(,"type":{"@type":"chatTypePrivate","user_id":)" + QByteArray::number(user_id)
           + R"(},"title":"","positions":[],"unread_count":0}})";
}

TEST(TdlibEntities, EveryKindWithItsFlags)
{
    const struct
    {
        const char *what;
        TdlibCache cache;
        qint64 chat_id;
        QString entity; // empty: none
    } cases[] = {
        {"a person, the first active username", cache_of({ANNA, ANNA_CHAT}), 200,
         u"200 user Анна|Петрова 🌸 @anna_p"_s},
        {"a bot", cache_of({BOT, private_chat(201)}), 201, u"201 user Помощник| @helper_bot bot"_s},
        {"a deleted account", cache_of({DELETED, private_chat(202)}), 202, u"202 user | deleted"_s},
        {"an unknown user counts as deleted", cache_of({UNKNOWN, private_chat(203)}), 203, u"203 user Олег| deleted"_s},
        {"scam", cache_of({SCAM, private_chat(204)}), 204, u"204 user Выигрыш| scam"_s},
        {"fake", cache_of({FAKE, private_chat(205)}), 205, u"205 user Павел|Д. fake"_s},
        {"support, verified", cache_of({SUPPORT, private_chat(206)}), 206, u"206 user Telegram|Support support"_s},
        {"a user the caches do not know", cache_of({private_chat(207)}), 207, u"207 user |"_s},
        {"the latest user update counts", cache_of({ANNA, ANNA_CHAT, ANNA_RENAMED_BOT}), 200,
         u"200 user Анна| bot"_s},
        {"a basic group", cache_of({CLUB, CLUB_CHAT}), -302, u"-302 basic Клуб «Ёлки»"_s},
        {"a renamed group", cache_of({CLUB, CLUB_CHAT, CLUB_RETITLED}), -302, u"-302 basic Клуб — 2026"_s},
        {"a group moved to a supergroup", cache_of({CLUB_MIGRATED, CLUB_CHAT}), -302,
         u"-302 basic Клуб «Ёлки» migrated"_s},
        {"a deactivated group", cache_of({CLUB_DEACTIVATED, CLUB_CHAT}), -302,
         u"-302 basic Клуб «Ёлки» deactivated"_s},
        {"migrated after it was listed", cache_of({CLUB, CLUB_CHAT, CLUB_MIGRATED}), -302,
         u"-302 basic Клуб «Ёлки» migrated"_s},
        {"a supergroup", cache_of({IT_CLUB, IT_CLUB_CHAT}), -1000000000400,
         u"-1000000000400 super ИТ-клуб @it_club"_s},
        {"a channel without username", cache_of({NEWS, NEWS_CHAT}), -1000000000500,
         u"-1000000000500 channel Новости"_s},
        {"a secret chat", cache_of({ANNA, SECRET_CHAT}), -1999999999000, {}},
        {"a chat the caches do not know", cache_of({ANNA}), 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<account::Entity> entity = c.cache.entity(c.chat_id);
        EXPECT_EQ(entity ? summary(*entity) : QString(), c.entity);
    }
}

// --- the listing ------------------------------------------------------------------------

// Dates of last messages: 2026-01-01T00:00Z and later.
constexpr char ANNA_LAST[] =
    R"({"@type":"updateChatLastMessage","chat_id":200,"last_message":{"@type":"message","id":1048576,"sender_id":{"@type":"messageSenderUser","user_id":200},"chat_id":200,"is_outgoing":false,"date":1767225600,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"С Новым годом!","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589000000000000000","is_pinned":false}]})";
constexpr char ANNA_UNREAD[] =
    R"({"@type":"updateChatReadInbox","chat_id":200,"last_read_inbox_message_id":0,"unread_count":4})";
// In the archive, its last message already in updateNewChat.
constexpr char ARCHIVED_CLUB_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-302,"type":{"@type":"chatTypeBasicGroup","basic_group_id":302},"title":"Клуб «Ёлки»","last_message":{"@type":"message","id":2097152,"sender_id":{"@type":"messageSenderUser","user_id":201},"chat_id":-302,"is_outgoing":false,"date":1767261600,"content":{"@type":"messageSticker"}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListArchive"},"order":"7589100000000000000","is_pinned":false}],"unread_count":2}})";
// Listed in the main list and in a folder.
constexpr char NEWS_LAST[] =
    R"({"@type":"updateChatLastMessage","chat_id":-1000000000500,"last_message":{"@type":"message","id":3145728,"sender_id":{"@type":"messageSenderChat","chat_id":-1000000000500},"chat_id":-1000000000500,"is_outgoing":false,"date":1767240000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"Выпуск","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589050000000000000","is_pinned":false},{"@type":"chatPosition","list":{"@type":"chatListFolder","chat_folder_id":2},"order":"7589050000000000000","is_pinned":false}]})";
// The same date as Anna's last message, placed higher in the list (pinned).
constexpr char IT_CLUB_LAST[] =
    R"({"@type":"updateChatLastMessage","chat_id":-1000000000400,"last_message":{"@type":"message","id":1048577,"sender_id":{"@type":"messageSenderUser","user_id":200},"chat_id":-1000000000400,"is_outgoing":true,"date":1767225600,"content":{"@type":"messagePhoto","caption":{"@type":"formattedText","text":"","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"9221294161087987712","is_pinned":true}]})";
// A chat without messages, placed by its draft.
constexpr char BOT_DRAFT[] =
    R"({"@type":"updateChatDraftMessage","chat_id":201,"draft_message":{"@type":"draftMessage","reply_to":null,"date":1767300000,"input_message_text":{"@type":"inputMessageText","text":{"@type":"formattedText","text":"черновик","entities":[]},"link_preview_options":null,"clear_draft":false},"effect_id":"0"},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589300000000000000","is_pinned":false}]})";
constexpr char SAVED_MESSAGES[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":100,"type":{"@type":"chatTypePrivate","user_id":100},"title":"Я","last_message":{"@type":"message","id":1,"sender_id":{"@type":"messageSenderUser","user_id":100},"chat_id":100,"is_outgoing":true,"date":1767400000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"заметка","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589400000000000000","is_pinned":false}],"unread_count":0}})";
constexpr char SECRET_PLACED[] =
    R"({"@type":"updateChatPosition","chat_id":-1999999999000,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589500000000000000","is_pinned":false}})";
// A proxy's sponsored chat.
constexpr char SPONSORED_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000600,"type":{"@type":"chatTypeSupergroup","supergroup_id":600,"is_channel":true},"title":"Прокси-канал","last_message":{"@type":"message","id":1,"sender_id":{"@type":"messageSenderChat","chat_id":-1000000000600},"chat_id":-1000000000600,"is_outgoing":false,"date":1767500000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"реклама","entities":[]}}},"positions":[],"unread_count":1}})";
constexpr char SPONSORED_PLACED[] =
    R"({"@type":"updateChatPosition","chat_id":-1000000000600,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"9223372036854775806","is_pinned":false,"source":{"@type":"chatSourceMtprotoProxy"}}})";
// A chat that left the list: the position of order "0" removes it.
constexpr char FAKE_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":205,"type":{"@type":"chatTypePrivate","user_id":205},"title":"Павел Д.","last_message":{"@type":"message","id":5,"sender_id":{"@type":"messageSenderUser","user_id":205},"chat_id":205,"is_outgoing":false,"date":1767600000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"привет","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589600000000000000","is_pinned":false}],"unread_count":1}})";
constexpr char FAKE_REMOVED[] =
    R"({"@type":"updateChatPosition","chat_id":205,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"0","is_pinned":false}})";
// Known (a member of a group) but in no list.
constexpr char SCAM_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":204,"type":{"@type":"chatTypePrivate","user_id":204},"title":"Выигрыш","last_message":{"@type":"message","id":5,"sender_id":{"@type":"messageSenderUser","user_id":204},"chat_id":204,"is_outgoing":false,"date":1767700000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"приз","entities":[]}}},"positions":[],"unread_count":1}})";
// Only in a folder.
constexpr char SCAM_IN_FOLDER[] =
    R"({"@type":"updateChatPosition","chat_id":204,"position":{"@type":"chatPosition","list":{"@type":"chatListFolder","chat_folder_id":3},"order":"7589700000000000000","is_pinned":false}})";

TdlibCache listed_account()
{
    return cache_of({
        MY_ID,
        ANNA, ANNA_CHAT, ANNA_LAST, ANNA_UNREAD,
        BOT, private_chat(201), BOT_DRAFT,
        CLUB, ARCHIVED_CLUB_CHAT,
        NEWS, NEWS_CHAT, NEWS_LAST,
        IT_CLUB, IT_CLUB_CHAT, IT_CLUB_LAST,
        SAVED_MESSAGES,
        SECRET_CHAT, SECRET_PLACED,
        SPONSORED_CHAT, SPONSORED_PLACED,
        FAKE, FAKE_CHAT, FAKE_REMOVED,
        SCAM, SCAM_CHAT, SCAM_IN_FOLDER,
    });
}

TEST(TdlibListing, MainAndArchiveMostRecentFirst)
{
    EXPECT_EQ(summaries(listed_account().dialogs()),
              QStringList({
                  u"-302 basic Клуб «Ёлки»; 2026-01-01T10:00:00Z; unread 2"_s,
                  u"-1000000000500 channel Новости; 2026-01-01T04:00:00Z; unread 0"_s,
                  u"-1000000000400 super ИТ-клуб @it_club; 2026-01-01T00:00:00Z; unread 0"_s,
                  u"200 user Анна|Петрова 🌸 @anna_p; 2026-01-01T00:00:00Z; unread 4"_s,
                  u"201 user Помощник| @helper_bot bot; none; unread 0"_s,
              }));
}

TEST(TdlibListing, FollowsTheUpdates)
{
    const struct
    {
        const char *what;
        std::vector<const char *> updates; // after the account above
        QStringList first;                 // the first dialogs then
        int count;
    } cases[] = {
        {"a new message moves a chat to the top",
         {R"({"@type":"updateChatLastMessage","chat_id":201,"last_message":{"@type":"message","id":7,"sender_id":{"@type":"messageSenderUser","user_id":100},"chat_id":201,"is_outgoing":true,"date":1767312000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"/start","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589800000000000000","is_pinned":false}]})"},
         {u"201 user Помощник| @helper_bot bot; 2026-01-02T00:00:00Z; unread 0"_s},
         5},
        {"the last message deleted",
         {R"({"@type":"updateChatLastMessage","chat_id":-302,"last_message":null,"positions":[{"@type":"chatPosition","list":{"@type":"chatListArchive"},"order":"7589100000000000000","is_pinned":false}]})"},
         {u"-1000000000500 channel Новости; 2026-01-01T04:00:00Z; unread 0"_s},
         5},
        {"unarchived", {R"({"@type":"updateChatPosition","chat_id":-302,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589100000000000000","is_pinned":false}})",
                        R"({"@type":"updateChatPosition","chat_id":-302,"position":{"@type":"chatPosition","list":{"@type":"chatListArchive"},"order":"0","is_pinned":false}})"},
         {u"-302 basic Клуб «Ёлки»; 2026-01-01T10:00:00Z; unread 2"_s},
         5},
        {"a chat that leaves every list",
         {R"({"@type":"updateChatPosition","chat_id":-302,"position":{"@type":"chatPosition","list":{"@type":"chatListArchive"},"order":"0","is_pinned":false}})"},
         {u"-1000000000500 channel Новости; 2026-01-01T04:00:00Z; unread 0"_s},
         4},
        {"a draft cleared from a chat without messages",
         {R"({"@type":"updateChatDraftMessage","chat_id":201,"draft_message":null,"positions":[]})"},
         {u"-302 basic Клуб «Ёлки»; 2026-01-01T10:00:00Z; unread 2"_s},
         4},
        {"read", {R"({"@type":"updateChatReadInbox","chat_id":-302,"last_read_inbox_message_id":2097152,"unread_count":0})"},
         {u"-302 basic Клуб «Ёлки»; 2026-01-01T10:00:00Z; unread 0"_s},
         5},
        {"the sponsored chat becomes a chat of the account",
         {R"({"@type":"updateChatPosition","chat_id":-1000000000600,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7590000000000000000","is_pinned":false}})"},
         {u"-1000000000600 channel Прокси-канал; 2026-01-04T04:13:20Z; unread 1"_s},
         6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TdlibCache cache = listed_account();
        for (const char *update : c.updates)
            cache.apply(parsed(update));
        const QList<account::Dialog> dialogs = cache.dialogs();
        EXPECT_EQ(summaries(dialogs).mid(0, c.first.size()), c.first);
        EXPECT_EQ(dialogs.size(), c.count);
    }
}

TEST(TdlibListing, NothingListedBeforeTheChatsCome)
{
    EXPECT_TRUE(cache_of({}).dialogs().isEmpty());
    EXPECT_TRUE(cache_of({MY_ID, ANNA, ANNA_CHAT, BOT}).dialogs().isEmpty()); // no positions yet
    // A position for a chat not known yet is dropped, as TDLib never sends one.
    EXPECT_TRUE(cache_of({ANNA, ANNA_LAST}).dialogs().isEmpty());
}

// --- messages ---------------------------------------------------------------------------

QByteArray with_content(const QByteArray &content)
{
    return R"({"@type":"message","id":1048576,"sender_id":{"@type":"messageSenderUser","user_id":200},"chat_id":200,"is_outgoing":false,"date":1767225600,"content":)"
           + content + "}";
}

TEST(TdlibMessages, TextOrCaptionAsSent)
{
    const struct
    {
        QByteArray content;
        QString text;
    } cases[] = {
        {R"({"@type":"messageText","text":{"@type":"formattedText","text":"  Привет, \"Анна\" 👋\nкак дела?  ","entities":[{"@type":"textEntity","offset":0,"length":6,"type":{"@type":"textEntityTypeBold"}}]},"link_preview":null})",
         u"  Привет, \"Анна\" 👋\nкак дела?  "_s},
        {R"({"@type":"messagePhoto","photo":{"@type":"photo","has_stickers":false,"sizes":[]},"caption":{"@type":"formattedText","text":"фото с конференции","entities":[]},"show_caption_above_media":false,"has_spoiler":false,"is_secret":false})",
         u"фото с конференции"_s},
        {R"({"@type":"messageVideo","video":{"@type":"video","duration":3},"alternative_videos":[],"caption":{"@type":"formattedText","text":"видео","entities":[]}})",
         u"видео"_s},
        {R"({"@type":"messageDocument","document":{"@type":"document","file_name":"a.pdf"},"caption":{"@type":"formattedText","text":"программа.pdf","entities":[]}})",
         u"программа.pdf"_s},
        {R"({"@type":"messageAudio","audio":{"@type":"audio","duration":60},"caption":{"@type":"formattedText","text":"запись","entities":[]}})",
         u"запись"_s},
        {R"({"@type":"messageAnimation","animation":{"@type":"animation","duration":2},"caption":{"@type":"formattedText","text":"🎉","entities":[]}})",
         u"🎉"_s},
        {R"({"@type":"messageVoiceNote","voice_note":{"@type":"voiceNote","duration":5},"caption":{"@type":"formattedText","text":"голосом","entities":[]},"is_listened":true})",
         u"голосом"_s},
        {R"({"@type":"messagePhoto","photo":{"@type":"photo","sizes":[]},"caption":{"@type":"formattedText","text":"","entities":[]}})", {}},
        {R"({"@type":"messageSticker","sticker":{"@type":"sticker","emoji":"👍"},"is_premium":false})", {}},
        {R"({"@type":"messageVideoNote","video_note":{"@type":"videoNote","duration":4},"is_viewed":false,"is_secret":false})", {}},
        {R"({"@type":"messageContact","contact":{"@type":"contact","phone_number":"+7999","first_name":"Анна"}})", {}},
        {R"({"@type":"messageChatAddMembers","member_user_ids":[201]})", {}},
        {R"({"@type":"messageUnsupported"})", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        EXPECT_EQ(tdlib_message(parsed(with_content(c.content))).text, c.text);
    }
}

TEST(TdlibMessages, SenderTimeAndDirection)
{
    const account::Message incoming = tdlib_message(parsed(with_content(R"({"@type":"messageSticker"})")));
    EXPECT_FALSE(incoming.outgoing);
    EXPECT_EQ(incoming.sender_id, 200);
    EXPECT_EQ(incoming.time, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(incoming.time.timeSpec(), Qt::UTC);

    const account::Message post = tdlib_message(parsed(
        R"({"@type":"message","id":5,"sender_id":{"@type":"messageSenderChat","chat_id":-1000000000500},"chat_id":-1000000000500,"is_outgoing":true,"is_channel_post":true,"date":1767240000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"Выпуск","entities":[]}}})"));
    EXPECT_TRUE(post.outgoing);
    EXPECT_EQ(post.sender_id, -1000000000500);
    EXPECT_EQ(post.text, u"Выпуск"_s);

    const account::Message bare = tdlib_message(parsed(R"({"@type":"message","id":6})"));
    EXPECT_FALSE(bare.outgoing);
    EXPECT_EQ(bare.sender_id, 0);
    EXPECT_FALSE(bare.time.isValid());
    EXPECT_EQ(bare.text, QString());
}

// --- paging -----------------------------------------------------------------------------

// A message of the given id whose text is "m<id>".
QByteArray numbered(int id)
{
    return R"({"@type":"message","id":)" + QByteArray::number(id)
           + R"(,"sender_id":{"@type":"messageSenderUser","user_id":200},"is_outgoing":false,"date":1767225600,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"m)"
           + QByteArray::number(id) + R"(","entities":[]}}})";
}

// A page of messages; 0 stands for a null element.
QByteArray page_of(std::initializer_list<int> ids, const QByteArray &more = {})
{
    QByteArrayList messages;
    for (const int id : ids)
        messages.append(id == 0 ? QByteArray("null") : numbered(id));
    return R"({"@type":"messages","total_count":)" + QByteArray::number(qsizetype(ids.size())) + R"(,"messages":[)"
           + messages.join(',') + "]" + more + "}";
}

QStringList texts(const QList<account::Message> &messages)
{
    QStringList out;
    for (const account::Message &message : messages)
        out.append(message.text);
    return out;
}

TEST(TdlibPaging, HistoryFromTheNewestBackEachMessageOnce)
{
    const struct
    {
        const char *what;
        std::map<qint64, QByteArray> pages; // by from_message_id; absent: empty
        int limit;
        QStringList texts;
        std::vector<std::pair<qint64, int>> asked; // (from_message_id, limit) of each request
    } cases[] = {
        {"a first page of one, then pages from the oldest, the start repeated",
         {{0, page_of({10})}, {10, page_of({10, 9, 8})}, {8, page_of({8, 7, 6, 5})}},
         5,
         {u"m10"_s, u"m9"_s, u"m8"_s, u"m7"_s, u"m6"_s},
         {{0, 5}, {10, 4}, {8, 2}}},
        {"pages without the start", {{0, page_of({10, 9})}, {9, page_of({8})}}, 10,
         {u"m10"_s, u"m9"_s, u"m8"_s}, {{0, 10}, {9, 8}, {8, 7}}},
        {"an empty chat", {}, 50, {}, {{0, 50}}},
        {"a page of the start alone ends the read", {{0, page_of({10})}, {10, page_of({10})}}, 50,
         {u"m10"_s}, {{0, 50}, {10, 49}}},
        {"unavailable messages are left out", {{0, page_of({10, 0, 8})}, {8, page_of({0})}}, 50,
         {u"m10"_s, u"m8"_s}, {{0, 50}, {8, 48}}},
        {"at most 100 a page", {{0, page_of({300})}}, 250, {u"m300"_s}, {{0, 100}, {300, 100}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<qint64, int>> asked;
        const QList<account::Message> messages = read_history(
            [&](qint64 from, int limit) {
                asked.emplace_back(from, limit);
                const auto found = c.pages.find(from);
                return answer(found == c.pages.end() ? page_of({}) : found->second);
            },
            c.limit);
        EXPECT_EQ(texts(messages), c.texts);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(TdlibPaging, SearchFollowsTheNextOffset)
{
    const std::map<QString, QByteArray> pages = {
        {u""_s, page_of({30, 29}, R"(,"next_offset":"p2")")},
        {u"p2"_s, page_of({20, 0, 19}, R"(,"next_offset":"p3")")},
        {u"p3"_s, page_of({10}, R"(,"next_offset":"")")},
        {u"loop"_s, page_of({5}, R"(,"next_offset":"loop")")},
        {u"empty"_s, page_of({}, R"(,"next_offset":"more")")},
    };
    const struct
    {
        const char *what;
        QString first_offset; // the offset the first page leads to, when not the default chain
        int limit;
        QStringList texts;
        std::vector<std::pair<QString, int>> asked;
    } cases[] = {
        {"until the offset is empty", {}, 100, {u"m30"_s, u"m29"_s, u"m20"_s, u"m19"_s, u"m10"_s},
         {{u""_s, 100}, {u"p2"_s, 98}, {u"p3"_s, 96}}},
        {"until the limit", {}, 3, {u"m30"_s, u"m29"_s, u"m20"_s}, {{u""_s, 3}, {u"p2"_s, 1}}},
        {"at most 100 a page", {}, 300, {u"m30"_s, u"m29"_s, u"m20"_s, u"m19"_s, u"m10"_s},
         {{u""_s, 100}, {u"p2"_s, 100}, {u"p3"_s, 100}}},
        {"an offset that does not move", u"loop"_s, 100, {u"m30"_s, u"m29"_s, u"m5"_s},
         {{u""_s, 100}, {u"loop"_s, 98}}},
        {"an empty page", u"empty"_s, 100, {u"m30"_s, u"m29"_s}, {{u""_s, 100}, {u"empty"_s, 98}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<QString, int>> asked;
        const QList<account::Message> found = read_search(
            [&](const QString &offset, int limit) {
                asked.emplace_back(offset, limit);
                if (offset.isEmpty() && !c.first_offset.isEmpty())
                    return answer(page_of({30, 29}, R"(,"next_offset":")" + c.first_offset.toUtf8() + "\""));
                return answer(pages.at(offset));
            },
            c.limit);
        EXPECT_EQ(texts(found), c.texts);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(TdlibPaging, NothingAskedForNoMessages)
{
    int asked = 0;
    EXPECT_TRUE(read_history([&](qint64, int) { ++asked; return answer(page_of({1})); }, 0).isEmpty());
    EXPECT_TRUE(read_search([&](const QString &, int) { ++asked; return answer(page_of({1})); }, 0).isEmpty());
    EXPECT_EQ(asked, 0);
}

// --- peers from the local database ------------------------------------------------------

TEST(TdlibCachedPeer, ChatsTheDatabaseDoesNotHoldAreNotCached)
{
    const struct
    {
        const char *answer;
        bool uncached;
    } cases[] = {
        {R"({"@type":"error","code":400,"message":"Chat not found"})", true},
        {R"({"@type":"error","code":400,"message":"Invalid chat identifier specified"})", true},
        {R"({"@type":"error","code":400,"message":"Can't access the chat"})", true},
        {R"({"@type":"error","code":400,"message":"PEER_ID_INVALID"})", false}, // Telegram's own
        {R"({"@type":"error","code":401,"message":"Unauthorized"})", false},
        {R"({"@type":"error","code":429,"message":"Too Many Requests: retry after 5"})", false},
        {R"({"@type":"error","code":500,"message":"Chat not found"})", false},
        {R"({"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200}})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const std::optional<account::TelegramError> error = uncached_chat(parsed(c.answer));
        ASSERT_EQ(error.has_value(), c.uncached);
        if (!error)
            continue;
        EXPECT_EQ(error->category(), Category::BadPeer);
        EXPECT_EQ(error->name(), u"PEER_ID_INVALID"_s);
    }
}

} // namespace
} // namespace marlinde::telegram
