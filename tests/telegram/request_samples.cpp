/*
 * Builds one sample of each request that the adapter's request builders make, named by its "@type"
 * and, where one operation has several shapes, by a variant. The session path given here goes into
 * setTdlibParameters. The list feeds the checks against TDLib and its schema, in this order.
 */
#include "request_samples.h"

#include "support/tdlib_testing.h"
#include "telegram/tdlib_requests.h"

using namespace Qt::StringLiterals;

namespace marlinde::testing {

std::vector<RequestSample> request_samples(const QString &session)
{
    using namespace telegram::tdlib_requests;
    // Ids shared by the samples, so that the private chat, the draft, the send check and the full
    // info all name the same user, and the draft, chat and history name the same supergroup chat.
    constexpr qint64 USER = 777000;
    constexpr qint64 SUPERGROUP_CHAT = -1001234567890;
    std::vector<RequestSample> all;
    // The fourth member marks a request that also goes through td_execute; here only
    // setLogVerbosityLevel and getOption are marked.
    all.push_back({"setLogVerbosityLevel", "", set_log_verbosity_level(1), true});
    // Each key is 32 copies of one byte, so the request carries a key of that length; the two key
    // requests use different bytes.
    all.push_back({"setTdlibParameters", "", set_tdlib_parameters(parameters_in(session), QByteArray(32, '\x9c'))});
    all.push_back({"setDatabaseEncryptionKey", "", set_database_encryption_key(QByteArray(32, '\x07'))});
    all.push_back({"getOption", "", get_option(u"version"_s), true});
    all.push_back({"getMe", "", get_me()});
    all.push_back({"checkAuthenticationCode", "", check_authentication_code(u"12345"_s)});
    all.push_back({"checkAuthenticationPassword", "", check_authentication_password(u"пароль \"1\""_s)});
    all.push_back({"searchPublicChat", "", search_public_chat(u"durov"_s)});
    all.push_back({"createPrivateChat", "", create_private_chat(USER)});
    all.push_back({"canSendMessageToUser", "", can_send_message_to_user(USER)});
    all.push_back({"setChatDraftMessage", "to a user",
                   set_chat_draft_message(USER, u"Привет, \"Анна\" 👋\nhttps://example.com"_s)});
    // The same operation with a user's positive id and with a supergroup chat's negative id, each
    // as its own variant.
    all.push_back({"setChatDraftMessage", "to a supergroup", set_chat_draft_message(SUPERGROUP_CHAT, u"x"_s)});
    all.push_back({"getChat", "", get_chat(SUPERGROUP_CHAT)});
    all.push_back({"getChatFolder", "", get_chat_folder(2)});
    all.push_back({"loadChats", "main list", load_chats(ChatList::Main, 100)});
    all.push_back({"loadChats", "archive", load_chats(ChatList::Archive, 100)});
    all.push_back({"getBlockedMessageSenders", "", get_blocked_message_senders(100, 100)});
    all.push_back({"getChatHistory", "from the newest", get_chat_history(SUPERGROUP_CHAT, 0, 50)});
    // A non-zero from-message id gives the second shape of getChatHistory.
    all.push_back({"getChatHistory", "from an older message", get_chat_history(SUPERGROUP_CHAT, 4194304, 50)});
    all.push_back({"getUserFullInfo", "", get_user_full_info(USER)});
    all.push_back({"getSupergroupFullInfo", "", get_supergroup_full_info(1234567890)});
    // An empty offset marks the first page; a non-empty one marks a later page.
    all.push_back({"searchMessages", "first page", search_messages(u"конференция \"Ёж\" 🎉"_s, u""_s, 100)});
    all.push_back({"searchMessages", "next page", search_messages(u"x"_s, u"next page"_s, 100)});
    all.push_back({"setAuthenticationPhoneNumber", "", set_authentication_phone_number(u"+79991234567"_s)});
    all.push_back({"logOut", "", log_out()});
    all.push_back({"close", "", close()});
    return all;
}

} // namespace marlinde::testing
