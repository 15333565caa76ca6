/*
 * Checks DialogPage, the tab that lists the people, groups or channels of an account, and the
 * functions that build, read back and run the type menu. table_of fills an account::Store with
 * records and turns them into a tables::Table, which show_table hands to the page; ShownPage shows
 * a three-row people page offscreen so that real mouse events reach the table's viewport. The
 * tests find children by names of the form "<kind>_<part>", check column widths and how spare
 * width is shared out, the cells and the summary, and which signal each kind of click emits. The
 * menu tests run exec_type_menu while a zero-delay timer acts on the open popup.
 */
#include "gui/tables/dialog_page.h"

#include "core/account/store.h"
#include "core/classify/segments.h"
#include "gui/shell/visuals.h"
#include "support/qt_printers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using tables::TableKind;

namespace {

using Fields = QList<std::pair<std::string_view, QString>>;

// A table filled from records made for it.
tables::Table table_of(TableKind kind, const QList<Fields> &records, const tables::Sort &sort = {},
                       const QSet<QString> &excluded = {})
{
    // Each record gets the id "1", "2", ... by position, the store kind matching the table and the
    // given text fields; the excluded set names records by key, as "id2" for the second.
    // fill_table then builds the table with the given sort and SHOW_ALL.
    auto store = std::make_shared<account::Store>();
    auto access = store->access();
    std::vector<account::Record *> items;
    for (qsizetype i = 0; i < records.size(); ++i) {
        account::Record &record = access.add(QString::number(i + 1));
        record.set_kind(tables::store_kind(kind));
        for (const auto &[field, value] : records[i])
            record.set_text(field, value);
        items.push_back(&record);
    }
    // The table keeps the store; its cells take the lock when shown.
    return tables::fill_table(kind, store, items, sort, tables::SHOW_ALL, excluded);
}

// Three people, the second unticked.
tables::Table three_people()
{
    // Борис has no username and Вера no type, so their cells show the fallbacks "id 2" and "—".
    return table_of(TableKind::People,
                    {
                        {{"title", u"Анна 🌸"_s}, {"username", u"anna"_s}, {"type", u"клиент"_s}},
                        {{"title", u"Борис"_s}},
                        {{"title", u"Вера"_s}, {"username", u"vera"_s}},
                    },
                    {}, {u"id2"_s});
}

// A page on screen (offscreen), wide enough for every column, holding three rows.
class ShownPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 1500 pixels is wider than the nine people columns' 1274 together, so every cell has a
        // visual rect for the clicks to aim at.
        page.resize(1500, 600);
        page.show();
        // The mouse events below need a window that is exposed, even offscreen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.show_table(three_people());
    }

    QWidget *viewport() const { return page.table()->viewport(); }

    // The middle of a cell in viewport coordinates.
    QPoint cell(int row, int column) const
    {
        // visualRect is in viewport coordinates, the same ones the QTest mouse events sent to the
        // viewport use.
        return page.table()->visualRect(page.model().index(row, column)).center();
    }

    // What a real double click delivers: press, release, double click, release.
    void double_click(QPoint at)
    {
        // The first pair gives the page a plain click before the double click, so anything that
        // reacts to single clicks fires once as well.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    }

    QList<int> selected_rows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : page.table()->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }

    DialogPage page{TableKind::People};
};

QString tip_text(QWidget *widget)
{
    // Only a Tip that is a direct child counts; without one the text is empty, so a missing tip
    // fails the comparison.
    const Tip *tip = widget->findChild<Tip *>(QString(), Qt::FindDirectChildrenOnly);
    return tip ? tip->text() : QString();
}

QStringList action_texts(const QMenu &menu)
{
    QStringList out;
    for (const QAction *action : menu.actions())
        out << (action->isSeparator() ? u"---"_s : action->text());
    return out;
}

// Runs `act` on the menu once it pops up.
void when_menu_opens(const std::function<void(QMenu *)> &act)
{
    // A zero-delay timer runs once the event loop turns, which exec_type_menu does while its menu
    // is open, so act runs against the open popup; the ASSERT inside the lambda ends only the
    // lambda.
    QTimer::singleShot(0, [act] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        act(menu);
    });
}

tables::TypeMenu anna_menu()
{
    // The title has "&", which a menu entry would take as a shortcut marker, so the built menu
    // must show it doubled as "&&".
    return {u"Анна & Co 🌸"_s, classify::FITS, {u"✓ 🟩 можно"_s, u"   🟨 осторожно"_s, u"   🟥 нельзя"_s}};
}

} // namespace

TEST(DialogPage, PeopleAndGroupsPagesHoldTheirButtonsFilterAndHint)
{
    struct Case
    {
        TableKind kind;
        QString prefix;
        QStringList filter;
        QString hint;
    };
    const Case cases[] = {
        {TableKind::People, u"people"_s, tables::filter_entries(TableKind::People),
         u"Двойной клик открывает чат в Telegram, правая кнопка — сменить тип вручную. Тип определяется по "
         u"переписке и описанию профиля;\nуже разобранные повторно не отправляются. Удалённые, заблокированные "
         u"и пустые чаты в список не попадают."_s},
        {TableKind::Groups, u"groups"_s, tables::filter_entries(TableKind::Groups),
         u"Для групп оценивается, уместно ли там объявление: тематика и неформальность общения.\nДвойной клик "
         u"открывает чат, правая кнопка — сменить оценку вручную."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        DialogPage page(c.kind);
        // Every child is named by the page's prefix and the part, e.g. "people_download" or
        // "groups_filter".
        auto find = [&](const QString &name) { return page.findChild<QWidget *>(c.prefix + u'_' + name); };
        EXPECT_EQ(page.objectName(), c.prefix + u"_list"_s);

        EXPECT_EQ(page.download_button(), find(u"download"_s));
        EXPECT_EQ(page.download_button()->text(), u"Обновить из Telegram"_s);
        ASSERT_EQ(page.classify_button(), find(u"classify"_s));
        EXPECT_EQ(page.classify_button()->text(), u"Определить типы (ИИ)"_s);
        ASSERT_EQ(page.warmth_button(), find(u"warmth"_s));
        EXPECT_EQ(page.warmth_button()->text(), u"Измерить теплоту"_s);
        EXPECT_EQ(tip_text(page.warmth_button()),
                  u"Читает переписку и считает, насколько плотно и неформально\nвы общались. По этому список "
                  u"адресатов сортируется: кому\nприглашение уместнее, тот выше. Модель не участвует —\nтолько "
                  u"чтение диалогов, денег не стоит."_s);
        ASSERT_EQ(page.stop_button(), find(u"stop"_s));
        EXPECT_EQ(page.stop_button()->text(), u"Стоп"_s);
        EXPECT_FALSE(page.stop_button()->isEnabled());
        EXPECT_GE(page.stop_button()->minimumWidth(),
                  page.stop_button()->fontMetrics().horizontalAdvance(u"00000000"_s));
        EXPECT_EQ(page.export_button(), find(u"export"_s));
        EXPECT_EQ(page.export_button()->text(), u"Выгрузить в CSV"_s);

        auto *label = qobject_cast<QLabel *>(find(u"filter_label"_s));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), u"Показывать"_s);
        auto *filter = qobject_cast<QComboBox *>(find(u"filter"_s));
        ASSERT_NE(filter, nullptr);
        EXPECT_FALSE(filter->isEditable());
        EXPECT_EQ(filter->minimumContentsLength(), 16);
        QStringList entries;
        for (int i = 0; i < filter->count(); ++i)
            entries << filter->itemText(i);
        EXPECT_EQ(entries, c.filter);
        EXPECT_EQ(page.filter(), u"все"_s);

        auto *summary = qobject_cast<QLabel *>(find(u"summary"_s));
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->palette().color(QPalette::WindowText), MUTED);
        auto *hint = qobject_cast<QLabel *>(find(u"hint"_s));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), u"ⓘ  как это работает"_s);
        EXPECT_EQ(hint->cursor().shape(), Qt::WhatsThisCursor);
        EXPECT_EQ(hint->palette().color(QPalette::WindowText), MUTED);
        EXPECT_EQ(tip_text(hint), c.hint);
        EXPECT_EQ(page.table(), find(u"table"_s));
    }
}

TEST(DialogPage, ChannelsPageHasNoRunsAndNoFilter)
{
    // The channels page keeps download, export, summary and hint, but has no run buttons and no
    // filter combo; filter() still answers "все".
    DialogPage page(TableKind::Channels);
    EXPECT_EQ(page.objectName(), u"channels_list"_s);
    EXPECT_EQ(page.download_button()->objectName(), u"channels_download"_s);
    EXPECT_EQ(page.export_button()->objectName(), u"channels_export"_s);
    EXPECT_EQ(page.classify_button(), nullptr);
    EXPECT_EQ(page.warmth_button(), nullptr);
    EXPECT_EQ(page.stop_button(), nullptr);
    EXPECT_EQ(page.findChild<QComboBox *>(), nullptr);
    EXPECT_EQ(page.filter(), u"все"_s);
    ASSERT_NE(page.findChild<QLabel *>(u"channels_summary"_s), nullptr);
    EXPECT_EQ(tip_text(page.findChild<QLabel *>(u"channels_hint"_s)),
              u"Подписки и вещательные каналы. Они не участвуют в разборе типов и в рассылке — список нужен, "
              u"чтобы видеть, что в аккаунте есть."_s);
}

TEST(DialogPage, TableStartsEmptySortedByTitleAndShowsWhatItIsGiven)
{
    DialogPage page(TableKind::Channels);
    QTableView *table = page.table();
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(page.model().rowCount(), 0);
    QStringList headers;
    for (int c = 0; c < page.model().columnCount(); ++c)
        headers << page.model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // Column 0 has no header text; the sorted column's header gets an arrow, "↑" on the title
    // before any table is shown.
    EXPECT_EQ(headers, (QStringList{u""_s, u"Канал  ↑"_s, u"Username"_s, u"Описание"_s, u"Последнее"_s}));
    EXPECT_EQ(page.summary(), u""_s);

    // Sorting by {"username", true} moves the arrow to the Username header and turns it to "↓".
    page.show_table(table_of(TableKind::Channels,
                             {{{"title", u"Новости 📰"_s}, {"username", u"news"_s}, {"about", u"Главное"_s},
                               {"date", u"2025-04-30"_s}}},
                             {u"username"_s, true}));
    ASSERT_EQ(page.model().rowCount(), 1);
    EXPECT_EQ(page.model().index(0, 1).data().toString(), u"Новости 📰"_s);
    // The date column, 4, is left-aligned and vertically centred.
    EXPECT_EQ(page.model().index(0, 4).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(page.model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), u"Username  ↓"_s);
    // The summary is empty before a table and counts the rows after, "всего 1".
    EXPECT_EQ(page.summary(), u"всего 1"_s);
}

TEST(DialogPage, EachColumnHasItsOwnWidth)
{
    const auto widths = [](TableKind kind) {
        QList<int> out;
        for (const tables::Column &column : tables::columns(kind))
            out << column_width(kind, column.key);
        return out;
    };
    // The nine people widths sum to 1274 and the seven groups widths to 1224, the totals the
    // layout tests work against.
    EXPECT_EQ(widths(TableKind::People), (QList<int>{34, 180, 120, 150, 150, 120, 130, 190, 200}));
    EXPECT_EQ(widths(TableKind::Groups), (QList<int>{34, 240, 140, 140, 190, 260, 220}));
    EXPECT_EQ(widths(TableKind::Channels), (QList<int>{34, 320, 180, 320, 120}));
}

TEST(DialogPage, ExtraWidthGoesToTheStretchingColumnsInProportion)
{
    DialogPage page(TableKind::Groups);
    page.resize(400, 400); // narrower than the columns: they keep their widths
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QHeaderView *header = page.table()->horizontalHeader();
    const QList<int> widths = {34, 240, 140, 140, 190, 260, 220};
    for (int c = 0; c < widths.size(); ++c)
        EXPECT_EQ(header->sectionSize(c), widths[c]) << c;

    // The new width exceeds the columns' 1224 total, so the viewport has spare width to share out.
    page.resize(1224 + 1050 + 200, 400);
    QApplication::processEvents();
    const int extra = page.table()->viewport()->width() - 1224;
    ASSERT_GT(extra, 0);
    // The pick column (34) and column 3 (140) keep their widths, yet all sections together fill
    // the viewport exactly.
    EXPECT_EQ(header->sectionSize(0), 34);
    EXPECT_EQ(header->sectionSize(3), 140);
    int sum = 0;
    for (int c = 0; c < widths.size(); ++c)
        sum += header->sectionSize(c);
    EXPECT_EQ(sum, page.table()->viewport()->width());
    // Title (240) gets about twice what username (140) gets, description (260) more than both.
    const int title_share = header->sectionSize(1) - 240;
    const int username_share = header->sectionSize(2) - 140;
    // The ratio of the shares matches 240/140, about 1.71, within 0.02, so spare width goes in
    // proportion to the base widths, rounding aside.
    EXPECT_NEAR(double(title_share) / username_share, 240.0 / 140.0, 0.02);
    EXPECT_GT(header->sectionSize(5) - 260, title_share);
}

TEST(DialogPage, ChoosingAFilterEntrySignals)
{
    DialogPage page(TableKind::People);
    QSignalSpy changed(&page, &DialogPage::filter_changed);
    auto *filter = page.findChild<QComboBox *>(u"people_filter"_s);
    // setCurrentIndex alone emits filter_changed, so the page reacts to the index change itself,
    // not only to activated; the last entry is "без типа".
    filter->setCurrentIndex(filter->count() - 1);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), u"без типа"_s);
    EXPECT_EQ(page.filter(), u"без типа"_s);
}

TEST_F(ShownPage, ShowsTheCellsAndTheSummary)
{
    ASSERT_EQ(page.model().rowCount(), 3);
    ASSERT_EQ(page.model().columnCount(), 9);
    const auto text = [&](int row, int column) { return page.model().index(row, column).data().toString(); };
    // Column 0 shows ☑ for ticked rows and ☐ for the excluded id2; column 2 gives "@anna", or "id
    // 2" without a username; column 3 puts a colour marker before the type, e.g. "🟩 клиент", and
    // "—" when there is none.
    EXPECT_EQ(text(0, 0), u"☑"_s);
    EXPECT_EQ(text(1, 0), u"☐"_s);
    EXPECT_EQ(text(0, 1), u"Анна 🌸"_s);
    EXPECT_EQ(text(0, 2), u"@anna"_s);
    EXPECT_EQ(text(1, 2), u"id 2"_s);
    EXPECT_EQ(text(0, 3), u"🟩 клиент"_s);
    EXPECT_EQ(text(2, 3), u"—"_s);
    EXPECT_EQ(page.model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"Имя  ↑"_s);
    // The summary counts all rows, those with a type, each type, and the rows shown.
    EXPECT_EQ(page.summary(), u"всего 3, разобрано 1 (клиент 1)   ·   показано 3"_s);
    // A row past the end gives an invalid value rather than text.
    EXPECT_FALSE(page.model().index(3, 0).data().isValid());
}

TEST_F(ShownPage, HeaderClicksSignalTheColumnKeyButNotForPick)
{
    QSignalSpy clicked(&page, &DialogPage::header_clicked);
    QHeaderView *header = page.table()->horizontalHeader();
    auto click_header = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // Sections 4 and 3 give their column keys, "company" and "kind", in click order; the click on
    // section 0, the pick column, signals nothing.
    click_header(4);
    click_header(3);
    click_header(0);
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked[0][0].toString(), u"company"_s);
    EXPECT_EQ(clicked[1][0].toString(), u"kind"_s);
}

TEST_F(ShownPage, PickClickSignalsAndLeavesTheSelectionAlone)
{
    QSignalSpy picked(&page, &DialogPage::pick_clicked);
    // A click on a title cell selects its row and signals no pick.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cell(0, 1));
    EXPECT_EQ(selected_rows(), QList<int>{0});
    EXPECT_TRUE(picked.isEmpty());

    // A click on the pick cell signals its row, 2, and leaves the selection on row 0.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cell(2, 0));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toInt(), 2);
    EXPECT_EQ(selected_rows(), QList<int>{0});

    // A quick second click on the box flips it back rather than opening the chat.
    QSignalSpy opened(&page, &DialogPage::open_requested);
    // Both halves of the double click on row 1's box signal a pick, so the box flips twice and
    // ends as it was.
    double_click(cell(1, 0));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked[1][0].toInt(), 1);
    EXPECT_EQ(picked[2][0].toInt(), 1);
    EXPECT_EQ(selected_rows(), QList<int>{0});
}

TEST_F(ShownPage, DoubleClickAsksToOpenThatRow)
{
    QSignalSpy opened(&page, &DialogPage::open_requested);
    QSignalSpy table_clicks(page.table(), &QTableView::clicked);
    double_click(cell(1, 2));
    EXPECT_EQ(table_clicks.size(), 1); // the page takes the second half whole
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toInt(), 1);
    EXPECT_EQ(selected_rows(), QList<int>{1});
}

TEST_F(ShownPage, RightButtonOrControlClickAsksForTheMenuAndSelects)
{
    QSignalSpy menu(&page, &DialogPage::menu_requested);
    QTest::mouseClick(viewport(), Qt::RightButton, {}, cell(1, 3));
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0][0].toInt(), 1);
    // The menu signal carries the row and the click's global position, where the menu can be
    // placed.
    EXPECT_EQ(menu[0][1].toPoint(), viewport()->mapToGlobal(cell(1, 3)));
    EXPECT_EQ(selected_rows(), QList<int>{1});

#ifdef Q_OS_MACOS
    // On macOS Qt maps the Control key to MetaModifier, so this is a control-click on each
    // platform.
    const Qt::KeyboardModifier control = Qt::MetaModifier;
#else
    const Qt::KeyboardModifier control = Qt::ControlModifier;
#endif
    // Also on the pick cell: the menu, not a flip.
    QSignalSpy picked(&page, &DialogPage::pick_clicked);
    QTest::mouseClick(viewport(), Qt::LeftButton, control, cell(2, 0));
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[1][0].toInt(), 2);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(selected_rows(), QList<int>{2});
}

TEST_F(ShownPage, ClicksOutsideTheRowsDoNothing)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cell(0, 1));
    ASSERT_EQ(selected_rows(), QList<int>{0});
    QSignalSpy picked(&page, &DialogPage::pick_clicked);
    QSignalSpy opened(&page, &DialogPage::open_requested);
    QSignalSpy menu(&page, &DialogPage::menu_requested);

    // Points 5 pixels above the viewport's bottom in the pick and title columns, below the three
    // rows; the assert makes sure no row is there.
    const QPoint below_rows(cell(2, 0).x(), viewport()->height() - 5);
    const QPoint below_title(cell(2, 1).x(), viewport()->height() - 5);
    ASSERT_FALSE(page.table()->indexAt(below_rows).isValid());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, below_rows);
    double_click(below_title);
    QTest::mouseClick(viewport(), Qt::RightButton, {}, below_title);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(menu.isEmpty());
    EXPECT_EQ(selected_rows(), QList<int>{0});
}

TEST(TypeMenu, EntriesInOrder)
{
    QWidget parent;
    const std::unique_ptr<QMenu> menu(build_type_menu(anna_menu(), &parent));
    EXPECT_FALSE(menu->isTearOffEnabled());
    EXPECT_EQ(action_texts(*menu), (QStringList{u"Анна && Co 🌸"_s, u"---"_s, u"✓ 🟩 можно"_s, u"   🟨 осторожно"_s,
                                                u"   🟥 нельзя"_s, u"---"_s, u"убрать тип"_s, u"открыть чат"_s}));
    const QList<QAction *> actions = menu->actions();
    // The title entry is disabled so it cannot be chosen, while the three type entries are
    // enabled.
    EXPECT_FALSE(actions[0]->isEnabled());
    for (QAction *action : actions.mid(2, 3))
        EXPECT_TRUE(action->isEnabled());

    struct Case
    {
        qsizetype action;
        TypeChoice::Action expected;
        QString value;
    };
    // type_choice reads an action back: the title gives Nothing, "   🟨 осторожно" gives SetType
    // with the bare type "осторожно", and the last two give RemoveType and OpenChat.
    const Case cases[] = {
        {0, TypeChoice::Action::Nothing, {}},
        {3, TypeChoice::Action::SetType, u"осторожно"_s},
        {6, TypeChoice::Action::RemoveType, {}},
        {7, TypeChoice::Action::OpenChat, {}},
    };
    for (const Case &c : cases) {
        const TypeChoice choice = type_choice(actions[c.action]);
        EXPECT_EQ(choice.action, c.expected) << c.action;
        EXPECT_EQ(choice.value, c.value) << c.action;
    }
    // A null action, as when no entry is chosen, gives Nothing.
    EXPECT_EQ(type_choice(nullptr).action, TypeChoice::Action::Nothing);
}

TEST(TypeMenu, ExecGivesTheChosenEntry)
{
    QWidget parent;
    parent.resize(300, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    when_menu_opens([](QMenu *menu) {
        // The fourth entry is the "осторожно" type; its centre is clicked while the menu is open.
        QAction *careful = menu->actions().at(3);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(careful).center());
    });
    const TypeChoice chosen = exec_type_menu(anna_menu(), parent.mapToGlobal(QPoint(20, 20)), &parent);
    EXPECT_EQ(chosen.action, TypeChoice::Action::SetType);
    EXPECT_EQ(chosen.value, u"осторожно"_s);

    when_menu_opens([](QMenu *menu) {
        QAction *open = menu->actions().last();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
    });
    EXPECT_EQ(exec_type_menu(anna_menu(), parent.mapToGlobal(QPoint(20, 20)), &parent).action,
              TypeChoice::Action::OpenChat);

    // Escape closes the menu without a choice, which gives Nothing.
    when_menu_opens([](QMenu *menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    EXPECT_EQ(exec_type_menu(anna_menu(), parent.mapToGlobal(QPoint(20, 20)), &parent).action,
              TypeChoice::Action::Nothing);
    // No menu is left under the parent after the three runs, so exec_type_menu disposes of each
    // menu it makes.
    EXPECT_TRUE(parent.findChildren<QMenu *>().isEmpty());
}
