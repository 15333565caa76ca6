/*
 * Holds the window's shared state and mirrors the set of excluded recipient keys from the settings
 * file. The constructor reads the stored list and reads it again on each changed notification for
 * that key. set_excluded therefore only writes the sorted list; the notification updates
 * m_excluded and emits exclusions_changed. install_store swaps the store, clears the cached views,
 * takes or drops the username index and rebuilds the title-sorted contact list, filtered to the
 * shown ids when given. usernames builds the index lazily when none came with the store.
 */
#include "gui/shell/window_state.h"

#include "core/common/settings_file.h"

#include <algorithm>

namespace marlinde::gui {

// Starts with an empty store, so store() is valid before install_loaded_store runs.
WindowState::WindowState(config::SettingsFile &settings, runs::Progress progress, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_progress(std::move(progress))
    , m_store(std::make_shared<account::Store>())
{
    take_excluded();
    // The ticks follow the stored list, also when a failed save has put the old one back.
    connect(&m_settings, &config::SettingsFile::changed, this, [this](const QString &key) {
        if (key != QLatin1StringView(config::EXCLUDED.name))
            return;
        take_excluded();
        Q_EMIT exclusions_changed();
    });
}

void WindowState::take_excluded()
{
    const QStringList excluded = m_settings.get(config::EXCLUDED);
    m_excluded = QSet<QString>(excluded.begin(), excluded.end());
}

qsizetype WindowState::message_length_limit() const
{
    return m_client ? m_client->message_length_limit() : compose::DEFAULT_LETTER_LIMIT;
}

void WindowState::set_client(std::shared_ptr<account::Client> client)
{
    m_client = std::move(client);
    Q_EMIT client_changed();
}

void WindowState::install_store(std::shared_ptr<account::Store> store, const std::optional<QSet<QString>> &shown,
                                std::optional<account::UsernameIndex> usernames)
{
    m_store = std::move(store);
    // Cached views belong to the old store's records, so they go with it.
    m_views.clear();
    m_usernames = std::move(usernames);
    std::vector<account::Record *> list = m_store->access().by_title();
    if (shown)
        std::erase_if(list, [&](const account::Record *record) { return !shown->contains(record->id()); });
    m_contacts_list = std::move(list);
    Q_EMIT store_replaced();
    Q_EMIT contacts_changed();
}

void WindowState::install_loaded_store(std::shared_ptr<account::Store> store,
                                       std::optional<account::UsernameIndex> usernames)
{
    // Set before installing, so slots on store_replaced already see store_loaded() as true.
    m_store_loaded = true;
    install_store(std::move(store), std::nullopt, std::move(usernames));
}

const account::UsernameIndex &WindowState::usernames(const account::Store::Access &records)
{
    if (!m_usernames)
        m_usernames = account::UsernameIndex::of(records);
    return *m_usernames;
}

void WindowState::records_changed()
{
    Q_EMIT contacts_changed();
}

void WindowState::set_excluded(const QStringList &keys, bool excluded)
{
    QSet<QString> wanted = m_excluded;
    for (const QString &key : keys) {
        if (key.isEmpty())
            continue;
        if (excluded)
            wanted.insert(key);
        else
            wanted.remove(key);
    }
    QStringList sorted(wanted.begin(), wanted.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorted for a stable stored order; m_excluded changes only when the settings' changed signal
    // comes back.
    m_settings.set(config::EXCLUDED, sorted);
}

} // namespace marlinde::gui
