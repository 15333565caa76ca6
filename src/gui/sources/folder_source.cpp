/*
 * Implements the recipient source that reads chats from one of the account's chat folders. Folders
 * are listed on worker tasks: silently after each login, or with log lines and a reported failure
 * from the button. The result is posted back to fill_tg_folders, which replaces m_folders, bumps
 * m_listing, rebuilds the chooser, selects the remembered folder and calls on_pick_tg_folder. That
 * call reads the chosen folder's contacts on a worker only if they are not loaded yet.
 * show_contacts stores them only if no newer listing has replaced the folders meanwhile.
 * recipients() reports a folder only once its contacts are loaded.
 */
#include "gui/sources/folder_source.h"

#include "core/account/client.h"
#include "core/common/clock.h"
#include "core/common/settings_file.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/visuals.h"
#include "gui/shell/window_state.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {

// The account's folders, or none with the failure's words.
std::optional<QList<sources::Folder>> listed(account::Client &client, QString &failure)
{
    try {
        return sources::list_folders(client);
    } catch (const TaskCancelled &) {
        // Cancellation passes through so the task ends; any other exception becomes failure text
        // and an empty result.
        throw;
    } catch (const std::exception &error) {
        failure = account::describe_failure(error);
        return std::nullopt;
    }
}

} // namespace

FolderSource::FolderSource(Shell &shell, config::SettingsFile &settings, WindowState &state, QWidget *parent_row,
                           QObject *parent)
    : RecipientSource({u"tgfolder"_s, u"Папка чатов в Telegram"_s, u"source_tgfolder"_s, runs::SourceMode::TgFolder},
                      parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_row(new QWidget(parent_row))
{
    m_row->setObjectName(u"folder_row"_s);
    auto *row = new QGridLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setHorizontalSpacing(8);
    row->addWidget(field_label(m_row, u"Папка"_s), 0, 0);
    m_folder_box = new QComboBox(m_row);
    m_folder_box->setObjectName(u"tg_folders"_s);
    // activated fires only on a user's choice, not on setCurrentIndex, so only a folder picked by
    // hand is saved.
    connect(m_folder_box, &QComboBox::activated, this, [this] {
        m_shell.save_or_log([this] { m_settings.update([this](config::Settings &settings) { remember(settings); }); });
        on_pick_tg_folder();
    });
    row->addWidget(m_folder_box, 0, 1);
    m_load_folders = new QPushButton(u"Загрузить папки"_s, m_row);
    m_load_folders->setObjectName(u"load_folders"_s);
    m_load_folders->setMinimumWidth(chars_wide(m_load_folders, 16));
    connect(m_load_folders, &QPushButton::clicked, this, &FolderSource::on_load_tg_folders);
    row->addWidget(m_load_folders, 0, 2);
    row->addWidget(hint_label(m_row, u"Эти чаты уже есть у вас в диалогах — искать по username не придётся.\n"
                                     u"Черновик кладётся и в личку, и в группу, и в канал, где вы можете писать."_s),
                   1, 0, 1, 3);
    row->setColumnStretch(1, 1);
    // The row stays hidden until the source is chosen.
    m_row->hide();

    // A logout empties the chooser; a login lists the folders again.
    connect(&m_state, &WindowState::client_changed, this, [this] {
        if (m_state.logged_in())
            list_after_login();
        else
            fill_tg_folders({});
    });
}

void FolderSource::on_load_tg_folders()
{
    if (!m_state.logged_in()) {
        m_shell.boxes().information(&m_shell.root(), u"Нужен вход"_s,
                                    u"Папки чатов лежат в вашем аккаунте — сначала войдите в Telegram."_s);
        return;
    }
    m_shell.log(u"Читаю список папок..."_s, LogLevel::Muted);
    // The client is captured as a shared_ptr, so the task keeps using it even if the window logs
    // out meanwhile.
    m_shell.start_task(false, [this, client = m_state.client()](const Poster &post) {
        QString failure;
        const std::optional<QList<sources::Folder>> folders = listed(*client, failure);
        if (!folders) {
            post.error(u"Не удалось прочитать папки: "_s + failure);
            return;
        }
        for (const LogLine &line : sources::listing_report(*folders))
            post.log(line.text, line.level);
        // The folders are copied into the posted call, which fills the chooser on the window
        // thread.
        post.later([this, folders = *folders] { fill_tg_folders(folders); });
    });
}

void FolderSource::list_after_login()
{
    m_shell.start_task(false, [this, client = m_state.client()](const Poster &post) {
        // A failure is told when the button lists them again.
        QString failure;
        // The failure text is dropped here, and a failed listing fills an empty chooser.
        post.later([this, folders = listed(*client, failure).value_or(QList<sources::Folder>())] {
            fill_tg_folders(folders);
        });
    });
}

void FolderSource::fill_tg_folders(QList<sources::Folder> folders)
{
    m_folders = std::move(folders);
    // A new listing number makes contact loads started for the previous folders arrive stale.
    ++m_listing;
    {
        // Keeps the box's signals quiet while it is cleared and refilled.
        const QSignalBlocker quiet(m_folder_box);
        m_folder_box->clear();
        for (const sources::Folder &folder : std::as_const(m_folders))
            m_folder_box->addItem(sources::folder_label(folder));
    }
    if (m_folders.isEmpty()) {
        // The chooser holds no folder: the list and the steps follow.
        Q_EMIT recipients_changed();
        return;
    }
    const QString last = m_settings.get(config::LAST_FOLDER);
    const auto remembered = std::find_if(m_folders.cbegin(), m_folders.cend(),
                                         [&](const sources::Folder &folder) { return folder.title == last; });
    // Example: when the saved title is no longer among the folders, the first folder is selected.
    m_folder_box->setCurrentIndex(remembered == m_folders.cend() ? 0 : int(remembered - m_folders.cbegin()));
    on_pick_tg_folder();
}

const sources::Folder *FolderSource::selected_tg_folder() const
{
    const int chosen = m_folder_box->currentIndex();
    // currentIndex is -1 for an empty box, which gives null here.
    return chosen >= 0 && chosen < m_folders.size() ? &m_folders.at(chosen) : nullptr;
}

void FolderSource::on_pick_tg_folder()
{
    Q_EMIT recipients_changed();
    const sources::Folder *folder = selected_tg_folder();
    // Nothing is read when no folder is chosen, when its contacts are already set (even to an
    // empty list) or when there is no login.
    if (!folder || folder->contacts || !m_state.logged_in())
        return;
    m_shell.log(u"Читаю участников папки «%1»..."_s.arg(folder->title), LogLevel::Muted);
    // The listing number and index are captured so that show_contacts can match the result to the
    // folder it was read for.
    m_shell.start_task(false, [this, unread = *folder, index = m_folder_box->currentIndex(), listing = m_listing,
                               client = m_state.client()](const Poster &post) mutable {
        const QList<sources::Contact> contacts = sources::load_contacts(*client, unread);
        // Posted before recipients_changed, so listeners see the loaded contacts when they read
        // again.
        post.later([this, listing, index, contacts] { show_contacts(listing, index, contacts); });
        const LogLine report = sources::contacts_report(unread);
        post.log(report.text, report.level);
        post.later([this] { Q_EMIT recipients_changed(); });
    });
}

void FolderSource::show_contacts(int listing, int index, const QList<sources::Contact> &contacts)
{
    // Results from an earlier listing are dropped, and so is an index that is out of range.
    if (listing == m_listing && index < m_folders.size())
        m_folders[index].contacts = contacts;
}

std::optional<Recipients> FolderSource::recipients() const
{
    const sources::Folder *folder = selected_tg_folder();
    if (!folder || !folder->contacts)
        return std::nullopt;
    return Recipients{*folder->contacts, u"папка «%1»"_s.arg(folder->title)};
}

void FolderSource::refresh(bool busy)
{
    // Disabling the row also disables its children, so while busy the load button stays inert even
    // when logged in.
    m_row->setEnabled(!busy);
    m_load_folders->setEnabled(m_state.logged_in());
}

void FolderSource::remember(config::Settings &settings) const
{
    // Nothing is saved when no folder is selected, so the last stored title stays.
    if (const sources::Folder *folder = selected_tg_folder())
        settings.set(config::LAST_FOLDER, folder->title);
}

} // namespace marlinde::gui
