#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace marlinde::account {
class Client;
class Store;
}

namespace marlinde::gui {

class Poster;
class Shell;
class TablesController;
class WindowState;

// The account's dialogs in the store: read at start and shown a moment after the window, and
// downloaded anew from Telegram by «Обновить из Telegram» on the table pages.
class DialogsController final : public QObject
{
    Q_OBJECT

public:
    DialogsController(Shell &shell, WindowState &state, TablesController &tables, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(DialogsController)

    // Reads the store (a broken file is set aside and told) and shows it 100 ms later.
    void read_store_at_start();
    void load_contacts_from_store();
    void on_download_contacts();
    // A download's store becomes the window's and is saved; the tables show the records of `shown`.
    void install_store(std::shared_ptr<account::Store> store, const QSet<QString> &shown);

private:
    Shell &m_shell;
    WindowState &m_state;
};

// A finished download: the store to install and the ids read in this pass, which the tables show.
struct Download
{
    std::shared_ptr<account::Store> store;
    QSet<QString> shown;
};

// The listing read and merged with what the store learned; nothing when the listing failed.
std::optional<Download> download_contacts(const Poster &post, const std::shared_ptr<account::Client> &client,
                                          const std::shared_ptr<account::Store> &stored);

} // namespace marlinde::gui
