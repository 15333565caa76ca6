#pragma once

#include "core/account/client.h"
#include "gui/account/login_tasks.h"

#include <QObject>

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Shell;
class WindowState;

// The login flows: the header's «Войти»/«Выйти», the login with its questions, the log-out and the
// silent reconnect at start with the saved session.
class LoginController final : public QObject
{
    Q_OBJECT

public:
    LoginController(Shell &shell, config::SettingsFile &settings, WindowState &state,
                    account::ClientFactory factory, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(LoginController)

    void on_login();
    void on_logout();
    // At start: reconnects with the saved session when the settings hold what the client needs.
    void reconnect_at_start();
    // What a login or log-out ended with: the header, the client kept, the sender fields stored.
    void show_status(const login::Status &status);
    // Its share of refresh_ui: the login button.
    void refresh();

private:
    void start_connect(bool silent);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    account::ClientFactory m_factory;
};

// Says "Сначала войдите в Telegram." when there is no login; true when logged in.
bool require_login(Shell &shell, const WindowState &state);

} // namespace marlinde::gui
