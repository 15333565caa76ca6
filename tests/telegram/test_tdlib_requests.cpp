// The requests the adapter sends, against the real, pinned libtdjson: every shape and every
// field is one this TDLib version parses, and a live client without a login answers each.
#include "telegram/tdjson_library.h"
#include "telegram/tdlib_instance.h"
#include "telegram/tdlib_requests.h"

#include "core/common/json.h"
#include "request_samples.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde::telegram {
namespace {

using marlinde::testing::in;
using marlinde::testing::message_of;
using marlinde::testing::parameters_in;
using marlinde::testing::parsed;
using marlinde::testing::request_samples;
using marlinde::testing::RequestSample;
using marlinde::testing::summary;
using marlinde::testing::type_of;

// Start of the message TDLib answers when a request's JSON does not match the method's schema;
// tests match it with startsWith because details follow.
constexpr char PARSE_FAILURE[] = "Failed to parse JSON object as TDLib request";
// Answer to a request that parsed but whose method cannot run through execute; seeing it proves
// the JSON was accepted.
constexpr char NOT_SYNCHRONOUS[] = "The method can't be executed synchronously";

// Runs each sample through execute with no client. A synchronous method must answer something
// other than an error. Any other method must answer exactly 400 NOT_SYNCHRONOUS, which comes only
// after a successful parse.
TEST(TdlibRequests, EveryShapeParses)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    // Any folder serves here, since only the shape of each request is checked.
    for (const RequestSample &sample : request_samples(u"/tmp/unused"_s)) {
        SCOPED_TRACE(std::string(sample.name) + " " + sample.variant);
        // The sample's name must be the request's own @type, so the names in the other tests'
        // expectations match what is sent.
        EXPECT_EQ(type_of(sample.request), QByteArray(sample.name));
        const json::Document answer = parsed(library.execute(tdlib_text(sample.request)));
        if (sample.synchronous)
            EXPECT_NE(type_of(answer), "error") << summary(answer).toStdString();
        else
            EXPECT_EQ(summary(answer), u"400 "_s + QString::fromLatin1(NOT_SYNCHRONOUS));
    }
}

// Paths to every member but "@type", parents before their members.
void collect_fields(const json::Value &object, std::vector<std::string> &path,
                    std::vector<std::vector<std::string>> &out)
{
    // Depth-first walk that keeps path as a stack. For
    // {"@type":"loadChats","chat_list":{"@type":"chatListMain"},"limit":100} it gives [chat_list]
    // and [limit]. chatListMain holds only @type, so it adds nothing. Arrays are recorded but not
    // entered.
    for (const auto &m : object.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        if (key == "@type")
            continue;
        // Pushed before recording, so a nested path includes its parent; popped after, so the next
        // sibling starts from the parent's path.
        path.push_back(key);
        out.push_back(path);
        if (m.value.IsObject())
            collect_fields(m.value, path, out);
        path.pop_back();
    }
}

// The request with one member's value of the wrong JSON type. TDLib ignores members it does
// not know, so only a member it knows makes parsing fail.
json::Document with_wrong_type(const json::Document &request, const std::vector<std::string> &path)
{
    // Deep copy into the new document's allocator, so the sample request stays unchanged for the
    // next field.
    json::Document copy;
    copy.CopyFrom(request, copy.GetAllocator());
    json::Value *value = &copy;
    for (const std::string &key : path)
        value = &value->FindMember(key.c_str())->value;
    // Either way the new value is of a different JSON type. Objects and nulls become the string
    // "probe". Numbers, strings, booleans and arrays become an object whose @type TDLib has no
    // class for.
    if (value->IsObject() || value->IsNull()) {
        value->SetString("probe", copy.GetAllocator());
    } else {
        json::Value probe(rapidjson::kObjectType);
        probe.AddMember("@type", "marlindeProbe", copy.GetAllocator());
        *value = probe;
    }
    return copy;
}

// Joins a path with dots for traces, e.g. {draft_message, input_message_text} becomes
// "draft_message.input_message_text".
std::string joined(const std::vector<std::string> &path)
{
    std::string out;
    for (const std::string &key : path)
        out += (out.empty() ? "" : ".") + key;
    return out;
}

// Breaks one field at a time. A field TDLib knows then fails to parse, while a field TDLib ignores
// would let the request through to NOT_SYNCHRONOUS or a result and fail the check.
TEST(TdlibRequests, EveryFieldSentIsAFieldOfThePinnedVersion)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    for (const RequestSample &sample : request_samples(u"/tmp/unused"_s)) {
        std::vector<std::string> path;
        std::vector<std::vector<std::string>> fields;
        collect_fields(sample.request, path, fields);
        for (const std::vector<std::string> &field : fields) {
            SCOPED_TRACE(std::string(sample.name) + " " + sample.variant + ": " + joined(field));
            const QString message =
                message_of(parsed(library.execute(tdlib_text(with_wrong_type(sample.request, field)))));
            EXPECT_TRUE(message.startsWith(QLatin1String(PARSE_FAILURE))) << message.toStdString();
        }
    }
}

// Control for the test above: a field this library does not know is ignored, so the same check
// fails, which shows it can catch such a field.
TEST(TdlibRequests, TheCheckCatchesAFieldThisVersionDoesNotKnow)
{
    // The draft form of other TDLib versions: 1.8.65 drops input_message_text without a word
    // and lays an empty draft.
    json::Document old_form = parsed(R"({"@type":"setChatDraftMessage","chat_id":1,"draft_message":{
        "@type":"draftMessage","input_message_text":{"@type":"inputMessageText",
        "text":{"@type":"formattedText","text":"x","entities":[]}}}})");
    // The object at draft_message.input_message_text becomes a string. Parsing still succeeds,
    // because TDLib skips the member.
    const QString message = message_of(parsed(TdjsonLibrary::instance().execute(
        tdlib_text(with_wrong_type(old_form, {"draft_message", "input_message_text"})))));
    EXPECT_EQ(message, QLatin1String(NOT_SYNCHRONOUS));
}

TEST(TdlibRequests, DraftHoldsTheTextAsGiven)
{
    // Quotes, a backslash, an emoji, a newline and a tab, all of which the JSON text must escape
    // and give back unchanged.
    const QString text = u"Анна, \"привет\" \\ 👋\n\tконец"_s;
    // A chat id beyond 32 bits, so it must come back through GetInt64 intact.
    const json::Document request = parsed(tdlib_text(tdlib_requests::set_chat_draft_message(-1001234567890, text)));
    EXPECT_EQ(json::member(request, "chat_id")->GetInt64(), -1001234567890);
    EXPECT_TRUE(json::member(request, "topic_id")->IsNull());
    const json::Value &draft = *json::member(request, "draft_message");
    EXPECT_EQ(type_of(draft), "draftMessage");
    EXPECT_TRUE(json::member(draft, "reply_to")->IsNull());
    const json::Value &content = *json::member(draft, "content");
    EXPECT_EQ(type_of(content), "draftMessageContentText");
    EXPECT_TRUE(json::member(content, "link_preview_options")->IsNull());
    const json::Value &formatted = *json::member(content, "text");
    EXPECT_EQ(type_of(formatted), "formattedText");
    // The text read back equals the input, character for character.
    EXPECT_EQ(json::to_string(*json::member(formatted, "text")), text);
    EXPECT_TRUE(json::member(formatted, "entities")->IsArray());
    EXPECT_TRUE(json::member(formatted, "entities")->Empty());
}

// Compares exact compact text, so member order, nulls and default values such as offset 0 and
// only_local false are all pinned.
TEST(TdlibRequests, DialogReadsInTheirShape)
{
    using namespace tdlib_requests;
    const struct
    {
        json::Document request;
        QByteArray text;
    } cases[] = {
        {load_chats(ChatList::Main, 100), R"({"@type":"loadChats","chat_list":{"@type":"chatListMain"},"limit":100})"},
        {load_chats(ChatList::Archive, 100),
         R"({"@type":"loadChats","chat_list":{"@type":"chatListArchive"},"limit":100})"},
        {get_blocked_message_senders(200, 100),
         R"({"@type":"getBlockedMessageSenders","block_list":{"@type":"blockListMain"},"offset":200,"limit":100})"},
        {get_chat_history(-1001234567890, 4194304, 50),
         R"({"@type":"getChatHistory","chat_id":-1001234567890,"from_message_id":4194304,"offset":0,"limit":50,"only_local":false})"},
        {get_user_full_info(777000), R"({"@type":"getUserFullInfo","user_id":777000})"},
        {get_supergroup_full_info(1234567890), R"({"@type":"getSupergroupFullInfo","supergroup_id":1234567890})"},
        {search_messages(u"Ёж \"x\" 🎉"_s, u""_s, 100),
         R"({"@type":"searchMessages","chat_list":null,"query":"Ёж \"x\" 🎉","offset":"","limit":100,"filter":null,"chat_type_filter":null,"min_date":0,"max_date":0})"},
        {get_chat(-302), R"({"@type":"getChat","chat_id":-302})"},
        {get_chat_folder(2), R"({"@type":"getChatFolder","chat_folder_id":2})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(tdlib_text(c.request), c.text);
    }
}

// parameters_in supplies fixed test values. An empty key gives an empty database_encryption_key,
// and files_directory stays empty.
TEST(TdlibRequests, ParametersComeFromTheClientsParameters)
{
    const json::Document request
        = tdlib_requests::set_tdlib_parameters(parameters_in(u"/state/telegram"_s), QByteArray());
    // dump with 0 writes one member per line with no indentation, so the whole request can be
    // compared as one literal.
    EXPECT_EQ(json::dump(request, 0),
              QByteArray(R"({
"@type": "setTdlibParameters",
"use_test_dc": false,
"database_directory": "/state/telegram",
"files_directory": "",
"database_encryption_key": "",
"use_message_database": true,
"use_secret_chats": false,
"api_id": 12345,
"api_hash": "0123456789abcdef0123456789abcdef",
"system_language_code": "ru",
"device_model": "Desktop",
"system_version": "Windows 10",
"application_version": "marlinde 2.5.7"
})"));
}

// The key holds seven bytes, a zero byte among them, so length is given explicitly. Base64 of 7
// bytes is 12 characters with "==" padding, since 7 is two full groups of three plus one byte.
TEST(TdlibRequests, EncryptionKeysGoAsBase64)
{
    using namespace tdlib_requests;
    const QByteArray key("\x00\xff\x10 key", 7);
    const json::Document parameters = set_tdlib_parameters(parameters_in(u"/state/telegram"_s), key);
    EXPECT_EQ(json::to_string(*json::member(parameters, "database_encryption_key")), u"AP8QIGtleQ=="_s);
    EXPECT_EQ(tdlib_text(set_database_encryption_key(key)),
              R"({"@type":"setDatabaseEncryptionKey","new_encryption_key":"AP8QIGtleQ=="})");
    // An empty key goes as an empty string, not as a missing member.
    EXPECT_EQ(tdlib_text(set_database_encryption_key({})),
              R"({"@type":"setDatabaseEncryptionKey","new_encryption_key":""})");
}

// Sends every sample to one live client that has no login, and checks each answer. close is sent
// last, on its own.
TEST(TdlibRequests, EveryShapeIsAnsweredByALiveClient)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibInstance instance;
    // The predicate accepts any state, so this returns the first state seen, which must be the one
    // waiting for parameters.
    ASSERT_EQ(instance.wait_authorization([](QByteArrayView s) { return !s.isEmpty(); }, in(3s)),
              "authorizationStateWaitTdlibParameters");

    // Without a login every request is answered locally, the phone number's aside.
    const std::map<std::string, QString> expected = {
        {"setLogVerbosityLevel", u"ok"_s},
        {"setTdlibParameters", u"ok"_s},
        {"setDatabaseEncryptionKey", u"401 Unauthorized"_s}, // a new key only once logged in
        {"getOption", u"optionValueString"_s},
        {"getMe", u"401 Unauthorized"_s},
        {"checkAuthenticationCode", u"400 Call to checkAuthenticationCode unexpected"_s},
        {"checkAuthenticationPassword", u"400 Call to checkAuthenticationPassword unexpected"_s},
        {"searchPublicChat", u"401 Unauthorized"_s},
        {"createPrivateChat", u"401 Unauthorized"_s},
        {"canSendMessageToUser", u"401 Unauthorized"_s},
        {"setChatDraftMessage", u"401 Unauthorized"_s},
        {"getChat", u"401 Unauthorized"_s},
        {"getChatFolder", u"401 Unauthorized"_s},
        {"loadChats", u"401 Unauthorized"_s},
        {"getBlockedMessageSenders", u"401 Unauthorized"_s},
        {"getChatHistory", u"401 Unauthorized"_s},
        {"getUserFullInfo", u"401 Unauthorized"_s},
        {"getSupergroupFullInfo", u"401 Unauthorized"_s},
        {"searchMessages", u"401 Unauthorized"_s},
        {"logOut", u"ok"_s},
    };
    // Taken by non-const reference so each request can be moved into the client.
    for (RequestSample &sample : request_samples(session)) {
        const std::string name = sample.name;
        SCOPED_TRACE(name + " " + sample.variant);
        // close would end the client, and every later sample would be answered "Request aborted".
        if (name == "close")
            continue; // below, on a client of its own
        // Setting a phone number needs the servers and may not answer within 500 ms. It is only
        // checked for not being a parse failure.
        const bool network = name == "setAuthenticationPhoneNumber";
        const TdlibAnswer answer = instance.request(std::move(sample.request), in(network ? 500ms : 3s));
        if (network) {
            if (answer) {
                EXPECT_FALSE(message_of(*answer).startsWith(QLatin1String(PARSE_FAILURE)));
            }
            continue;
        }
        ASSERT_TRUE(answer);
        // at throws for a sample name with no expected answer, so a new request shape cannot pass
        // unchecked.
        EXPECT_EQ(summary(*answer), expected.at(name));
    }
    // After the loop the client must reach the closed state within three seconds.
    EXPECT_EQ(instance.wait_authorization([](QByteArrayView s) { return s == "authorizationStateClosed"; },
                                          in(3s)),
              "authorizationStateClosed");

    // A request to the closed client is still answered, with 500 Request aborted, the answer
    // tdlib_error maps to a connection failure.
    const TdlibAnswer closed = instance.request(tdlib_requests::close(), in(3s));
    ASSERT_TRUE(closed);
    EXPECT_EQ(summary(*closed), u"500 Request aborted"_s); // a closed client id stays dead
    // A fresh instance shows that close itself answers ok and then leads to the closed state.
    TdlibInstance other;
    const TdlibAnswer answer = other.request(tdlib_requests::close(), in(3s));
    ASSERT_TRUE(answer);
    EXPECT_EQ(summary(*answer), u"ok"_s);
    EXPECT_EQ(other.wait_authorization([](QByteArrayView s) { return s == "authorizationStateClosed"; }, in(3s)),
              "authorizationStateClosed");
}

} // namespace
} // namespace marlinde::telegram
