#pragma once

#include "core/account/store.h"
#include "core/account/username_index.h"
#include "core/runs/progress.h"
#include "core/warmth/record_view.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace marlinde::account {
class Client;
}

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

// What the flows of the window share besides the settings: the logged-in client, the dialog
// store with the records the tables show, the unticked recipients and the progress records. One
// owner, on the window thread; each change is announced, so every flow that shows it follows.
class WindowState final : public QObject
{
    Q_OBJECT

public:
    WindowState(config::SettingsFile &settings, runs::Progress progress, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(WindowState)

    // The client of a login; null when logged out.
    const std::shared_ptr<account::Client> &client() const { return m_client; }
    bool logged_in() const { return m_client != nullptr; }
    // The longest message text the account may send; the usual limit while logged out.
    qsizetype message_length_limit() const;
    void set_client(std::shared_ptr<account::Client> client);

    // The dialog store, shared with the tasks that change it on the worker. Until the stored one
    // is read it is empty, and nothing may change or save it: it would be saved over the file.
    bool store_loaded() const { return m_store_loaded; }
    account::Store &store() { return *m_store; }
    const std::shared_ptr<account::Store> &shared_store() const { return m_store; }
    // A new store; the tables show the records of `shown`, or all when none is given. Its
    // username index comes with it when the worker built one.
    void install_store(std::shared_ptr<account::Store> store, const std::optional<QSet<QString>> &shown = {},
                       std::optional<account::UsernameIndex> usernames = {});
    // The store read at start: installed, and from now on it may change.
    void install_loaded_store(std::shared_ptr<account::Store> store,
                              std::optional<account::UsernameIndex> usernames = {});
    // Records sorted by title, the store's own; what the tables and segments show.
    const std::vector<account::Record *> &contacts_list() const { return m_contacts_list; }
    // Records changed in place (a measured warmth, a type set by hand): lists refill.
    void records_changed();
    // What the window shows of each record, read once per change of the record.
    warmth::RecordViews &views() { return m_views; }
    // The records of the store by username; built here if the store came without one. The
    // caller holds the store's lock.
    const account::UsernameIndex &usernames(const account::Store::Access &records);

    // The recipients left out of runs by their keys; each change is saved, and one the file cannot
    // take is undone (files::FileError).
    const QSet<QString> &excluded() const { return m_excluded; }
    void set_excluded(const QStringList &keys, bool excluded);

    const runs::Progress &progress() const { return m_progress; }

Q_SIGNALS:
    void client_changed();
    // A new store was installed: what was derived from the old one goes.
    void store_replaced();
    // After store_replaced or a change of records: lists refill from contacts_list().
    void contacts_changed();
    void exclusions_changed();

private:
    void take_excluded();

    config::SettingsFile &m_settings;
    runs::Progress m_progress;
    std::shared_ptr<account::Client> m_client;
    std::shared_ptr<account::Store> m_store;
    bool m_store_loaded = false;
    std::vector<account::Record *> m_contacts_list;
    warmth::RecordViews m_views;
    std::optional<account::UsernameIndex> m_usernames;
    QSet<QString> m_excluded;
};

} // namespace marlinde::gui
