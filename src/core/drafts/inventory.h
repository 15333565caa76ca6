#pragma once

#include "core/account/client.h"
#include "core/drafts/laid_drafts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace marlinde {
class Sleeper;
}

namespace marlinde::account {
class FloodGuard;
}

// What became of the drafts the program laid: each chat's draft and latest messages read back
// and compared with the record. Nothing in Telegram is changed.
namespace marlinde::drafts {

enum class Fate {
    Untouched, // the laid draft still lies as it was
    Edited,    // a draft lies, changed by the owner
    Sent,      // the draft is gone and the newest outgoing message begins like it
    Deleted,   // the draft is gone and was not sent
    Unread,    // the chat could not be read
};

inline constexpr std::array<Fate, 5> FATES{Fate::Untouched, Fate::Edited, Fate::Sent, Fate::Deleted, Fate::Unread};

// "лежит нетронутым", "правлен вами", ...
QString fate_name(Fate fate);

// Latest messages read per chat to find a sent draft.
inline constexpr int RECENT_MESSAGES = 10;
// Pause between chats, in seconds: the inventory reads two requests per chat.
inline constexpr int INVENTORY_PAUSE = 1;

// draft: the chat's draft now; recent: its latest messages, newest first. A message older than
// the draft was laid is never the sent draft.
Fate fate_of(const LaidDraft &laid, const std::optional<QString> &draft, const QList<account::Message> &recent);

struct InventoryRow
{
    LaidDraft laid;
    Fate fate = Fate::Unread;

    bool operator==(const InventoryRow &) const = default;
};

struct InventoryHooks
{
    std::function<bool()> should_stop;
    // Each chat as it is read, in order.
    std::function<void(const InventoryRow &)> on_row;
};

// Reads the chats of the laid drafts one by one through the guard, pausing between them; stops
// when asked or once the guard stops. TaskCancelled passes through.
QList<InventoryRow> read_inventory(account::Client &client, const QList<LaidDraft> &laid, account::FloodGuard &guard,
                                   Sleeper &sleeper, const InventoryHooks &hooks);

// Rows per fate, in the order of FATES.
std::array<int, FATES.size()> fate_counts(const QList<InventoryRow> &rows);
// "отправлен: 2" per fate in the order of FATES; fates without rows only when asked.
QStringList fate_count_texts(const QList<InventoryRow> &rows, bool with_empty);

// "кому,username,состояние,положен,ссылка" with a byte order mark, as the dialog tables export.
QByteArray inventory_csv(const QList<InventoryRow> &rows);

// Where the chat opens in Telegram.
QString laid_chat_link(const LaidDraft &laid);

} // namespace marlinde::drafts
