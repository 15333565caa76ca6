// The letter window opened from the recipient list: the stored edit, saving, clearing, the edit
// log, and opening a recipient in Telegram.
#include "core/account/store.h"
#include "core/common/paths.h"
#include "core/drafts/letter.h"
#include "core/sources/contact.h"
#include "gui/drafts/draft_controller.h"
#include "gui/drafts/draft_window.h"
#include "gui/shell/visuals.h"
#include "support/app_harness.h"
#include "telegram/scripted_client.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;
using gui::RecipientModel;

namespace {

// Anna has an edit of her own; Oleg has none; Pavel is known only by his dialog id.
const QByteArray STORE = R"({
 "1": {"title": "Анна Смирнова", "username": "anna_s", "kind": "человек", "date": "2026-12-10",
       "name": "Анна", "company": "Студия", "role": "дизайнер", "draft": "  Анна, моё письмо  "},
 "2": {"title": "Олег", "username": "oleg", "kind": "человек", "date": "2026-11-01", "type": "коллеги"},
 "3": {"title": "Павел", "kind": "человек", "date": "2026-10-01"},
 "102": {"title": "Мария", "username": "maria_s", "kind": "человек", "date": "2026-12-12", "address": "ты"}
})";

// The account knows Maria's dialog only: Oleg's history can't be read.
const QByteArray SCENARIO = R"({
  "account": {"id": 1, "first_name": "Анна", "username": "anna"},
  "login": {"code": "1"},
  "message_text_length_max": 40,
  "dialogs": [
    {"id": 102, "first_name": "Мария", "username": "maria_s", "date": "2026-12-12T10:00:00Z",
     "history": [{"date": "2026-12-12T10:00:00Z", "text": "Привет! Как дела?"}]}
  ]
})";

const QString SOURCE = u"таблица · Спикеры"_s;

class DraftWindowTest : public marlinde::testing::AppHarness
{
protected:
    // The store, scenario and credentials are written before start(), because the scripted client
    // factory is handed the scenario path. The template and the sheet rows are set after the store
    // is loaded.
    void SetUp() override
    {
        ensure_dirs(temp.paths());
        marlinde::testing::TempPaths::write(temp.paths().store_path(), STORE);
        marlinde::testing::TempPaths::write(scenario, SCENARIO);
        marlinde::testing::TempPaths::write(temp.paths().credentials_path(), R"({"api_id": "1", "api_hash": "h"})");
        start(telegram::scripted_client_factory(scenario));
        wait_for_store();
        // {NAME} is filled per recipient (Angelina's letter reads "Гость дня: Ангелина."). The
        // alternation group stays in the assembled letter as written, which the clearing test
        // checks.
        app->texts().editor().active_editor()->setPlainText(u"Гость дня: {NAME}. {Мы тут проводим|Проводим} встречу."_s);
        // Angelina's row has neither a username nor an id. Pavel's row carries "id3", which the
        // link test expects to become user_id=3.
        app->sheet().show_groups({{u"Спикеры"_s,
                                   {sources::Contact::make(u"anna_s"_s, u"Анна"_s, 2, SOURCE),
                                    sources::Contact::make(u"oleg"_s, u"Олег"_s, 3, SOURCE),
                                    sources::Contact::make({}, u"Ангелина Галкина | дизайнер"_s, 4, SOURCE),
                                    sources::Contact::make({}, u"Павел"_s, 5, SOURCE, u"id3"_s),
                                    sources::Contact::make(u"maria_s"_s, u"Мария"_s, 6, SOURCE)}}});
    }

    // Queues the phone number and then the code "1" that the scenario's login expects, and clears
    // the shown boxes afterwards, so the tests that follow count only their own boxes.
    void log_in()
    {
        boxes.text_answers = {u"+79990000000"_s, u"1"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
        ASSERT_TRUE(app->state().logged_in());
        boxes.shown.clear();
    }

    // Searches the recipient rows by label. On a miss it records a non-fatal failure and returns
    // -1, so the test goes on and fails on its own checks.
    int row_of(const QString &label) const
    {
        const QList<sources::Contact> &rows = app->recipients().who_rows();
        for (int row = 0; row < rows.size(); ++row)
            if (rows.at(row).label() == label)
                return row;
        ADD_FAILURE() << "no row " << label.toStdString();
        return -1;
    }
    // Reads the text of the Edit column. The tests expect "✎ есть" when an edit is stored and a
    // bare "✎" when none is.
    QString edit_mark(const QString &label) const
    {
        const int row = row_of(label);
        return app->recipients().list().model().index(row, RecipientModel::Edit).data().toString();
    }
    // Clicks the pencil of a recipient and returns the window it opened.
    gui::DraftWindow *open(const QString &label)
    {
        // Returns the last DraftWindow child found, or nullptr if there is none. Once logged in,
        // the window appears only after the history is read, so right after the click this can be
        // nullptr.
        app->recipients().on_who_click(row_of(label), RecipientModel::Edit);
        const QList<gui::DraftWindow *> windows = window->findChildren<gui::DraftWindow *>();
        return windows.isEmpty() ? nullptr : windows.last();
    }
    static QString status(const gui::DraftWindow *draft)
    {
        // The status label carries the chance, what the program did, and any note about the
        // history.
        return draft->findChild<QLabel *>(u"draft_status"_s)->text();
    }
    // Closed windows are destroyed through deferred deletion. Flushing those events makes QPointer
    // go null and removes the window from findChildren.
    static void drop_closed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString stored_draft(const QString &id) const
    {
        std::unique_ptr<account::Store> store = account::load_store(temp.paths(), clock);
        const account::Store::Access records = store->access();
        const account::Record *record = records.find(id);
        return record && record->has("draft") ? record->draft() : u"<none>"_s;
    }
    // The tests take a null result to mean that nothing was ever written to the edit log.
    QByteArray edits() const { return marlinde::testing::TempPaths::read(temp.paths().edits_path()); }

    // Initialized when the fixture is built, so the path exists before SetUp writes the scenario
    // there.
    QString scenario = temp.root() + u"/account.json"_s;
};

TEST_F(DraftWindowTest, AStoredEditIsShownResetToAndKeptWhenSavedUnchanged)
{
    EXPECT_EQ(edit_mark(u"@anna_s"_s), u"✎ есть"_s);
    QPointer<gui::DraftWindow> draft = open(u"@anna_s"_s);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->windowTitle(), u"Письмо · @anna_s"_s);
    EXPECT_EQ(draft->findChild<QLabel *>(u"draft_head"_s)->text(), gui::isolated(u"Анна Смирнова"_s));
    EXPECT_TRUE(draft->findChild<QLabel *>(u"draft_details"_s)->text().contains(u"дизайнер"_s));
    EXPECT_TRUE(status(draft).startsWith(u"шанс "_s)) << status(draft).toStdString();
    EXPECT_TRUE(status(draft).endsWith(u"  ·  что сделала программа: правлено руками"_s));
    // The stored draft has spaces around it, but the editor shows it trimmed.
    EXPECT_EQ(draft->editor()->toPlainText(), u"Анна, моё письмо"_s);

    draft->editor()->setPlainText(u"что-то другое"_s);
    // reset() brings back the stored edit, not the assembled letter.
    draft->reset();
    EXPECT_EQ(draft->editor()->toPlainText(), u"Анна, моё письмо"_s);

    draft->save();
    drop_closed();
    EXPECT_FALSE(draft);
    // Saving the same text after trimming writes no edit line, and the stored value keeps its
    // original spaces.
    EXPECT_TRUE(edits().isNull());
    EXPECT_EQ(stored_draft(u"1"_s), u"  Анна, моё письмо  "_s);
    EXPECT_TRUE(log_text().contains(u"@anna_s — письмо сохранено"_s));
}

// Right after a desktop login the clipboard is empty: the shortcut must leave the letter as it is.
TEST_F(DraftWindowTest, PastingAnEmptyClipboardKeepsTheLetter)
{
    gui::DraftWindow *draft = open(u"@anna_s"_s);
    ASSERT_TRUE(draft);
    // The clipboard is emptied so the paste shortcut has nothing to insert.
    QGuiApplication::clipboard()->clear();
    draft->editor()->setFocus();
    QTest::keySequence(draft->editor(), QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(draft->editor()->toPlainText(), u"Анна, моё письмо"_s);
}

// The letter's length against what Telegram takes: the usual limit until the account says its own.
TEST_F(DraftWindowTest, TheLetterIsMeasuredAgainstTheAccountsLimit)
{
    gui::DraftWindow *draft = open(u"@anna_s"_s);
    ASSERT_TRUE(draft);
    const auto length = [&draft] { return draft->findChild<QLabel *>(u"draft_length"_s)->text(); };
    // "Анна, моё письмо" is 4+1+1+3+1+6 = 16 characters, measured against 4096 before any account
    // limit is known.
    EXPECT_EQ(length(), u"16 из 4096 знаков"_s);
    // The text is 2 + 4097 + 1 characters, but the label reports 4097, so the length is counted
    // after trimming.
    draft->editor()->setPlainText(u"  "_s + QString(4097, u'я') + u"\n"_s);
    EXPECT_EQ(length(), u"4097 из 4096 знаков — длиннее, Telegram не примет"_s);
    draft->close();
    drop_closed();

    // After login, the scenario's message_text_length_max of 40 replaces the default limit.
    log_in();
    open(u"@anna_s"_s);
    wait_idle();
    // The window appears only after the history read, so it is looked up after wait_idle. The
    // count is 1 because the earlier window was dropped.
    const QList<gui::DraftWindow *> windows = window->findChildren<gui::DraftWindow *>();
    ASSERT_EQ(windows.size(), 1);
    draft = windows.last();
    EXPECT_EQ(length(), u"16 из 40 знаков"_s);
}

TEST_F(DraftWindowTest, ClearingTheEditGivesTheAssembledLetterBack)
{
    gui::DraftWindow *draft = open(u"@anna_s"_s);
    ASSERT_TRUE(draft);
    draft->editor()->clear();
    // Saving an empty editor removes the draft key from the record. It writes no log line.
    draft->save();
    drop_closed();
    EXPECT_EQ(stored_draft(u"1"_s), u"<none>"_s);
    EXPECT_EQ(edit_mark(u"@anna_s"_s), u"✎"_s);
    EXPECT_TRUE(edits().isNull());

    draft = open(u"@anna_s"_s);
    ASSERT_TRUE(draft);
    // With no stored edit, the status no longer carries the hand-edited marker, and the editor
    // shows the assembled template again.
    EXPECT_FALSE(status(draft).contains(runs::HAND_EDITED));
    EXPECT_TRUE(draft->editor()->toPlainText().contains(u"{Мы тут проводим|Проводим} встречу"_s));
}

// The first save logs the assembled letter as made; a later one logs the previous edit.
TEST_F(DraftWindowTest, AnEditIsStoredAndEachChangeLogged)
{
    gui::DraftWindow *draft = open(u"@oleg"_s);
    ASSERT_TRUE(draft);
    // The assembled letter is captured before editing, because the first log line records it as
    // the previous text.
    const QString assembled = draft->made();
    EXPECT_FALSE(assembled.isEmpty());
    draft->editor()->setPlainText(u"Олег, \"приходи\"\nв субботу\n"_s);
    draft->save();
    drop_closed();
    // The trailing newline is trimmed; the inner newline and the quotes are kept.
    EXPECT_EQ(stored_draft(u"2"_s), u"Олег, \"приходи\"\nв субботу"_s);
    EXPECT_EQ(edit_mark(u"@oleg"_s), u"✎ есть"_s);

    draft = open(u"@oleg"_s);
    ASSERT_TRUE(draft);
    draft->editor()->setPlainText(u"Олег, ждём"_s);
    draft->save();
    drop_closed();
    // Both lines are expected with the same time, so this relies on the fixture clock not moving
    // between the two saves.
    const QDateTime now = clock.now();
    // The log must hold exactly two lines in order: the assembled letter to the first edit, then
    // the first edit to the second.
    EXPECT_EQ(edits(), drafts::edit_line(now, u"@oleg"_s, assembled, u"Олег, \"приходи\"\nв субботу"_s)
                           + drafts::edit_line(now, u"@oleg"_s, u"Олег, \"приходи\"\nв субботу"_s, u"Олег, ждём"_s));
}

// Logged in, the letter waits for the history; one that can't be read still opens, and says so.
TEST_F(DraftWindowTest, LoggedInTheHistoryIsReadFirst)
{
    log_in();
    // Logged in, the click first starts the history read, so no window exists yet.
    EXPECT_EQ(open(u"@maria_s"_s), nullptr);
    wait_idle();
    QList<gui::DraftWindow *> windows = window->findChildren<gui::DraftWindow *>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.last()->windowTitle(), u"Письмо · @maria_s"_s);
    // Maria's id 102 is a dialog in the scenario, so her history is read without a notice.
    EXPECT_FALSE(status(windows.last()).contains(u"переписку прочитать не вышло"_s)) << status(windows.last()).toStdString();

    // Oleg's record id 2 is not among the scenario's dialogs. His window still opens, with the
    // notice at the end of the status and no error box.
    open(u"@oleg"_s);
    wait_idle();
    windows = window->findChildren<gui::DraftWindow *>();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_TRUE(status(windows.last()).endsWith(u"; переписку прочитать не вышло"_s)) << status(windows.last()).toStdString();
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(u'\n').toStdString();
}

TEST_F(DraftWindowTest, WithoutTextNoWindowOpens)
{
    // A template of only whitespace counts as no text and shows a message box instead of a window.
    app->texts().editor().active_editor()->setPlainText(u"  \n"_s);
    EXPECT_EQ(open(u"@oleg"_s), nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нет текста"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сначала напишите текст письма."_s);
}

// The sheet's name is the head; the edit goes to the log but has no record to live in.
TEST_F(DraftWindowTest, ASheetRecipientUnknownToTheStoreLogsButKeepsNothing)
{
    // Angelina has no store record and no username. Her window has no details label, the chance is
    // 0, and {NAME} comes from the first word of the label.
    const QString label = u"Ангелина Галкина | дизайнер"_s;
    const QByteArray store_before = marlinde::testing::TempPaths::read(temp.paths().store_path());
    gui::DraftWindow *draft = open(label);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->findChild<QLabel *>(u"draft_head"_s)->text(), gui::isolated(label));
    EXPECT_EQ(draft->findChild<QLabel *>(u"draft_details"_s), nullptr);
    EXPECT_TRUE(status(draft).startsWith(u"шанс 0 "_s)) << status(draft).toStdString();
    EXPECT_TRUE(draft->made().contains(u"Гость дня: Ангелина."_s)) << draft->made().toStdString();
    draft->editor()->setPlainText(u"Ангелина, привет!"_s);
    draft->save();
    drop_closed();
    // The save writes one log line but leaves the store file byte-for-byte as it was, and the mark
    // stays a bare "✎".
    EXPECT_EQ(edits().count('\n'), 1);
    EXPECT_EQ(marlinde::testing::TempPaths::read(temp.paths().store_path()), store_before);
    EXPECT_EQ(edit_mark(label), u"✎"_s);
}

TEST_F(DraftWindowTest, NameAndCompanyOpenTheRecipientInTelegram)
{
    // The Who column with a username opens a resolve link. Pavel's Where column opens a link by
    // his numeric id.
    app->recipients().on_who_click(row_of(u"@oleg"_s), RecipientModel::Who);
    app->recipients().on_who_click(row_of(u"Павел"_s), RecipientModel::Where);
    EXPECT_EQ(desktop.links, (QStringList{u"tg://resolve?domain=oleg"_s, u"tg://openmessage?user_id=3"_s}));

    // With neither a username nor an id, no link is added and a single message box explains why.
    app->recipients().on_who_click(row_of(u"Ангелина Галкина | дизайнер"_s), RecipientModel::Who);
    EXPECT_EQ(desktop.links.size(), 2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Нет ссылки"_s);
    EXPECT_EQ(boxes.shown[0].text, u"У «Ангелина Галкина | дизайнер» нет ни username, ни id — открыть нечего."_s);
}

TEST_F(DraftWindowTest, EscapeClosesWithoutSaving)
{
    QPointer<gui::DraftWindow> draft = open(u"@oleg"_s);
    ASSERT_TRUE(draft);
    draft->editor()->setPlainText(u"не сохранять"_s);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is sent straight to the editor. The window closes and is deleted, with nothing stored
    // and nothing logged.
    QCoreApplication::sendEvent(draft->editor(), &escape);
    drop_closed();
    EXPECT_FALSE(draft);
    EXPECT_EQ(stored_draft(u"2"_s), u"<none>"_s);
    EXPECT_TRUE(edits().isNull());
}

} // namespace
