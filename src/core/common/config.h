#pragma once

#include "core/common/errors.h"
#include "core/common/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace marlinde {
struct Paths;
}

// The settings file credentials.json: defaults, load and save, and the accessors that read a
// value with its guard rails (wrong types fall back to the defaults).
namespace marlinde::config {

// credentials.json could not be read or holds something other than a JSON object.
class ConfigError final : public Error
{
public:
    using Error::Error;
};

// One text tab of the editor.
struct TextTab
{
    QString title;
    QString text;

    bool operator==(const TextTab &) const = default;
};

// A settings key the program uses, with the type it is read and written as.
template<typename T>
struct Key
{
    std::string_view name;
};

inline constexpr Key<QString> API_ID{"api_id"};
inline constexpr Key<QString> API_HASH{"api_hash"};
inline constexpr Key<QString> GOOGLE_FILE{"google_file"};
inline constexpr Key<QString> MESSAGE{"message"}; // the single text of old versions
inline constexpr Key<QList<TextTab>> MESSAGES{"messages"};
inline constexpr Key<int> ACTIVE_MESSAGE{"active_message"};
inline constexpr Key<QString> OPENROUTER_KEY{"openrouter_key"};
inline constexpr Key<QString> OPENROUTER_MODEL{"openrouter_model"};
inline constexpr Key<QString> OPENROUTER_ABOUT{"openrouter_about"};
inline constexpr Key<QString> OPENROUTER_COMPANY{"openrouter_company"};
inline constexpr Key<bool> PERSONALIZE{"personalize"};
inline constexpr Key<int> BATCH_SIZE{"batch_size"};
inline constexpr Key<QString> LAST_SOURCE{"last_source"};
inline constexpr Key<QString> LAST_GROUP{"last_group"};
inline constexpr Key<QString> LAST_FOLDER{"last_folder"};
inline constexpr Key<QString> LAST_SEGMENT{"last_segment"};
inline constexpr Key<QStringList> EXCLUDED{"excluded"};
inline constexpr Key<int> INVITE_WINDOW_DAYS{"invite_window_days"};
inline constexpr Key<int> MIN_DELAY_SECONDS{"min_delay_seconds"};
inline constexpr Key<int> MAX_DELAY_SECONDS{"max_delay_seconds"};
inline constexpr Key<int> DAILY_LIMIT{"daily_limit"};
inline constexpr Key<QString> SENDER_NAME{"sender_name"};
inline constexpr Key<QString> SENDER_INTRO{"sender_intro"};
inline constexpr Key<QString> SENDER_GENDER{"sender_gender"};

// The settings object: one JSON object whose members keep their order. Owned by the window
// thread; copies are deep. Keys are the settings keys ("api_id", "messages", ...).
class Settings final
{
public:
    Settings(); // an empty object
    Settings(const Settings &other);
    Settings &operator=(const Settings &other);
    Settings(Settings &&other) noexcept; // leaves other an empty object
    Settings &operator=(Settings &&other) noexcept;
    ~Settings();

    bool contains(std::string_view key) const;
    QStringList keys() const; // in their order
    // The stored value, or nullptr when the key is missing.
    const json::Value *value(std::string_view key) const;

    // A text value; a number reads as its written form; anything else as an empty text.
    QString text(std::string_view key) const;
    // A whole number, or a text holding one after trimming; anything else is nothing.
    std::optional<int> integer(std::string_view key) const;
    // A true/false value, else the fallback.
    bool flag(std::string_view key, bool fallback) const;
    // The text elements of a list; other elements and other values give nothing.
    QStringList texts(std::string_view key) const;
    // The object elements of a list as tabs: a missing or empty title reads as "Вариант".
    QList<TextTab> tabs(std::string_view key) const;

    // The same reads by typed key; a flag that is not true or false reads as its default.
    QString get(Key<QString> key) const { return text(key.name); }
    std::optional<int> get(Key<int> key) const { return integer(key.name); }
    bool get(Key<bool> key) const;
    QStringList get(Key<QStringList> key) const { return texts(key.name); }
    QList<TextTab> get(Key<QList<TextTab>> key) const { return tabs(key.name); }

    // A new key goes to the end; an existing one keeps its place.
    void set_value(std::string_view key, const json::Value &value);
    void set_text(std::string_view key, const QString &text);
    void set_integer(std::string_view key, int number);
    void set_flag(std::string_view key, bool on);
    void set_texts(std::string_view key, const QStringList &texts);
    void set_tabs(std::string_view key, const QList<TextTab> &tabs);
    void remove(std::string_view key);

    void set(Key<QString> key, const QString &text) { set_text(key.name, text); }
    void set(Key<int> key, int number) { set_integer(key.name, number); }
    void set(Key<bool> key, bool on) { set_flag(key.name, on); }
    void set(Key<QStringList> key, const QStringList &texts) { set_texts(key.name, texts); }
    void set(Key<QList<TextTab>> key, const QList<TextTab> &tabs) { set_tabs(key.name, tabs); }

    const json::Document &document() const { return m_document; }

private:
    json::Document m_document;
};

struct Column
{
    std::string_view role;
    int index; // zero-based
};

// Spreadsheet columns used when the headers are not recognised.
inline constexpr std::array<Column, 4> DEFAULT_COLUMNS { {
    { "name", 2 },
    { "telegram", 5 },
    { "group", 6 },
    { "done", 7 },
} };
inline constexpr int DEFAULT_MIN_DELAY = 20;
inline constexpr int DEFAULT_MAX_DELAY = 45;
inline constexpr int DEFAULT_DAILY_LIMIT = 150;
extern const QString DEFAULT_OPENROUTER_MODEL;

// A whole number as the settings take it from a text: after trimming, an optional sign and ASCII
// digits within the range of int; anything else is nothing.
std::optional<int> whole_number(const QString &text);

// DEFAULTS: a fresh copy of every key with its default value, in the file's key order.
Settings defaults();

// The defaults overlaid by credentials.json (when it exists); throws ConfigError.
Settings load(const Paths &paths);
// Writes the whole object, readable by its owner alone; throws files::FileError.
void save(const Paths &paths, const Settings &settings);

// Both api_id and api_hash are non-empty after trimming.
bool is_complete(const Settings &settings);
// The pause between drafts in seconds: low at least 5, high at least low + 1.
std::pair<qint64, qint64> delay_range(const Settings &settings);
int invite_window_days(const Settings &settings);
int daily_limit(const Settings &settings);
// The person's own key, else the bundled one (read anew each call); may be empty.
QString openrouter_key(const Settings &settings, const Paths &paths);
QString openrouter_model(const Settings &settings);
// The trimmed content of bundled_openrouter.key, or an empty text.
QString bundled_key(const Paths &paths);
// Column role -> index: DEFAULT_COLUMNS overlaid by the stored whole numbers of 0 or more.
QMap<QString, int> columns(const Settings &settings);

// Copies a session file of very old versions into place; true when one was copied.
bool migrate_legacy_session(const Paths &paths);

// The text tabs; an old single text ("message") is split into tabs "Вариант {n}".
QList<TextTab> messages(const Settings &settings);
// The tab to select: active_message when it is a valid index, else 0.
int active_index(const Settings &settings, qsizetype count);

} // namespace marlinde::config
