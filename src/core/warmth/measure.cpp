/*
 * Reads and writes the conversation statistics kept under a record's "warm" key, and runs the pass
 * that reads dialog histories to fill them in. warm_of first tries a fast scan of plain objects
 * and falls back to the json member reader, mapping eight known keys into WarmStats, while
 * set_warm writes the same eight keys back in the same order. pending picks the person records of
 * work segments that still lack statistics, newest date first. measure hands those ids to up to
 * READERS threads, which share one next-id counter, one Outcome and one stored failure under a
 * single mutex.
 */
#include "core/warmth/measure.h"

#include "core/account/conversation.h"
#include "core/account/flood_guard.h"
#include "core/account/store.h"
#include "core/classify/segments.h"
#include "core/common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::warmth {

namespace {

// A count as stored; what is not a number a count can hold reads as 0 or the nearest end.
int count_of(double value)
{
    // NaN becomes 0, and values past int's range clamp to its ends, so 1e12 becomes INT_MAX; the
    // cast then truncates toward zero, so 2.9 reads as 2.
    if (std::isnan(value))
        return 0;
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The warmth object lies two levels deep in the store's file: file, record, "warm".
constexpr int WARM_DEPTH = 2;

// One expected key, the number taken for it, and whether a member of that name was already met.
struct WarmField
{
    std::string_view key;
    double value = 0.0;
    bool seen = false; // of a repeated key the first one counts
};
using WarmFields = std::array<WarmField, 8>;

// warm_of reads fields 0 to 7 in this order, and set_warm writes the keys in this order, so in a
// written object the member at place n usually is field n.
WarmFields warm_fields()
{
    return {{{"msgs"}, {"mine"}, {"theirs"}, {"span"}, {"short"}, {"emoji"}, {"formal"}, {"loose"}}};
}

// The member at `place` of the object; as written, it is usually the field of the same place.
void take_warm(WarmFields &fields, size_t place, std::string_view key, double value)
{
    const auto take = [&](WarmField &field) {
        if (!field.seen) {
            field.seen = true;
            field.value = value;
        }
    };
    // This is the fast path, where position and name agree. Otherwise a name search runs: if
    // "mine" comes first, place 0 holds "msgs", so the loop finds field 1. A key not in the list
    // is dropped.
    if (place < fields.size() && fields[place].key == key)
        return take(fields[place]);
    for (WarmField &field : fields) {
        if (field.key == key)
            return take(field);
    }
}

// The warmth object as this program writes it: keys of plain ASCII and numbers, nothing else.
// False on anything more (escapes, texts, nested values, NaN, a fault), which the full reader
// then judges; a first ranking reads thousands of these.
bool read_plain_warm(std::string_view warm, WarmFields &fields)
{
    const char *at = warm.data();
    const char *const end = at + warm.size();
    const auto blanks = [&] {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    };
    blanks();
    // The post-increment consumes the brace on success too.
    if (at == end || *at++ != '{')
        return false;
    blanks();
    size_t place = 0;
    // An empty object "{}" is accepted, and every field stays 0.
    if (at != end && *at == '}') {
        ++at;
    } else {
        for (;;) {
            if (at == end || *at++ != '"')
                return false;
            const char *const key = at;
            while (at != end && *at != '"') {
                const auto c = static_cast<unsigned char>(*at);
                // Control characters, non-ASCII bytes and backslashes leave the fast path, since
                // with escapes the raw bytes would no longer be the key's text.
                if (c < 0x20 || c >= 0x80 || c == '\\')
                    return false;
                ++at;
            }
            if (at == end)
                return false;
            const std::string_view name(key, size_t(at - key));
            ++at;
            blanks();
            if (at == end || *at++ != ':')
                return false;
            blanks();
            const char *const number = at;
            // A null result means no valid JSON number starts here, for example a string, true, or
            // a nested value.
            at = json::past_number(at, end);
            if (!at)
                return false;
            // The grammar is checked, so only a number out of double's range needs the full reader.
            double value = 0.0;
            if (std::from_chars(number, at, value).ec != std::errc())
                return false;
            take_warm(fields, place++, name, value);
            blanks();
            if (at == end)
                return false;
            // After a comma the loop demands a '"', so a trailing comma as in {"msgs":1,} fails.
            if (*at == '}') {
                ++at;
                break;
            }
            if (*at++ != ',')
                return false;
            blanks();
        }
    }
    blanks();
    // Anything but blanks after the closing brace fails, so the full reader judges it.
    return at == end;
}

// Read member by member from the record's bytes, the full reader judging what is not plain.
std::optional<WarmFields> read_warm(std::string_view warm)
{
    WarmFields fields = warm_fields();
    if (read_plain_warm(warm, fields))
        return fields;
    // The plain pass may have taken values and seen flags before it failed; without this reset
    // those first values would win over the full reader's.
    fields = warm_fields();
    size_t place = 0;
    const bool read = json::for_each_member(
        QByteArrayView(warm.data(), qsizetype(warm.size())), WARM_DEPTH,
        [&](const json::Member &member) {
            // A member that is not a number, or a number json::real cannot read, still marks its
            // key as seen with 0. A later numeric duplicate of that key is then ignored.
            take_warm(fields, place++, member.key,
                      member.kind == '0' ? json::real(member.text).value_or(0.0) : 0.0);
            return true;
        },
        nullptr);
    // A failed full read means no statistics at all, never a partial set.
    if (!read)
        return std::nullopt;
    return fields;
}

} // namespace

std::optional<WarmStats> warm_of(const account::Record &record)
{
    const std::string_view warm = record.json_view("warm");
    // Anything not starting with '{' gives no statistics, which is what makes the record count as
    // unmeasured.
    if (!warm.starts_with('{'))
        return std::nullopt;
    const std::optional<WarmFields> fields = read_warm(warm);
    if (!fields)
        return std::nullopt;
    WarmStats stats;
    // The four counts go through count_of. The four shares are kept as stored, even outside 0..1;
    // informality clamps them when it uses them.
    stats.msgs = count_of((*fields)[0].value);
    stats.mine = count_of((*fields)[1].value);
    stats.theirs = count_of((*fields)[2].value);
    stats.span = count_of((*fields)[3].value);
    stats.short_ = (*fields)[4].value;
    stats.emoji = (*fields)[5].value;
    stats.formal = (*fields)[6].value;
    stats.loose = (*fields)[7].value;
    return stats;
}

// All eight keys are always written, in the order warm_fields lists them.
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
        // Only people whose record type is one of the work segments, and who have no statistics
        // yet, are chosen.
        if (record->kind() == account::PERSON && classify::WORK_SEGMENTS.contains(record->type()) && !record->has_warm())
            chosen.push_back(record);
    }
    // ISO dates compare as text; an empty date goes last.
    std::stable_sort(chosen.begin(), chosen.end(), [](const account::Record *a, const account::Record *b) {
        const QString left = a->date();
        const QString right = b->date();
        // With an empty date, a goes first only when a has a date and b has none. Two empty dates
        // compare equal, so the stable sort keeps their order. Otherwise "2024-05-01" goes before
        // "2023-12-31".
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

    // Checked under the lock before an id is taken, so a stop or failure only keeps new ids from
    // being handed out. A history already being read is still stored.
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
                // Ids are handed out in list order, each to exactly one reader.
                id = ids[next++];
            }
            try {
                // The history is read without the lock, so readers overlap on the network. The
                // lock is taken only to record the result.
                const auto rows = account::history(client, id.toLongLong(), HISTORY_ROWS, &guard);
                const std::lock_guard lock(mutex);
                if (!rows) {
                    // An unreadable history is counted, and the reader moves on to the next id.
                    ++outcome.failed;
                    continue;
                }
                {
                    account::Store::Access records = store.access();
                    if (account::Record *record = records.find(id))
                        set_warm(*record, stats(*rows));
                }
                ++outcome.done;
                // on_batch runs with the mutex held, so the other readers wait while the store is
                // saved. If it throws, the lock is released during unwinding before the catch
                // below takes it again.
                if (hooks.on_batch && outcome.done % SAVE_EVERY == 0)
                    hooks.on_batch(outcome.done);
            } catch (...) {
                const std::lock_guard lock(mutex);
                // Only the first failure is kept. The other readers see it through leave and stop
                // taking ids.
                if (!failure)
                    failure = std::current_exception();
                return;
            }
        }
    };

    std::vector<std::jthread> readers;
    // The calling thread is one of the readers, so count - 1 threads are started. With no ids,
    // count is 0, no thread starts, and reader returns at once.
    const int count = std::min<int>(READERS, int(ids.size()));
    for (int i = 1; i < count; ++i)
        readers.emplace_back(reader);
    reader();
    readers.clear(); // joins
    // The failure is rethrown only after every reader has been joined.
    if (failure)
        std::rethrow_exception(failure);
    return outcome;
}

} // namespace marlinde::warmth
