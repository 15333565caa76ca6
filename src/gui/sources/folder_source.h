#pragma once

#include "core/sources/folders.h"
#include "gui/sources/recipient_source.h"

#include <QList>

class QComboBox;
class QPushButton;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Shell;
class WindowState;

// The folder source: the chats of one of the account's chat folders, with their peers, so a draft
// goes to a person, a group or a channel without a username being resolved. The folders are read
// after each login and by «Загрузить папки»; a folder's chats when it is chosen, once per listing.
class FolderSource final : public RecipientSource
{
    Q_OBJECT

public:
    FolderSource(Shell &shell, config::SettingsFile &settings, WindowState &state, QWidget *parent_row,
                 QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(FolderSource)

    QWidget *row() const override { return m_row; }
    std::optional<Recipients> recipients() const override;
    void refresh(bool busy) override;
    void remember(config::Settings &settings) const override;

    void on_load_tg_folders();
    // A listing arrived on the window thread: it replaces the folders and fills the chooser.
    void fill_tg_folders(QList<sources::Folder> folders);
    // The folder the chooser shows; its chats are read unless they are.
    void on_pick_tg_folder();
    const sources::Folder *selected_tg_folder() const;
    const QList<sources::Folder> &folders() const { return m_folders; }

private:
    // Listed after a login without a word; a failure leaves the chooser empty.
    void list_after_login();
    void show_contacts(int listing, int index, const QList<sources::Contact> &contacts);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    QWidget *m_row;
    QComboBox *m_folder_box;
    QPushButton *m_load_folders;
    QList<sources::Folder> m_folders;
    int m_listing = 0; // counts the listings, so chats read for an earlier one are dropped
};

} // namespace marlinde::gui
