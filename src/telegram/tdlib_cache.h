#pragma once

#include "core/account/client.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <unordered_map>

// What TDLib's updates tell about the account, and reading TDLib's chat, user, group and
// message objects into the client interface's values.
//
// Threads: TdlibCache holds no lock of its own. Its instance applies updates on the receive
// thread and lets other threads read it only under the instance's lock (TdlibInstance::read).
// The free functions read the object they are given and keep nothing: any thread.
namespace marlinde::telegram {

// TDLib's authorisation states, by the type names its updates give them.
namespace authorization_state {
inline constexpr QByteArrayView WAIT_PARAMETERS = "authorizationStateWaitTdlibParameters";
inline constexpr QByteArrayView WAIT_PHONE = "authorizationStateWaitPhoneNumber";
inline constexpr QByteArrayView WAIT_CODE = "authorizationStateWaitCode";
inline constexpr QByteArrayView WAIT_PASSWORD = "authorizationStateWaitPassword";
inline constexpr QByteArrayView READY = "authorizationStateReady";
inline constexpr QByteArrayView LOGGING_OUT = "authorizationStateLoggingOut";
inline constexpr QByteArrayView CLOSING = "authorizationStateClosing";
inline constexpr QByteArrayView CLOSED = "authorizationStateClosed";
} // namespace authorization_state

// What TDLib's updates told about the account; applied in arrival order.
class TdlibCache
{
public:
    enum class ChatType { Private, BasicGroup, Supergroup, Secret, Other };
    enum class Role { Owner, Administrator, Member, Restricted, Outside };
    enum class UserType { Regular, Bot, Deleted, Unknown };

    struct Chat
    {
        ChatType type = ChatType::Other;
        qint64 type_id = 0; // the user of a private or secret chat, the group of a group
        bool is_channel = false;
        bool can_send_basic_messages = true; // the chat's permissions for members
        bool blocked = false;                // in the main block list
        QString title;
        std::optional<qint64> last_message_date; // Unix seconds; none without a last message
        int unread_count = 0;
        // The chat's order in the main and in the archive list; 0 when it has no place of
        // its own there (a sponsored place does not count).
        qint64 main_order = 0;
        qint64 archive_order = 0;
        // The chat's draft: none without one; a draft without text reads as NON_TEXT_DRAFT.
        std::optional<QString> draft;
    };
    struct User
    {
        QString first_name;
        QString last_name;
        QString username; // the first active one, without "@"
        UserType type = UserType::Regular;
        bool support = false;
        bool scam = false;
        bool fake = false;
    };
    struct Group
    {
        Role role = Role::Outside;
        bool can_send_basic_messages = true; // the own restrictions of a restricted member
        QString username;                     // supergroups: the first active one
        bool active = true;                   // basic groups
        qint64 upgraded_to_supergroup_id = 0; // basic groups
    };

    // A chat folder as the folders' update names it.
    struct Folder
    {
        qint64 id = 0;
        QString title;
    };

    // One update: an object without "@extra". Others are left alone.
    void apply(const json::Value &update);

    const QByteArray &authorization_state() const noexcept { return m_authorization; }
    const QByteArray &connection_state() const noexcept { return m_connection; }
    // Connected to Telegram (connectionStateReady or Updating) and not closed.
    bool connected() const noexcept;
    // The state has been authorizationStateReady in this instance.
    bool was_ready() const noexcept { return m_was_ready; }
    qint64 my_id() const noexcept { return m_my_id; }
    // message_text_length_max as the library last said, else the usual limit.
    qsizetype message_length_limit() const noexcept { return m_message_length_limit; }
    bool frozen() const noexcept { return m_frozen; }
    const QString &appeal_link() const noexcept { return m_appeal_link; }

    const Chat *chat(qint64 chat_id) const;
    const User *user(qint64 user_id) const;
    bool user_deleted(qint64 user_id) const;
    const Group *supergroup(qint64 supergroup_id) const;
    const Group *basic_group(qint64 basic_group_id) const;
    // The account's chat folders in Telegram's order, at most MAX_FOLDERS.
    const QList<Folder> &folders() const noexcept { return m_folders; }
    // A chat by the type of its peer, as a folder counts it.
    account::FolderPeer folder_peer(qint64 chat_id) const;

    // The other side of a chat as the listing shows it; none for secret and unknown chats.
    std::optional<account::Entity> entity(qint64 chat_id) const;
    // The chats placed in the main or the archive list, the most recent last message first
    // and chats without messages last. Secret chats and the own saved messages are no
    // dialogs of the listing.
    QList<account::Dialog> dialogs() const;

private:
    QByteArray m_authorization;
    QByteArray m_connection;
    bool m_was_ready = false;
    qint64 m_my_id = 0;
    qsizetype m_message_length_limit = compose::DEFAULT_LETTER_LIMIT;
    bool m_frozen = false;
    QString m_appeal_link;
    std::unordered_map<qint64, Chat> m_chats;
    std::unordered_map<qint64, User> m_users;
    std::unordered_map<qint64, Group> m_supergroups;
    std::unordered_map<qint64, Group> m_basic_groups;
    QList<Folder> m_folders;
};

// More folders than Telegram allows even with Premium are not read.
inline constexpr qsizetype MAX_FOLDERS = 100;
// Nor more chats per list of a folder.
inline constexpr qsizetype MAX_FOLDER_CHATS = 1000;

// A folder as getChatFolder's answer gives it, its chats typed by the caches; lists longer than
// MAX_FOLDER_CHATS are cut there.
account::ChatFolder chat_folder(const json::Value &answer, const TdlibCache &cache);

// A TDLib message object as reads and searches give it.
account::Message tdlib_message(const json::Value &message);

// The account a TDLib user object (getMe's answer) stands for.
account::Account tdlib_account(const json::Value &user);

// The recipient a TDLib chat object stands for; none for secret and unknown chats.
std::optional<account::Peer> peer_of_chat(const json::Value &chat, qint64 my_id);

// What Telegram would refuse a draft in the chat for, as far as the caches tell. TDLib
// answers "ok" to a draft at once and only logs the server's refusal, so these are checked
// before laying it.
std::optional<account::TelegramError> draft_obstacle(const TdlibCache &cache, qint64 chat_id);
// The same for canSendMessageToUser's answer.
std::optional<account::TelegramError> user_obstacle(const json::Value &answer);

} // namespace marlinde::telegram
