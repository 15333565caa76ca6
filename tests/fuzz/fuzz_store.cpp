// The dialog store contacts.json as found on disk. A file that cannot be read is moved aside whole
// and the store starts empty; any other gives live records with unique ids and warmth statistics
// read as the parsed object says, whose save reads back
// to the same records and saves again to the same bytes, also after a change to one record, when
// the unchanged ones are copied from the file the last save wrote.
#include "core/account/store.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/warmth/measure.h"
#include "fuzz_support.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

using Field = std::tuple<std::string, bool, QByteArray>; // name, is a text, the text or the JSON
using Snapshot = std::vector<std::pair<QString, std::vector<Field>>>;

// The records as the file says them: a value of another kind than text in one layout, since a
// record keeps it as it was written and a save lays it out anew.
Snapshot snapshot(account::Store &store)
{
    Snapshot out;
    const auto access = store.access();
    for (const account::Record *record : access.records()) {
        std::vector<Field> fields;
        for (account::Record::Cursor field = record->fields(); field.next();) {
            QByteArray value;
            if (field.is_text())
                value = QByteArray(field.bytes().data(), qsizetype(field.bytes().size()));
            else
                json::append_formatted(value, field.bytes(), 1, 0);
            fields.emplace_back(std::string(field.name()), field.is_text(), value);
        }
        out.emplace_back(record->id(), std::move(fields));
    }
    return out;
}

std::unique_ptr<account::Store> load(const Paths &paths)
{
    const fuzz::StillClock clock;
    QString set_aside;
    std::unique_ptr<account::Store> store = account::load_store(paths, clock, &set_aside);
    require(set_aside.isEmpty(), "a store the program saved reads back");
    return store;
}

// What the program saved reads back to the same records and saves to the same bytes; gives the
// store read back, which knows where its records stand in the file.
std::unique_ptr<account::Store> check_round_trip(const Paths &paths, account::Store &store)
{
    const Snapshot before = snapshot(store);
    account::save_store(paths, store);
    const QByteArray saved = fuzz::read_file(paths.store_path());
    json::Document document;
    require(json::parse(saved, document, nullptr) && document.IsObject()
                && document.MemberCount() == before.size(),
            "a saved store is a JSON object of its records");
    std::unique_ptr<account::Store> again = load(paths);
    require(snapshot(*again) == before, "a saved store reads back to the same records");
    account::save_store(paths, *again);
    require(fuzz::read_file(paths.store_path()) == saved, "a store read back saves to the same bytes");
    return again;
}

// One record changes: a field set, and its last one removed unless a load would not read the
// record back as it is without it (the fields that keep a record alive, and those a load mends).
void change_one(account::Store &store)
{
    const auto access = store.access();
    const std::vector<account::Record *> records = access.records();
    account::Record &record = *records[records.size() / 2];
    std::string last;
    for (account::Record::Cursor field = record.fields(); field.next();)
        last = field.name();
    const bool kept = last == "title" || last == "username" || last == "by" || last == "type" || last == "model_type";
    if (!kept) {
        record.remove(last);
        require(!record.has(last), "a removed field is gone");
    }
    record.set_recall(u"вспомнили «вечер»"_s);
}

// The warmth statistics as the parsed object gives them: of a repeated key the first counts, a
// value that is not a number reads as 0. The record's own reader must agree, whichever way it
// takes the text.
std::optional<std::array<double, 8>> warm_by_parse(const account::Record &record)
{
    const std::optional<json::Document> warm = record.warm();
    if (!warm)
        return std::nullopt;
    static constexpr std::array<std::string_view, 8> KEYS = {"msgs", "mine", "theirs", "span",
                                                             "short", "emoji", "formal", "loose"};
    std::array<double, 8> values{};
    std::array<bool, 8> seen{};
    for (const auto &member : warm->GetObject()) {
        const std::string_view key(member.name.GetString(), member.name.GetStringLength());
        for (size_t i = 0; i < KEYS.size(); ++i) {
            if (KEYS[i] == key && !seen[i]) {
                seen[i] = true;
                values[i] = json::real(member.value).value_or(0.0);
            }
        }
    }
    return values;
}

bool same_number(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

void check_warmth(const account::Record &record)
{
    const std::optional<warmth::WarmStats> read = warmth::warm_of(record);
    const std::optional<std::array<double, 8>> parsed = warm_by_parse(record);
    require(read.has_value() == parsed.has_value(), "a warmth object is read whichever way it is written");
    if (!read)
        return;
    const std::array<int, 4> counts = {read->msgs, read->mine, read->theirs, read->span};
    for (size_t i = 0; i < counts.size(); ++i) {
        const double value = (*parsed)[i];
        const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, double(INT_MIN), double(INT_MAX));
        require(counts[i] == int(clamped), "a warmth count reads as the parsed number");
    }
    const std::array<double, 4> shares = {read->short_, read->emoji, read->formal, read->loose};
    for (size_t i = 0; i < shares.size(); ++i)
        require(same_number(shares[i], (*parsed)[4 + i]), "a warmth share reads as the parsed number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    const QByteArrayView content = fuzz::bytes(data, size);
    fuzz::write_file(paths.store_path(), content);

    const fuzz::StillClock clock;
    QString set_aside;
    const std::unique_ptr<account::Store> store = account::load_store(paths, clock, &set_aside);
    if (!set_aside.isEmpty()) {
        require(store->access().size() == 0, "a store that cannot be read starts empty");
        require(!QFileInfo::exists(paths.store_path()) && fuzz::read_file(set_aside) == content,
                "a store that cannot be read is moved aside whole");
        return 0;
    }
    {
        const auto access = store->access();
        QSet<QString> ids;
        for (const account::Record *record : access.records()) {
            require(!ids.contains(record->id()), "each id is kept once");
            ids.insert(record->id());
            require(access.find(record->id()) == record, "a record is found by its id");
            require(!account::is_dead_record(*record), "no dead record is kept");
            require(record->fields().next(), "a kept record has fields");
            check_warmth(*record);
        }
    }
    if (store->access().size() == 0)
        return 0;

    const std::unique_ptr<account::Store> again = check_round_trip(paths, *store);
    change_one(*again);
    const Snapshot changed = snapshot(*again);
    account::save_store(paths, *again);
    const QByteArray saved = fuzz::read_file(paths.store_path());
    require(snapshot(*load(paths)) == changed, "a store saved after a change reads back as changed");
    account::save_store(paths, *again);
    require(fuzz::read_file(paths.store_path()) == saved, "an unchanged store saves the same bytes again");
    return 0;
}
