#pragma once

#include "core/account/client.h"
#include "core/common/config.h"
#include "core/common/paths.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marlinde::gui {
class Poster;
}

// The login flows' work on the worker: values in, a status out, questions and log lines through the
// poster. Nothing here touches the window.
namespace marlinde::gui::login {

// Where the login stands: the header shows it, and after a login it carries the client the
// window keeps and the sender fields filled from the account (settings key -> value).
struct Status
{
    QString text;
    bool logged_in = false;
    std::map<std::string, QString> sender_fields;
    std::shared_ptr<account::Client> client;
};

// Builds the client and logs in: silently with the saved session, or asking the person. Nothing
// when there is no status to show (a cancelled or failed visible login, told in the log or a box).
std::optional<Status> connect(const Poster &post, bool silent, const config::Settings &settings,
                              const Paths &paths, const account::ClientFactory &factory);

// Ends the session on Telegram's side and disconnects.
Status logout(const Poster &post, const std::shared_ptr<account::Client> &client);

// Disconnects, ignoring a connection that will not close politely.
void safe_disconnect(account::Client &client);

} // namespace marlinde::gui::login
