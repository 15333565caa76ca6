#pragma once

#include "core/account/username_index.h"
#include "core/common/clock.h"
#include "core/common/paths.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace marlinde::account {
class Client;
}

namespace marlinde::gui {

class Poster;
class Shell;
class TablesController;
class WindowState;
struct Download;

// The account's dialogs in the store: read at start and shown a moment after the window, and
// downloaded anew from Telegram by «Обновить из Telegram» on the table pages.
class DialogsController final : public QObject
{
    Q_OBJECT

public:
    // How the stored dialogs are read: account::load_store, or a test's own.
    using StoreLoader = std::function<std::unique_ptr<account::Store>(const Paths &, const Clock &, QString *)>;

    DialogsController(Shell &shell, WindowState &state, TablesController &tables, StoreLoader loader,
                      QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(DialogsController)

    // Reads the store on the worker, so the window never waits for it (a broken file is set aside
    // and told), and shows it when read, but not before 100 ms after the window.
    void read_store_at_start();
    void on_download_contacts();
    // A download's store becomes the window's and is saved; the tables show the records it read.
    void install_store(const Download &fresh);

private:
    Shell &m_shell;
    WindowState &m_state;
    StoreLoader m_loader;
};

// A finished download: the store to install, the ids read in this pass, which the tables show,
// and the store's username index, built on the worker with it.
struct Download
{
    std::shared_ptr<account::Store> store;
    QSet<QString> shown;
    account::UsernameIndex usernames;
};

// The listing read and merged with what the store learned; nothing when the listing failed.
std::optional<Download> download_contacts(const Poster &post, const std::shared_ptr<account::Client> &client,
                                          const std::shared_ptr<account::Store> &stored);

} // namespace marlinde::gui
