#pragma once

#include "core/common/json.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

// One dialog. It keeps the stored JSON object itself, so fields this version does not know
// and numbers as written survive a load and save unchanged. Readers treat an absent field,
// empty text and zero alike; only `recall` tells absent from empty.
//
// A record lives inside its Store and is reached only through Store::Access: read and change
// it while that access (and so the store's lock) is held.
class Record final
{
public:
    Record(json::Value key, json::Value object, json::Allocator &allocator);
    Q_DISABLE_COPY_MOVE(Record)

    QString id() const; // the store's key
    // Grows with every change: what was derived from a record holds while this stays.
    quint64 version() const { return m_version; }
    const json::Value &value() const { return m_object; }

    // A text field; other values and absent fields read as an empty text.
    QString text(std::string_view field) const;
    bool has(std::string_view field) const;
    // A new field goes to the end; an existing one keeps its place.
    void set_text(std::string_view field, const QString &text);
    void set_value(std::string_view field, const json::Value &value); // copied
    void remove(std::string_view field);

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
    const json::Value *warm() const; // the warmth statistics object, or nullptr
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

private:
    friend class Store;
    friend std::unique_ptr<Store> load_store(const Paths &, const Clock &, QString *);

    std::string_view key_view() const;
    const json::Value *field(std::string_view name) const;

    void changed()
    {
        m_written = QByteArray();
        ++m_version;
    }

    json::Value m_key;    // the id as stored, a string
    json::Value m_object; // the record as stored, an object
    json::Allocator &m_allocator;
    // The record as the last save wrote it, dropped by every change: a save writes again only
    // what changed since, which keeps frequent saves of a large store cheap.
    QByteArray m_written;
    quint64 m_version = 0;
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

    Record &append(json::Value key, json::Value object);
    QByteArray dump_locked();
    static QByteArray dump_record(const Record &record);

    std::mutex m_mutex;
    // Owns the memory of every record; MemoryPoolAllocator frees it only with the store.
    std::unique_ptr<json::Allocator> m_allocator;
    std::deque<Record> m_records; // stable addresses: the map and title lists point into it
    QHash<QString, Record *> m_by_id;
};

// The cleaned store: dead records and entries that are not objects dropped (and the file then
// rewritten, a failure to write ignored), old type names renamed in `type` and `model_type`,
// `by` restored for types set by hand. No file gives an empty store. A file that cannot be read,
// is not JSON or holds something other than an object is first renamed to
// "contacts.json.broken-YYYYMMDD-HHMMSS" (local time of the clock), so a later save cannot
// destroy what was learned; the store then starts empty and *set_aside names the new file.
std::unique_ptr<Store> load_store(const Paths &paths, const Clock &clock, QString *set_aside = nullptr);

// Writes the whole store, replacing the file in one step, in the form of Python's
// json.dump(store, f, ensure_ascii=False, indent=1). Takes the store's lock. Throws
// files::FileError.
void save_store(const Paths &paths, Store &store);

} // namespace marlinde::account
