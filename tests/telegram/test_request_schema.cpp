// Every request the adapter sends, against the schema of the pinned TDLib as its npm package
// ships it: TDLib drops a field it does not know without a word (a draft in another version's
// shape is laid empty and deletes the chat's draft), and a misspelt request fails only against a
// live account.
#include "telegram/tdjson_library.h"
#include "telegram/tdlib_requests.h"

#include "core/common/json.h"
#include "request_samples.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"
#include "tdlib_schema.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace marlinde::testing {
namespace {

using telegram::TDLIB_VERSION;
using telegram::tdlib_text;

// Shown as the reason when a test is skipped because the build recorded no schema path.
constexpr char SCHEMA_MISSING[] =
    "the pinned TDLib schema (node_modules/@prebuilt-tdlib/types/tdlib-types.d.ts) was not in the "
    "source tree when the build was configured: run scripts/setup.sh, then configure again";

class PinnedSchema : public ::testing::Test
{
protected:
    // An empty path means the schema was not found when the build was configured, so the test is
    // skipped rather than failed. A schema that is present but unreadable stops the test through
    // the assertion, with the reader's message.
    void SetUp() override
    {
        const QString path = QString::fromUtf8(MARLINDE_TDLIB_SCHEMA);
        if (path.isEmpty())
            GTEST_SKIP() << SCHEMA_MISSING;
        QString error;
        ASSERT_TRUE(schema.read(path, &error)) << error.toStdString();
    }

    TdlibSchema schema;
};

TEST_F(PinnedSchema, IsOfTheVersionTheAdapterSpeaks)
{
    EXPECT_EQ(schema.version(), QString::fromLatin1(TDLIB_VERSION));
}

// Each TDLib type is read in two shapes, the input shape ending in "$Input" and the result shape.
// Their field types differ in the same way: draftMessage's content is DraftMessageContent, while
// the input shape takes DraftMessageContent$Input. The TypeScript "_" field becomes the required
// "@type". A type written with an inline comment, as with the encryption key, keeps that comment
// in its type text, and the check later treats it as base64.
TEST_F(PinnedSchema, ReadsTypesFieldsAndUnions)
{
    const SchemaObject *draft = schema.object(u"draftMessage$Input");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->type_name, u"draftMessage"_s);
    const SchemaField *content = draft->field(u"content");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->type, u"DraftMessageContent$Input"_s);
    EXPECT_TRUE(content->optional);
    EXPECT_FALSE(draft->field(u"input_message_text"));
    EXPECT_TRUE(schema.alternatives(u"DraftMessageContent$Input").contains(u"draftMessageContentText$Input"_s));

    const SchemaField *type = draft->field(u"@type");
    ASSERT_TRUE(type);
    EXPECT_FALSE(type->optional);
    EXPECT_EQ(schema.object(u"setTdlibParameters")->field(u"database_encryption_key")->type,
              u"string /* base64 */"_s);
    EXPECT_EQ(schema.object(u"draftMessage")->field(u"content")->type, u"DraftMessageContent"_s);

    // is_function separates requests from plain objects. is_synchronous holds only the names
    // listed as synchronous, so getChat, a function, is still not one.
    EXPECT_TRUE(schema.is_function(u"setChatDraftMessage"));
    EXPECT_FALSE(schema.is_function(u"draftMessage"));
    EXPECT_TRUE(schema.is_synchronous(u"getOption"));
    EXPECT_FALSE(schema.is_synchronous(u"getChat"));
}

TEST_F(PinnedSchema, EveryRequestTheAdapterSendsFits)
{
    // Samples cover each request the adapter builds, in each variant, with a state directory under
    // which it forms its paths. A fault list that is not empty names every misfit field by its
    // dotted path.
    for (const RequestSample &sample : request_samples(u"/state/telegram"_s)) {
        SCOPED_TRACE(std::string(sample.name) + " " + sample.variant);
        // As td_send gets it: the text, read back.
        const json::Document sent = parsed(tdlib_text(sample.request));
        EXPECT_EQ(schema_faults(schema, sent), QStringList());
        // A request the adapter marks as synchronous must also be synchronous in the schema, or it
        // would be sent the wrong way.
        if (sample.synchronous) {
            EXPECT_TRUE(schema.is_synchronous(QString::fromLatin1(sample.name)));
        }
    }
}

// Each row pairs a request with the exact faults, in order, that the check must report. An empty
// list means TDLib takes it as written.
TEST_F(PinnedSchema, TheCheckFindsWhatTdlibWouldDropOrRefuse)
{
    // These rows show that "@extra" passes at the top of a request but not inside a nested object.
    // An int64 passes as a number or as a decimal string, but not with stray characters, a
    // fraction or a value past the 64-bit range. The entities row shows that the check keeps going
    // after a fault and reports each bad array element under its own index.
    const struct
    {
        const char *request;
        QStringList faults;
    } cases[] = {
        // Other versions' draft: 1.8.65 ignores input_message_text and lays an empty draft.
        {R"({"@type":"setChatDraftMessage","chat_id":1,"draft_message":{"@type":"draftMessage",
            "input_message_text":{"@type":"inputMessageText","text":{"@type":"formattedText","text":"x"}}}})",
         {u"setChatDraftMessage.draft_message.input_message_text: no field of draftMessage"_s}},
        {R"({"@type":"setChatDraftMesage","chat_id":1})", {u"setChatDraftMesage is no TDLib function"_s}},
        {R"({"@type":"draftMessage"})", {u"draftMessage is no TDLib function"_s}},
        {R"({"chat_id":1})", {u"the request has no \"@type\""_s}},
        {R"({"@type":"getChat","chat_id":"1"})", {u"getChat.chat_id: number wanted, a string given"_s}},
        {R"({"@type":"getChat","chat_id":null})", {u"getChat.chat_id: number wanted, null given"_s}},
        {R"({"@type":"getChat","chat_id":1,"@extra":7})", {}},
        {R"({"@type":"getChat","chatId":1})", {u"getChat.chatId: no field of getChat"_s}},
        {R"({"@type":"createPrivateChat","user_id":1,"force":0})",
         {u"createPrivateChat.force: boolean wanted, a number given"_s}},
        {R"({"@type":"searchPublicChat","username":["x"]})",
         {u"searchPublicChat.username: string wanted, an array given"_s}},
        // Objects: null for none, the "@type" of an input type the field takes, fields of that type.
        {R"({"@type":"setChatDraftMessage","chat_id":1,"topic_id":null,"draft_message":null})", {}},
        {R"({"@type":"loadChats","chat_list":{"@type":"chatPosition"}})",
         {u"loadChats.chat_list: \"@type\" chatPosition, one of chatListMain, chatListArchive, chatListFolder wanted"_s}},
        {R"({"@type":"loadChats","chat_list":{}})",
         {u"loadChats.chat_list: \"@type\" missing, one of chatListMain, chatListArchive, chatListFolder wanted"_s}},
        {R"({"@type":"loadChats","chat_list":{"@type":1}})",
         {u"loadChats.chat_list: \"@type\" a number, one of chatListMain, chatListArchive, chatListFolder wanted"_s}},
        {R"({"@type":"loadChats","chat_list":"chatListMain"})",
         {u"loadChats.chat_list: ChatList$Input wanted, a string given"_s}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"date":0}})",
         {u"setChatDraftMessage.draft_message: required field @type missing"_s}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","@extra":1}})",
         {u"setChatDraftMessage.draft_message.@extra: no field of draftMessage"_s}},
        // A draft with a reply and entities: the parts the adapter leaves out fit too.
        {R"({"@type":"setChatDraftMessage","chat_id":-1001234567890,"draft_message":{"@type":"draftMessage",
            "reply_to":{"@type":"inputMessageReplyToMessage","message_id":4194304,"quote":null},"date":0,
            "effect_id":"5104841245755180586","content":{"@type":"draftMessageContentText",
            "text":{"@type":"formattedText","text":"Анна","entities":[
                {"@type":"textEntity","offset":0,"length":4,"type":{"@type":"textEntityTypeBold"}}]},
            "link_preview_options":{"@type":"linkPreviewOptions","is_disabled":true}}}})",
         {}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","content":{
            "@type":"draftMessageContentText","text":{"@type":"formattedText","entities":[1,
            {"@type":"textEntityTypeBold"}]}}}})",
         {u"setChatDraftMessage.draft_message.content.text.entities[0]: textEntity$Input wanted, a number given"_s,
          u"setChatDraftMessage.draft_message.content.text.entities[1]: \"@type\" textEntityTypeBold, one of "
          u"textEntity wanted"_s}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","content":{
            "@type":"draftMessageContentText","text":{"@type":"formattedText","entities":{}}}}})",
         {u"setChatDraftMessage.draft_message.content.text.entities: ReadonlyArray<textEntity$Input> wanted, "
          u"an object given"_s}},
        // int64: a number or a decimal string; bytes: base64.
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","effect_id":12}})", {}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","effect_id":"12x"}})",
         {u"setChatDraftMessage.draft_message.effect_id: an int64 (number or decimal string) wanted, a string given"_s}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","effect_id":1.5}})",
         {u"setChatDraftMessage.draft_message.effect_id: an int64 (number or decimal string) wanted, a number given"_s}},
        {R"({"@type":"setChatDraftMessage","draft_message":{"@type":"draftMessage","effect_id":"99999999999999999999"}})",
         {u"setChatDraftMessage.draft_message.effect_id: an int64 (number or decimal string) wanted, a string given"_s}},
        {R"({"@type":"setTdlibParameters","database_encryption_key":"YWJj"})", {}},
        {R"({"@type":"setTdlibParameters","database_encryption_key":"abc"})",
         {u"setTdlibParameters.database_encryption_key: string /* base64 */ wanted, a string given"_s}},
    };
    for (const auto &c : cases) {
        // The trace prints the request, so a failing row is found at once among the many.
        SCOPED_TRACE(c.request);
        EXPECT_EQ(schema_faults(schema, parsed(c.request)), c.faults);
    }
}

// A small file in the schema's format, and what the reader makes of it.
constexpr char FIXTURE[] = R"(// Types for TDLib v1.2.3 (0123abc)
// Generated using tdl-install-types v0.3.1
declare module 'tdlib-types' {
  export type chatListMain$Input = {
    /** A main list of chats */
    readonly _: 'chatListMain',
  }

  export type chatListFolder$Input = {
    readonly _: 'chatListFolder',
    /**
     * Chat folder identifier
     */
    readonly chat_folder_id?: number,
  }

  export type loadChats = {
    readonly _: 'loadChats',
    readonly chat_list?: ChatList$Input,
    readonly ids?: ReadonlyArray<number | string>,
  }

  // --- ---

  /** Describes a list of chats */
  export type ChatList$Input =
    | chatListMain$Input
    | chatListFolder$Input

  export type Ok = ok

  // --- Special types ---

  export type $Function =
    | loadChats

  export type $FunctionResultByName = {
    loadChats: Ok,
  }

  export type $FunctionName = keyof $FunctionResultByName

  export type $SyncFunctionName =
    | 'loadChats'

  export type Invoke = <T extends $FunctionName>(
    query: { readonly _: T } & $FunctionInputByName[T]
  ) => Promise<$FunctionResultByName[T]>
}
)";

// The file name inside the directory is always the same, and Truncate makes each call replace the
// last text. The QFile closes as it leaves scope, so the text is on disk before the caller reads
// the path. A failed open is recorded but still returns the path, so the read that follows reports
// its own error.
QString written(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(u"tdlib-types.d.ts"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// The version comes from the "v1.2.3" in the first comment line. Doc comments are skipped. Union
// alternatives keep their written order, and the alias "Ok = ok" becomes a union of one.
// $FunctionResultByName only maps names to results, so it is not kept as an object.
TEST(TdlibSchemaReader, ReadsTheFormatAsTheCheckUsesIt)
{
    QTemporaryDir dir;
    TdlibSchema schema;
    QString error;
    ASSERT_TRUE(schema.read(written(dir, FIXTURE), &error)) << error.toStdString();
    EXPECT_EQ(schema.version(), u"1.2.3"_s);
    const SchemaObject *folder = schema.object(u"chatListFolder$Input");
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->fields.size(), 2u);
    EXPECT_EQ(folder->fields[0].name, u"@type"_s);
    EXPECT_FALSE(folder->fields[0].optional);
    EXPECT_EQ(folder->fields[1].name, u"chat_folder_id"_s);
    EXPECT_EQ(folder->fields[1].type, u"number"_s);
    EXPECT_TRUE(folder->fields[1].optional);
    EXPECT_EQ(schema.alternatives(u"ChatList$Input"),
              QStringList({u"chatListMain$Input"_s, u"chatListFolder$Input"_s}));
    EXPECT_EQ(schema.alternatives(u"Ok"), QStringList{u"ok"_s});
    EXPECT_TRUE(schema.is_function(u"loadChats"));
    EXPECT_TRUE(schema.is_synchronous(u"loadChats"));
    EXPECT_FALSE(schema.object(u"$FunctionResultByName"));

    // A nested "@type" names the type without "$Input", so chatListFolder matches the
    // chatListFolder$Input alternative. The ids array takes both a number and a string because its
    // element type is "number | string".
    EXPECT_EQ(schema_faults(schema, parsed(R"({"@type":"loadChats","chat_list":{"@type":"chatListFolder",
        "chat_folder_id":2},"ids":[1,"2"]})")),
              QStringList());
}

TEST(TdlibSchemaReader, RefusesWhatIsNotTheFormat)
{
    // QByteArray::replace changes the array it is called on, so each row works on its own copy and
    // the fixture stays whole for the next row.
    const QByteArray fixture(FIXTURE);
    const struct
    {
        QByteArray text;
        QString error;
    } cases[] = {
        {"", u"not TDLib's schema: no version line, $Function or $SyncFunctionName"_s},
        {QByteArray(fixture).replace("// Types for TDLib v1.2.3", "// Types"),
         u"not TDLib's schema: no version line, $Function or $SyncFunctionName"_s},
        {QByteArray(fixture).replace("    | loadChats\n", "    | getChat\n"), u"the function getChat is not declared"_s},
        {QByteArray(fixture).replace("  // --- ---", "  const x = 1"), u"line 23: not a declaration: const x = 1"_s},
        {QByteArray(fixture).replace("    readonly _: 'loadChats',\n", ""), u"line 20: loadChats has no _ field"_s},
        {QByteArray(fixture).replace("readonly chat_list?: ChatList$Input,", "readonly chat_list?: ChatList$Input"),
         u"line 19: not a field of loadChats: readonly chat_list?: ChatList$Input"_s},
        {QByteArray(fixture).replace("    | chatListFolder$Input", "    | chatListFolder$Input;"),
         u"line 28: not an alternative of ChatList$Input: | chatListFolder$Input;"_s},
        {QByteArray(fixture).replace("readonly _: 'chatListMain'", "readonly _: chatListMain"),
         u"line 6: chatListMain$Input's _ is not a type name: chatListMain"_s},
        {QByteArray(fixture).replace("/** A main list of chats */", QByteArray(1001, '*')),
         u"line 5: longer than 1000 characters"_s},
        {fixture.left(fixture.indexOf("  }")), u"line 6: the file ends inside chatListMain$Input"_s},
    };
    // One directory serves every row, and each row's text overwrites the last. A fresh schema per
    // row keeps one failure from affecting the next.
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        TdlibSchema schema;
        QString error;
        const QString path = written(dir, c.text);
        EXPECT_FALSE(schema.read(path, &error));
        // Errors are prefixed with the file's path and ": ", and line numbers count the fixture's
        // lines from 1.
        EXPECT_EQ(error, QString(path + u": "_s + c.error));
        EXPECT_FALSE(schema.is_function(u"loadChats")); // nothing half-read is kept
    }
}

} // namespace
} // namespace marlinde::testing
