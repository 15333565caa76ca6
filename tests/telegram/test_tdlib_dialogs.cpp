// The parts of the TDLib adapter's dialog reads that need no client: the paging of reads
// and getChat's answers for peers the local database does not hold.
#include "telegram/tdlib_dialogs.h"

#include "core/common/json.h"
#include "support/qt_printers.h"
#include "support/tdlib_testing.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {
namespace {

using Category = account::TelegramError::Category;
using marlinde::testing::parsed;

// Wraps a JSON text in the shared const document in which the readers receive TDLib answers.
TdlibAnswer answer(const QByteArray &text)
{
    return std::make_shared<const json::Document>(parsed(text));
}

// --- paging -----------------------------------------------------------------------------

// A message of the given id whose text is "m<id>".
QByteArray numbered(int id)
{
    // Sender, date and empty entities are fixed, so messages differ only in id and in their text
    // "m<id>".
    return R"({"@type":"message","id":)" + QByteArray::number(id)
           + R"(,"sender_id":{"@type":"messageSenderUser","user_id":200},"is_outgoing":false,"date":1767225600,"content":{"@type":"messageText","text":{"@type":"formattedText","text":"m)"
           + QByteArray::number(id) + R"(","entities":[]}}})";
}

// A page of messages; 0 stands for a null element.
QByteArray page_of(std::initializer_list<int> ids, const QByteArray &more = {})
{
    QByteArrayList messages;
    for (const int id : ids)
        messages.append(id == 0 ? QByteArray("null") : numbered(id));
    // total_count is the number of ids given, nulls included. more is spliced in just before the
    // closing brace to add fields such as next_offset.
    return R"({"@type":"messages","total_count":)" + QByteArray::number(qsizetype(ids.size())) + R"(,"messages":[)"
           + messages.join(',') + "]" + more + "}";
}

QStringList texts(const QList<account::Message> &messages)
{
    QStringList out;
    for (const account::Message &message : messages)
        out.append(message.text);
    return out;
}

// read_history starts from message 0 and then asks from the oldest id it has seen for the
// remaining count, at most 100. For example, with limit 5: (0,5) gives m10; (10,4) gives 10,9,8,
// where the repeated 10 is dropped; (8,2) gives 8,7,6,5, and only m7 and m6 are kept. A page that
// adds nothing new ends the read, as does an empty page.
TEST(TdlibPaging, HistoryFromTheNewestBackEachMessageOnce)
{
    const struct
    {
        const char *what;
        std::map<qint64, QByteArray> pages; // by from_message_id; absent: empty
        int limit;
        QStringList texts;
        std::vector<std::pair<qint64, int>> asked; // (from_message_id, limit) of each request
    } cases[] = {
        {"a first page of one, then pages from the oldest, the start repeated",
         {{0, page_of({10})}, {10, page_of({10, 9, 8})}, {8, page_of({8, 7, 6, 5})}},
         5,
         {u"m10"_s, u"m9"_s, u"m8"_s, u"m7"_s, u"m6"_s},
         {{0, 5}, {10, 4}, {8, 2}}},
        {"pages without the start", {{0, page_of({10, 9})}, {9, page_of({8})}}, 10,
         {u"m10"_s, u"m9"_s, u"m8"_s}, {{0, 10}, {9, 8}, {8, 7}}},
        {"an empty chat", {}, 50, {}, {{0, 50}}},
        {"a page of the start alone ends the read", {{0, page_of({10})}, {10, page_of({10})}}, 50,
         {u"m10"_s}, {{0, 50}, {10, 49}}},
        {"unavailable messages are left out", {{0, page_of({10, 0, 8})}, {8, page_of({0})}}, 50,
         {u"m10"_s, u"m8"_s}, {{0, 50}, {8, 48}}},
        {"at most 100 a page", {{0, page_of({300})}}, 250, {u"m300"_s}, {{0, 100}, {300, 100}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<qint64, int>> asked;
        // The fake fetch records each request and answers with the mapped page, or with an empty
        // page for any from_message_id it does not hold.
        const QList<account::Message> messages = read_history(
            [&](qint64 from, int limit) {
                asked.emplace_back(from, limit);
                const auto found = c.pages.find(from);
                return answer(found == c.pages.end() ? page_of({}) : found->second);
            },
            c.limit);
        EXPECT_EQ(texts(messages), c.texts);
        EXPECT_EQ(asked, c.asked);
    }
}

// read_search starts at the empty offset and follows next_offset, asking for the limit minus what
// it has found, at most 100. For example, 100-2=98 for p2, and then 96 because the null on p2 is
// skipped. It stops on an empty offset, at the limit, on an offset equal to the one just used, or
// on an empty page.
TEST(TdlibPaging, SearchFollowsTheNextOffset)
{
    // The "loop" page points back to itself, and the "empty" page points to "more", which is not
    // mapped. Either would be asked again if the stop rules failed.
    const std::map<QString, QByteArray> pages = {
        {u""_s, page_of({30, 29}, R"(,"next_offset":"p2")")},
        {u"p2"_s, page_of({20, 0, 19}, R"(,"next_offset":"p3")")},
        {u"p3"_s, page_of({10}, R"(,"next_offset":"")")},
        {u"loop"_s, page_of({5}, R"(,"next_offset":"loop")")},
        {u"empty"_s, page_of({}, R"(,"next_offset":"more")")},
    };
    const struct
    {
        const char *what;
        QString first_offset; // the offset the first page leads to, when not the default chain
        int limit;
        QStringList texts;
        std::vector<std::pair<QString, int>> asked;
    } cases[] = {
        {"until the offset is empty", {}, 100, {u"m30"_s, u"m29"_s, u"m20"_s, u"m19"_s, u"m10"_s},
         {{u""_s, 100}, {u"p2"_s, 98}, {u"p3"_s, 96}}},
        {"until the limit", {}, 3, {u"m30"_s, u"m29"_s, u"m20"_s}, {{u""_s, 3}, {u"p2"_s, 1}}},
        {"at most 100 a page", {}, 300, {u"m30"_s, u"m29"_s, u"m20"_s, u"m19"_s, u"m10"_s},
         {{u""_s, 100}, {u"p2"_s, 100}, {u"p3"_s, 100}}},
        {"an offset that does not move", u"loop"_s, 100, {u"m30"_s, u"m29"_s, u"m5"_s},
         {{u""_s, 100}, {u"loop"_s, 98}}},
        {"an empty page", u"empty"_s, 100, {u"m30"_s, u"m29"_s}, {{u""_s, 100}, {u"empty"_s, 98}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<QString, int>> asked;
        const QList<account::Message> found = read_search(
            [&](const QString &offset, int limit) {
                asked.emplace_back(offset, limit);
                // The first page always holds m30 and m29. Only its next_offset changes per case,
                // so that the chain can lead into the loop or the empty page.
                if (offset.isEmpty() && !c.first_offset.isEmpty())
                    return answer(page_of({30, 29}, R"(,"next_offset":")" + c.first_offset.toUtf8() + "\""));
                // pages.at throws for an unmapped offset, so a request beyond what the case
                // expects fails the test.
                return answer(pages.at(offset));
            },
            c.limit);
        EXPECT_EQ(texts(found), c.texts);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(TdlibPaging, NothingAskedForNoMessages)
{
    int asked = 0;
    // A limit of 0 must return empty without any request, even though the fake would answer one.
    EXPECT_TRUE(read_history([&](qint64, int) { ++asked; return answer(page_of({1})); }, 0).isEmpty());
    EXPECT_TRUE(read_search([&](const QString &, int) { ++asked; return answer(page_of({1})); }, 0).isEmpty());
    EXPECT_EQ(asked, 0);
}

// --- peers from the local database ------------------------------------------------------

TEST(TdlibCachedPeer, ChatsTheDatabaseDoesNotHoldAreNotCached)
{
    // Only a code 400 with TDLib's own texts for an unknown, invalid or inaccessible chat counts
    // as "not in the local database". The same text under code 500, Telegram's own
    // PEER_ID_INVALID, other errors and a real chat object all yield nullopt.
    const struct
    {
        const char *answer;
        bool uncached;
    } cases[] = {
        {R"({"@type":"error","code":400,"message":"Chat not found"})", true},
        {R"({"@type":"error","code":400,"message":"Invalid chat identifier specified"})", true},
        {R"({"@type":"error","code":400,"message":"Can't access the chat"})", true},
        {R"({"@type":"error","code":400,"message":"PEER_ID_INVALID"})", false}, // Telegram's own
        {R"({"@type":"error","code":401,"message":"Unauthorized"})", false},
        {R"({"@type":"error","code":429,"message":"Too Many Requests: retry after 5"})", false},
        {R"({"@type":"error","code":500,"message":"Chat not found"})", false},
        {R"({"@type":"chat","id":200,"type":{"@type":"chatTypePrivate","user_id":200}})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const std::optional<account::TelegramError> error = uncached_chat(parsed(c.answer));
        // ASSERT ends the test when presence is wrong, so error is never dereferenced when it is
        // empty.
        ASSERT_EQ(error.has_value(), c.uncached);
        if (!error)
            continue;
        EXPECT_EQ(error->category(), Category::BadPeer);
        // Every uncached answer is reported under the same BadPeer / PEER_ID_INVALID, whichever
        // TDLib text caused it.
        EXPECT_EQ(error->name(), u"PEER_ID_INVALID"_s);
    }
}

} // namespace
} // namespace marlinde::telegram
