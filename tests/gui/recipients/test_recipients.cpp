// Ranking the recipients of a source by the warmth of their stored dialogs.
#include "core/common/paths.h"
#include "core/sources/contact.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/sources/sheet_source.h"
#include "support/app_harness.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// The warm record of Anna comes first in the file; a cold one with the same username in another
// case follows. Oleg's username is stored with blanks around it and capitals.
const QByteArray STORE = R"({
 "1": {"title": "Анна", "username": "Anna_K", "kind": "человек", "date": "2026-12-10", "address": "ты",
       "warm": {"msgs": 200, "mine": 100, "theirs": 100, "span": 300, "short": 0.5, "emoji": 0.3, "formal": 0.0, "loose": 0.5}},
 "2": {"title": "Анна старая", "username": "anna_k", "kind": "человек", "date": "2019-01-01"},
 "3": {"title": "Олег", "username": " Oleg_S ", "kind": "человек", "date": "2026-11-01",
       "warm": {"msgs": 20, "mine": 10, "theirs": 10, "span": 60, "short": 0.5, "emoji": 0.0, "formal": 0.0, "loose": 0.1}},
 "4": {"title": "Иван", "username": "ivan_p", "kind": "человек", "date": "2024-01-01"},
 "77": {"title": "Без имени пользователя", "kind": "человек", "date": "2026-12-01",
        "warm": {"msgs": 50, "mine": 25, "theirs": 25, "span": 100, "short": 0.5, "emoji": 0.1, "formal": 0.0, "loose": 0.3}}
})";

class RecipientsTest : public marlinde::testing::AppHarness
{
protected:
    void SetUp() override
    {
        ensure_dirs(temp.paths());
        QFile file(temp.paths().store_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(STORE);
        file.close();
        start();
        wait_for_store();
    }

    QStringList ranked_names(const QList<sources::Contact> &contacts)
    {
        app->sheet().show_groups({{u"Спикеры"_s, contacts}});
        const std::optional<gui::Recipients> ranked = app->recipients().ranked();
        QStringList names;
        if (ranked) {
            for (const sources::Contact &contact : ranked->contacts)
                names << contact.name;
        }
        return names;
    }
};

// Usernames match in any case and with stored blanks; of two records with one username the
// first in the store counts; a contact known only by its dialog id finds that dialog; an unknown
// one goes last.
TEST_F(RecipientsTest, EachContactIsRankedByItsOwnStoredDialog)
{
    const QString source = u"таблица · Спикеры"_s;
    const QList<sources::Contact> contacts = {
        sources::Contact::make(u"nobody_here"_s, u"Никто"_s, 2, source),
        sources::Contact::make(u"ivan_p"_s, u"Иван"_s, 3, source),
        sources::Contact::make(u"oleg_s"_s, u"Олег"_s, 4, source),
        sources::Contact::make(u"ANNA_K"_s, u"Анна"_s, 5, source),
        sources::Contact::make({}, u"По номеру"_s, 6, source, u"id77"_s),
    };
    EXPECT_EQ(ranked_names(contacts), (QStringList{u"Анна"_s, u"По номеру"_s, u"Олег"_s, u"Иван"_s, u"Никто"_s}));
}

} // namespace
