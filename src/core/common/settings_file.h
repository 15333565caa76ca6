#pragma once

#include "core/common/config.h"
#include "core/common/paths.h"

#include <QObject>
#include <QString>

#include <functional>

namespace marlinde::config {

// The one owner of the settings while the program runs: every change goes through it, is saved
// at once and announced key by key, so whoever shows a setting follows it without a restart.
// It lives on the window thread and its signal fires there; a worker task hands its change to the
// window's queue.
class SettingsFile final : public QObject
{
    Q_OBJECT

public:
    SettingsFile(Paths paths, Settings settings, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsFile)

    const Settings &settings() const { return m_settings; }
    template<typename T>
    auto get(Key<T> key) const
    {
        return m_settings.get(key);
    }

    // Changes one key and saves when the value differs. Throws files::FileError, the old value kept.
    template<typename T, typename V>
    void set(Key<T> key, const V &value)
    {
        update([&](Settings &settings) { settings.set(key, value); });
    }

    // Several changes as one save; nothing is written when nothing changed, unless forced. When
    // the file cannot be written, memory keeps the old values too, the changed keys are announced
    // all the same, so that every view shows the kept value again, and files::FileError is thrown.
    void update(const std::function<void(Settings &)> &edit, bool force = false);

Q_SIGNALS:
    // After the save, once per key whose value changed; after a failed save, once per key that
    // would have changed, now holding its old value again.
    void changed(const QString &key);

private:
    void announce(const QStringList &keys);

    Paths m_paths;
    Settings m_settings;
};

} // namespace marlinde::config
