/*
 * Tests contacts_for, which turns segment items into recipients using only the client's cached
 * peers and never a resolve call. An item is counted in missed when its id is not in the cache,
 * like "8", or is not a number, like "x"; that gives 2 here. The remaining items become contacts
 * keyed by the lowercased username, or by id plus the id. Their source is built from the segment
 * title. A failing cache lookup reaches the caller as TelegramError.
 */
#include "core/sources/segment.h"

#include "support/fake_client.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde::sources {
namespace {

using testing::FakeClient;

TEST(SegmentSource, RecipientsComeFromTheCacheAndMissedOnesAreCounted)
{
    FakeClient client;
    client.cached = {7, -1001000000005};
    const QList<SegmentItem> items = {
        {u"7"_s, u"Anna_S"_s, u"Анна"_s, u"человек"_s},
        {u"8"_s, {}, u"Борис"_s, u"человек"_s},
        {u"x"_s, {}, {}, u"человек"_s},
        {u"-1001000000005"_s, {}, {}, u"группа"_s},
    };
    const SegmentRecipients got = contacts_for(client, items, u"клиент"_s);
    EXPECT_EQ(got.missed, 2);
    ASSERT_EQ(got.contacts.size(), 2);
    EXPECT_EQ(got.contacts[0].key, u"anna_s"_s);
    EXPECT_EQ(got.contacts[0].source, u"сегмент · клиент"_s);
    EXPECT_EQ(got.contacts[0].name, u"Анна"_s);
    EXPECT_EQ(got.contacts[0].peer, (account::Peer{7, account::PeerKind::User}));
    EXPECT_EQ(got.contacts[1].key, u"id-1001000000005"_s);
    EXPECT_EQ(got.contacts[1].kind, u"группа"_s);
    EXPECT_FALSE(client.calls().contains(u"resolve"_s));

    client.inject(FakeClient::Op::CachedPeer, account::TelegramError::connection(u"down"_s));
    EXPECT_THROW(contacts_for(client, items, u"клиент"_s), account::TelegramError);
}

} // namespace
} // namespace marlinde::sources
