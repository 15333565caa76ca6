#include "core/common/settings_file.h"

#include <exception>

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
    const Settings before = m_settings;
    edit(m_settings);
    const QStringList keys = changed_keys(before, m_settings);
    if (keys.isEmpty() && !force)
        return;
    // The change holds in memory even when the file cannot be written: tell it either way.
    std::exception_ptr failure;
    try {
        save(m_paths, m_settings);
    } catch (...) {
        failure = std::current_exception();
    }
    for (const QString &key : keys)
        Q_EMIT changed(key);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace marlinde::config
