/*
 * Does the login, the silent reconnect and the logout on the worker. connect builds the client,
 * authorizes it with or without questions, and turns the result into a Status. It returns nothing
 * when no status is to be shown. A scope guard logs the client's notices however connect ends, and
 * every failure path disconnects the client that was built.
 */
#include "gui/account/login_tasks.h"

#include "core/account/session.h"
#include "core/account/session_key.h"
#include "gui/account/gui_prompts.h"
#include "gui/shell/shell.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace marlinde::gui::login {

namespace {
const QString NOT_LOGGED_IN_SILENTLY = u"Вход не выполнен — нажмите «Войти»"_s;
} // namespace

std::optional<Status> connect(const Poster &post, bool silent, const config::Settings &settings,
                              const Paths &paths, const account::ClientFactory &factory)
{
    std::shared_ptr<account::Client> client;
    // How the session is kept is said however the login ends.
    const auto tell_notices = qScopeGuard([&] {
        if (client) {
            for (const QString &notice : client->take_notices())
                post.log(notice, LogLevel::Warn);
        }
    });
    try {
        client = account::build_client(settings, paths, factory);
        if (silent) {
            client->connect();
            // An unauthorized saved session is thrown as LoginFailed, so it takes the same failure
            // path as a real error.
            if (!client->is_authorized())
                throw account::LoginFailed(u"Сессия не авторизована"_s);
        } else {
            GuiPrompts prompts(post);
            account::ensure_authorized(*client, prompts);
        }
    } catch (const account::LoginCancelled &cancelled) {
        post.log(u"Вход отменён: "_s + cancelled.message(), LogLevel::Warn);
        if (client)
            safe_disconnect(*client);
        return std::nullopt;
    } catch (const std::exception &failure) {
        if (client)
            safe_disconnect(*client);
        // A silent failure still returns a status, so the header shows «нажмите «Войти»» instead
        // of being left unchanged.
        if (silent) {
            // An encrypted session that cannot be opened is said even without a box.
            if (account::is_session_key_failure(failure))
                post.log(account::describe_failure(failure), LogLevel::Warn);
            return Status{NOT_LOGGED_IN_SILENTLY, false, {}, nullptr};
        }
        // A LoginFailed is shown with its own message; any other failure is shown as
        // describe_failure words it.
        const auto *login = dynamic_cast<const account::LoginFailed *>(&failure);
        post.error(login ? login->message() : account::describe_failure(failure));
        return std::nullopt;
    }

    const std::optional<account::Account> account = client->get_me();
    // With no account read, the label is empty and no sender fields are filled; the header then
    // shows "вход выполнен".
    const QString label = account ? account::account_label(*account).trimmed() : QString();
    const std::map<std::string, QString> fields = account ? account::sender_fields(settings, *account)
                                                          : std::map<std::string, QString>();
    if (!silent)
        post.log(u"Вход выполнен: "_s + label, LogLevel::Ok);
    return Status{label.isEmpty() ? u"вход выполнен"_s : label, true, fields, client};
}

Status logout(const Poster &post, const std::shared_ptr<account::Client> &client)
{
    // Without a client, only the log line and the logged-out status are produced.
    if (client) {
        account::logout(*client);
        safe_disconnect(*client);
    }
    post.log(u"Вышли из аккаунта."_s, LogLevel::Warn);
    return Status{u"Вход не выполнен"_s, false, {}, nullptr};
}

void safe_disconnect(account::Client &client)
{
    // Any exception is swallowed, so a failing disconnect cannot break the failure path or the
    // close that calls it.
    try {
        client.disconnect();
    } catch (...) {
        // Nothing to do about a connection that will not close politely.
    }
}

} // namespace marlinde::gui::login
