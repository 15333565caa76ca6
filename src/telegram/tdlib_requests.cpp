/*
 * Builds each TDLib request as a RapidJSON document with the local Request builder, which starts
 * the object with its "@type" and chains typed members onto it. Each tdlib_requests function names
 * one TDLib method and fills its fields, and tdlib_text turns a finished value into text for
 * td_send. Nested objects come from Request::object so that they use the document's allocator, and
 * done() hands the document out, so it comes last in every chain.
 */
#include "telegram/tdlib_requests.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace marlinde::telegram {

namespace {

// Building requests: every value goes through RapidJSON, never into a text by hand.

class Request
{
public:
    // The type goes in by StringRef, which keeps only the pointer, so it must outlive the
    // document, as the string literals passed here do.
    explicit Request(const char *type)
    {
        m_document.SetObject();
        put("@type", json::Value(rapidjson::StringRef(type)));
    }

    // Keys are held by StringRef too, so each key is a literal. AddMember moves value in, leaving
    // the caller's Value null, and does not check for duplicate keys, so each key is put once.
    Request &put(const char *key, json::Value value)
    {
        m_document.AddMember(rapidjson::StringRef(key), value, m_document.GetAllocator());
        return *this;
    }
    Request &put(const char *key, const QString &text)
    {
        return put(key, json::string_value(text, m_document.GetAllocator()));
    }
    // Callers cast ints to qint64, since a plain int would convert equally well to qint64 and to
    // bool.
    Request &put(const char *key, qint64 number) { return put(key, json::Value(int64_t(number))); }
    Request &put(const char *key, bool flag) { return put(key, json::Value(flag)); }
    Request &put_null(const char *key) { return put(key, json::Value(rapidjson::kNullType)); }

    // The object's members live in this document's allocator, so it must be added to this same
    // document.
    json::Value object(const char *type)
    {
        json::Value value(rapidjson::kObjectType);
        value.AddMember("@type", json::Value(rapidjson::StringRef(type)), allocator());
        return value;
    }
    json::Allocator &allocator() { return m_document.GetAllocator(); }

    // Moves the document out and leaves the builder empty, so nothing may be put after it.
    json::Document done() { return std::move(m_document); }

private:
    json::Document m_document;
};

} // namespace

namespace tdlib_requests {

json::Document set_log_verbosity_level(int level)
{
    return Request("setLogVerbosityLevel").put("new_verbosity_level", qint64(level)).done();
}

json::Document set_tdlib_parameters(const account::Parameters &parameters, const QByteArray &key)
{
    // The key travels as base64 text; an empty key gives an empty string.
    return Request("setTdlibParameters")
        .put("use_test_dc", false)
        .put("database_directory", parameters.session_path)
        .put("files_directory", QString())
        .put("database_encryption_key", QString::fromLatin1(key.toBase64())) // bytes go as base64
        .put("use_message_database", true) // offline getChat; drafts survive a restart
        .put("use_secret_chats", false)
        .put("api_id", parameters.api_id)
        .put("api_hash", parameters.api_hash)
        .put("system_language_code", parameters.system_language_code)
        .put("device_model", parameters.device_model)
        .put("system_version", parameters.system_version)
        .put("application_version", parameters.app_version)
        .done();
}

json::Document set_database_encryption_key(const QByteArray &key)
{
    return Request("setDatabaseEncryptionKey").put("new_encryption_key", QString::fromLatin1(key.toBase64())).done();
}

json::Document get_option(const QString &name)
{
    return Request("getOption").put("name", name).done();
}

json::Document get_me()
{
    return Request("getMe").done();
}

json::Document set_authentication_phone_number(const QString &phone)
{
    return Request("setAuthenticationPhoneNumber").put("phone_number", phone).put_null("settings").done();
}

json::Document check_authentication_code(const QString &code)
{
    return Request("checkAuthenticationCode").put("code", code).done();
}

json::Document check_authentication_password(const QString &password)
{
    return Request("checkAuthenticationPassword").put("password", password).done();
}

json::Document search_public_chat(const QString &username)
{
    return Request("searchPublicChat").put("username", username).done();
}

json::Document create_private_chat(qint64 user_id)
{
    return Request("createPrivateChat").put("user_id", user_id).put("force", false).done();
}

json::Document can_send_message_to_user(qint64 user_id)
{
    return Request("canSendMessageToUser").put("user_id", user_id).put("only_local", false).done();
}

json::Document set_chat_draft_message(qint64 chat_id, const QString &text)
{
    // The draft is built inside out: formattedText, then the content holding it, then draftMessage
    // holding the content. Each AddMember moves the inner value, so formatted and content are null
    // once added and must not be reused.
    Request request("setChatDraftMessage");
    json::Allocator &allocator = request.allocator();

    json::Value formatted = request.object("formattedText");
    formatted.AddMember("text", json::string_value(text, allocator), allocator);
    // An empty entities array: the text carries no formatting.
    formatted.AddMember("entities", json::Value(rapidjson::kArrayType), allocator);

    // 1.8.65 holds the text in content (draftMessageContentText); TDLib would drop an
    // unknown field silently and lay an empty draft, deleting the chat's own.
    json::Value content = request.object("draftMessageContentText");
    content.AddMember("text", formatted, allocator);
    content.AddMember("link_preview_options", json::Value(rapidjson::kNullType), allocator);

    json::Value draft = request.object("draftMessage");
    draft.AddMember("reply_to", json::Value(rapidjson::kNullType), allocator);
    draft.AddMember("date", 0, allocator);
    draft.AddMember("content", content, allocator);

    return request.put("chat_id", chat_id).put_null("topic_id").put("draft_message", std::move(draft)).done();
}

json::Document get_chat(qint64 chat_id)
{
    return Request("getChat").put("chat_id", chat_id).done();
}

json::Document get_chat_folder(qint64 chat_folder_id)
{
    return Request("getChatFolder").put("chat_folder_id", chat_folder_id).done();
}

json::Document load_chats(ChatList list, int limit)
{
    Request request("loadChats");
    // Any value other than Main selects the archive list.
    json::Value chat_list = request.object(list == ChatList::Main ? "chatListMain" : "chatListArchive");
    return request.put("chat_list", std::move(chat_list)).put("limit", qint64(limit)).done();
}

json::Document get_blocked_message_senders(int offset, int limit)
{
    Request request("getBlockedMessageSenders");
    json::Value block_list = request.object("blockListMain");
    return request.put("block_list", std::move(block_list))
        .put("offset", qint64(offset))
        .put("limit", qint64(limit))
        .done();
}

json::Document get_chat_history(qint64 chat_id, qint64 from_message_id, int limit)
{
    return Request("getChatHistory")
        .put("chat_id", chat_id)
        .put("from_message_id", from_message_id)
        .put("offset", qint64(0))
        .put("limit", qint64(limit))
        .put("only_local", false)
        .done();
}

json::Document get_user_full_info(qint64 user_id)
{
    return Request("getUserFullInfo").put("user_id", user_id).done();
}

json::Document get_supergroup_full_info(qint64 supergroup_id)
{
    return Request("getSupergroupFullInfo").put("supergroup_id", supergroup_id).done();
}

json::Document search_messages(const QString &query, const QString &offset, int limit)
{
    // Only query, offset and limit vary; the list, the filters and the dates are fixed, so each
    // call searches the same scope and callers page through it by offset alone.
    return Request("searchMessages")
        .put_null("chat_list")
        .put("query", query)
        .put("offset", offset)
        .put("limit", qint64(limit))
        .put_null("filter")
        .put_null("chat_type_filter")
        .put("min_date", qint64(0))
        .put("max_date", qint64(0))
        .done();
}

json::Document log_out()
{
    return Request("logOut").done();
}

json::Document close()
{
    return Request("close").done();
}

} // namespace tdlib_requests

QByteArray tdlib_text(const json::Value &request)
{
    // Writer, unlike PrettyWriter, adds no whitespace. The bytes are copied into the QByteArray
    // before the buffer goes out of scope.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace marlinde::telegram
