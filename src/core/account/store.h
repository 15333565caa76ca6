#pragma once

#include "core/common/files.h"
#include "core/common/json.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marlinde {
struct Paths;
class Clock;
}

// The dialog store contacts.json: one record per live chat, keyed by the marked peer id as
// text, with what the listing said about it and everything learned about it since.
namespace marlinde::account {

class Store;

// Kinds of chat.
inline const QString PERSON = QStringLiteral("человек");
inline const QString GROUP = QStringLiteral("группа");
inline const QString CHANNEL = QStringLiteral("канал");

// The title of a chat without a name.
inline const QString NO_NAME = QStringLiteral("без имени");
// `why` of a type set by hand; `by` names who set it.
inline const QString SET_BY_HAND = QStringLiteral("выставлено вручную");

// The marked peer id: a user's id itself, a basic group's negated chat id, a channel's or
// supergroup's -(10^12 + channel id).
QString user_dialog_id(qint64 user_id);
QString group_dialog_id(qint64 chat_id);
QString channel_dialog_id(qint64 channel_id);

// The field names of one store, each kept once: records refer to them by number.
class FieldNames final
{
public:
    // The fields read on every refill of a list and every ranking: they come first, so a record
    // finds them directly.
    static constexpr std::array<std::string_view, 11> HOT = {
        "id", "title", "username", "kind", "type", "date", "company", "role", "warm", "address", "draft"};

    FieldNames();
    Q_DISABLE_COPY_MOVE(FieldNames)

    // The number of a field in HOT, which is its number in every store; none for another.
    static std::optional<quint32> hot(std::string_view name);

    // The number of a name, added when new. Safe from several threads, as the load reads records
    // on more than one.
    quint32 number(std::string_view name);
    // The number of a known name; none for a name no record has. Safe from several threads.
    std::optional<quint32> find(std::string_view name) const;
    // The name of a number already handed out. Unguarded: for readers after the load, when no
    // name is being added.
    std::string_view name(quint32 number) const { return m_names[number]; }

private:
    mutable std::mutex m_lock;
    std::deque<std::string> m_names; // stable: the index holds views of them
    std::unordered_map<std::string_view, quint32> m_index;
};

// Where the records of a loaded store keep their fields: a few large blocks rather than a hundred
// thousand small allocations, so a large store loads in a fraction of the time. A record that
// changes moves to a buffer of its own; its old bytes stay here until the store goes.
class RecordArena final
{
public:
    RecordArena() = default;
    ~RecordArena();
    Q_DISABLE_COPY_MOVE(RecordArena)

    // A copy of the bytes that lives as long as the arena.
    std::string_view keep(std::string_view bytes);
    // The other arena's bytes from now on live as long as this one.
    void adopt(RecordArena &&other);

private:
    struct Block
    {
        char *data;
        size_t size;
    };
    std::vector<Block> m_blocks;
    size_t m_used = 0; // in the last block
};

// One dialog. Its fields keep their order and their values as stored: texts as texts, anything
// else (numbers as written, flags, the warmth object, fields this version does not know) as the
// JSON it was written in, so all of it survives a load and save unchanged. Readers treat an absent
// field, empty text and zero alike; only `recall` tells absent from empty. The fields are packed
// in one buffer: a large store holds a hundred thousand of them.
//
// A record lives inside its Store and is reached only through Store::Access: read and change
// it while that access (and so the store's lock) is held.
class Record final
{
public:
    Record(QString id, FieldNames &names);
    Q_DISABLE_COPY_MOVE(Record)

    const QString &id() const { return m_id; } // the store's key
    // Grows with every change: what was derived from a record holds while this stays.
    quint64 version() const { return m_version; }

    // A text field; other values and absent fields read as an empty text.
    QString text(std::string_view field) const;
    // The same as UTF-8; it holds until the record changes.
    std::string_view text_view(std::string_view field) const;
    bool has(std::string_view field) const;
    // A field of any kind as JSON; false when it is absent.
    bool value(std::string_view field, json::Document &out) const;
    // A field that is not a text, as the JSON it is written in; empty for texts and absent
    // fields. It holds until the record changes.
    std::string_view json_view(std::string_view field) const;
    // A new field goes to the end; an existing one keeps its place.
    void set_text(std::string_view field, const QString &text);
    void set_value(std::string_view field, const json::Value &value);
    // The field as another record holds it (any kind); removed when that one has none.
    void copy_field(std::string_view field, const Record &from);
    void remove(std::string_view field);

    // The fields in order: for readers that take many of them in one pass.
    class Cursor final
    {
    public:
        bool next();
        std::string_view name() const { return m_name; }
        bool is_text() const { return m_text; }
        // A text's UTF-8, or the JSON of another value.
        std::string_view bytes() const { return m_bytes; }

    private:
        friend class Record;
        Cursor(const Record &record) : m_record(record) {}
        const Record &m_record;
        size_t m_at = 0;
        std::string_view m_name;
        bool m_text = false;
        std::string_view m_bytes;
    };
    Cursor fields() const { return Cursor(*this); }

    QString title() const { return text("title"); }
    QString username() const { return text("username"); }
    QString kind() const { return text("kind"); }
    qint64 unread() const; // 0 when absent or not a whole number
    QString date() const { return text("date"); }
    QString type() const { return text("type"); }
    QString why() const { return text("why"); }
    QString by() const { return text("by"); }
    QString model_type() const { return text("model_type"); }
    QString model_why() const { return text("model_why"); }
    QString address() const { return text("address"); }
    QString name() const { return text("name"); }
    QString company() const { return text("company"); }
    QString role() const { return text("role"); }
    QString topic() const { return text("topic"); }
    QString tone() const { return text("tone"); }
    QString about() const { return text("about"); }
    bool no_data() const; // true only when the field holds true
    // The warmth statistics object; none when absent or not an object.
    std::optional<json::Document> warm() const;
    bool has_warm() const;
    // Absent: never asked; empty: asked and nothing found.
    std::optional<QString> recall() const;
    QString draft() const { return text("draft"); } // the hand-edited letter; empty when none

    void set_title(const QString &v) { set_text("title", v); }
    void set_username(const QString &v) { set_text("username", v); }
    void set_kind(const QString &v) { set_text("kind", v); }
    void set_unread(qint64 count);
    void set_date(const QString &v) { set_text("date", v); }
    void set_type(const QString &v) { set_text("type", v); }
    void set_why(const QString &v) { set_text("why", v); }
    void set_by(const QString &v) { set_text("by", v); }
    void set_model_type(const QString &v) { set_text("model_type", v); }
    void set_model_why(const QString &v) { set_text("model_why", v); }
    void set_address(const QString &v) { set_text("address", v); }
    void set_name(const QString &v) { set_text("name", v); }
    void set_company(const QString &v) { set_text("company", v); }
    void set_role(const QString &v) { set_text("role", v); }
    void set_topic(const QString &v) { set_text("topic", v); }
    void set_tone(const QString &v) { set_text("tone", v); }
    void set_about(const QString &v) { set_text("about", v); }
    void set_no_data(bool on); // off removes the field
    void set_warm(const json::Value &stats) { set_value("warm", stats); }
    void set_recall(const QString &v) { set_text("recall", v); }
    void set_draft(const QString &v) { set_text("draft", v); }

    // The record as a member of the store's file: "\"id\": {\n  ...\n }".
    QByteArray dumped() const;
    // The same appended to `out`.
    void dump_into(QByteArray &out) const;

private:
    friend class Store;
    friend class RecordReader;
    friend std::unique_ptr<Store> load_store(const Paths &, const Clock &, QString *);
    friend void save_store(const Paths &, Store &);

    struct Found
    {
        size_t start = 0; // where the field's entry starts in m_data
        size_t end = 0;   // where the next one starts
        bool text = false;
        std::string_view bytes;
    };
    std::optional<Found> find(std::string_view field) const;
    // Puts the field's new bytes in place of the old ones, or at the end.
    void put(std::string_view field, bool text, std::string_view bytes);
    void changed();

    // The fields from now on in a buffer of the record's own.
    std::string &own();
    // Where each of the hot fields stands, taken anew after every change of m_data.
    void index();

    QString m_id;
    FieldNames &m_names;
    // Per field: its name's number, 1 for a text or 0 for JSON, the length, the bytes. In the
    // store's arena until the record changes, then in m_own.
    std::string_view m_data;
    std::string m_own;
    // Per hot field, one past the start of its entry in m_data; 0 when it has none.
    std::array<quint32, FieldNames::HOT.size()> m_hot{};
    quint64 m_version = 0;
    // Where the last save wrote this record in the file; none once it changed.
    std::optional<std::pair<qint64, qint64>> m_written;
};

// The stored title is blank or "без имени" and the stored username is blank.
bool is_dead_record(const Record &record);

// The dialogs in the order of the file, looked up by id. One lock guards every read and change
// of a record and every save, on the window thread and on the worker alike. It is taken by
// Access, a scoped accessor, rather than inside each getter and setter: a change of several
// fields (type, why and by together) or a read of many records (a table refill) is then one
// consistent step, and the record API stays plain. Keep an Access only for the access itself,
// never across a Telegram or model request.
class Store final
{
public:
    Store();
    ~Store();
    Q_DISABLE_COPY_MOVE(Store)

    class Access final
    {
    public:
        explicit Access(Store &store);

        qsizetype size() const;
        Record *find(const QString &id) const;
        // The record with this id; a new one, holding only its `id`, goes to the end.
        Record &add(const QString &id);
        // A copy of a record of another store, with all its fields, at the end. The other
        // store's lock must be held too.
        Record &add_copy(const Record &source);
        // In the order of the store.
        std::vector<Record *> records() const;
        // Sorted by title in code-point order (a missing title counts as empty); records with
        // equal titles keep the store's order. The pointers are the store's own records.
        std::vector<Record *> by_title() const;

    private:
        std::unique_lock<std::mutex> m_lock;
        Store &m_store;
    };

    // Takes the lock until the accessor goes.
    Access access() { return Access(*this); }

private:
    friend std::unique_ptr<Store> load_store(const Paths &, const Clock &, QString *);
    friend void save_store(const Paths &, Store &);

    Record &append(QString id);
    // A record at the end that the id map does not know yet.
    Record &make_record(QString id);
    void write_locked(QIODevice &out, const QString &path);

    std::mutex m_mutex;
    FieldNames m_names;
    RecordArena m_arena;
    // Each record in a place of its own: the map and the title lists point at them.
    std::vector<std::unique_ptr<Record>> m_records;
    QHash<QString, Record *> m_by_id;
    // The file as the last save left it: the records it holds unchanged are copied from it.
    std::optional<files::Stamp> m_written_file;
};

// The cleaned store: dead records and entries that are not objects dropped (and the file then
// rewritten, a failure to write ignored), old type names renamed in `type` and `model_type`,
// `by` restored for types set by hand. No file gives an empty store. A file that cannot be read,
// is not JSON or holds something other than an object is first renamed to
// "contacts.json.broken-YYYYMMDD-HHMMSS" (local time of the clock), so a later save cannot
// destroy what was learned; the store then starts empty and *set_aside names the new file.
std::unique_ptr<Store> load_store(const Paths &paths, const Clock &clock, QString *set_aside = nullptr);

// Writes the whole store, replacing the file in one step, in the form of Python's
// json.dump(store, f, ensure_ascii=False, indent=1). Records unchanged since the last save are
// copied from the file that save wrote, the others written anew; the text goes to disk piece by
// piece, never built whole. Takes the store's lock. Throws files::FileError.
void save_store(const Paths &paths, Store &store);

} // namespace marlinde::account
