#pragma once

#include "core/account/client.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QString>

// The requests the adapter sends, in TDLib 1.8.65's shape (the shape changes between
// versions, and TDLib ignores fields it does not know).
//
// Threads: every function here only builds a value; any thread may call any of them.
namespace marlinde::telegram {

namespace tdlib_requests {
json::Document set_log_verbosity_level(int level);
// key: the database's encryption key, empty for none.
json::Document set_tdlib_parameters(const account::Parameters &parameters, const QByteArray &key);
json::Document set_database_encryption_key(const QByteArray &key);
json::Document get_option(const QString &name);
json::Document get_me();
json::Document set_authentication_phone_number(const QString &phone);
json::Document check_authentication_code(const QString &code);
json::Document check_authentication_password(const QString &password);
json::Document search_public_chat(const QString &username);
json::Document create_private_chat(qint64 user_id);
json::Document can_send_message_to_user(qint64 user_id);
// Link previews on, no formatting.
json::Document set_chat_draft_message(qint64 chat_id, const QString &text);
json::Document get_chat(qint64 chat_id);
json::Document get_chat_folder(qint64 chat_folder_id);
enum class ChatList { Main, Archive };
json::Document load_chats(ChatList list, int limit);
json::Document get_blocked_message_senders(int offset, int limit);
// The messages from from_message_id back, newest first (0: from the last one).
json::Document get_chat_history(qint64 chat_id, qint64 from_message_id, int limit);
json::Document get_user_full_info(qint64 user_id);
json::Document get_supergroup_full_info(qint64 supergroup_id);
// All chats of every list, any message kind; offset "" for the first page.
json::Document search_messages(const QString &query, const QString &offset, int limit);
json::Document log_out();
json::Document close();
} // namespace tdlib_requests

// A request as td_send takes it: compact JSON, UTF-8.
QByteArray tdlib_text(const json::Value &request);

} // namespace marlinde::telegram
