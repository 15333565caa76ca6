#include "core/common/settings_file.h"

namespace marlinde::config {

namespace {

// The keys whose value differs between the two, in the order of `after`, then the removed ones.
QStringList changed_keys(const Settings &before, const Settings &after)
{
    QStringList keys;
    const auto differs = [&](const QString &key) {
        const std::string name = key.toStdString();
        const json::Value *old_value = before.value(name);
        const json::Value *new_value = after.value(name);
        return !old_value || !new_value || *old_value != *new_value;
    };
    for (const QString &key : after.keys())
        if (!keys.contains(key) && differs(key))
            keys << key;
    for (const QString &key : before.keys())
        if (!after.contains(key.toStdString()) && !keys.contains(key))
            keys << key;
    return keys;
}

} // namespace

SettingsFile::SettingsFile(Paths paths, Settings settings, QObject *parent)
    : QObject(parent)
    , m_paths(std::move(paths))
    , m_settings(std::move(settings))
{
}

void SettingsFile::update(const std::function<void(Settings &)> &edit, bool force)
{
    Settings edited = m_settings;
    edit(edited);
    const QStringList keys = changed_keys(m_settings, edited);
    if (keys.isEmpty() && !force)
        return;
    try {
        save(m_paths, edited);
    } catch (...) {
        // The file keeps the old values, and so does memory; whoever already shows the new value
        // is told to show the kept one again.
        announce(keys);
        throw;
    }
    m_settings = std::move(edited);
    announce(keys);
}

void SettingsFile::announce(const QStringList &keys)
{
    for (const QString &key : keys)
        Q_EMIT changed(key);
}

} // namespace marlinde::config
