/*
 * Tests the tabbed editor of message texts, which reads its tabs and the selected position from
 * the "messages" and "active_message" settings and writes them back. The fixture writes a settings
 * file, then builds a SettingsFile and the editor over it, with fake boxes that answer questions
 * from queued answers and a log callback that collects each line. A signal spy on the editor's
 * changed signal counts only edits that should refresh the window. The tests cover moving an old
 * single text into tabs, the status line and its remarks, when saves happen, adding, renaming and
 * deleting tabs, the personalise switch and the busy state.
 */
#include "core/common/config.h"
#include "core/common/text.h"
#include "core/compose/templates.h"
#include "gui/compose/variants_editor.h"
#include "support/fake_boxes.h"
#include "support/temp_paths.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeBoxes;
using marlinde::testing::TempPaths;

namespace {

// Separator between the parts of the status line.
const QString SEP = u"   ·   "_s;
// Logged at the muted level only when the personalise switch is turned on.
const QString PERSONALIZE_NOTE
    = u"Начало письма будет своим: «Имя, привет!», форма «ты»/«вы» из вкладки «Контакты», извинение — "
      u"если вы не ответили\n"
      u"на последнее сообщение или уже звали, и оговорка, если человек уже отвечал про эту конференцию.\n"
      u"Тело письма уходит дословно. Проверьте пробным прогоном."_s;

class VariantsEditorTest : public ::testing::Test
{
protected:
    // Stores tabs (and a selected position) as an earlier session would have left them.
    void write_tabs(const QList<config::TextTab> &tabs, int active = 0)
    {
        // Starts from the defaults so keys the test does not set still have their usual values in
        // the file.
        config::Settings stored = config::defaults();
        stored.set_tabs("messages", tabs);
        stored.set_integer("active_message", active);
        config::save(temp.paths(), stored);
    }

    void start()
    {
        // The old editor refers to the old SettingsFile, so it is destroyed before that object is
        // replaced.
        editor.reset();
        settings = std::make_unique<config::SettingsFile>(temp.paths(), config::load(temp.paths()));
        editor = std::make_unique<VariantsEditor>(*settings, boxes,
            [this](const QString &text, LogLevel level) { logged.emplace_back(text, level); });
        // Set up before load_messages, so a changed signal sent by loading would be counted; the
        // tests expect none.
        changed = std::make_unique<QSignalSpy>(editor.get(), &VariantsEditor::changed);
        editor->resize(700, 400);
        // Shown at a fixed size so focus, key presses and widget heights behave as in the window.
        editor->show();
        editor->load_messages();
    }

    void start_with(const QList<config::TextTab> &tabs, int active = 0)
    {
        write_tabs(tabs, active);
        start();
    }

    // Reads the file again each time, unlike settings, which holds the editor's in-memory copy.
    config::Settings stored() const { return config::load(temp.paths()); }
    QList<config::TextTab> stored_tabs() const { return stored().tabs("messages"); }
    // The raw file; an absent file reads as a null array, which the save tests rely on.
    QByteArray file() const { return TempPaths::read(temp.paths().credentials_path()); }

    QString status() const { return editor->status_label()->text(); }
    QTabWidget *tabs() const { return editor->tabs(); }
    QStringList tab_texts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    QStringList editor_texts() const
    {
        QStringList texts;
        for (QPlainTextEdit *area : editor->editors())
            texts << area->toPlainText();
        return texts;
    }
    QPushButton *button(const QString &name) const { return editor->findChild<QPushButton *>(name); }

    TempPaths temp;
    FakeBoxes boxes;
    std::unique_ptr<config::SettingsFile> settings;
    std::vector<std::pair<QString, LogLevel>> logged;
    std::unique_ptr<VariantsEditor> editor;
    std::unique_ptr<QSignalSpy> changed;
};

// The third text has NAME without braces, so it holds no name placeholder.
const QList<config::TextTab> THREE = {
    { u"Первый"_s, u"Привет, {NAME}!"_s },
    { u"Второй"_s, u"Здравствуйте, {NAME}."_s },
    { u"Третий"_s, u"Добрый день, NAME 👋"_s },
};

} // namespace

TEST_F(VariantsEditorTest, OldSingleTextBecomesTabsAndLeavesTheFileAtStart)
{
    // The old single "message" key, with a line of dashes and trailing blanks splitting it into
    // two texts.
    TempPaths::write(temp.paths().credentials_path(),
        R"({"message": "Привет, {NAME}!\n----  \nЗдравствуйте, {NAME} 👋", "api_id": "1"})");
    start();
    EXPECT_EQ(editor->tab_titles(), (QStringList { u"Вариант 1"_s, u"Вариант 2"_s }));
    // Tab labels pad the title with two spaces on each side.
    EXPECT_EQ(tab_texts(), (QStringList { u"  Вариант 1  "_s, u"  Вариант 2  "_s }));
    EXPECT_EQ(editor_texts(), (QStringList { u"Привет, {NAME}!"_s, u"Здравствуйте, {NAME} 👋"_s }));
    const config::Settings saved = stored();
    // Loading rewrites the file without the old key and keeps unrelated keys such as api_id.
    EXPECT_FALSE(file().contains("\"message\":")) << file().toStdString();
    EXPECT_FALSE(settings->settings().contains("message"));
    EXPECT_EQ(saved.tabs("messages"),
        (QList<config::TextTab> {
            { u"Вариант 1"_s, u"Привет, {NAME}!"_s }, { u"Вариант 2"_s, u"Здравствуйте, {NAME} 👋"_s } }));
    EXPECT_EQ(saved.integer("active_message"), 0);
    EXPECT_EQ(saved.text("api_id"), u"1"_s);
    EXPECT_EQ(changed->count(), 0) << "loading is no change of the person's";
}

TEST_F(VariantsEditorTest, NoTextsGiveTheDefaultTabSavedAtStart)
{
    start();
    EXPECT_EQ(editor->tab_titles(), QStringList { u"Вариант 1"_s });
    EXPECT_EQ(editor_texts(), QStringList { compose::DEFAULT_TEXT });
    EXPECT_EQ(stored_tabs(), (QList<config::TextTab> { { u"Вариант 1"_s, compose::DEFAULT_TEXT } }));
    // Without the variant count or remarks the status holds only the tab count and the save state.
    EXPECT_EQ(status(), u"вкладок: 1"_s + SEP + u"сохранено"_s);
    QPlainTextEdit *area = editor->active_editor();
    // The text loaded at start is not an undo step, so undo cannot empty the editor.
    EXPECT_FALSE(area->document()->isUndoAvailable()) << "the loaded text can't be undone";
    EXPECT_FALSE(area->document()->isModified());
    EXPECT_FALSE(editor->text_dirty());
}

TEST_F(VariantsEditorTest, StoredPositionSelectsItsTabOrTheFirst)
{
    struct Case
    {
        QByteArray active; // as written in the file
        int selected;
    };
    // Worked cases: 5 and -1 lie outside the two tabs and 1.5 is not whole, so they select the
    // first tab; the string "1" is read as a number and selects the second; "x" and null select
    // the first.
    const Case cases[] = { { "5", 0 }, { "1", 1 }, { "-1", 0 }, { "\"1\"", 1 }, { "\"x\"", 0 }, { "null", 0 },
        { "1.5", 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.active.toStdString());
        TempPaths::write(temp.paths().credentials_path(),
            R"({"messages": [{"title": "А", "text": "a {NAME}"}, {"title": "Б", "text": "b {NAME}"}],
                             "active_message": )"
                + c.active + "}");
        start();
        EXPECT_EQ(tabs()->currentIndex(), c.selected);
        EXPECT_EQ(editor->active_editor()->toPlainText(), c.selected == 0 ? u"a {NAME}"_s : u"b {NAME}"_s);
        const config::Settings settings_now = stored();
        const json::Value *saved = settings_now.value("active_message");
        ASSERT_NE(saved, nullptr);
        // Whatever was stored, start writes the selected position back as a plain integer.
        ASSERT_TRUE(saved->IsInt()) << "rewritten as a whole number at start";
        EXPECT_EQ(saved->GetInt(), c.selected);
    }
}

TEST_F(VariantsEditorTest, StatusLineDescribesTheSelectedText)
{
    struct Case
    {
        QString text;
        QString status;
    };
    // The status is built in this order: tab count, number of text variants when the text has
    // groups, the missing-name note, the save state, then the first remark. Worked: groups of 2
    // and 3 alternatives give 2 × 3 = 6 variants; in "{Привет| } NAME!" the blank alternative is
    // character 9, and in the fourth case "{Name}" starts at character 17. A blank text replaces
    // the tab count with «текст пустой».
    const Case cases[] = {
        { u"{Мы тут проводим|Проводим} встречу {a|b|c}, {NAME}"_s,
            u"вкладок: 2"_s + SEP + u"вариантов текста: 6"_s + SEP + u"сохранено"_s },
        { u"{Привет| } NAME!"_s,
            u"вкладок: 2"_s + SEP + u"сохранено"_s + SEP
                + u"строка 1, символ 9: пустой вариант в группе пропускается — эта часть не станет необязательной"_s },
        { u"Привет!"_s, u"вкладок: 2"_s + SEP + u"в этой вкладке нет {NAME}"_s + SEP + u"сохранено"_s },
        { u"Привет, NAMES и {Name}"_s,
            u"вкладок: 2"_s + SEP + u"в этой вкладке нет {NAME}"_s + SEP + u"сохранено"_s + SEP
                + u"строка 1, символ 17: {Name} не подставится — такой подстановки нет; может быть, {NAME}?"_s },
        { u"{Привет|Хай} 🎉"_s,
            u"вкладок: 2"_s + SEP + u"вариантов текста: 2"_s + SEP + u"в этой вкладке нет {NAME}"_s + SEP
                + u"сохранено"_s },
        { u"  \n\t "_s, u"текст пустой"_s + SEP + u"сохранено"_s },
        { QString(), u"текст пустой"_s + SEP + u"сохранено"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case starts a fresh editor; the second tab only makes the count 2.
        start_with({ { u"А"_s, c.text }, { u"Б"_s, u"Другая вкладка без имени"_s } });
        EXPECT_EQ(status(), c.status);
    }
}

// The first remark follows the status with its place in the text as typed; the tooltip lists
// them all, and the name check follows the personalise switch.
TEST_F(VariantsEditorTest, StatusLineWarnsAboutTheTextAndListsEveryRemark)
{
    const QString empty_alternative
        = u"строка 3, символ 9: пустой вариант в группе пропускается — эта часть не станет необязательной"_s;
    const QString unknown
        = u"строка 3, символ 12: {NAEM} не подставится — такой подстановки нет; может быть, {NAME}?"_s;
    const QString no_name
        = u"строка 1, символ 1: нет {NAME}, а «Дорабатывать под каждого» выключено — письмо не назовёт человека "
          u"по имени"_s;
    start_with({ { u"А"_s, u"\n\n{Привет|}, {NAEM}!\nКак дела?"_s } });
    EXPECT_EQ(status(),
        u"вкладок: 1"_s + SEP + u"в этой вкладке нет {NAME}"_s + SEP + u"сохранено"_s + SEP + empty_alternative
            + SEP + u"ещё замечаний: 1"_s);
    // The status shows only the first remark and counts the rest, while the tooltip lists every
    // remark, one per line.
    EXPECT_EQ(editor->status_label()->toolTip(), empty_alternative + u'\n' + unknown);

    // The switch starts on, so this click turns it off and the missing-name remark is added first.
    editor->personalize_box()->click();
    EXPECT_EQ(status(),
        u"вкладок: 1"_s + SEP + u"в этой вкладке нет {NAME}"_s + SEP + u"сохранено"_s + SEP + no_name + SEP
            + u"ещё замечаний: 2"_s);
    EXPECT_EQ(editor->status_label()->toolTip(), no_name + u'\n' + empty_alternative + u'\n' + unknown);

    // With text set directly the status is refreshed by hand; the new text has a name and no
    // remarks, so the tooltip empties and the unsaved edit shows as saving.
    editor->active_editor()->setPlainText(u"{Привет|Здравствуйте}, {NAME}!"_s);
    editor->update_text_status();
    EXPECT_EQ(status(), u"вкладок: 1"_s + SEP + u"вариантов текста: 2"_s + SEP + u"сохраняется…"_s);
    EXPECT_TRUE(editor->status_label()->toolTip().isEmpty());
}

TEST_F(VariantsEditorTest, ColumnModeHidesTheTabsAndSaysWhereTheTextComesFrom)
{
    start_with(THREE);
    editor->set_column_mode(true);
    // In column mode the status names the text's source and nothing else.
    EXPECT_EQ(status(), u"текст берётся из колонки таблицы для каждого человека"_s);
    EXPECT_TRUE(tabs()->isHidden());
    for (const QString &name : { u"add_variant"_s, u"rename_variant"_s, u"delete_variant"_s })
        EXPECT_TRUE(button(name)->isHidden()) << name.toStdString();
    EXPECT_FALSE(editor->status_label()->isHidden());

    // An edit in column mode leaves the status as it is.
    editor->active_editor()->insertPlainText(u"x"_s);
    editor->update_text_status();
    EXPECT_EQ(status(), u"текст берётся из колонки таблицы для каждого человека"_s);

    editor->set_column_mode(false);
    EXPECT_FALSE(tabs()->isHidden());
    EXPECT_FALSE(button(u"add_variant"_s)->isHidden());
    // Back in tab mode the status picks up the edit made above as a save still pending.
    EXPECT_EQ(status(), u"вкладок: 3"_s + SEP + u"сохраняется…"_s);
}

TEST_F(VariantsEditorTest, TypingShowsSavingAfterAPauseAndSavesLater)
{
    start_with(THREE);
    const QByteArray before = file();
    QPlainTextEdit *area = editor->active_editor();
    area->moveCursor(QTextCursor::End);
    QTest::keyClicks(area, u" ok"_s);
    EXPECT_TRUE(editor->text_dirty());
    // A key press only marks the text unsaved; the write waits for a pause.
    EXPECT_EQ(file(), before) << "no write on a key press";
    EXPECT_EQ(status(), u"вкладок: 3"_s + SEP + u"сохранено"_s) << "the status waits too";

    // First the status turns to saving within a second of the pause.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"вкладок: 3"_s + SEP + u"сохраняется…"_s, 1000);
    // Then the write lands and the status says saved.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"вкладок: 3"_s + SEP + u"сохранено"_s, 2000);
    EXPECT_EQ(stored_tabs().at(0).text, u"Привет, {NAME}! ok"_s);
    EXPECT_FALSE(editor->text_dirty());
    // Saves of typed text do not send changed.
    EXPECT_EQ(changed->count(), 0) << "typing doesn't refresh the window";

    // The text edit merges consecutive typing into one undo step, so one undo removes all three
    // characters and stops at the loaded text.
    area->undo();
    EXPECT_EQ(area->toPlainText(), u"Привет, {NAME}!"_s);
    EXPECT_FALSE(area->document()->isUndoAvailable()) << "undo stops at the loaded text";
}

// Right after a desktop login the clipboard is empty: the shortcut must leave the text as it is.
TEST_F(VariantsEditorTest, PastingAnEmptyClipboardKeepsTheText)
{
    start();
    QPlainTextEdit *area = editor->active_editor();
    const QString before = area->toPlainText();
    // An empty clipboard, as after a fresh desktop login.
    QGuiApplication::clipboard()->clear();
    area->setFocus();
    QTest::keySequence(area, QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(area->toPlainText(), before);
}

TEST_F(VariantsEditorTest, SavingWritesOnlyChangesUnlessForced)
{
    start_with(THREE);
    // With the file gone, any write would recreate it.
    QFile::remove(temp.paths().credentials_path());
    // Without force and with no change since the last save, nothing is written.
    editor->save_messages(false);
    EXPECT_TRUE(file().isNull()) << "nothing changed, nothing written";
    // Forced, all tabs are written even though nothing changed.
    editor->save_messages(true);
    EXPECT_EQ(stored_tabs(), THREE);

    editor->active_editor()->setPlainText(u"  Новый текст\n\n"_s);
    editor->save_messages(false);
    // The text is stored exactly as typed, blanks and trailing lines included.
    EXPECT_EQ(stored_tabs().at(0).text, u"  Новый текст\n\n"_s) << "stored whole and untrimmed";
}

TEST_F(VariantsEditorTest, AFailedSaveIsLoggedAndTheTextStaysUnsaved)
{
    start_with(THREE);
    // A folder where the file should be makes every write fail.
    QFile::remove(temp.paths().credentials_path());
    ASSERT_TRUE(QDir().mkpath(temp.paths().credentials_path()));
    editor->active_editor()->insertPlainText(u"правка "_s);
    // Switching tabs saves pending edits at once, and here that write fails.
    tabs()->setCurrentIndex(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, LogLevel::Err);
    EXPECT_FALSE(logged[0].first.isEmpty());
    EXPECT_TRUE(editor->text_dirty());
    // The status says the text is not on the disk, and why, instead of saving for ever.
    EXPECT_TRUE(status().contains(u"не сохранено: "_s + logged[0].first)) << status().toStdString();
    EXPECT_FALSE(status().contains(u"сохраняется"_s));
    // The tab switch still sends changed once, even though the save failed.
    EXPECT_EQ(changed->count(), 1);

    // Once the disk takes it again, the next save says so.
    ASSERT_TRUE(QDir().rmdir(temp.paths().credentials_path()));
    // A plain save retries, since the failed edit is still marked unsaved.
    editor->save_messages(false);
    EXPECT_TRUE(status().endsWith(u"сохранено"_s)) << status().toStdString();
    EXPECT_FALSE(status().contains(u"не сохранено"_s));
}

// The text is checked against what Telegram takes with the longest name of the list.
TEST_F(VariantsEditorTest, StatusWarnsOfALetterTelegramWouldRefuse)
{
    start_with({{u"Вариант 1"_s, u"Привет, {NAME}!"_s}});
    // Worked: "Привет, " is 8 characters, a 12-character name brings it to 20, the limit, so the
    // "!" at character 15 makes the letter 21 long.
    editor->set_room(compose::Room{.limit = 20, .longest_name = 12});
    EXPECT_TRUE(status().contains(u"строка 1, символ 15: отсюда письмо может выйти длиннее 20 знаков (до 21)"_s))
        << status().toStdString();
    // A limit of 4096 leaves room for the longest name, so the warning goes.
    editor->set_room(compose::Room{.limit = 4096, .longest_name = 12});
    EXPECT_FALSE(status().contains(u"длиннее"_s));
}

TEST_F(VariantsEditorTest, DeletingSelectsTheTabAtTheSamePlace)
{
    struct Case
    {
        int selected;
        QStringList titles;
        int now_selected;
    };
    // Deleting selects the tab that now stands at the same index, or the new last one when the
    // last was deleted: 0 stays 0, 1 stays 1, 2 becomes 1.
    const Case cases[] = {
        { 0, { u"Второй"_s, u"Третий"_s }, 0 },
        { 1, { u"Первый"_s, u"Третий"_s }, 1 },
        { 2, { u"Первый"_s, u"Второй"_s }, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        boxes.shown.clear();
        start_with(THREE, c.selected);
        // The delete asks first; this answer confirms.
        boxes.question_answers = { true };
        button(u"delete_variant"_s)->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, u"question"_s);
        EXPECT_EQ(boxes.shown[0].title, u"Удаление"_s);
        EXPECT_EQ(boxes.shown[0].text, u"Удалить вкладку «"_s + THREE.at(c.selected).title + u"»?"_s);
        EXPECT_EQ(editor->tab_titles(), c.titles);
        EXPECT_EQ(editor->editors().size(), 2);
        EXPECT_EQ(tabs()->currentIndex(), c.now_selected);
        EXPECT_EQ(changed->count(), 1);
        const config::Settings saved = stored();
        // The new selection and the shortened list are saved at once.
        EXPECT_EQ(saved.integer("active_message"), c.now_selected);
        EXPECT_EQ(saved.tabs("messages").size(), 2);
        EXPECT_EQ(saved.tabs("messages").at(c.now_selected).title, c.titles.at(c.now_selected));
    }
}

TEST_F(VariantsEditorTest, DeletingAnsweredNoChangesNothing)
{
    start_with(THREE, 1);
    const QByteArray before = file();
    boxes.question_answers = { false };
    editor->on_delete_variant();
    EXPECT_EQ(editor->tab_titles().size(), 3);
    EXPECT_EQ(tabs()->currentIndex(), 1);
    // A declined delete writes nothing at all.
    EXPECT_EQ(file(), before);
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(VariantsEditorTest, TheLastTabCantBeDeleted)
{
    start();
    // With one tab the delete only tells the user it cannot be done.
    editor->on_delete_variant();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, u"information"_s);
    EXPECT_EQ(boxes.shown[0].title, u"Нельзя удалить"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Должен остаться хотя бы один текст."_s);
    EXPECT_EQ(editor->editors().size(), 1);
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(VariantsEditorTest, AddingNumbersTheTabByTheCountSelectsAndSavesIt)
{
    start_with(THREE);
    button(u"add_variant"_s)->click();
    // The new title is «Вариант» plus the tab count after adding, here 3 + 1.
    EXPECT_EQ(editor->tab_titles().last(), u"Вариант 4"_s);
    EXPECT_EQ(tab_texts().last(), u"  Вариант 4  "_s);
    EXPECT_EQ(tabs()->currentIndex(), 3);
    // A new tab starts from the default text with a trailing line, which the variants below drop.
    EXPECT_EQ(editor->active_editor()->toPlainText(), u"Привет, {NAME}!\n"_s);
    EXPECT_FALSE(editor->active_editor()->document()->isUndoAvailable());
    EXPECT_EQ(editor->editor_variants(), QStringList { u"Привет, {NAME}!"_s });
    EXPECT_EQ(changed->count(), 1);
    const config::Settings saved = stored();
    EXPECT_EQ(saved.tabs("messages").size(), 4);
    EXPECT_EQ(saved.tabs("messages").last(), (config::TextTab { u"Вариант 4"_s, u"Привет, {NAME}!\n"_s }));
    EXPECT_EQ(saved.integer("active_message"), 3);

    // The number comes from the count, so a title may repeat.
    tabs()->setCurrentIndex(0);
    boxes.question_answers = { true };
    editor->on_delete_variant();
    editor->on_add_variant();
    // After deleting the first tab the count is 3 again, so the new title repeats «Вариант 4».
    EXPECT_EQ(
        editor->tab_titles(), (QStringList { u"Второй"_s, u"Третий"_s, u"Вариант 4"_s, u"Вариант 4"_s }));
}

TEST_F(VariantsEditorTest, RenamingTrimsAndCutsTheAnswer)
{
    const QString long_answer = u"🎉 Приглашение на конференцию!!"_s;
    // 30 code points, the emoji counting as one.
    ASSERT_EQ(text::code_points(long_answer), 30);
    struct Case
    {
        std::optional<QString> answer;
        QString title;
    };
    // Worked: the long answer is cut to its first 24 code points; blanks around an answer are
    // trimmed; a blank, empty or cancelled answer keeps the old title and leaves the file
    // untouched.
    const Case cases[] = {
        { long_answer, u"🎉 Приглашение на конфере"_s },
        { u"  Осень  "_s, u"Осень"_s },
        { u"   "_s, u"Второй"_s },
        { u""_s, u"Второй"_s },
        { std::nullopt, u"Второй"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.value_or(u"(cancel)"_s).toStdString());
        start_with(THREE, 1);
        const QByteArray before = file();
        boxes.shown.clear();
        boxes.text_answers = { c.answer };
        button(u"rename_variant"_s)->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, u"ask_text"_s);
        EXPECT_EQ(boxes.shown[0].title, u"Название вкладки"_s);
        EXPECT_EQ(boxes.shown[0].text, u"Как назвать этот текст?"_s);
        // The question is prefilled with the tab's current title.
        EXPECT_EQ(boxes.shown[0].initial, u"Второй"_s);
        EXPECT_FALSE(boxes.shown[0].secret);
        EXPECT_EQ(editor->tab_titles().at(1), c.title);
        EXPECT_EQ(tabs()->tabText(1), u"  "_s + c.title + u"  "_s);
        if (c.title == u"Второй")
            EXPECT_EQ(file(), before) << "nothing changes";
        else
            EXPECT_EQ(stored_tabs().at(1).title, c.title);
    }
}

TEST_F(VariantsEditorTest, StoredTitlesKeepTheirOwnBlanks)
{
    // Titles read from the file are not trimmed, unlike titles typed when renaming.
    start_with({ { u" с пробелом "_s, u"текст {NAME}"_s } });
    EXPECT_EQ(editor->tab_titles(), QStringList { u" с пробелом "_s });
    EXPECT_EQ(tab_texts(), QStringList { u"   с пробелом   "_s });
    EXPECT_EQ(stored_tabs().at(0).title, u" с пробелом "_s);
}

TEST_F(VariantsEditorTest, SwitchingTabsWritesThePositionAndPendingEditsAtOnce)
{
    start_with(THREE);
    editor->active_editor()->insertPlainText(u"Эй! "_s);
    // Switching tabs writes the selected index and the pending edit of the tab left, without
    // waiting for the pause.
    tabs()->setCurrentIndex(2);
    const config::Settings saved = stored();
    EXPECT_EQ(saved.integer("active_message"), 2);
    EXPECT_EQ(saved.tabs("messages").at(0).text, u"Эй! Привет, {NAME}!"_s);
    EXPECT_FALSE(editor->text_dirty());
    EXPECT_EQ(changed->count(), 1);
    // The variants come from the newly selected tab.
    EXPECT_EQ(editor->editor_variants(), QStringList { u"Добрый день, NAME 👋"_s });
}

TEST_F(VariantsEditorTest, PersonaliseSwitchIsStoredAndExplainedWhenTurnedOn)
{
    // A file holding only the switch, turned off.
    TempPaths::write(temp.paths().credentials_path(), R"({"personalize": false})");
    start();
    QCheckBox *box = editor->personalize_box();
    EXPECT_EQ(box->objectName(), u"personalize"_s);
    EXPECT_EQ(box->text(), u"Дорабатывать под каждого"_s);
    EXPECT_FALSE(box->isChecked());

    box->setChecked(true);
    // Turning it on updates the in-memory settings and the file at once.
    EXPECT_TRUE(settings->settings().flag("personalize", false));
    EXPECT_TRUE(stored().flag("personalize", false));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, PERSONALIZE_NOTE);
    EXPECT_EQ(logged[0].second, LogLevel::Muted);
    EXPECT_EQ(changed->count(), 1);

    box->setChecked(false);
    EXPECT_FALSE(stored().flag("personalize", true));
    // Only turning the switch on logs the note; both directions send changed.
    EXPECT_EQ(logged.size(), 1u) << "switching off logs nothing";
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(VariantsEditorTest, PersonaliseIsOnByDefault)
{
    start();
    EXPECT_TRUE(editor->personalize_box()->isChecked());
}

TEST_F(VariantsEditorTest, VariantsAreTheTrimmedSelectedTextOrNone)
{
    struct Case
    {
        QString text;
        QStringList variants;
    };
    // Only blanks at the start and end are trimmed; inner blank lines and indentation stay, and a
    // blank or empty text gives no variants.
    const Case cases[] = {
        { u"  Привет, {NAME}!\n\n"_s, { u"Привет, {NAME}!"_s } },
        { u"Строка 1\n\n  Строка 2 👋 \n"_s, { u"Строка 1\n\n  Строка 2 👋"_s } },
        { u" \n\t "_s, {} },
        { QString(), {} },
    };
    start_with(THREE, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        editor->active_editor()->setPlainText(c.text);
        EXPECT_EQ(editor->editor_variants(), c.variants);
    }
}

TEST_F(VariantsEditorTest, BusyDisablesTheTextsAndButtonsButNotTheTabs)
{
    start_with(THREE);
    // Busy disables the texts and their buttons but leaves the tabs, so the texts can still be
    // looked through.
    editor->set_busy(true);
    for (QPlainTextEdit *area : editor->editors())
        EXPECT_FALSE(area->isEnabled());
    for (const QString &name : { u"add_variant"_s, u"rename_variant"_s, u"delete_variant"_s })
        EXPECT_FALSE(button(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(tabs()->isEnabled());

    editor->set_busy(false);
    for (QPlainTextEdit *area : editor->editors())
        EXPECT_TRUE(area->isEnabled());
    EXPECT_TRUE(button(u"delete_variant"_s)->isEnabled());
}

TEST_F(VariantsEditorTest, WidgetsCarryTheirNamesAndLooks)
{
    start_with(THREE);
    EXPECT_NE(editor->findChild<QTabWidget *>(u"variant_tabs"_s), nullptr);
    EXPECT_NE(editor->findChild<QLabel *>(u"text_status"_s), nullptr);
    EXPECT_EQ(button(u"add_variant"_s)->text(), u"Добавить вариант"_s);
    EXPECT_EQ(button(u"rename_variant"_s)->text(), u"Переименовать"_s);
    EXPECT_EQ(button(u"delete_variant"_s)->text(), u"Удалить"_s);
    EXPECT_EQ(editor->status_label()->palette().color(QPalette::WindowText).name(), u"#6e7781"_s);
    QPlainTextEdit *area = editor->active_editor();
    EXPECT_GE(area->height(), 220);
    EXPECT_EQ(area->font().pointSize(), 13);
    EXPECT_EQ(area->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The editor carries exactly one child object with this name.
    EXPECT_EQ(area->findChildren<QObject *>(u"wheel_binder"_s).size(), 1);
}
