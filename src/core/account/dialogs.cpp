/*
 * Reads the account's dialog listing, drops the chats not worth keeping, and turns the rest into
 * store records, then merges a new listing with the stored records. walk_dialogs is the one path
 * to the listing: it starts over after a flood wait the guard allows and hands each dialog out
 * once, so download and warm_entities see no repeats. download first reads the blocked ids, then
 * asks drop_reason about each dialog and fills a record for each one kept. merge copies the
 * learned fields over from the stored store through carry_learned.
 */
#include "core/account/dialogs.h"

#include "core/account/flood_guard.h"

#include <array>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;

namespace marlinde::account {

namespace {

// Together with BLOCKED_PAGES, at most 2000 blocked ids are read.
constexpr int BLOCKED_PAGE = 100;
constexpr int BLOCKED_PAGES = 20;
constexpr int DOWNLOAD_PROGRESS_EVERY = 50;
constexpr int WARM_PROGRESS_EVERY = 500;

// What a download learns nothing about: these survive a new listing when not empty.
constexpr std::array<std::string_view, 15> LEARNED_FIELDS = {
    "type", "why", "by", "model_type", "model_why", "address", "name", "company",
    "role", "topic", "tone", "about", "warm", "recall", "draft",
};

bool is_user(const Entity &entity)
{
    return entity.kind == Entity::Kind::User;
}

// Null, false, an empty string, a zero number, an empty object and an empty array count as empty;
// true and every other value count as set. So a stored value of 0 or false is not carried over.
bool is_empty_value(const json::Value &value)
{
    if (value.IsNull() || value.IsFalse())
        return true;
    if (json::is_text(value))
        return value.GetStringLength() == 0;
    if (json::is_number(value))
        return json::real(value) == 0.0;
    if (value.IsObject())
        return value.MemberCount() == 0;
    if (value.IsArray())
        return value.Empty();
    return false;
}

// The record's fields as the listing gives them.
void fill_record(Record &record, const Dialog &dialog)
{
    const Entity &entity = dialog.entity;
    const QString name = display_name(entity);
    // A dialog kept only for its username gets NO_NAME as its title.
    record.set_title(name.isEmpty() ? NO_NAME : name);
    record.set_username(entity.username);
    record.set_kind(kind_of(entity));
    record.set_unread(dialog.unread);
    // The date stored is the UTC date of the last message, not the local one.
    record.set_date(dialog.last_date.isValid() ? dialog.last_date.toUTC().date().toString(Qt::ISODate) : QString());
}

// The first reason that applies, or empty when the dialog is kept.
QString drop_reason(const Dialog &dialog, const QSet<qint64> &blocked)
{
    const Entity &entity = dialog.entity;
    // The checks run in this order and the first hit names the reason, so a blocked bot counts
    // under DROP_SERVICE, not DROP_BLOCKED.
    if (is_service(entity))
        return DROP_SERVICE;
    if (is_obsolete(entity))
        return DROP_OBSOLETE;
    if (is_dead(entity) || is_nameless(entity))
        return DROP_DEAD;
    if (blocked.contains(entity.id))
        return DROP_BLOCKED;
    // Checked last, so only dialogs that would otherwise be kept count as empty.
    if (!dialog.has_last_message)
        return DROP_EMPTY;
    return {};
}

// The record of a fresh dialog with what the stored one had learned.
void carry_learned(Record &fresh, const Record *stored)
{
    // A dialog new to the store keeps only what the listing gave.
    if (!stored)
        return;
    for (const std::string_view field : LEARNED_FIELDS) {
        json::Document value;
        // Only the fields in LEARNED_FIELDS are looked at; any other stored field is left behind.
        if (stored->value(field, value) && !is_empty_value(value))
            fresh.copy_field(field, *stored);
    }
}

} // namespace

bool is_service(const Entity &entity)
{
    // Only users can be service accounts; bots, scams, fakes, support and the fixed ids all
    // qualify.
    return is_user(entity)
        && (entity.bot || SERVICE_IDS.contains(entity.id) || entity.scam || entity.fake || entity.support);
}

bool is_obsolete(const Entity &entity)
{
    return entity.kind == Entity::Kind::BasicGroup && (entity.migrated || entity.deactivated);
}

bool is_dead(const Entity &entity)
{
    return is_user(entity) && entity.deleted;
}

bool is_nameless(const Entity &entity)
{
    return display_name(entity).trimmed().isEmpty() && entity.username.trimmed().isEmpty();
}

QString display_name(const Entity &entity)
{
    if (!is_user(entity))
        return entity.title;
    // When either part is empty no blank is added: "Ann" and "" give "Ann".
    if (entity.first_name.isEmpty() || entity.last_name.isEmpty())
        return entity.first_name + entity.last_name;
    return entity.first_name + u' ' + entity.last_name;
}

QString kind_of(const Entity &entity)
{
    switch (entity.kind) {
    case Entity::Kind::User:
        return PERSON;
    case Entity::Kind::Channel:
        return CHANNEL;
    case Entity::Kind::BasicGroup:
    // Both group kinds fall out of the switch to GROUP.
    case Entity::Kind::Supergroup:
        break;
    }
    return GROUP;
}

QSet<qint64> blocked_ids(Client &client)
{
    QSet<qint64> ids;
    for (int page = 0; page < BLOCKED_PAGES; ++page) {
        BlockedPage found;
        try {
            // An error on any page ends the loop, and the ids from earlier pages are kept.
            found = client.blocked(page * BLOCKED_PAGE, BLOCKED_PAGE);
        } catch (const TelegramError &) {
            break;
        }
        for (const qint64 id : std::as_const(found.user_ids))
            ids.insert(id);
        for (const qint64 id : std::as_const(found.chat_ids))
            ids.insert(id);
        // A short page means the list has ended: pages of 100 and then 37 ids stop after the
        // second page.
        if (found.user_ids.size() + found.chat_ids.size() < BLOCKED_PAGE)
            break;
    }
    return ids;
}

void walk_dialogs(Client &client, FloodGuard *guard,
                  const std::function<bool(const Dialog &)> &visit)
{
    // handed_out outlives restarts: after a flood wait the listing starts again from the top, and
    // dialogs already visited are passed over without reaching visit.
    QSet<qint64> handed_out;
    bool ended = false;
    while (!ended) {
        std::optional<TelegramError> flood;
        try {
            client.list_dialogs([&](const Dialog &dialog) {
                if (handed_out.contains(dialog.entity.id))
                    return true;
                handed_out.insert(dialog.entity.id);
                ended = !visit(dialog);
                return !ended;
            });
            // Reached when the listing runs out or when visit ended it.
            return;
        } catch (const TelegramError &error) {
            // Any other error, or a flood with no guard, goes on to the caller.
            if (!error.is_flood_wait() || !guard)
                throw;
            // The error is copied out so the wait happens after the catch block has ended.
            flood = error;
        }
        // Outside the handler: the pause is long and may be cancelled.
        if (!guard->wait_out(flood->seconds()))
            throw *flood;
    }
}

Downloaded download(Client &client, const OnProgress &on_progress, const ShouldStop &should_stop,
                    FloodGuard *guard)
{
    // Blocked ids are read before the walk; a failure there only shortens the set and does not
    // stop the download.
    const QSet<qint64> blocked = blocked_ids(client);
    Downloaded result;
    result.records = std::make_unique<Store>();
    Store::Access records = result.records->access();
    int kept = 0;
    walk_dialogs(client, guard, [&](const Dialog &dialog) {
        // The stop check comes before the dialog is judged, so the dialog in hand is neither kept
        // nor counted as dropped.
        if (should_stop && should_stop()) {
            result.stopped = true;
            return false;
        }
        if (const QString reason = drop_reason(dialog, blocked); !reason.isEmpty()) {
            // Only reasons that occur get an entry, so every count is above zero.
            ++result.dropped[reason];
            return true;
        }
        // The store key is the entity id in decimal.
        fill_record(records.add(QString::number(dialog.entity.id)), dialog);
        ++kept;
        if (on_progress && kept % DOWNLOAD_PROGRESS_EVERY == 0)
            on_progress(kept);
        return true;
    });
    // The final report always comes, so a total of 100 is heard twice: once at the 100th and once
    // here.
    if (on_progress)
        on_progress(kept);
    return result;
}

int warm_entities(Client &client, const OnProgress &on_progress, FloodGuard *guard)
{
    int seen = 0;
    // Every dialog counts, with no filtering; the only work is walking the listing.
    walk_dialogs(client, guard, [&](const Dialog &) {
        ++seen;
        if (on_progress && seen % WARM_PROGRESS_EVERY == 0)
            on_progress(seen);
        return true;
    });
    return seen;
}

Merged merge(Store &stored, Store &fresh, bool stopped)
{
    Merged merged;
    merged.store = std::make_unique<Store>();
    Store::Access out = merged.store->access();
    Store::Access old = stored.access();
    Store::Access now = fresh.access();

    // Copies the listed record, then carries learned fields from the stored record with the same
    // id, if one exists.
    const auto take_fresh = [&](const Record &record) {
        Record &copy = out.add_copy(record);
        carry_learned(copy, old.find(record.id()));
    };
    if (stopped) {
        // Stored order, read dialogs refreshed in place, newly listed ones at the end.
        for (const Record *record : old.records()) {
            if (const Record *read = now.find(record->id()))
                take_fresh(*read);
            else
                out.add_copy(*record);
        }
        for (const Record *record : now.records()) {
            if (!old.find(record->id()))
                take_fresh(*record);
        }
        return merged;
    }
    // After a full download the result is in listing order; stored records missing from the new
    // listing are dropped and counted.
    for (const Record *record : now.records())
        take_fresh(*record);
    for (const Record *record : old.records()) {
        if (!now.find(record->id()))
            ++merged.left_out;
    }
    return merged;
}

} // namespace marlinde::account
