#include "core/warmth/measure.h"

#include "core/account/conversation.h"
#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/classify/segments.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::warmth {

namespace {

double number(const json::Value &object, std::string_view field)
{
    const json::Value *value = json::member(object, field);
    return value ? json::real(*value).value_or(0.0) : 0.0;
}

// A count as stored; what is not a number a count can hold reads as 0 or the nearest end.
int count(const json::Value &object, std::string_view field)
{
    const double value = number(object, field);
    if (std::isnan(value))
        return 0;
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

std::optional<WarmStats> warm_of(const account::Record &record)
{
    const std::optional<json::Document> warm = record.warm();
    if (!warm)
        return std::nullopt;
    WarmStats stats;
    stats.msgs = count(*warm, "msgs");
    stats.mine = count(*warm, "mine");
    stats.theirs = count(*warm, "theirs");
    stats.span = count(*warm, "span");
    stats.short_ = number(*warm, "short");
    stats.emoji = number(*warm, "emoji");
    stats.formal = number(*warm, "formal");
    stats.loose = number(*warm, "loose");
    return stats;
}

void set_warm(account::Record &record, const WarmStats &stats)
{
    json::Document warm(rapidjson::kObjectType);
    json::Allocator &allocator = warm.GetAllocator();
    warm.AddMember("msgs", stats.msgs, allocator);
    warm.AddMember("mine", stats.mine, allocator);
    warm.AddMember("theirs", stats.theirs, allocator);
    warm.AddMember("span", stats.span, allocator);
    warm.AddMember("short", stats.short_, allocator);
    warm.AddMember("emoji", stats.emoji, allocator);
    warm.AddMember("formal", stats.formal, allocator);
    warm.AddMember("loose", stats.loose, allocator);
    record.set_warm(warm);
}

int score_of(const account::Record &record, QDate today)
{
    return score(record.date(), warm_of(record), record.address(), today);
}

QStringList pending(const std::vector<account::Record *> &records)
{
    std::vector<const account::Record *> chosen;
    for (const account::Record *record : records) {
        if (record->kind() == account::PERSON && classify::WORK_SEGMENTS.contains(record->type()) && !record->has_warm())
            chosen.push_back(record);
    }
    // ISO dates compare as text; an empty date goes last.
    std::stable_sort(chosen.begin(), chosen.end(), [](const account::Record *a, const account::Record *b) {
        const QString left = a->date();
        const QString right = b->date();
        if (left.isEmpty() || right.isEmpty())
            return !left.isEmpty() && right.isEmpty();
        return left > right;
    });
    QStringList ids;
    ids.reserve(qsizetype(chosen.size()));
    for (const account::Record *record : chosen)
        ids << record->id();
    return ids;
}

Outcome measure(account::Client &client, account::Store &store, const QStringList &ids, account::FloodGuard &guard,
                const RunHooks &hooks)
{
    std::mutex mutex; // guards next, outcome and failure
    qsizetype next = 0;
    Outcome outcome;
    std::exception_ptr failure;

    const auto leave = [&] {
        return failure || !guard.stopped().isEmpty() || (hooks.should_stop && hooks.should_stop());
    };
    const auto reader = [&] {
        for (;;) {
            QString id;
            {
                const std::lock_guard lock(mutex);
                if (next >= ids.size() || leave())
                    return;
                id = ids[next++];
            }
            try {
                const auto rows = account::history(client, id.toLongLong(), HISTORY_ROWS, &guard);
                const std::lock_guard lock(mutex);
                if (!rows) {
                    ++outcome.failed;
                    continue;
                }
                {
                    account::Store::Access records = store.access();
                    if (account::Record *record = records.find(id))
                        set_warm(*record, stats(*rows));
                }
                ++outcome.done;
                if (hooks.on_batch && outcome.done % SAVE_EVERY == 0)
                    hooks.on_batch(outcome.done);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                return;
            }
        }
    };

    std::vector<std::jthread> readers;
    const int count = std::min<int>(READERS, int(ids.size()));
    for (int i = 1; i < count; ++i)
        readers.emplace_back(reader);
    reader();
    readers.clear(); // joins
    if (failure)
        std::rethrow_exception(failure);
    return outcome;
}

} // namespace marlinde::warmth
