// The TDLib adapter against the real, pinned libtdjson, offline: TDLib reaches the
// phone-number question without a network, and connecting never completes.
#include "telegram/tdjson_library.h"
#include "telegram/tdlib_client.h"

#include "core/common/json.h"
#include "support/qt_printers.h"
#include "support/telegram_failure.h"
#include "support/temp_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace marlinde::telegram {
namespace {

using Clock = std::chrono::steady_clock;
using Category = account::TelegramError::Category;
using marlinde::testing::failure_of;

constexpr char PARSE_FAILURE[] = "Failed to parse JSON object as TDLib request";
constexpr char NOT_SYNCHRONOUS[] = "The method can't be executed synchronously";

Deadline in(std::chrono::milliseconds wait)
{
    return Clock::now() + wait;
}

account::Parameters parameters_in(const QString &session, int timeout_seconds = 5)
{
    account::Parameters parameters;
    parameters.session_path = session;
    parameters.api_id = 12345;
    parameters.api_hash = u"0123456789abcdef0123456789abcdef"_s;
    parameters.device_model = u"Desktop"_s;
    parameters.system_version = u"Windows 10"_s;
    parameters.app_version = u"marlinde 2.5.7"_s;
    parameters.language_code = u"ru"_s;
    parameters.system_language_code = u"ru"_s;
    parameters.timeout_seconds = timeout_seconds;
    return parameters;
}

json::Document parsed(const QByteArray &text)
{
    json::Document document;
    QString error;
    EXPECT_TRUE(json::parse(text, document, &error)) << error.toStdString() << ": " << text.toStdString();
    return document;
}

QString message_of(const json::Value &answer)
{
    const json::Value *message = json::member(answer, "message");
    return message ? json::to_string(*message) : QString();
}

QByteArray type_of(const json::Value &answer)
{
    const json::Value *type = json::member(answer, "@type");
    return type ? json::to_string(*type).toUtf8() : QByteArray();
}

// A short form of an answer for messages and comparisons: "ok", "401 Unauthorized".
QString summary(const json::Value &answer)
{
    if (type_of(answer) != "error")
        return QString::fromUtf8(type_of(answer));
    return QString::number(json::member(answer, "code")->GetInt()) + u' ' + message_of(answer);
}

// Measures how long a block takes.
template<typename F>
std::chrono::milliseconds timed(F &&block)
{
    const auto start = Clock::now();
    block();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Every request shape the adapter sends, with sample values (text with Cyrillic, an emoji,
// quotes and a line break, so escaping is exercised too).
struct Sample
{
    const char *name;
    json::Document request;
};

std::vector<Sample> samples(const QString &session)
{
    using namespace tdlib_requests;
    std::vector<Sample> all;
    all.push_back({"setTdlibParameters", set_tdlib_parameters(parameters_in(session))});
    all.push_back({"getOption", get_option(u"version"_s)});
    all.push_back({"getMe", get_me()});
    all.push_back({"checkAuthenticationCode", check_authentication_code(u"12345"_s)});
    all.push_back({"checkAuthenticationPassword", check_authentication_password(u"пароль \"1\""_s)});
    all.push_back({"searchPublicChat", search_public_chat(u"durov"_s)});
    all.push_back({"createPrivateChat", create_private_chat(777000)});
    all.push_back({"canSendMessageToUser", can_send_message_to_user(777000)});
    all.push_back({"setChatDraftMessage",
                   set_chat_draft_message(777000, u"Привет, \"Анна\" 👋\nhttps://example.com"_s)});
    all.push_back({"getChat", get_chat(-1001234567890)});
    all.push_back({"loadChats", load_chats(ChatList::Main, 100)});
    all.push_back({"loadChats", load_chats(ChatList::Archive, 100)});
    all.push_back({"getBlockedMessageSenders", get_blocked_message_senders(100, 100)});
    all.push_back({"getChatHistory", get_chat_history(-1001234567890, 4194304, 50)});
    all.push_back({"getUserFullInfo", get_user_full_info(777000)});
    all.push_back({"getSupergroupFullInfo", get_supergroup_full_info(1234567890)});
    all.push_back({"searchMessages", search_messages(u"конференция \"Ёж\" 🎉"_s, u"next page"_s, 100)});
    all.push_back({"setAuthenticationPhoneNumber", set_authentication_phone_number(u"+79991234567"_s)});
    all.push_back({"logOut", log_out()});
    all.push_back({"close", close()});
    return all;
}

// --- the library ------------------------------------------------------------------------

TEST(TdjsonLibrary, LoadsThePinnedVersionOnce)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    EXPECT_EQ(library.version(), u"1.8.65"_s);
    EXPECT_EQ(QFileInfo(library.path()).fileName(), u"libtdjson.so"_s);
    EXPECT_EQ(&TdjsonLibrary::instance(), &library);
    EXPECT_EQ(summary(parsed(library.execute(R"({"@type":"getOption","name":"version"})"))),
              u"optionValueString"_s);
}

TEST(TdjsonLibrary, SearchesBundleExecutableSourceTreeEnvironmentThenSystem)
{
    qputenv("MARLINDE_TDJSON", "/nowhere/libtdjson.so");
    const TdjsonSearch search = TdjsonSearch::for_this_process();
    qunsetenv("MARLINDE_TDJSON");

    const QString executable_dir = QCoreApplication::applicationDirPath();
    const QString node_modules = QDir::cleanPath(marlinde::testing::test_data(u"../../node_modules"_s));
    const QString prebuilt = node_modules + u"/@prebuilt-tdlib/"_s + prebuilt_tdlib_platform();
    EXPECT_TRUE(QFileInfo(prebuilt).isDir()) << "npm installs the platform folder of this name";
    const QString file = u"/"_s + tdjson_file_name();
#if defined(Q_OS_MACOS)
    const QString bundled = QDir::cleanPath(executable_dir + u"/../Frameworks"_s) + file;
#else
    const QString bundled = executable_dir + u"/lib"_s + file;
#endif
    EXPECT_EQ(tdjson_candidates(search),
              QStringList({bundled, executable_dir + file, prebuilt + file, u"/nowhere/libtdjson.so"_s,
                           u"tdjson"_s}));
}

TEST(TdjsonLibrary, NothingFoundIsARussianError)
{
    QTemporaryDir dir;
    const QString not_a_library =
        marlinde::testing::TempPaths::write(dir.filePath(u"libtdjson.so"_s), "not a library");
    const QString elsewhere = QDir(dir.filePath(u"empty"_s)).absolutePath();
    QDir().mkpath(elsewhere);

    qputenv("MARLINDE_TDJSON", "/nowhere/libtdjson.so");
    TdjsonSearch nowhere = TdjsonSearch::for_this_process();
    qunsetenv("MARLINDE_TDJSON");
    nowhere.folders.clear();
    nowhere.system = false;

    std::vector<TdjsonSearch> searches = {
        nowhere,
        {{}, {}, false},                      // nothing to search
        {{elsewhere}, elsewhere, false},      // folders without it
        {{dir.path()}, not_a_library, false}, // a file that is not a library
    };
#if defined(Q_OS_LINUX)
    // A real library without TDLib's functions.
    searches.push_back({{}, QLibraryInfo::path(QLibraryInfo::LibrariesPath) + u"/libQt6Core.so.6"_s, false});
    EXPECT_TRUE(QFileInfo::exists(searches.back().env_path));
#endif
    for (const TdjsonSearch &search : searches) {
        SCOPED_TRACE(tdjson_candidates(search).join(u", ").toStdString());
        try {
            TdjsonLibrary::load(search);
            ADD_FAILURE() << "loaded";
        } catch (const TdlibUnavailable &error) {
            EXPECT_EQ(error.message(),
                      u"Не найдена библиотека TDLib (libtdjson). Запустите установку из README: ./scripts/run.sh"_s);
        }
    }
}

TEST(TdjsonLibrary, EnvironmentPathFindsTheLibrary)
{
    const QString path = TdjsonLibrary::instance().path();
    for (const QString &env_path : {path, QFileInfo(path).absolutePath()}) {
        SCOPED_TRACE(env_path.toStdString());
        const std::unique_ptr<TdjsonLibrary> library = TdjsonLibrary::load({{}, env_path, false});
        EXPECT_EQ(library->version(), u"1.8.65"_s);
        EXPECT_EQ(QFileInfo(library->path()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    }
}

TEST(TdjsonLibrary, RefusesAnyOtherVersion)
{
    EXPECT_EQ(checked_tdjson_version(R"({"@type":"optionValueString","value":"1.8.65"})", u"/l"_s),
              u"1.8.65"_s);
    const struct
    {
        QByteArray answer;
        QString message;
    } refused[] = {
        {R"({"@type":"optionValueString","value":"1.8.67"})",
         u"Библиотека TDLib версии 1.8.67 не подходит: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"optionValueString","value":"1.8.6"})",
         u"Библиотека TDLib версии 1.8.6 не подходит: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"error","code":400,"message":"The option can't be get synchronously"})",
         u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
        {R"({"@type":"optionValueEmpty"})",
         u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
        {"", u"Библиотека TDLib не сообщила свою версию: программа рассчитана на 1.8.65. Файл: /l"_s},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.answer.toStdString());
        try {
            checked_tdjson_version(c.answer, u"/l"_s);
            ADD_FAILURE() << "accepted";
        } catch (const TdlibUnavailable &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// --- request shapes against the pinned library --------------------------------------------

TEST(TdlibRequests, EveryShapeParses)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    for (const Sample &sample : samples(u"/tmp/unused"_s)) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(type_of(sample.request), QByteArray(sample.name));
        const json::Document answer = parsed(library.execute(tdlib_text(sample.request)));
        if (QByteArrayView(sample.name) == "getOption")
            EXPECT_EQ(summary(answer), u"optionValueString"_s);
        else
            EXPECT_EQ(summary(answer), u"400 "_s + QString::fromLatin1(NOT_SYNCHRONOUS));
    }
}

// Paths to every member but "@type", parents before their members.
void collect_fields(const json::Value &object, std::vector<std::string> &path,
                    std::vector<std::vector<std::string>> &out)
{
    for (const auto &m : object.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        if (key == "@type")
            continue;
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
    json::Document copy;
    copy.CopyFrom(request, copy.GetAllocator());
    json::Value *value = &copy;
    for (const std::string &key : path)
        value = &value->FindMember(key.c_str())->value;
    if (value->IsObject() || value->IsNull()) {
        value->SetString("probe", copy.GetAllocator());
    } else {
        json::Value probe(rapidjson::kObjectType);
        probe.AddMember("@type", "marlindeProbe", copy.GetAllocator());
        *value = probe;
    }
    return copy;
}

std::string joined(const std::vector<std::string> &path)
{
    std::string out;
    for (const std::string &key : path)
        out += (out.empty() ? "" : ".") + key;
    return out;
}

TEST(TdlibRequests, EveryFieldSentIsAFieldOfThePinnedVersion)
{
    const TdjsonLibrary &library = TdjsonLibrary::instance();
    for (const Sample &sample : samples(u"/tmp/unused"_s)) {
        std::vector<std::string> path;
        std::vector<std::vector<std::string>> fields;
        collect_fields(sample.request, path, fields);
        for (const std::vector<std::string> &field : fields) {
            SCOPED_TRACE(std::string(sample.name) + "." + joined(field));
            const QString message =
                message_of(parsed(library.execute(tdlib_text(with_wrong_type(sample.request, field)))));
            EXPECT_TRUE(message.startsWith(QLatin1String(PARSE_FAILURE))) << message.toStdString();
        }
    }
}

TEST(TdlibRequests, TheCheckCatchesAFieldThisVersionDoesNotKnow)
{
    // The draft form of other TDLib versions: 1.8.65 drops input_message_text without a word
    // and lays an empty draft.
    json::Document old_form = parsed(R"({"@type":"setChatDraftMessage","chat_id":1,"draft_message":{
        "@type":"draftMessage","input_message_text":{"@type":"inputMessageText",
        "text":{"@type":"formattedText","text":"x","entities":[]}}}})");
    const QString message = message_of(parsed(TdjsonLibrary::instance().execute(
        tdlib_text(with_wrong_type(old_form, {"draft_message", "input_message_text"})))));
    EXPECT_EQ(message, QLatin1String(NOT_SYNCHRONOUS));
}

TEST(TdlibRequests, DraftHoldsTheTextAsGiven)
{
    const QString text = u"Анна, \"привет\" \\ 👋\n\tконец"_s;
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
    EXPECT_EQ(json::to_string(*json::member(formatted, "text")), text);
    EXPECT_TRUE(json::member(formatted, "entities")->IsArray());
    EXPECT_TRUE(json::member(formatted, "entities")->Empty());
}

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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(tdlib_text(c.request), c.text);
    }
}

TEST(TdlibRequests, ParametersComeFromTheClientsParameters)
{
    const json::Document request = tdlib_requests::set_tdlib_parameters(parameters_in(u"/state/telegram"_s));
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

TEST(TdlibRequests, EveryShapeIsAnsweredByALiveClient)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibInstance instance;
    ASSERT_EQ(instance.wait_authorization([](QByteArrayView s) { return !s.isEmpty(); }, in(3s)),
              "authorizationStateWaitTdlibParameters");

    // Without a login every request is answered locally, the phone number's aside.
    const std::map<std::string, QString> expected = {
        {"setTdlibParameters", u"ok"_s},
        {"getOption", u"optionValueString"_s},
        {"getMe", u"401 Unauthorized"_s},
        {"checkAuthenticationCode", u"400 Call to checkAuthenticationCode unexpected"_s},
        {"checkAuthenticationPassword", u"400 Call to checkAuthenticationPassword unexpected"_s},
        {"searchPublicChat", u"401 Unauthorized"_s},
        {"createPrivateChat", u"401 Unauthorized"_s},
        {"canSendMessageToUser", u"401 Unauthorized"_s},
        {"setChatDraftMessage", u"401 Unauthorized"_s},
        {"getChat", u"401 Unauthorized"_s},
        {"loadChats", u"401 Unauthorized"_s},
        {"getBlockedMessageSenders", u"401 Unauthorized"_s},
        {"getChatHistory", u"401 Unauthorized"_s},
        {"getUserFullInfo", u"401 Unauthorized"_s},
        {"getSupergroupFullInfo", u"401 Unauthorized"_s},
        {"searchMessages", u"401 Unauthorized"_s},
        {"logOut", u"ok"_s},
    };
    for (Sample &sample : samples(session)) {
        const std::string name = sample.name;
        SCOPED_TRACE(name);
        if (name == "close")
            continue; // below, on a client of its own
        const bool network = name == "setAuthenticationPhoneNumber";
        const TdlibAnswer answer = instance.request(std::move(sample.request), in(network ? 500ms : 3s));
        if (network) {
            if (answer) {
                EXPECT_FALSE(message_of(*answer).startsWith(QLatin1String(PARSE_FAILURE)));
            }
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(summary(*answer), expected.at(name));
    }
    EXPECT_EQ(instance.wait_authorization([](QByteArrayView s) { return s == "authorizationStateClosed"; },
                                          in(3s)),
              "authorizationStateClosed");

    const TdlibAnswer closed = instance.request(tdlib_requests::close(), in(3s));
    ASSERT_TRUE(closed);
    EXPECT_EQ(summary(*closed), u"500 Request aborted"_s); // a closed client id stays dead
    TdlibInstance other;
    const TdlibAnswer answer = other.request(tdlib_requests::close(), in(3s));
    ASSERT_TRUE(answer);
    EXPECT_EQ(summary(*answer), u"ok"_s);
    EXPECT_EQ(other.wait_authorization([](QByteArrayView s) { return s == "authorizationStateClosed"; }, in(3s)),
              "authorizationStateClosed");
}

// --- the client ---------------------------------------------------------------------------

TEST(TdlibClient, AFreshSessionWaitsForThePhoneNumber)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibClient client(parameters_in(session));
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.is_authorized());
    EXPECT_TRUE(QFileInfo::exists(session + u"/td.binlog"_s));
    EXPECT_EQ(client.get_me(), std::nullopt);
    EXPECT_FALSE(client.is_connected()); // no network here
    EXPECT_FALSE(client.is_authorized());
}

TEST(TdlibClient, ParametersTdlibRefusesLocally)
{
    const struct
    {
        qint64 api_id;
        QString api_hash;
        QString message;
    } cases[] = {
        {0, u"0123456789abcdef0123456789abcdef"_s,
         u"api_id должен быть положительным числом, выданным на https://my.telegram.org"_s},
        {-5, u"0123456789abcdef0123456789abcdef"_s,
         u"api_id должен быть положительным числом, выданным на https://my.telegram.org"_s},
        {12345, u""_s, u"не задан api_hash, выданный на https://my.telegram.org"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.api_id);
        QTemporaryDir dir;
        account::Parameters parameters = parameters_in(dir.filePath(u"telegram"_s));
        parameters.api_id = c.api_id;
        parameters.api_hash = c.api_hash;
        TdlibClient client(parameters);
        for (int attempt = 0; attempt < 2; ++attempt) { // a failed start leaves nothing half made
            const account::TelegramError error = failure_of([&] { client.is_authorized(); });
            EXPECT_EQ(error.category(), Category::Rpc);
            EXPECT_EQ(error.name(), u"API_ID_INVALID"_s);
            EXPECT_EQ(error.message(), c.message);
            if (!c.api_hash.isEmpty()) {
                EXPECT_FALSE(error.message().contains(c.api_hash));
            }
        }
    }
}

TEST(TdlibClient, ConnectingWithoutANetworkFailsAtTheDeadline)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1));
    account::TelegramError error = account::TelegramError::rpc(u"NONE"_s);
    const auto took = timed([&] { error = failure_of([&] { client.connect(); }); });
    EXPECT_EQ(error.category(), Category::Connection);
    EXPECT_EQ(error.message(), u"нет ответа от серверов Telegram за 1 с"_s);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(client.is_connected());
}

TEST(TdlibClient, ACodeRequestWithoutANetworkFailsAtTheDeadline)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1));
    account::TelegramError error = account::TelegramError::rpc(u"NONE"_s);
    const auto took = timed([&] { error = failure_of([&] { client.send_code(u"+79991234567"_s); }); });
    EXPECT_EQ(error.category(), Category::Connection);
    EXPECT_FALSE(error.message().contains(u"79991234567"));
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(client.is_authorized()); // still at the phone number
}

TEST(TdlibClient, CallsThatNeedALoginAreRefusedBeforeIt)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)));
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"resolve_username", [&] { client.resolve_username(u"durov"_s); }},
        {"save_draft to a user", [&] { client.save_draft(account::Peer{777000, account::PeerKind::User}, u"Привет"_s); }},
        {"save_draft to a channel",
         [&] { client.save_draft(account::Peer{-1001234567890, account::PeerKind::Channel}, u"Привет"_s); }},
        {"list_dialogs", [&] { client.list_dialogs([](const account::Dialog &) { return true; }); }},
        {"blocked", [&] { client.blocked(0, 100); }},
        {"history", [&] { client.history(777000, 50); }},
        {"entity", [&] { client.entity(-1001234567890); }},
        {"user_about", [&] { client.user_about(777000); }},
        {"channel_about", [&] { client.channel_about(-1001234567890); }},
        {"search_global", [&] { client.search_global(u"конференция"_s, 300); }},
        {"cached_peer", [&] { client.cached_peer(777000); }}, // no login is no missing peer
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const account::TelegramError error = failure_of(call);
        EXPECT_EQ(error.category(), Category::Rpc);
        EXPECT_EQ(error.name(), u"UNAUTHORIZED"_s);
    }
}

TEST(TdlibClient, LoginStepsOutOfOrderAreTdlibErrors)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)));
    const account::TelegramError code = failure_of([&] { client.sign_in(u"+79991234567"_s, u"12345"_s, {}); });
    EXPECT_EQ(code.name(), u"TDLIB_ERROR"_s);
    EXPECT_EQ(code.message(), u"Call to checkAuthenticationCode unexpected (TDLib, код 400)"_s);
    const account::TelegramError password = failure_of([&] { client.check_password(u"секрет-пароль"_s); });
    EXPECT_EQ(password.name(), u"TDLIB_ERROR"_s);
    EXPECT_FALSE(password.message().contains(u"секрет-пароль"));
    EXPECT_FALSE(client.is_authorized());
}

TEST(TdlibClient, LoggingOutClosesAndTheNextCallStartsANewClient)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)));
    EXPECT_FALSE(client.is_authorized());
    const auto took = timed([&] { client.log_out(); });
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.is_authorized());
    EXPECT_EQ(client.get_me(), std::nullopt);
}

TEST(TdlibClient, DisconnectingIsQuietRepeatableAndBounded)
{
    QTemporaryDir dir;
    TdlibClient client(parameters_in(dir.filePath(u"telegram"_s)));
    client.disconnect(); // nothing started yet
    EXPECT_FALSE(client.is_authorized());
    EXPECT_LT(timed([&] { client.disconnect(); }), 3s);
    client.disconnect();
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.is_authorized()); // a new client on the same session
    auto owned = std::make_unique<TdlibClient>(parameters_in(dir.filePath(u"other"_s)));
    EXPECT_FALSE(owned->is_authorized());
    EXPECT_LT(timed([&] { owned.reset(); }), 3s);
}

TEST(TdlibClient, TheSessionFolderIsFreeAgainAfterClosing)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    {
        TdlibClient first(parameters_in(session));
        EXPECT_FALSE(first.is_authorized());
    }
    TdlibClient second(parameters_in(session, 3));
    EXPECT_LT(timed([&] { EXPECT_FALSE(second.is_authorized()); }), 2s);
}

TEST(TdlibClient, ASecondCopyOnTheSameSessionIsNamed)
{
    // TDLib retries the session's lock for about ten seconds before it gives up.
    QTemporaryDir dir;
    const QString session = dir.filePath(u"telegram"_s);
    TdlibClient first(parameters_in(session));
    EXPECT_FALSE(first.is_authorized());
    TdlibClient second(parameters_in(session, 15));
    const account::TelegramError error = failure_of([&] { second.is_authorized(); });
    EXPECT_EQ(error.category(), Category::Rpc);
    EXPECT_EQ(error.name(), u"SESSION_IN_USE"_s);
    EXPECT_EQ(error.message(), u"Сессия Telegram уже открыта в другой запущенной копии программы. "
                               u"Закройте её и попробуйте снова."_s);
    EXPECT_FALSE(first.is_authorized()); // the first copy goes on
}

TEST(TdlibClient, TdlibPrintsNothing)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        QTemporaryDir dir;
        TdlibClient client(parameters_in(dir.filePath(u"telegram"_s), 1));
        client.is_authorized();
        failure_of([&] { client.connect(); });
        failure_of([&] { client.resolve_username(u"durov"_s); });
        account::Parameters refused = parameters_in(dir.filePath(u"other"_s), 1);
        refused.api_id = 0;
        TdlibClient other(refused);
        failure_of([&] { other.is_authorized(); });
        client.log_out();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// --- caches and the checks before a draft -------------------------------------------------

// Updates as TDLib 1.8.65 words them, trimmed to the fields the adapter reads.
TdlibCache cache_of(std::initializer_list<const char *> updates)
{
    TdlibCache cache;
    for (const char *update : updates)
        cache.apply(parsed(update));
    return cache;
}

constexpr char MY_ID[] =
    R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueInteger","value":"100"}})";
constexpr char SELF_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":100,"type":{"@type":"chatTypePrivate","user_id":100},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"block_list":null}})";
constexpr char USER_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true},"block_list":null}})";
constexpr char USER[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"type":{"@type":"userTypeRegular"}}})";
constexpr char DELETED_USER[] =
    R"({"@type":"updateUser","user":{"@type":"user","id":200,"type":{"@type":"userTypeDeleted"}}})";
constexpr char BLOCKED[] =
    R"({"@type":"updateChatBlockList","chat_id":200,"block_list":{"@type":"blockListMain"}})";
constexpr char STORIES_BLOCKED[] =
    R"({"@type":"updateChatBlockList","chat_id":200,"block_list":{"@type":"blockListStories"}})";
constexpr char UNBLOCKED[] = R"({"@type":"updateChatBlockList","chat_id":200,"block_list":null})";
constexpr char GROUP_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-300,"type":{"@type":"chatTypeBasicGroup","basic_group_id":300},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true}}})";
constexpr char GROUP_MUTED[] =
    R"({"@type":"updateChatPermissions","chat_id":-300,"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}})";
constexpr char GROUP_MEMBER[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":300,"status":{"@type":"chatMemberStatusMember"},"is_active":true}})";
constexpr char GROUP_ADMIN[] =
    R"({"@type":"updateBasicGroup","basic_group":{"@type":"basicGroup","id":300,"status":{"@type":"chatMemberStatusAdministrator"},"is_active":true}})";
constexpr char SUPERGROUP_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false},"permissions":{"@type":"chatPermissions","can_send_basic_messages":true}}})";
constexpr char SUPERGROUP_RESTRICTED[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"is_channel":false,"status":{"@type":"chatMemberStatusRestricted","is_member":true,"restricted_until_date":0,"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}}}})";
constexpr char SUPERGROUP_RESTRICTED_MEDIA[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":400,"is_channel":false,"status":{"@type":"chatMemberStatusRestricted","is_member":true,"restricted_until_date":0,"permissions":{"@type":"chatPermissions","can_send_basic_messages":true,"can_send_photos":false}}}})";
constexpr char CHANNEL_CHAT[] =
    R"({"@type":"updateNewChat","chat":{"@type":"chat","id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true},"permissions":{"@type":"chatPermissions","can_send_basic_messages":false}}})";
constexpr char CHANNEL_SUBSCRIBER[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"is_channel":true,"status":{"@type":"chatMemberStatusMember"}}})";
constexpr char CHANNEL_OWNER[] =
    R"({"@type":"updateSupergroup","supergroup":{"@type":"supergroup","id":500,"is_channel":true,"status":{"@type":"chatMemberStatusCreator","is_member":true}}})";
constexpr char FROZEN[] =
    R"({"@type":"updateFreezeState","is_frozen":true,"freezing_date":1700000000,"deletion_date":1800000000,"appeal_link":"https://t.me/spambot"})";
constexpr char THAWED[] =
    R"({"@type":"updateFreezeState","is_frozen":false,"freezing_date":0,"deletion_date":0,"appeal_link":""})";

TEST(TdlibCache, FollowsStatesAndOptions)
{
    const TdlibCache cache = cache_of({
        R"({"@type":"updateAuthorizationState","authorization_state":{"@type":"authorizationStateReady"}})",
        R"({"@type":"updateConnectionState","state":{"@type":"connectionStateUpdating"}})",
        MY_ID,
        R"({"@type":"updateAuthorizationState","authorization_state":{"@type":"authorizationStateLoggingOut"}})",
        R"({"@type":"optionValueString","value":"ignored, an answer"})",
    });
    EXPECT_EQ(cache.authorization_state(), "authorizationStateLoggingOut");
    EXPECT_TRUE(cache.was_ready());
    EXPECT_EQ(cache.connection_state(), "connectionStateUpdating");
    EXPECT_EQ(cache.my_id(), 100);
    EXPECT_EQ(cache_of({MY_ID, R"({"@type":"updateOption","name":"my_id","value":{"@type":"optionValueEmpty"}})"}).my_id(),
              0);
    EXPECT_FALSE(cache_of({}).was_ready());
}

TEST(TdlibCache, ChatsStandForTheirPeers)
{
    const struct
    {
        const char *chat;
        std::optional<account::Peer> peer;
    } cases[] = {
        {R"({"id":200,"type":{"@type":"chatTypePrivate","user_id":200}})", account::Peer{200, account::PeerKind::User}},
        {R"({"id":100,"type":{"@type":"chatTypePrivate","user_id":100}})", account::Peer{100, account::PeerKind::Self}},
        {R"({"id":-300,"type":{"@type":"chatTypeBasicGroup","basic_group_id":300}})", account::Peer{-300, account::PeerKind::Group}},
        {R"({"id":-1000000000400,"type":{"@type":"chatTypeSupergroup","supergroup_id":400,"is_channel":false}})",
         account::Peer{-1000000000400, account::PeerKind::Group}},
        {R"({"id":-1000000000500,"type":{"@type":"chatTypeSupergroup","supergroup_id":500,"is_channel":true}})",
         account::Peer{-1000000000500, account::PeerKind::Channel}},
        {R"({"id":9000,"type":{"@type":"chatTypeSecret","secret_chat_id":1,"user_id":200}})", std::nullopt},
        {R"({"id":1})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chat);
        EXPECT_EQ(peer_of_chat(parsed(c.chat), 100), c.peer);
    }
}

TEST(TdlibCache, WhatADraftWouldBeRefusedFor)
{
    const struct
    {
        const char *what;
        TdlibCache cache;
        qint64 chat_id;
        QString refused; // empty: nothing against it
    } cases[] = {
        {"a user", cache_of({USER_CHAT, USER}), 200, {}},
        {"the account itself", cache_of({MY_ID, SELF_CHAT}), 100, {}},
        {"a chat the caches do not know", cache_of({}), 200, {}},
        {"a blocked user", cache_of({USER_CHAT, BLOCKED}), 200, u"YOU_BLOCKED_USER"_s},
        {"blocked from stories only", cache_of({USER_CHAT, STORIES_BLOCKED}), 200, {}},
        {"unblocked again", cache_of({USER_CHAT, BLOCKED, UNBLOCKED}), 200, {}},
        {"a deleted user", cache_of({USER_CHAT, DELETED_USER}), 200, u"INPUT_USER_DEACTIVATED"_s},
        {"a group", cache_of({GROUP_CHAT, GROUP_MEMBER}), -300, {}},
        {"a group where members may not write", cache_of({GROUP_CHAT, GROUP_MEMBER, GROUP_MUTED}), -300,
         u"CHAT_WRITE_FORBIDDEN"_s},
        {"the same group for its admin", cache_of({GROUP_CHAT, GROUP_ADMIN, GROUP_MUTED}), -300, {}},
        {"a supergroup", cache_of({SUPERGROUP_CHAT}), -1000000000400, {}},
        {"a supergroup member restricted", cache_of({SUPERGROUP_CHAT, SUPERGROUP_RESTRICTED}),
         -1000000000400, u"CHAT_WRITE_FORBIDDEN"_s},
        {"restricted in media only", cache_of({SUPERGROUP_CHAT, SUPERGROUP_RESTRICTED_MEDIA}),
         -1000000000400, {}},
        {"a channel subscriber", cache_of({CHANNEL_CHAT, CHANNEL_SUBSCRIBER}), -1000000000500,
         u"CHAT_WRITE_FORBIDDEN"_s},
        {"the channel's owner", cache_of({CHANNEL_CHAT, CHANNEL_OWNER}), -1000000000500, {}},
        {"a frozen account", cache_of({USER_CHAT, FROZEN}), 200, u"FROZEN_METHOD_INVALID"_s},
        {"a frozen account, any chat", cache_of({FROZEN}), 42, u"FROZEN_METHOD_INVALID"_s},
        {"thawed", cache_of({USER_CHAT, FROZEN, THAWED}), 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<account::TelegramError> obstacle = draft_obstacle(c.cache, c.chat_id);
        ASSERT_EQ(obstacle.has_value(), !c.refused.isEmpty());
        if (!obstacle)
            continue;
        EXPECT_EQ(obstacle->category(), Category::Rpc);
        EXPECT_EQ(obstacle->name(), c.refused);
    }
    EXPECT_EQ(draft_obstacle(cache_of({FROZEN}), 42)->message(),
              u"Telegram заморозил аккаунт: черновики не сохраняются. Обжаловать: https://t.me/spambot"_s);
}

TEST(TdlibCache, WhatTheUserSettingsRefuse)
{
    const struct
    {
        const char *answer;
        QString refused;
    } cases[] = {
        {R"({"@type":"canSendMessageToUserResultOk"})", {}},
        {R"({"@type":"canSendMessageToUserResultUserHasPaidMessages","outgoing_paid_message_star_count":10})", {}},
        {R"({"@type":"canSendMessageToUserResultUserIsDeleted"})", u"INPUT_USER_DEACTIVATED"_s},
        {R"({"@type":"canSendMessageToUserResultUserRestrictsNewChats"})", u"USER_PRIVACY_RESTRICTED"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const std::optional<account::TelegramError> obstacle = user_obstacle(parsed(c.answer));
        EXPECT_EQ(obstacle ? obstacle->name() : QString(), c.refused);
    }
}

// Under ctest each case runs in a process of its own, so each also checks that the process
// ends cleanly after its clients are gone. This one leaves them open.
TEST(TdlibProcess, EndsCleanlyWithClientsLeftOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString first = dir.filePath(u"first"_s);
    const QString second = dir.filePath(u"second"_s);
    EXPECT_EXIT(
        {
            (new TdlibClient(parameters_in(first)))->is_authorized();
            (new TdlibClient(parameters_in(second)))->is_authorized();
            close_all_tdlib_clients(); // what the end of the QCoreApplication runs
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace marlinde::telegram
