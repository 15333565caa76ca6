#pragma once

#include "core/account/client.h"
#include "core/account/store.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The account's dialog listing turned into store records: which chats are kept, what a fresh
// record holds, and how a new listing is merged with what was learned before.
namespace marlinde::account {

class FloodGuard;

// Telegram's own service accounts.
inline const QSet<qint64> SERVICE_IDS = {42777, 777000, 1087968824, 333000};

// Why a listed dialog is not kept, as the person reads it.
inline const QString DROP_SERVICE = QStringLiteral("боты и служебные");
inline const QString DROP_OBSOLETE = QStringLiteral("переехавшие группы");
inline const QString DROP_DEAD = QStringLiteral("удалённые аккаунты");
inline const QString DROP_BLOCKED = QStringLiteral("заблокированные");
inline const QString DROP_EMPTY = QStringLiteral("пустые чаты");

bool is_service(const Entity &entity);
// A basic group that moved to a supergroup or was deactivated: the listing still returns it.
bool is_obsolete(const Entity &entity);
bool is_dead(const Entity &entity);
bool is_nameless(const Entity &entity);
// A user's first and last name joined by a blank, or a group's or channel's title; may be empty.
QString display_name(const Entity &entity);
// "человек", "группа" or "канал".
QString kind_of(const Entity &entity);

// Blocked user and chat ids, 100 a page, at most 20 pages; a failure keeps what was found.
QSet<qint64> blocked_ids(Client &client);

// Walks the listing. A FLOOD_WAIT within the guard's limit pauses and starts the listing again;
// dialogs already handed out are passed over. Without a guard, or beyond its limit, the failure
// reaches the caller. visit returns false to end the walk.
void walk_dialogs(Client &client, FloodGuard *guard,
                  const std::function<bool(const Dialog &)> &visit);

struct Downloaded
{
    std::unique_ptr<Store> records; // the kept dialogs, in listing order
    QMap<QString, int> dropped;            // reason -> count, only counts above zero
    bool stopped = false;                  // should_stop ended the walk
};

using OnProgress = std::function<void(int count)>;
using ShouldStop = std::function<bool()>;

// Reads the listing into fresh records. on_progress (may be empty) hears the number kept after
// every 50 and once at the end. Throws TelegramError when the listing fails.
Downloaded download(Client &client, const OnProgress &on_progress, const ShouldStop &should_stop,
                    FloodGuard *guard);

// One pass over the listing that refills the session's peer cache; on_progress hears the count
// after every 500 dialogs. Gives the number of dialogs seen.
int warm_entities(Client &client, const OnProgress &on_progress, FloodGuard *guard);

struct Merged
{
    std::unique_ptr<Store> store;
    int left_out = 0; // stored records no longer listed (only after a full download)
};

// The store after a download: every new record keeps what was learned about its dialog (the
// fields the listing does not set, when not empty; `no_data` is dropped so the dialog is tried
// again). A stopped download replaces only the records it read and keeps all others.
Merged merge(Store &stored, Store &fresh, bool stopped);

} // namespace marlinde::account
