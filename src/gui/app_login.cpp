// The window's login, log-out and silent-reconnect flows.
#include "gui/app.h"

#include "core/account/session.h"
#include "core/common/errors.h"
#include "gui/gui_prompts.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
// Status text shown when the silent reconnect finds no usable session.
const QString NOT_LOGGED_IN_SILENTLY = u"Вход не выполнен — нажмите «Войти»"_s;
} // namespace

void App::on_login()
{
    // The same button logs in or out, depending on the current state.
    if (logged_in()) {
        on_logout();
        return;
    }
    // The settings are copied into the task, so the worker never reads m_cfg while the window may
    // change it.
    start_task(false, [this, settings = m_cfg] { _connect(false, settings); });
}

void App::start_silent_reconnect()
{
    m_root.set_status_text(u"Проверяю сохранённый вход…"_s);
    start_task(false, [this, settings = m_cfg] { _connect(true, settings); });
}

void App::on_logout()
{
    if (!m_boxes.question(&m_root, u"Выход"_s,
                          u"После выхода понадобится снова вводить код из Telegram.\n"
                          u"Частые повторные входы Telegram не любит. Точно выйти?"_s))
        return;
    start_task(false, [this, client = m_client] { _logout(client); });
}

void App::_connect(bool silent, const config::Settings &settings)
{
    std::shared_ptr<account::Client> client;
    try {
        client = account::build_client(settings, m_paths, m_client_factory);
        if (silent) {
            client->connect();
            if (!client->is_authorized())
                throw account::LoginFailed(u"Сессия не авторизована"_s);
        } else {
            GuiPrompts prompts(*this);
            account::ensure_authorized(*client, prompts);
        }
    } catch (const account::LoginCancelled &cancelled) {
        post(events::Log{u"Вход отменён: "_s + cancelled.message(), LogLevel::Warn});
        if (client)
            _safe_disconnect(*client);
        return;
    } catch (const std::exception &failure) {
        // Silent failures post only a "not logged in" status and no Error event.
        if (silent) {
            post(events::Status{NOT_LOGGED_IN_SILENTLY, false, {}, nullptr});
        } else {
            // A LoginFailed message is shown as it is. Other exceptions go through
            // describe_failure.
            const auto *login = dynamic_cast<const account::LoginFailed *>(&failure);
            post(events::Error{login ? login->message() : describe_failure(failure)});
        }
        if (client)
            _safe_disconnect(*client);
        return;
    }

    const std::optional<account::Account> account = client->get_me();
    // get_me may return nothing. The label then falls back to "вход выполнен", and the sender
    // fields are empty.
    const QString label = account ? account::account_label(*account).trimmed() : QString();
    const std::map<std::string, QString> fields = account ? account::sender_fields(settings, *account)
                                                          : std::map<std::string, QString>();
    // The Status event carries the connected client to the window thread, along with the logged-in
    // flag.
    post(events::Status{label.isEmpty() ? u"вход выполнен"_s : label, true, fields, client});
    if (!silent)
        post(events::Log{u"Вход выполнен: "_s + label, LogLevel::Ok});
}

void App::_logout(std::shared_ptr<account::Client> client)
{
    if (client) {
        account::logout(*client);
        _safe_disconnect(*client);
    }
    post(events::Status{u"Вход не выполнен"_s, false, {}, nullptr});
    post(events::Log{u"Вышли из аккаунта."_s, LogLevel::Warn});
}

void App::_safe_disconnect(account::Client &client)
{
    // Every exception from disconnect is swallowed, so cleanup never turns one failure into
    // another.
    try {
        client.disconnect();
    } catch (...) {
        // Nothing to do about a connection that will not close politely.
    }
}

} // namespace marlinde::gui
