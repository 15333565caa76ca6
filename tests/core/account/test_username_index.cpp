#include "core/account/username_index.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

// A store whose records have these usernames as stored (none for an empty one), ids 1, 2, ...
struct Indexed
{
    account::Store store;
    account::UsernameIndex index;

    explicit Indexed(const QStringList &usernames)
    {
        account::Store::Access records = store.access();
        for (qsizetype i = 0; i < usernames.size(); ++i) {
            account::Record &record = records.add(QString::number(i + 1));
            if (!usernames[i].isNull())
                record.set_username(usernames[i]);
        }
        index = account::UsernameIndex::of(records);
    }

    QString id_of(const QString &username)
    {
        const account::Store::Access records = store.access();
        const account::Record *record = index.find(username);
        return record ? record->id() : u"none"_s;
    }
};

TEST(UsernameIndex, FindsTheFirstRecordByTrimmedLowerCasedUsername)
{
    Indexed stored({u"Ivan_P"_s, u"  oleg  "_s, u"ivan_p"_s, QString(), u""_s, u"Ёжик"_s, u"   "_s, u"anna\t"_s});
    const struct
    {
        QString asked;
        QString id;
    } cases[] = {
        {u"ivan_p"_s, u"1"_s},  // the first of two records with one username
        {u"IVAN_P"_s, u"1"_s},  // any case
        {u"oleg"_s, u"2"_s},    // blanks around the stored one
        {u"ёжик"_s, u"6"_s},    // not ASCII
        {u"ЁЖИК"_s, u"6"_s},
        {u"anna"_s, u"8"_s},
        {u""_s, u"none"_s},     // no record without a username is found by an empty one
        {u"   "_s, u"none"_s},
        {u"petr"_s, u"none"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stored.id_of(c.asked), c.id) << c.asked.toStdString();
}

TEST(UsernameIndex, AnEmptyStoreFindsNothing)
{
    Indexed stored({});
    EXPECT_EQ(stored.id_of(u"ivan"_s), u"none"_s);
    EXPECT_EQ(account::UsernameIndex().find(u"ivan"_s), nullptr);
}

} // namespace
} // namespace marlinde
