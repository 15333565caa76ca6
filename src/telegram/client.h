#pragma once

#include <QString>

#include <exception>

// The Telegram account as the rest of the program sees it. The TDLib adapter is one
// implementation; a scripted account implements the same interface for tests and demos.
// Every call blocks the calling worker thread until Telegram (or the deadline) answers.
namespace marlinde::telegram {

enum class PeerKind {
    User,    // a person
    Group,   // a basic group or a supergroup
    Channel, // a broadcast channel
    Self,    // the account itself
};

// A resolved recipient: what a draft can be laid into.
struct Peer
{
    qint64 id = 0; // the chat id the client library uses
    PeerKind kind = PeerKind::User;

    friend bool operator==(const Peer &, const Peer &) = default;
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

class Client
{
public:
    virtual ~Client() = default;

    virtual bool is_connected() = 0;
    // Tries to (re)connect; the caller looks at is_connected() afterwards.
    virtual void connect() = 0;
    // Resolves a username (without "@") to a peer, from the cache of known peers or by asking
    // Telegram. Throws TelegramError.
    virtual Peer resolve_username(const QString &username) = 0;
    // Lays text as the chat's draft, link previews allowed, no formatting. Throws TelegramError.
    virtual void save_draft(const Peer &peer, const QString &text) = 0;
};

} // namespace marlinde::telegram
