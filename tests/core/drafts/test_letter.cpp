/*
 * Tests how an edited letter is saved and logged, and which letter a contact gets. edit_line
 * formats one JSON line per save and log_edit appends it to the edits file. decide_save compares
 * the made and edited texts to keep, remove or store a draft. draft_for prefers a stored hand edit
 * over rendering the template. The DraftFor fixture owns the store, sender and event talk that
 * draft_for needs, and record() adds a record to fill.
 */
#include "core/drafts/letter.h"

#include "core/account/store.h"
#include "core/common/json.h"
#include "support/temp_paths.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::drafts;
using namespace Qt::StringLiterals;
using marlinde::testing::TempPaths;

namespace {

// The seconds are set so the expected line shows them cut off: 07:04:59 is written as 07:04, not
// rounded up.
const QDateTime SAVED_AT(QDate(2026, 3, 5), QTime(7, 4, 59));
const QDate TODAY(2026, 12, 17);

TEST(EditLine, KeysInOrderOnOneLineWithOnlyWhatJsonMustEscape)
{
    EXPECT_EQ(edit_line(SAVED_AT, u"Анна @anna"_s, u"Привет, Анна!\n\nЗовём \"на\" встречу"_s,
                        u"путь C:\\temp\tи ё"_s),
              QByteArray(R"({"when": "2026-03-05 07:04", "who": "Анна @anna", )"
                         R"("made": "Привет, Анна!\n\nЗовём \"на\" встречу", "edited": "путь C:\\temp\tи ё"})"
                         "\n"));
}

// Round trip through the JSON parser: CRLF, an emoji, guillemets, a backslash and quotes all
// survive, and the record stays on one line of the file.
TEST(EditLine, ReadsBackAsTheSameTexts)
{
    const QString made = u"«цитата» \\ \"кавычки\"\r\nстрока 😀"_s;
    const QByteArray line = edit_line(SAVED_AT, u"who"_s, made, u"ok"_s);
    ASSERT_TRUE(line.endsWith('\n'));
    ASSERT_EQ(line.count('\n'), 1);
    json::Document document;
    QString error;
    // trimmed() drops the trailing newline before parsing.
    ASSERT_TRUE(json::parse(line.trimmed(), document, &error)) << error.toStdString();
    EXPECT_EQ(json::to_string(*json::member(document, "made")), made);
}

// log_edit creates the file on first use and appends afterwards, so two saves give two lines in
// call order.
TEST(LogEdit, AppendsOneLinePerSaveAndCreatesTheFile)
{
    TempPaths temp;
    // The state folder must exist first; the next test shows what happens without it.
    ensure_dirs(temp.paths());
    log_edit(temp.paths(), SAVED_AT, u"Анна"_s, u"было"_s, u"стало"_s);
    log_edit(temp.paths(), SAVED_AT.addSecs(60), u"Анна"_s, u"стало"_s, u"ещё"_s);
    EXPECT_EQ(TempPaths::read(temp.paths().edits_path()),
              edit_line(SAVED_AT, u"Анна"_s, u"было"_s, u"стало"_s)
                  + edit_line(SAVED_AT.addSecs(60), u"Анна"_s, u"стало"_s, u"ещё"_s));
}

// Without the folder log_edit neither throws nor creates the file; the failed write is simply
// dropped.
TEST(LogEdit, AFolderThatCannotTakeTheFileIsIgnored)
{
    TempPaths temp; // no state folder made
    log_edit(temp.paths(), SAVED_AT, u"Анна"_s, u"было"_s, u"стало"_s);
    EXPECT_FALSE(QFile::exists(temp.paths().edits_path()));
}

// A default SaveDecision means leave the draft as it is. Texts equal apart from blanks at the ends
// count as unchanged. An empty or blank edit removes the draft. Otherwise the decision is Set with
// the trimmed text and its flag true; an inner change such as an added blank line counts as a
// change.
TEST(DecideSave, KeepsRemovesOrStores)
{
    struct Case
    {
        const char *what;
        QString made;
        QString edited;
        SaveDecision expected;
    };
    const Case cases[] = {
        {"unchanged", u"Привет!\n\nТекст"_s, u"Привет!\n\nТекст\n"_s, {}},
        {"unchanged up to blanks", u"  Текст "_s, u"\nТекст\n\n"_s, {}},
        {"cleared", u"Текст"_s, u""_s, {DraftChange::Remove, {}, false}},
        {"only blanks left", u"Текст"_s, u" \n\t "_s, {DraftChange::Remove, {}, false}},
        {"changed", u"Текст"_s, u"  Новый текст\n"_s, {DraftChange::Set, u"Новый текст"_s, true}},
        {"changed inside", u"А\nБ"_s, u"А\n\nБ"_s, {DraftChange::Set, u"А\n\nБ"_s, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decide_save(c.made, c.edited), c.expected) << c.what;
}

class DraftFor : public ::testing::Test
{
protected:
    // Adds a record under the id through a store access that lasts only for this call, and returns
    // it for the test to fill.
    account::Record &record(const QString &id)
    {
        account::Store::Access records = store.access();
        return records.add(id);
    }

    account::Store store;
    runs::Sender sender;
    account::EventTalk talk;
};

TEST_F(DraftFor, AStoredEditWinsTrimmed)
{
    // A stored draft with blanks around it: draft_for returns it trimmed with the HAND_EDITED note
    // and ignores the template and the talk text.
    account::Record &anna = record(u"1"_s);
    anna.set_title(u"Анна"_s);
    anna.set_draft(u"\n  Моё письмо Анне  \n"_s);
    const auto contact = sources::Contact::make(u"anna"_s, u"Анна"_s, 2, u"таблица"_s);
    EXPECT_EQ(draft_for(contact, &anna, u"Привет, {NAME}!"_s, u"он: привет"_s, talk, sender, TODAY),
              (Letter{u"Моё письмо Анне"_s, runs::HAND_EDITED}));
}

// Alternatives stay for the person to pick while editing.
TEST_F(DraftFor, FillsTheNameAndLeavesAlternativesAsWritten)
{
    // The title differs from the name, and the expected text shows that {NAME} takes the record's
    // name, not its title.
    account::Record &anna = record(u"1"_s);
    anna.set_title(u"Анна Смирнова"_s);
    anna.set_name(u"Анна"_s);
    // A blank stored draft counts as none, so the template is rendered instead.
    anna.set_draft(u"  "_s);
    const auto contact = sources::Contact::make(u"anna_s"_s, u"Анна Смирнова"_s, 2, u"таблица"_s);
    const Letter letter = draft_for(contact, &anna,
                                    u"{Мы тут проводим|Проводим} встречу. Гость дня: {NAME}, ник {USERNAME}."_s,
                                    {}, talk, sender, TODAY);
    // The {a|b} alternatives are left as written, while {NAME} and {USERNAME} are filled.
    EXPECT_TRUE(letter.text.contains(u"{Мы тут проводим|Проводим} встречу"_s)) << letter.text.toStdString();
    EXPECT_TRUE(letter.text.contains(u"Гость дня: Анна, ник anna_s."_s)) << letter.text.toStdString();
    // A rendered letter carries a note of its own, never the hand-edited one.
    EXPECT_NE(letter.note, runs::HAND_EDITED);
    EXPECT_FALSE(letter.note.isEmpty());
}

// A spreadsheet recipient the store doesn't know: the name is read from the sheet's display name.
TEST_F(DraftFor, WithoutARecordTheNameComesFromTheDisplayName)
{
    // No username and no record; the display name has extra text after a bar.
    const auto contact = sources::Contact::make({}, u"Ангелина Галкина | дизайнер"_s, 2, u"таблица"_s);
    const Letter letter = draft_for(contact, nullptr, u"Гость дня: {NAME}."_s, {}, talk, sender, TODAY);
    // Only the first word of the display name is used, and the part after the bar never appears.
    EXPECT_TRUE(letter.text.contains(u"Гость дня: Ангелина."_s)) << letter.text.toStdString();
    EXPECT_FALSE(letter.text.contains(u"дизайнер"_s)) << letter.text.toStdString();
}

} // namespace
