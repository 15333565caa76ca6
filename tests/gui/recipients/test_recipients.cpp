// Ranking the recipients of a source by the warmth of their stored dialogs.
#include "core/common/paths.h"
#include "core/sources/contact.h"
#include "gui/recipients/recipient_list.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/sources/sheet_source.h"
#include "gui/tables/dialog_page.h"
#include "gui/tables/tables_controller.h"
#include "support/app_harness.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QTableView>
#include <QTest>
#include <QToolTip>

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

// The mark of a ranked recipient tells on hover why it is what it is, and so does the person's
// name in the people table; a recipient without a stored dialog says why it scores nothing.
TEST_F(RecipientsTest, RankMarkExplainsItsScore)
{
    const QString source = u"таблица · Спикеры"_s;
    app->sheet().show_groups({{u"Спикеры"_s,
                               {sources::Contact::make(u"nobody_here"_s, u"Никто"_s, 2, source),
                                sources::Contact::make(u"anna_k"_s, u"Анна"_s, 3, source)}}});
    app->recipients().fill_who();
    const QString anna = u"Шанс 97 из 100 (●●●)\n"
                         u"свежесть 30 баллов из 30: последнее сообщение 6 дней назад\n"
                         u"плотность 25 баллов из 25: 200 сообщений за 10 месяцев, пишете друг другу раз в 2 дня\n"
                         u"частота 20 баллов из 20: всего 200 сообщений, из них ваших 100\n"
                         u"неформальность 22 балла из 25: на «ты», много неформальных слов и эмодзи, "
                         u"в основном короткие сообщения"_s;
    const gui::RecipientModel &model = app->recipients().list().model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, gui::RecipientModel::Rank).data().toString(), u"●●●"_s);
    EXPECT_EQ(model.index(0, gui::RecipientModel::Rank).data(Qt::ToolTipRole).toString(), anna);
    EXPECT_EQ(model.index(1, gui::RecipientModel::Rank).data(Qt::ToolTipRole).toString(),
              u"Шанс 0 из 100 (○○○)\nэтого человека нет в списке «Контакты» — обновите его из Telegram"_s);
    EXPECT_FALSE(model.index(0, gui::RecipientModel::Who).data(Qt::ToolTipRole).isValid());

    // The table shows it when the pointer rests on the mark.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView *table = app->recipients().list().table();
    const QPoint mark = table->visualRect(model.index(0, gui::RecipientModel::Rank)).center();
    QHelpEvent hover(QEvent::ToolTip, mark, table->viewport()->mapToGlobal(mark));
    QApplication::sendEvent(table->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), anna);
    QToolTip::hideText();

    // In the people table, on the name; rows in title order, Иван the fourth.
    const gui::DialogModel &people = app->tables().page(tables::TableKind::People).model();
    ASSERT_EQ(people.index(3, 1).data().toString(), u"Иван"_s);
    EXPECT_EQ(people.index(3, 1).data(Qt::ToolTipRole).toString(),
              u"Шанс 3 из 100 (○○○)\n"
              u"свежесть 3 балла из 30: последнее сообщение 2 года и 11 месяцев назад\n"
              u"плотность 0 баллов из 25: теплоту ещё не измеряли — нажмите «Измерить теплоту»\n"
              u"частота 0 баллов из 20: не измерена\n"
              u"неформальность 0 баллов из 25: обращение не определено, переписка не измерена"_s);
    EXPECT_EQ(people.index(0, 1).data(Qt::ToolTipRole).toString(), anna);
    EXPECT_FALSE(people.index(3, 2).data(Qt::ToolTipRole).isValid());
}

} // namespace
