#pragma once

#include "core/compose/letter_length.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The Telegram account as the rest of the program sees it. The TDLib adapter is one
// implementation; a scripted account implements the same interface for tests and demos.
// Every call blocks the calling worker thread until Telegram (or the deadline) answers.
namespace marlinde::account {

enum class PeerKind {
    User,    // a person
    Group,   // a basic group or a supergroup
    Channel, // a broadcast channel
    Self,    // the account itself
};

// A resolved recipient: what a draft can be laid into.
struct Peer
{
    // The marked id: a user's id; minus a basic group's id; -1000000000000 minus a
    // supergroup's or channel's id.
    qint64 id = 0;
    PeerKind kind = PeerKind::User;

    friend bool operator==(const Peer &, const Peer &) = default;
};

// The logged-in account.
struct Account
{
    qint64 id = 0;
    QString first_name;
    QString last_name;
    QString username; // without "@", may be empty
};

// How a client is built: the session and the application identity.
struct Parameters
{
    QString session_path;  // the session: the client library's own folder or file
    qint64 api_id = 0;
    QString api_hash;
    QString device_model;
    QString system_version;
    QString app_version;
    QString language_code;
    QString system_language_code;
    int connection_retries = 0;
    int retry_delay_seconds = 0;
    int request_retries = 0;
    int timeout_seconds = 0; // the deadline of one request and of connecting
};

// What the dialog listing tells about a chat's other side.
struct Entity
{
    enum class Kind {
        User,
        BasicGroup,
        Supergroup,
        Channel, // a broadcast channel
    };
    Kind kind = Kind::User;
    qint64 id = 0; // the marked id of the dialog
    QString first_name; // users
    QString last_name;
    QString title;    // groups and channels
    QString username; // without "@", empty when none
    // Users.
    bool bot = false;
    bool deleted = false;
    bool scam = false;
    bool fake = false;
    bool support = false;
    bool self = false; // the account itself
    // Basic groups.
    bool migrated = false;    // moved to a supergroup
    bool deactivated = false;
    // Supergroups and channels: the account's own rights there.
    bool creator = false;
    bool admin = false;
};

// Where a draft for the entity goes.
Peer peer_of(const Entity &entity);

// A chat a folder names, by the type of its peer.
struct FolderPeer
{
    enum class Type {
        User,
        BasicGroup,
        Channel, // a broadcast channel or a supergroup
        Other,   // the saved messages, a secret chat: nothing a recipient comes from
    };
    Type type = Type::Other;
    qint64 id = 0; // the marked id

    friend bool operator==(const FolderPeer &, const FolderPeer &) = default;
};

// A chat folder of the account.
struct ChatFolder
{
    QString title;
    QList<FolderPeer> pinned;
    QList<FolderPeer> included;
    // Conditions that take chats in by their kind rather than by name.
    bool contacts = false;
    bool non_contacts = false;
    bool groups = false;
    bool broadcasts = false;
    bool bots = false;
};

// One dialog of the listing.
struct Dialog
{
    Entity entity;
    bool has_last_message = false;
    QDateTime last_date; // UTC; invalid when there is no last message
    int unread = 0;
};

// One page of the block list; its size is the users and chats together.
struct BlockedPage
{
    QList<qint64> user_ids;
    QList<qint64> chat_ids; // marked ids
};

// A message as a read or a search gives it.
struct Message
{
    bool outgoing = false;
    QDateTime time; // UTC; invalid when unknown
    QString text;   // the text or the caption as sent; empty for other content
    qint64 sender_id = 0; // the marked id of the sender; 0 when unknown
};

// A failure of a Telegram operation.
class TelegramError final : public std::exception
{
public:
    enum class Category {
        Rpc,         // Telegram answered with an error name (FLOOD_WAIT, USERNAME_INVALID, ...)
        Connection,  // the connection to Telegram failed or dropped
        NotFound,    // the client library found no user for the username
        BadPeer,     // the client library could not turn the recipient into a peer
    };

    // name: Telegram's error name for Rpc, a short name of the failure otherwise.
    TelegramError(Category category, QString name, QString message, int seconds = 0);

    static TelegramError rpc(const QString &name, const QString &message = {});
    static TelegramError flood_wait(int seconds);
    static TelegramError connection(const QString &message);

    Category category() const noexcept { return m_category; }
    const QString &name() const noexcept { return m_name; }
    const QString &message() const noexcept { return m_message; }
    // The wait Telegram asked for, for FLOOD_WAIT.
    int seconds() const noexcept { return m_seconds; }
    bool is_flood_wait() const noexcept;

    const char *what() const noexcept override;

private:
    Category m_category;
    QString m_name;
    QString m_message;
    int m_seconds;
    QByteArray m_what;
};

// What a flow says of a failure it has no words of its own for: "{name}: {message}" for a
// Telegram error (PHONE_NUMBER_BANNED: ...), "Нет связи с Telegram: {message}" for a lost
// connection, else the window's words for any failure.
QString describe_failure(const std::exception &failure);

class Client
{
public:
    virtual ~Client() = default;

    // Connection.
    virtual bool is_connected() = 0;
    // Connects (or reconnects); throws TelegramError of Category::Connection when Telegram
    // cannot be reached within the deadline.
    virtual void connect() = 0;
    // Ends the connection; never throws.
    virtual void disconnect() = 0;

    // Authorisation. Each throws TelegramError with Telegram's error name.
    virtual bool is_authorized() = 0;
    // The own account, or none when Telegram gives none.
    virtual std::optional<Account> get_me() = 0;
    // Asks Telegram to send a login code; returns the code hash used to sign in (may be empty).
    virtual QString send_code(const QString &phone) = 0;
    // Signs in with the code; SESSION_PASSWORD_NEEDED when the cloud password must follow.
    virtual void sign_in(const QString &phone, const QString &code, const QString &code_hash) = 0;
    virtual void check_password(const QString &password) = 0;
    // Ends the session on Telegram's side; the client library removes its local session.
    virtual void log_out() = 0;

    // Drafts.
    // Resolves a username (without "@") to a peer, from the cache of known peers or by asking
    // Telegram. Throws TelegramError.
    virtual Peer resolve_username(const QString &username) = 0;
    // Lays text as the chat's draft, link previews allowed, no formatting. Throws TelegramError.
    virtual void save_draft(const Peer &peer, const QString &text) = 0;
    // The chat's current draft as the chat keeps it, or none when it holds no draft. A draft
    // that is not text (a voice or video note) reads as NON_TEXT_DRAFT. Throws TelegramError.
    virtual std::optional<QString> chat_draft(const Peer &peer) = 0;

    // Dialogs. Each throws TelegramError (FLOOD_WAIT carries its seconds).
    // Walks every dialog of the account, most recent first, handing each to visit; visit
    // returns false to end the walk. Fills the client library's peer cache on the way.
    virtual void list_dialogs(const std::function<bool(const Dialog &)> &visit) = 0;
    virtual BlockedPage blocked(int offset, int limit) = 0;
    // The last `limit` messages of a dialog by its marked id, newest first.
    virtual QList<Message> history(qint64 dialog_id, int limit) = 0;
    // The dialog's other side by its marked id.
    virtual Entity entity(qint64 dialog_id) = 0;
    // The "about" text of a person's full profile; empty when none.
    virtual QString user_about(qint64 user_id) = 0;
    // The description of a channel or supergroup by its marked id; empty when none.
    virtual QString channel_about(qint64 dialog_id) = 0;
    // Messages of all the account's chats that match the query, newest first, at most `limit`.
    virtual QList<Message> search_global(const QString &query, int limit) = 0;
    // The peer of a marked id from the session's local cache, with no request to Telegram.
    // A peer not in the cache, or an id that is not valid, throws TelegramError of
    // Category::BadPeer.
    virtual Peer cached_peer(qint64 dialog_id) = 0;

    // Folders. Each throws TelegramError.
    // The account's chat folders in the order Telegram lists them; the list of all chats is none.
    virtual QList<ChatFolder> chat_folders() = 0;
    // The chats of these marked ids in one lookup, one entity per id in the same order.
    virtual QList<Entity> entities(const QList<qint64> &dialog_ids) = 0;
    // Lines for the log about how the session is kept (say, without the keychain's protection),
    // each handed out once.
    virtual QStringList take_notices() { return {}; }
    // The longest message text the account may send, in UTF-16 units; the usual limit until the
    // library has said.
    virtual qsizetype message_length_limit() { return compose::DEFAULT_LETTER_LIMIT; }
};

// What chat_draft gives for a draft without text: never a text the program lays.
inline const QString NON_TEXT_DRAFT = QStringLiteral("[черновик без текста]");

// Builds a client (the TDLib adapter, or the scripted account of a demo or a test).
struct ClientFactory
{
    std::function<std::unique_ptr<Client>(const Parameters &)> build;
    // The real Telegram wants the application's api_id and api_hash; a scripted account does not.
    bool needs_identity = true;
};

} // namespace marlinde::account
