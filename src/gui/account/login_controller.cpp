/*
 * Runs the header's login button and the reconnect at start. Each connection or logout runs as a
 * shell task through the functions in login_tasks, with the settings, paths and factory copied in.
 * Each task's resulting Status comes back through post.later to show_status, which stores the
 * sender fields, sets the header and keeps or drops the client.
 */
#include "gui/account/login_controller.h"

#include "core/account/session.h"
#include "core/common/settings_file.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_boxes.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

LoginController::LoginController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                                 account::ClientFactory factory, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_state(state)
    , m_factory(std::move(factory))
{
    QObject::connect(&m_shell.root(), &MainWindow::login_clicked, this, &LoginController::on_login);
}

void LoginController::on_login()
{
    // The same button logs out when there is a login, which first asks the person to confirm.
    if (m_state.logged_in()) {
        on_logout();
        return;
    }
    start_connect(false);
}

void LoginController::reconnect_at_start()
{
    // The silent reconnect is tried only when the settings hold an identity and a session file
    // exists; otherwise nothing happens, not even a status line.
    if (!account::has_identity(m_settings.settings(), m_factory)
        || !QFileInfo::exists(m_shell.paths().session_file()))
        return;
    m_shell.root().set_status_text(u"Проверяю сохранённый вход…"_s);
    start_connect(true);
}

void LoginController::start_connect(bool silent)
{
    // The settings are copied here, so the worker reads them as they were at the click.
    m_shell.start_task(false, [this, silent, settings = m_settings.settings(), paths = m_shell.paths(),
                               factory = m_factory](const Poster &post) {
        if (std::optional<login::Status> status = login::connect(post, silent, settings, paths, factory))
            post.later([this, status = std::move(*status)] { show_status(status); });
    });
}

void LoginController::on_logout()
{
    // If the person declines, nothing changes and no task starts.
    if (!m_shell.boxes().question(&m_shell.root(), u"Выход"_s,
                                  u"После выхода понадобится снова вводить код из Telegram.\n"
                                  u"Частые повторные входы Telegram не любит. Точно выйти?"_s))
        return;
    m_shell.start_task(false, [this, client = m_state.client()](const Poster &post) {
        post.later([this, status = login::logout(post, client)] { show_status(status); });
    });
}

void LoginController::show_status(const login::Status &status)
{
    // A failure to write the sender fields is handled by save_or_log, and the header is still
    // updated below.
    if (!status.sender_fields.empty()) {
        m_shell.save_or_log([&] {
            m_settings.update([&](config::Settings &settings) {
                for (const auto &[key, value] : status.sender_fields)
                    settings.set_text(key, value);
            });
        });
    }
    MainWindow &root = m_shell.root();
    if (status.logged_in) {
        root.set_account_text(u"Telegram: "_s + status.text);
        root.set_status_text({});
    } else {
        root.set_account_text(u"Telegram: вход не выполнен"_s);
        root.set_status_text(status.text);
    }
    // A failed or logged-out status drops the window's client, so logged_in and require_login see
    // no login afterwards.
    m_state.set_client(status.logged_in ? status.client : nullptr);
    m_shell.refresh_ui();
}

bool require_login(Shell &shell, const WindowState &state)
{
    if (state.logged_in())
        return true;
    shell.boxes().information(&shell.root(), u"Нужен вход"_s, u"Сначала войдите в Telegram."_s);
    return false;
}

void LoginController::refresh()
{
    // The button stays disabled while the shell is busy, so a login cannot start on top of another
    // task.
    m_shell.root().set_login_button(m_state.logged_in() ? u"Выйти"_s : u"Войти"_s, !m_shell.busy());
}

} // namespace marlinde::gui
