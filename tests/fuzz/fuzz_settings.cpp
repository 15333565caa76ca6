// The settings file credentials.json as anyone may have edited it. It is refused with words and
// left as it was, or read so that every accessor keeps its guard rails; what is read, saved and
// read again is the same, and a second save writes the same bytes. A change through the settings
// owner is what the next start reads.
#include "core/common/config.h"
#include "core/common/settings_file.h"
#include "core/common/text.h"
#include "fuzz_support.h"

#include <QSet>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

namespace {

void check_accessors(const config::Settings &settings)
{
    const QStringList keys = settings.keys();
    require(QSet<QString>(keys.begin(), keys.end()).size() == keys.size(), "each key is kept once");
    for (const QString &key : config::defaults().keys())
        require(keys.contains(key), "every key of the defaults is there");

    const auto [low, high] = config::delay_range(settings);
    require(low >= 5 && high >= low + 1, "the pause is at least 5 seconds and its range not empty");
    require(config::daily_limit(settings) > 0 && config::invite_window_days(settings) > 0,
            "the daily limit and the invitation window are positive");
    const QMap<QString, int> columns = config::columns(settings);
    for (const config::Column &column : config::DEFAULT_COLUMNS)
        require(columns.contains(QString::fromUtf8(column.role.data(), qsizetype(column.role.size()))),
                "every required column has an index");
    for (const int index : columns)
        require(index >= 0, "a column index is not negative");
    const QList<config::TextTab> tabs = config::messages(settings);
    for (const config::TextTab &tab : tabs)
        require(!tab.title.isEmpty(), "a text tab has a title");
    const int active = config::active_index(settings, tabs.size());
    require(active == 0 || (active > 0 && active < tabs.size()), "the active tab is one of the tabs");
    settings.get(config::EXCLUDED);
    settings.get(config::PERSONALIZE);
    settings.get(config::BATCH_SIZE);
    config::is_complete(settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    const QByteArrayView content = fuzz::bytes(data, size);
    fuzz::write_file(paths.credentials_path(), content);

    config::Settings settings;
    try {
        settings = config::load(paths);
    } catch (const config::ConfigError &error) {
        require(error.message().contains(u"credentials.json"), "a refused settings file is named");
        require(fuzz::read_file(paths.credentials_path()) == content, "a refused settings file is left as it was");
        return 0;
    }
    check_accessors(settings);

    config::save(paths, settings);
    const QByteArray saved = fuzz::read_file(paths.credentials_path());
    const config::Settings again = config::load(paths);
    require(again.keys().size() == settings.keys().size(), "a saved file reads back every key");
    for (const QString &key : settings.keys()) {
        const json::Value *value = again.value(key.toStdString());
        require(value && json::dump(*value, 1) == json::dump(*settings.value(key.toStdString()), 1),
                "a saved file reads back every value");
    }
    config::save(paths, again);
    require(fuzz::read_file(paths.credentials_path()) == saved, "saving what was read writes the same bytes");

    // The owner's change is what the next start reads.
    const QString name = text::from_utf8(std::string_view(content.data(), size_t(std::min<qsizetype>(content.size(), 64))));
    config::SettingsFile owner(paths, again);
    owner.set(config::SENDER_NAME, name);
    require(config::load(paths).get(config::SENDER_NAME) == name, "a changed setting is read at the next start");
    return 0;
}
