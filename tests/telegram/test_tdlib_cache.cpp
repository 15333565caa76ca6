// What TDLib's updates leave in the caches and what the adapter reads from TDLib's objects,
// without a client: states, the entities and the listing built from the updates, messages as
// TDLib words them, the peers chats stand for and the checks before a draft.
#include "telegram/tdlib_cache.h"

#include "core/common/json.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using Category = account::TelegramError::Category;
using marlinde::testing::cache_of;
using marlinde::testing::parsed;

// One line per entity, so a failure shows every value at once:
// "200 user Анна|Петрова @anna_p bot,deleted".
QString summary(const account::Entity &entity)
{
    // Maps each Kind to its short word in the summary. `at` throws std::out_of_range for a kind
    // missing from this map, so a new Kind needs an entry here before any test can summarise it.
    static const std::map<account::Entity::Kind, QString> kinds = {{account::Entity::Kind::User, u"user"_s},
                                                         {account::Entity::Kind::BasicGroup, u"basic"_s},
                                                         {account::Entity::Kind::Supergroup, u"super"_s},
                                                         {account::Entity::Kind::Channel, u"channel"_s}};
    // Flags are collected in the fixed order of the array below, so an expected string such as
    // "bot,deleted" must list them in that order too.
    QStringList flags;
    // Pairs each boolean of the entity with its word. Adding a flag to Entity needs a pair here,
    // or a wrong value in that flag goes unseen by every comparison.
    const std::pair<bool, QString> named[] = {
        {entity.bot, u"bot"_s},           {entity.deleted, u"deleted"_s},
        {entity.scam, u"scam"_s},         {entity.fake, u"fake"_s},
        {entity.support, u"support"_s},   {entity.migrated, u"migrated"_s},
        {entity.deactivated, u"deactivated"_s}, {entity.self, u"self"_s},
        {entity.creator, u"creator"_s},   {entity.admin, u"admin"_s},
    };
    // Keeps only the words whose flag is set. With none set, `flags` stays empty and no trailing
    // space is added below.
    for (const auto &[set, name] : named) {
        if (set)
            flags.append(name);
    }
    // Users show first and last name split by '|', so an empty last name leaves a trailing bar
    // ("203 user Олег|"). Groups and channels show their title instead.
    const QString names = entity.kind == account::Entity::Kind::User ? entity.first_name + u'|' + entity.last_name
                                                            : entity.title;
    // For the bot fixture this gives "201 user Помощник|" before the username and flags are added.
    QString out = QString::number(entity.id) + u' ' + kinds.at(entity.kind) + u' ' + names;
    // A username is shown only when non-empty; otherwise no " @" appears, as in the channel
    // "Новости".
    if (!entity.username.isEmpty())
        out += u" @"_s + entity.username;
    // Flags go after a single space, comma-joined: the bot with no other flag ends in " bot".
    if (!flags.isEmpty())
        out += u' ' + flags.join(u',');
    return out;
}

// "-302 basic Клуб; 2026-01-01T10:00:00Z; unread 2", "...; none; unread 0".
QString summary(const account::Dialog &dialog)
{
    // A dialog without a last message shows "none" instead of a date, so the test can tell "no
    // message" apart from an invalid time. ISO format of a UTC time ends in 'Z'.
    const QString date = dialog.has_last_message ? dialog.last_date.toString(Qt::ISODate) : u"none"_s;
    // Appends date and unread count to the entity line, so one string catches a wrong sort key, a
    // wrong counter or a wrong entity.
    return summary(dialog.entity) + u"; "_s + date + u"; unread "_s + QString::number(dialog.unread);
}

// Keeps the order of the dialogs, so comparing lists also checks the sorting.
QStringList summaries(const QList<account::Dialog> &dialogs)
{
    QStringList out;
    for (const account::Dialog &dialog : dialogs)
        out.append(summary(dialog));
    return out;
}

// Updates as TDLib 1.8.65 sends them, trimmed to the fields the adapter reads and a few
// neighbours.
constexpr char MY_ID[] =
    R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueInteger","value":"100"}})";

// --- states and options -----------------------------------------------------------------

TEST(TdlibCache, FollowsStatesAndOptions)
{
    // The updates arrive in this order. The authorization state goes from ready to logging out,
    // and the last entry is a bare option value rather than an update, which the cache is expected
    // to leave alone.
    const TdlibCache cache = cache_of({
        R"({"@type":"updateAuthorizationState","authorization_state":{"@type":"authorizationStateReady"}})",
        R"({"@type":"updateConnectionState","state":{"@type":"connectionStateUpdating"}})",
        MY_ID,
        R"({"@type":"updateAuthorizationState","authorization_state":{"@type":"authorizationStateLoggingOut"}})",
        R"({"@type":"optionValueString","value":"ignored, an answer"})",
    });
    // The reported state is the latest one received, not the first.
    EXPECT_EQ(cache.authorization_state(), "authorizationStateLoggingOut");
    // was_ready stays true after the state leaves authorizationStateReady, so it records having
    // been ready at some point.
    EXPECT_TRUE(cache.was_ready());
    // The connection state is read from the nested "state" object's @type.
    EXPECT_EQ(cache.connection_state(), "connectionStateUpdating");
    // The option's integer arrives as the string "100" and is read as the number 100.
    EXPECT_EQ(cache.my_id(), 100);
    // An optionValueEmpty for my_id after a valid one resets the id to 0 rather than keeping 100.
    EXPECT_EQ(cache_of({MY_ID, R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueEmpty"}})"}).my_id(),
              0);
    // With no updates at all, nothing has been ready.
    EXPECT_FALSE(cache_of({}).was_ready());
}

// The longest message text: the usual limit until the option comes, then the account's own.
TEST(TdlibCache, KeepsTheLongestMessageTextTheAccountTakes)
{
    // An update that raises the limit to 8192, used first in every case below.
    constexpr char LIMIT[]
        = R"({"@type":"updateOption","name":"message_text_length_max","value":{"@type":"optionValueInteger","value":"8192"}})";
    // No option yet gives the default of 4096.
    EXPECT_EQ(cache_of({}).message_length_limit(), 4096);
    // A valid integer option replaces the default.
    EXPECT_EQ(cache_of({LIMIT}).message_length_limit(), 8192);
    // An empty value, a zero and a non-integer string are each expected to bring back the default
    // of 4096, not to keep the 8192 set just before.
    for (const char *odd : {R"({"@type":"optionValueEmpty"})", R"({"@type":"optionValueInteger","value":"0"})",
                            R"({"@type":"optionValueString","value":"много"})"}) {
        SCOPED_TRACE(odd);
        // Splices the odd value into an updateOption and closes the outer object with '}'.
        const QByteArray update
            = QByteArray(R"({"@type":"updateOption","name":"message_text_length_max","value":)") + odd + '}';
        // LIMIT goes first, so a cache that ignored the odd value would still show 8192 and fail.
        EXPECT_EQ(cache_of({LIMIT, update}).message_length_limit(), 4096);
    }
}

// Builds an updateConnectionState whose state object carries only the given @type.
QByteArray connection(const char *state)
{
    // The two closing braces close the state object and then the update.
    return QByteArray(R"({"@type":"updateConnectionState","state":{"@type":")") + state + R"("}})";
}

// Only the ready and updating connection states count as connected, and a closed authorization
// state cancels an earlier ready connection.
TEST(TdlibCache, ConnectedWhileReadyOrUpdatingUntilClosed)
{
    // Sent after a ready connection state in the last case, to show that the closed authorization
    // overrides it.
    const QByteArray closed =
        R"({"@type":"updateAuthorizationState","authorization_state":{"@type":"authorizationStateClosed"}})";
    // Each case holds a fully built cache, so the array is filled before any check runs.
    const struct
    {
        const char *what;
        TdlibCache cache;
        // The value connected() must return for that cache.
        bool connected;
    } cases[] = {
        {"nothing heard yet", cache_of({}), false},
        {"ready", cache_of({connection("connectionStateReady")}), true},
        {"updating", cache_of({connection("connectionStateUpdating")}), true},
        {"connecting", cache_of({connection("connectionStateConnecting")}), false},
        {"waiting for a network", cache_of({connection("connectionStateWaitingForNetwork")}), false},
        {"ready, then closed", cache_of({connection("connectionStateReady"), closed}), false},
    };
    // SCOPED_TRACE names the case in any failure, since every case runs through the same EXPECT.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.cache.connected(), c.connected);
    }
}

// --- entities ---------------------------------------------------------------------------

constexpr char ANNA[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"first_name":"Анна","last_name":"Петрова 🌸","usernames":{"@type":"usernames","active_usernames":["anna_p","anna_old"],"disabled_usernames":["anna"],"editable_username":"anna_p","collectible_usernames":[]},"phone_number":"","status":{"@type":"userStatusRecently","by_my_privacy_settings":false},"is_contact":true,"is_mutual_contact":true,"verification_status":null,"is_premium":false,"is_support":false,"have_access":true,"type":{"@type":"userTypeRegular"},"language_code":""}})";
// Anna's private chat. Its id matches the user id, as with every private chat in these fixtures.
constexpr char ANNA_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200},"title":"Анна Петрова 🌸","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"last_message":null,"positions":[],"chat_lists":[],"block_list":null,"unread_count":0,"last_read_inbox_message_id":0,"last_read_outbox_message_id":0,"client_data":""}})";
// A bot user. Its type userTypeBot is what sets the bot flag.
constexpr char BOT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":201,"first_name":"Помощник","last_name":"","usernames":{"@type":"usernames","active_usernames":["helper_bot"],"disabled_usernames":[],"editable_username":"helper_bot","collectible_usernames":[]},"is_support":false,"type":{"@type":"userTypeBot","can_be_edited":false,"can_join_groups":true,"can_read_all_group_messages":false,"is_inline":false,"inline_query_placeholder":"","need_location":false,"active_user_count":0}}})";
// A deleted user, with empty names and no usernames.
constexpr char DELETED[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":202,"first_name":"","last_name":"","is_support":false,"type":{"@type":"userTypeDeleted"}}})";
// userTypeUnknown is expected to count as deleted, like the case above.
constexpr char UNKNOWN[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":203,"first_name":"Олег","last_name":"","is_support":false,"type":{"@type":"userTypeUnknown"}}})";
// Scam comes from verification_status.is_scam.
constexpr char SCAM[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":204,"first_name":"Выигрыш","last_name":"","verification_status":{"@type":"verificationStatus","is_verified":false,"is_scam":true,"is_fake":false,"bot_verification_icon_custom_emoji_id":"0"},"is_support":false,"type":{"@type":"userTypeRegular"}}})";
// Fake comes from verification_status.is_fake.
constexpr char FAKE[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":205,"first_name":"Павел","last_name":"Д.","verification_status":{"@type":"verificationStatus","is_verified":false,"is_scam":false,"is_fake":true,"bot_verification_icon_custom_emoji_id":"0"},"is_support":false,"type":{"@type":"userTypeRegular"}}})";
// Support comes from is_support. is_verified is true here, but no flag in the summary shows it.
constexpr char SUPPORT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":206,"first_name":"Telegram","last_name":"Support","verification_status":{"@type":"verificationStatus","is_verified":true,"is_scam":false,"is_fake":false,"bot_verification_icon_custom_emoji_id":"0"},"is_support":true,"type":{"@type":"userTypeRegular"}}})";
// The same id as ANNA with usernames null and a bot type. Sent after ANNA, it must replace her
// last name and username rather than merge with them.
constexpr char ANNA_RENAMED_BOT[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"first_name":"Анна","last_name":"","usernames":null,"is_support":false,"type":{"@type":"userTypeBot"}}})";
// An active basic group. The group id is positive while its chat below uses the negative id -302.
constexpr char CLUB[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":12,"status":{"@type":"chatMemberStatusMember"},"is_active":true,"upgraded_to_supergroup_id":0}})";
// upgraded_to_supergroup_id set to a non-zero id is what marks the group as migrated.
constexpr char CLUB_MIGRATED[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":0,"status":{"@type":"chatMemberStatusMember"},"is_active":false,"upgraded_to_supergroup_id":400}})";
// Inactive but not upgraded, which is expected to read as deactivated rather than migrated.
constexpr char CLUB_DEACTIVATED[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":302,"member_count":0,"status":{"@type":"chatMemberStatusLeft"},"is_active":false,"upgraded_to_supergroup_id":0}})";
// The chat of the basic group. Its title, not anything in the group update, names the entity.
constexpr char CLUB_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-302,"type":{"@type":"chatTypeBasicGroup","basic_group_id":302},"title":"Клуб «Ёлки»","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"positions":[],"unread_count":0}})";
// Retitles the chat. The entity must show the new title.
constexpr char CLUB_RETITLED[] = R"({"@type":"updateChatTitle","chat_id":-302,"title":"Клуб — 2026"})";
// A supergroup that is not a channel, with an active username.
constexpr char IT_CLUB[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"usernames":{"@type":"usernames","active_usernames":["it_club"],"disabled_usernames":[],"editable_username":"it_club","collectible_usernames":[]},"date":1600000000,"status":{"@type":"chatMemberStatusMember"},"member_count":250,"is_channel":false,"is_forum":false,"verification_status":null}})";
// The chat of supergroup 400. The entity takes this chat's id and title.
constexpr char IT_CLUB_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false},"title":"ИТ-клуб","permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"positions":[],"unread_count":0}})";
// A supergroup with is_channel true, listed as a channel, and with no usernames.
constexpr char NEWS[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"usernames":null,"date":1600000000,"status":{"@type":"chatMemberStatusMember"},"member_count":9000,"is_channel":true,"verification_status":null}})";
// The channel's chat. Members may not send basic messages here.
constexpr char NEWS_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true},"title":"Новости","permissions":{"@type":"chatPermissions","can_send_basic_messages":false},"positions":[],"unread_count":0}})";
// The same channel with the account as creator, which sets the creator flag.
constexpr char NEWS_OWNED[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"usernames":null,"date":1600000000,"status":{"@type":"chatMemberStatusCreator","custom_title":"","is_anonymous":false,"is_member":true},"member_count":9000,"is_channel":true,"verification_status":null}})";
// The supergroup with the account as administrator, which sets the admin flag. usernames null also
// drops @it_club.
constexpr char IT_CLUB_ADMIN[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"usernames":null,"date":1600000000,"status":{"@type":"chatMemberStatusAdministrator","custom_title":"","can_be_edited":false,"rights":{"@type":"chatAdministratorRights","can_post_messages":true}},"member_count":250,"is_channel":false,"verification_status":null}})";
// A secret chat with Anna. The cases expect no entity for it, though her user is cached.
constexpr char SECRET_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1999999999000,"type":{"@type":"chatTypeSecret","secret_chat_id":1000,"user_id":200},"title":"Анна Петрова 🌸","positions":[],"unread_count":0}})";

// A private chat of the user, as updateNewChat brings it.
QByteArray private_chat(qint64 user_id)
{
    // Builds a minimal updateNewChat for a private chat with no title and no positions, enough for
    // entity() to find the chat.
    return QByteArrayLiteral(R"({"@type":"updateNewChat","chat":{"@type":"chat","id":)") + QByteArray::number(user_id)
           + R"(,"type":{"@type":"chatTypePrivate","user_id":)" + QByteArray::number(user_id)
           + R"(},"title":"","positions":[],"unread_count":0}})";
}

// Each case looks up one chat id and compares the summary line of the entity, or an empty string
// when none is expected.
TEST(TdlibEntities, EveryKindWithItsFlags)
{
    const struct
    {
        const char *what;
        TdlibCache cache;
        qint64 chat_id;
        // An empty expected string means entity() must return no value.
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
        {"the account itself", cache_of({MY_ID, private_chat(100)}), 100, u"100 user | self"_s},
        {"a channel of its creator", cache_of({NEWS_OWNED, NEWS_CHAT}), -1000000000500,
         u"-1000000000500 channel Новости creator"_s},
        {"a supergroup of an admin", cache_of({IT_CLUB_ADMIN, IT_CLUB_CHAT}), -1000000000400,
         u"-1000000000400 super ИТ-клуб admin"_s},
        {"a secret chat", cache_of({ANNA, SECRET_CHAT}), -1999999999000, {}},
        {"a chat the caches do not know", cache_of({ANNA}), 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // entity() looks up the chat, not the user. A user with no chat gives no entity, as the
        // last case shows.
        const std::optional<account::Entity> entity = c.cache.entity(c.chat_id);
        // A missing entity is summarised as an empty QString, matching the empty expectations.
        EXPECT_EQ(entity ? summary(*entity) : QString(), c.entity);
    }
}

// --- the listing ------------------------------------------------------------------------

// Dates of last messages: 2026-01-01T00:00Z and later.
constexpr char ANNA_LAST[] =
    R"({"@type":"updateChatLastMessage","chat_id":200,"last_message":{"@type":"message","id":1048576,"sender_id":{"@type":"messageSenderUser","user_id":200},"chat_id":200,"is_outgoing":false,"date":1767225600,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"С Новым годом!","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589000000000000000","is_pinned":false}]})";
// Sets the unread count of Anna's chat to 4, which the listing shows.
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
// The account's own chat, with the latest message of all. It is still absent from the expected
// listing, which leaves out the account's own chat.
constexpr char SAVED_MESSAGES[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":100,"type":{"@type":"chatTypePrivate","user_id":100},"title":"Я","last_message":{"@type":"message","id":1,"sender_id":{"@type":"messageSenderUser","user_id":100},"chat_id":100,"is_outgoing":true,"date":1767400000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"заметка","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589400000000000000","is_pinned":false}],"unread_count":0}})";
// Places the secret chat in the main list. It stays unlisted, since secret chats have no entity.
constexpr char SECRET_PLACED[] =
    R"({"@type":"updateChatPosition","chat_id":-1999999999000,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589500000000000000","is_pinned":false}})";
// A proxy's sponsored chat.
constexpr char SPONSORED_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000600,"type":{"@type":"chatTypeSupergroup","supergroup_id":600,"is_channel":true},"title":"Прокси-канал","last_message":{"@type":"message","id":1,"sender_id":{"@type":"messageSenderChat","chat_id":-1000000000600},"chat_id":-1000000000600,"is_outgoing":false,"date":1767500000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"реклама","entities":[]}}},"positions":[],"unread_count":1}})";
// A main-list position that carries a "source" of chatSourceMtprotoProxy. The listing expects this
// chat left out while the source is present.
constexpr char SPONSORED_PLACED[] =
    R"({"@type":"updateChatPosition","chat_id":-1000000000600,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"9223372036854775806","is_pinned":false,"source":{"@type":"chatSourceMtprotoProxy"}}})";
// A chat that left the list: the position of order "0" removes it.
constexpr char FAKE_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":205,"type":{"@type":"chatTypePrivate","user_id":205},"title":"Павел Д.","last_message":{"@type":"message","id":5,"sender_id":{"@type":"messageSenderUser","user_id":205},"chat_id":205,"is_outgoing":false,"date":1767600000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"привет","entities":[]}}},"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"7589600000000000000","is_pinned":false}],"unread_count":1}})";
// Order "0" removes the fake chat from the main list, so it is absent from the listing.
constexpr char FAKE_REMOVED[] =
    R"({"@type":"updateChatPosition","chat_id":205,"position":{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"0","is_pinned":false}})";
// Known (a member of a group) but in no list.
constexpr char SCAM_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":204,"type":{"@type":"chatTypePrivate","user_id":204},"title":"Выигрыш","last_message":{"@type":"message","id":5,"sender_id":{"@type":"messageSenderUser","user_id":204},"chat_id":204,"is_outgoing":false,"date":1767700000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"приз","entities":[]}}},"positions":[],"unread_count":1}})";
// Only in a folder.
constexpr char SCAM_IN_FOLDER[] =
    R"({"@type":"updateChatPosition","chat_id":204,"position":{"@type":"chatPosition","list":{"@type":"chatListFolder","chat_folder_id":3},"order":"7589700000000000000","is_pinned":false}})";

// Every update that the listing tests start from, in order. Each chat's user or group comes before
// its chat, and each updateNewChat comes before that chat's position updates.
TdlibCache listed_account()
{
    // Ten chats are known here, but only five are expected in the listing.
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

// Sorted by last message date, newest first: the club at 10 hours past midnight, the channel at 4,
// then two chats at midnight. Of those two, the pinned IT club with the higher order comes before
// Anna. The bot, with only a draft and no last message, comes last although its order is higher
// than the club's. The archived club is listed with the main list.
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

// Each case applies its updates on a fresh copy of listed_account and checks the first dialogs and
// the new total.
TEST(TdlibListing, FollowsTheUpdates)
{
    const struct
    {
        const char *what;
        std::vector<const char *> updates; // after the account above
        QStringList first;                 // the first dialogs then
        // The number of dialogs expected after the updates; five before any of them.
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
        // A new cache per case, so no case sees the updates of another.
        TdlibCache cache = listed_account();
        // `parsed` turns each raw update into the value that apply() takes.
        for (const char *update : c.updates)
            cache.apply(parsed(update));
        const QList<account::Dialog> dialogs = cache.dialogs();
        // Compares only as many leading dialogs as the case names, so a case pins the head of the
        // list without restating all of it.
        EXPECT_EQ(summaries(dialogs).mid(0, c.first.size()), c.first);
        // The count catches a chat that disappears or appears further down the list.
        EXPECT_EQ(dialogs.size(), c.count);
    }
}

// The listing needs both a known chat and a position for it.
TEST(TdlibListing, NothingListedBeforeTheChatsCome)
{
    EXPECT_TRUE(cache_of({}).dialogs().isEmpty());
    // Users and chats without a position give an empty listing.
    EXPECT_TRUE(cache_of({MY_ID, ANNA, ANNA_CHAT, BOT}).dialogs().isEmpty()); // no positions yet
    // A position for a chat not known yet is dropped, as TDLib never sends one.
    EXPECT_TRUE(cache_of({ANNA, ANNA_LAST}).dialogs().isEmpty());
}

// --- messages ---------------------------------------------------------------------------

QByteArray with_content(const QByteArray &content)
{
    // Wraps a content object in a fixed incoming message from user 200, so each case varies only
    // the content.
    return R"({"@type":"message","id":1048576,"sender_id":{"@type":"messageSenderUser","user_id":200},"chat_id":200,"is_outgoing":false,"date":1767225600,"content":)"
           + content + "}";
}

// The text is kept exactly as sent: leading and trailing spaces, quotes, a newline and an emoji,
// with formatting entities dropped. Media messages give their caption. An empty caption, stickers,
// video notes, contacts, service messages and unsupported content all give empty text.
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
    // SCOPED_TRACE prints the raw content, since the cases have no names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        // tdlib_message reads the whole message object. Only its text is checked here.
        EXPECT_EQ(tdlib_message(parsed(with_content(c.content))).text, c.text);
    }
}

TEST(TdlibMessages, SenderTimeAndDirection)
{
    // A sticker from the wrapper: incoming, sent by user 200, with no text.
    const account::Message incoming = tdlib_message(parsed(with_content(R"({"@type":"messageSticker"})")));
    EXPECT_FALSE(incoming.outgoing);
    EXPECT_EQ(incoming.sender_id, 200);
    // Date 1767225600 is read as seconds since the epoch into a UTC QDateTime.
    EXPECT_EQ(incoming.time, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    // QDateTime equality compares instants, so the spec is checked apart to make sure the time
    // stays in UTC.
    EXPECT_EQ(incoming.time.timeSpec(), Qt::UTC);

    // A channel post sent as the channel: messageSenderChat gives the chat id as sender_id.
    const account::Message post = tdlib_message(parsed(
        R"({"@type":"message","id":5,"sender_id":{"@type":"messageSenderChat","chat_id":-1000000000500},"chat_id":-1000000000500,"is_outgoing":true,"is_channel_post":true,"date":1767240000,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"Выпуск","entities":[]}}})"));
    EXPECT_TRUE(post.outgoing);
    // A chat sender keeps its negative chat id, so it cannot be mistaken for a user.
    EXPECT_EQ(post.sender_id, -1000000000500);
    EXPECT_EQ(post.text, u"Выпуск"_s);

    // A message with neither sender, date nor content is read without failing, into zero and empty
    // defaults.
    const account::Message bare = tdlib_message(parsed(R"({"@type":"message","id":6})"));
    EXPECT_FALSE(bare.outgoing);
    EXPECT_EQ(bare.sender_id, 0);
    // A missing date gives an invalid time rather than the epoch.
    EXPECT_FALSE(bare.time.isValid());
    EXPECT_EQ(bare.text, QString());
}

// --- the account -----------------------------------------------------------------------

TEST(TdlibAccount, NamesAndTheFirstActiveUsername)
{
    // tdlib_account reads the user object inside the update, not the update itself.
    const account::Account anna = tdlib_account(*json::member(parsed(ANNA), "user"));
    EXPECT_EQ(anna.id, 200);
    EXPECT_EQ(anna.first_name, u"Анна"_s);
    EXPECT_EQ(anna.last_name, u"Петрова 🌸"_s);
    // Of the active usernames ["anna_p","anna_old"], the first is taken. Disabled usernames are
    // not used.
    EXPECT_EQ(anna.username, u"anna_p"_s);
    // usernames null gives an empty username rather than failing.
    EXPECT_EQ(tdlib_account(*json::member(parsed(ANNA_RENAMED_BOT), "user")).username, QString());
}

// --- peers and the checks before a draft ------------------------------------------------

constexpr char SELF_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":100,"type":{"@type":"chatTypePrivate","user_id":100},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"block_list":null}})";
constexpr char USER_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"block_list":null}})";
// A regular user with only the fields the draft check reads.
constexpr char USER[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"type":{"@type":"userTypeRegular"}}})";
// The same user as deleted, which refuses drafts.
constexpr char DELETED_USER[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"type":{"@type":"userTypeDeleted"}}})";
// blockListMain is the block list that refuses drafts to the user.
constexpr char BLOCKED[] =
    R"({"@type":"updateChatBlockList","chat_id":200,"block_list":{"@type":"blockListMain"}})";
// Blocked from stories only, which does not refuse drafts.
constexpr char STORIES_BLOCKED[] =
    R"({"@type":"updateChatBlockList","chat_id":200,"block_list":{"@type":"blockListStories"}})";
// block_list null clears an earlier block.
constexpr char UNBLOCKED[] = R"({"@type":"updateChatBlockList","chat_id":200,"block_list":null})";
constexpr char GROUP_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-300,"type":{"@type":"chatTypeBasicGroup","basic_group_id":300},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true}}})";
// Takes away can_send_basic_messages from members of the group.
constexpr char GROUP_MUTED[] =
    R"({"@type":"updateChatPermissions","chat_id":-300,"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}})";
constexpr char GROUP_MEMBER[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":300,"status":{"@type":"chatMemberStatusMember"},"is_active":true}})";
// An administrator, whom the muted permissions do not hold back.
constexpr char GROUP_ADMIN[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":300,"status":{"@type":"chatMemberStatusAdministrator"},"is_active":true}})";
constexpr char SUPERGROUP_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true}}})";
// A restricted member whose own permissions deny basic messages, although the chat allows them.
constexpr char SUPERGROUP_RESTRICTED[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"is_channel":false,"status":{"@type":"chatMemberStatusRestricted","is_member":true,"restricted_until_date":0,"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}}}})";
// A restricted member who may still send basic messages and is denied only photos.
constexpr char SUPERGROUP_RESTRICTED_MEDIA[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"is_channel":false,"status":{"@type":"chatMemberStatusRestricted","is_member":true,"restricted_until_date":0,"permissions":{"@type":"chatPermissions","can_send_basic_messages":true,"can_send_photos":false}}}})";
constexpr char CHANNEL_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true},"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}}})";
constexpr char CHANNEL_SUBSCRIBER[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"is_channel":true,"status":{"@type":"chatMemberStatusMember"}}})";
// The channel's creator, who may write where subscribers may not.
constexpr char CHANNEL_OWNER[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"is_channel":true,"status":{"@type":"chatMemberStatusCreator","is_member":true}}})";
// A frozen account. Its appeal_link is expected at the end of the refusal message.
constexpr char FROZEN[] =
    R"({"@type":"updateFreezeState","is_frozen":true,"freezing_date":1700000000,"deletion_date":1800000000,"appeal_link":"https://t.me/spambot"})";
// Unfreezes the account, which lifts the refusal.
constexpr char THAWED[] =
    R"({"@type":"updateFreezeState","is_frozen":false,"freezing_date":0,"deletion_date":0,"appeal_link":""})";
// peer_of_chat reads a chat object with the account id 100. A private chat with that id is Self,
// basic groups and non-channel supergroups are both Group, and a channel is Channel. Secret chats
// and chats without a type give no peer.
TEST(TdlibCache, ChatsStandForTheirPeers)
{
    const struct
    {
        const char *chat;
        std::optional<account::Peer> peer;
    } cases[] = {
        {R"({"id":200,"type":{"@type":"chatTypePrivate","user_id":200}})", account::Peer{200, account::PeerKind::User}},
        {R"({"id":100,"type":{"@type":"chatTypePrivate","user_id":100}})", account::Peer{100, account::PeerKind::Self}},
        {R"({"id":-300,"type":{"@type":"chatTypeBasicGroup","basic_group_id":300}})", account::Peer{-300, account::PeerKind::Group}},
        {R"({"id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false}})",
         account::Peer{-1000000000400, account::PeerKind::Group}},
        {R"({"id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true}})",
         account::Peer{-1000000000500, account::PeerKind::Channel}},
        {R"({"id":9000,"type":{"@type":"chatTypeSecret","secret_chat_id":1,"user_id":200}})", std::nullopt},
        {R"({"id":1})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chat);
        // The second argument is the account's own id, which tells Self from User.
        EXPECT_EQ(peer_of_chat(parsed(c.chat), 100), c.peer);
    }
}

// Each case asks draft_obstacle about one chat. An unknown chat is not refused. A frozen account
// is refused for any chat, even one the caches have never seen, such as 42.
TEST(TdlibCache, WhatADraftWouldBeRefusedFor)
{
    const struct
    {
        const char *what;
        TdlibCache cache;
        qint64 chat_id;
        // The RPC error name the refusal must carry, or empty when no refusal is expected.
        QString refused; // empty: nothing against it
    } cases[] = {
        {"a user", cache_of({USER_CHAT, USER}), 200, {}},
        {"the account itself", cache_of({MY_ID, SELF_CHAT}), 100, {}},
        {"a chat the caches do not know", cache_of({}), 200, {}},
        {"a blocked user", cache_of({USER_CHAT, BLOCKED}), 200, u"YOU_BLOCKED_USER"_s},
        {"blocked from stories only", cache_of({USER_CHAT, STORIES_BLOCKED}), 200, {}},
        {"unblocked again", cache_of({USER_CHAT, BLOCKED, UNBLOCKED}), 200, {}},
        {"a deleted user", cache_of({USER_CHAT, DELETED_USER}), 200, u"INPUT_USER_DEACTIVATED"_s},
        {"a group", cache_of({GROUP_CHAT, GROUP_MEMBER}), -300, {}},
        {"a group where members may not write", cache_of({GROUP_CHAT, GROUP_MEMBER, GROUP_MUTED}), -300,
         u"CHAT_WRITE_FORBIDDEN"_s},
        {"the same group for its admin", cache_of({GROUP_CHAT, GROUP_ADMIN, GROUP_MUTED}), -300, {}},
        {"a supergroup", cache_of({SUPERGROUP_CHAT}), -1000000000400, {}},
        {"a supergroup member restricted", cache_of({SUPERGROUP_CHAT, SUPERGROUP_RESTRICTED}),
         -1000000000400, u"CHAT_WRITE_FORBIDDEN"_s},
        {"restricted in media only", cache_of({SUPERGROUP_CHAT, SUPERGROUP_RESTRICTED_MEDIA}),
         -1000000000400, {}},
        {"a channel subscriber", cache_of({CHANNEL_CHAT, CHANNEL_SUBSCRIBER}), -1000000000500,
         u"CHAT_WRITE_FORBIDDEN"_s},
        {"the channel's owner", cache_of({CHANNEL_CHAT, CHANNEL_OWNER}), -1000000000500, {}},
        {"a frozen account", cache_of({USER_CHAT, FROZEN}), 200, u"FROZEN_METHOD_INVALID"_s},
        {"a frozen account, any chat", cache_of({FROZEN}), 42, u"FROZEN_METHOD_INVALID"_s},
        {"thawed", cache_of({USER_CHAT, FROZEN, THAWED}), 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // No value means the draft may be saved.
        const std::optional<account::TelegramError> obstacle = draft_obstacle(c.cache, c.chat_id);
        // ASSERT stops at a mismatch, so the lines below never reach into an obstacle that is
        // absent.
        ASSERT_EQ(obstacle.has_value(), !c.refused.isEmpty());
        if (!obstacle)
            continue;
        // Every refusal here has the Rpc category, so it is reported like an RPC error of that
        // name.
        EXPECT_EQ(obstacle->category(), Category::Rpc);
        EXPECT_EQ(obstacle->name(), c.refused);
    }
    // The frozen refusal's message ends with the appeal_link taken from the update.
    EXPECT_EQ(draft_obstacle(cache_of({FROZEN}), 42)->message(),
              u"Telegram заморозил аккаунт: черновики не сохраняются. Обжаловать: https://t.me/spambot"_s);
}

TEST(TdlibCache, KeepsTheChatsDraft)
{
    // Wraps a draft_message value in a draft update for chat 200. The empty positions leave the
    // listing out of this test.
    const auto draft_update = [](const char *draft) {
        return std::string(R"({"@type":"updateChatDraftMessage","chat_id":200,"positions":[],"draft_message":)")
               + draft + "}";
    };
    // A text draft in the draftMessageContentText shape. Its text becomes the chat's draft.
    const std::string text_draft = draft_update(
        R"({"@type":"draftMessage","reply_to":null,"date":5,"content":{"@type":"draftMessageContentText",)"
        R"("text":{"@type":"formattedText","text":"Привет, Иван!","entities":[]},"link_preview_options":null}})");
    // A voice note draft, which has no text and is expected to become NON_TEXT_DRAFT.
    const std::string voice_draft = draft_update(
        R"({"@type":"draftMessage","date":5,"content":{"@type":"draftMessageContentVoiceNote","voice_note_path":"/x"}})");
    // A text draft whose text is empty counts as no draft at all.
    const std::string empty_draft = draft_update(
        R"({"@type":"draftMessage","date":5,"content":{"@type":"draftMessageContentText","text":{"@type":"formattedText","text":"","entities":[]}}})");
    // The draft can come with the chat itself in updateNewChat, before any draft update.
    const std::string new_chat_with_draft
        = R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200},)"
          R"("draft_message":{"@type":"draftMessage","date":1,"content":{"@type":"draftMessageContentText",)"
          R"("text":{"@type":"formattedText","text":"моё","entities":[]}}}}})";
    const struct
    {
        const char *what;
        std::vector<std::string> updates;
        std::optional<QString> draft;
    } cases[] = {
        {"a new chat without one", {USER_CHAT}, std::nullopt},
        {"a new chat with one", {new_chat_with_draft}, u"моё"_s},
        {"a text draft laid", {USER_CHAT, text_draft}, u"Привет, Иван!"_s},
        {"then cleared", {USER_CHAT, text_draft, draft_update("null")}, std::nullopt},
        {"an empty text", {USER_CHAT, text_draft, empty_draft}, std::nullopt},
        {"a voice note", {USER_CHAT, voice_draft}, account::NON_TEXT_DRAFT},
    };
    // Each case starts from an empty TdlibCache and applies its own updates.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TdlibCache cache;
        for (const std::string &update : c.updates)
            cache.apply(parsed(QByteArray::fromStdString(update)));
        // chat() returns a pointer. ASSERT_NE stops the case before the pointer is dereferenced
        // when the chat is unknown.
        ASSERT_NE(cache.chat(200), nullptr);
        // An unset optional means no draft. A draft update with null or an empty text must reset
        // it, not leave the earlier text.
        EXPECT_EQ(cache.chat(200)->draft, c.draft);
    }
}

// user_obstacle reads an answer of the user check. Paid messages are not a refusal. A deleted user
// and a user restricting new chats each map to their RPC error name.
TEST(TdlibCache, WhatTheUserSettingsRefuse)
{
    const struct
    {
        const char *answer;
        QString refused;
    } cases[] = {
        {R"({"@type":"canSendMessageToUserResultOk"})", {}},
        {R"({"@type":"canSendMessageToUserResultUserHasPaidMessages","outgoing_paid_message_star_count":10})", {}},
        {R"({"@type":"canSendMessageToUserResultUserIsDeleted"})", u"INPUT_USER_DEACTIVATED"_s},
        {R"({"@type":"canSendMessageToUserResultUserRestrictsNewChats"})", u"USER_PRIVACY_RESTRICTED"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const std::optional<account::TelegramError> obstacle = user_obstacle(parsed(c.answer));
        // No obstacle is compared as an empty name, matching the cases that expect none.
        EXPECT_EQ(obstacle ? obstacle->name() : QString(), c.refused);
    }
}

// --- folders --------------------------------------------------------------------------

constexpr char FOLDERS[] =
    R"({"@type":"updateChatFolders","chat_folders":[{"@type":"chatFolderInfo","id":2,"name":{"@type":"chatFolderName","text":{"@type":"formattedText","text":"Работа 💼","entities":[]},"animate_custom_emoji":false},"icon":{"@type":"chatFolderIcon","name":"Work"},"color_id":-1,"is_shareable":false,"has_my_invite_links":false},{"@type":"chatFolderInfo","id":5,"name":{"@type":"chatFolderName","text":{"@type":"formattedText","text":"","entities":[]},"animate_custom_emoji":false},"icon":{"@type":"chatFolderIcon","name":"Custom"},"color_id":2,"is_shareable":true,"has_my_invite_links":false}],"main_chat_list_position":0,"are_tags_enabled":false})";
// A later update holding one folder and a string. The string is not an object and is skipped, so
// one folder remains and the earlier two are gone.
constexpr char FOLDERS_LATER[] =
    R"({"@type":"updateChatFolders","chat_folders":[{"@type":"chatFolderInfo","id":5,"name":{"@type":"chatFolderName","text":{"@type":"formattedText","text":"Друзья","entities":[]},"animate_custom_emoji":false}},"not a folder"],"main_chat_list_position":1,"are_tags_enabled":false})";
// Pinned: Anna and the club; included: Anna again, the saved messages, a secret chat, the
// supergroup, the channel and a chat the caches do not know.
constexpr char WORK_FOLDER[] =
    R"({"@type":"chatFolder","name":{"@type":"chatFolderName","text":{"@type":"formattedText","text":"Работа 💼","entities":[]},"animate_custom_emoji":false},"icon":null,"color_id":-1,"is_shareable":false,"pinned_chat_ids":[200,-302],"included_chat_ids":[200,100,-1999999999000,-1000000000400,-1000000000500,999,"x"],"excluded_chat_ids":[201],"exclude_muted":false,"exclude_read":false,"exclude_archived":true,"include_contacts":false,"include_non_contacts":true,"include_bots":false,"include_groups":false,"include_channels":true})";

// "200 user": the id and a short word for the folder peer type. `at` throws for a type missing
// from the map.
QString summary(const account::FolderPeer &peer)
{
    static const std::map<account::FolderPeer::Type, QString> types = {
        {account::FolderPeer::Type::User, u"user"_s}, {account::FolderPeer::Type::BasicGroup, u"basic"_s},
        {account::FolderPeer::Type::Channel, u"channel"_s}, {account::FolderPeer::Type::Other, u"other"_s}};
    return QString::number(peer.id) + u' ' + types.at(peer.type);
}

// Keeps the order of the peers, so the comparisons also check the order.
QStringList summaries(const QList<account::FolderPeer> &peers)
{
    QStringList out;
    for (const account::FolderPeer &peer : peers)
        out.append(summary(peer));
    return out;
}

TEST(TdlibFolders, TheUpdateListsThemInOrderAndTheNextReplacesThem)
{
    // A new cache has no folders until an update lists them.
    EXPECT_TRUE(TdlibCache().folders().isEmpty());
    TdlibCache cache = cache_of({FOLDERS});
    // The folders keep the order of the update.
    ASSERT_EQ(cache.folders().size(), 2);
    EXPECT_EQ(cache.folders()[0].id, 2);
    EXPECT_EQ(cache.folders()[0].title, u"Работа 💼"_s);
    EXPECT_EQ(cache.folders()[1].id, 5);
    // An empty folder name gives an empty title.
    EXPECT_EQ(cache.folders()[1].title, QString());

    // A later update replaces the whole list rather than merging by id.
    cache.apply(parsed(FOLDERS_LATER));
    ASSERT_EQ(cache.folders().size(), 1);
    // Folder 5 is now named "Друзья", and folder 2 has gone.
    EXPECT_EQ(cache.folders()[0].title, u"Друзья"_s);
}

TEST(TdlibFolders, ChatsAreTypedByTheCachesAndConditionsRead)
{
    // Caches Anna, the club, the IT club, the channel, the saved messages and the secret chat, so
    // chat_folder can type each id in WORK_FOLDER.
    const TdlibCache cache = cache_of({MY_ID, ANNA, ANNA_CHAT, CLUB, CLUB_CHAT, IT_CLUB, IT_CLUB_CHAT, NEWS,
                                       NEWS_CHAT, SAVED_MESSAGES, SECRET_CHAT});
    // chat_folder reads a chatFolder object and types its chat ids by the caches.
    const account::ChatFolder folder = chat_folder(parsed(WORK_FOLDER), cache);
    EXPECT_EQ(folder.title, u"Работа 💼"_s);
    // Both pinned ids are known: Anna as a user, the club as a basic group.
    EXPECT_EQ(summaries(folder.pinned), (QStringList{u"200 user"_s, u"-302 basic"_s}));
    // The account's own chat, the secret chat and the unknown id 999 all come out as "other". The
    // non-channel supergroup is typed "channel", like the channel itself. "x" is missing, and the
    // excluded bot is in neither list.
    EXPECT_EQ(summaries(folder.included),
              (QStringList{u"200 user"_s, u"100 other"_s, u"-1999999999000 other"_s, u"-1000000000400 channel"_s,
                           u"-1000000000500 channel"_s, u"999 other"_s}));
    // Each flag follows its include_ field: include_channels becomes broadcasts, and the rest keep
    // their own names.
    EXPECT_FALSE(folder.contacts);
    EXPECT_TRUE(folder.non_contacts);
    EXPECT_FALSE(folder.groups);
    EXPECT_TRUE(folder.broadcasts);
    EXPECT_FALSE(folder.bots);

    // pinned_chat_ids given as an object instead of an array, and no name, give an empty title and
    // empty lists rather than a failure.
    const account::ChatFolder odd = chat_folder(parsed(R"({"@type":"chatFolder","pinned_chat_ids":{}})"), cache);
    EXPECT_TRUE(odd.title.isEmpty());
    EXPECT_TRUE(odd.pinned.isEmpty() && odd.included.isEmpty());
}

TEST(TdlibFolders, AListLongerThanTelegramAllowsIsCut)
{
    // One "200" here plus MAX_FOLDER_CHATS + 4 more from the loop gives MAX_FOLDER_CHATS + 5 ids.
    QByteArray ids = "200";
    for (qsizetype i = 1; i < MAX_FOLDER_CHATS + 5; ++i)
        ids += ",200";
    // Every id is the same known user. Repeats are kept, so only the cut can shorten the list.
    const account::ChatFolder folder = chat_folder(
        parsed(R"({"@type":"chatFolder","included_chat_ids":[)" + ids + "]}"), cache_of({ANNA, ANNA_CHAT}));
    // Exactly MAX_FOLDER_CHATS of the MAX_FOLDER_CHATS + 5 ids remain.
    EXPECT_EQ(folder.included.size(), MAX_FOLDER_CHATS);
}

} // namespace
} // namespace marlinde::telegram
