// The settings window in the real main window: what it shows, how it checks and stores, and that
// the main window follows a saved change at once.
#include "gui/settings/settings_window.h"

#include "core/classify/prompts.h"
#include "core/common/config.h"
#include "core/runs/progress.h"
#include "gui/settings/settings_controller.h"
#include "support/app_harness.h"
#include "support/file_size_limit.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::testing::FakeSleeper;
using marlinde::testing::FileSizeLimit;
using marlinde::testing::HttpServer;
using marlinde::testing::TempPaths;

namespace {

// Every key of the file in its own order, numbers where the window writes numbers, and a key of
// some later version at the end: a save must leave all of it where it was.
const QByteArray STORED = R"({
  "api_id": "12345",
  "api_hash": "0123456789abcdef0123",
  "google_file": "",
  "messages": [
    {
      "title": "Вариант 1",
      "text": "Привет, {NAME}!"
    }
  ],
  "active_message": 0,
  "openrouter_key": "sk-old",
  "openrouter_model": "google/gemini-2.5-flash-lite",
  "openrouter_about": "Организую конференции",
  "openrouter_company": "Brenvik",
  "personalize": false,
  "batch_size": 10,
  "last_source": "sheet",
  "last_group": "",
  "last_folder": "",
  "last_segment": "",
  "excluded": [],
  "invite_window_days": 180,
  "min_delay_seconds": 20,
  "max_delay_seconds": 45,
  "daily_limit": 150,
  "columns": {
    "name": 2,
    "telegram": 5,
    "group": 6,
    "done": 7
  },
  "sender_name": "Ведан",
  "sender_intro": "организатор Velmorfest",
  "sender_gender": "м",
  "future_key": {
    "kept": true
  }
})";

// Source labels of two sheet groups; the done lists are kept per label.
const QString SPEAKERS = u"таблица · Спикеры"_s;
const QString PARTNERS = u"таблица · Партнёры"_s;

// start_with writes the settings file before the app starts, so the app loads exactly those bytes.
class SettingsTest : public marlinde::testing::AppHarness
{
protected:
    void start_with(const QByteArray &credentials)
    {
        TempPaths::write(temp.paths().credentials_path(), credentials);
        start();
    }

    SettingsWindow *open_settings()
    {
        // The header button opens the window through the settings controller, which holds it.
        find<QPushButton>(u"settings_button"_s)->click();
        return settings_window();
    }
    // Null once the window has closed and been deleted, which the close checks rely on.
    SettingsWindow *settings_window() const { return app->settings_window().window(); }
    // The edit field for one settings key.
    QLineEdit *entry(const QString &key) const { return settings_window()->entry(key); }
    void type(const QString &key, const QString &text) const { entry(key)->setText(text); }
    void click(const QString &name) const { settings_window()->findChild<QPushButton *>(name)->click(); }
    // The settings file's raw bytes, for byte-for-byte comparisons.
    QByteArray file() const { return TempPaths::read(temp.paths().credentials_path()); }
    // The app's settings in memory, as opposed to what file() shows on disk.
    const config::Settings &settings() const { return app->settings().settings(); }
};

} // namespace

TEST_F(SettingsTest, OpensFromTheHeaderWithTheStoredValuesAndTheDefaults)
{
    // api_id is stored as a number, daily_limit as a string and the model as empty. Delays,
    // description and gender are missing. So the window must show the stored values as text and
    // defaults for the rest.
    start_with(R"({"api_id": 12345, "api_hash": "abc", "openrouter_model": "", "daily_limit": "90",
                   "sender_name": "Ведан"})");
    SettingsWindow *shown = open_settings();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), u"Настройки"_s);
    EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(shown->parentWidget(), window.get());
    // Equal minimum and maximum sizes keep the window at one size.
    EXPECT_EQ(shown->minimumSize(), shown->maximumSize()) << "not resizable";

    // Missing or empty values show their defaults: pauses of 20 and 45, the default model and the
    // default description.
    const QList<std::pair<QString, QString>> expected = {
        {u"api_id"_s, u"12345"_s},
        {u"api_hash"_s, u"abc"_s},
        {u"min_delay_seconds"_s, u"20"_s},
        {u"max_delay_seconds"_s, u"45"_s},
        {u"daily_limit"_s, u"90"_s},
        {u"openrouter_key"_s, {}},
        {u"openrouter_model"_s, config::DEFAULT_OPENROUTER_MODEL},
        {u"openrouter_about"_s, classify::DEFAULT_ABOUT},
        {u"openrouter_company"_s, {}},
        {u"sender_name"_s, u"Ведан"_s},
        {u"sender_intro"_s, {}},
    };
    for (const auto &[key, text] : expected) {
        ASSERT_TRUE(entry(key)) << key.toStdString();
        EXPECT_EQ(entry(key)->text(), text) << key.toStdString();
        // Each field is at least as wide as forty zeros in its own font.
        EXPECT_GE(entry(key)->width(), QFontMetrics(entry(key)->font()).horizontalAdvance(QString(40, u'0')));
    }
    // No gender is stored, so the first choice is checked.
    EXPECT_TRUE(shown->findChild<QRadioButton *>(u"gender_male"_s)->isChecked());
    EXPECT_EQ(shown->findChild<QRadioButton *>(u"gender_male"_s)->text(), u"пропустил, буду рад"_s);
    EXPECT_EQ(shown->findChild<QRadioButton *>(u"gender_female"_s)->text(), u"пропустила, буду рада"_s);

    QStringList buttons;
    for (const QString &name : {u"settings_save"_s, u"settings_instructions"_s, u"settings_updates"_s,
                               u"settings_folder"_s, u"settings_reset"_s})
        buttons << shown->findChild<QPushButton *>(name)->text();
    EXPECT_EQ(buttons, (QStringList{u"Сохранить"_s, u"Показать инструкцию"_s, u"Проверить обновления"_s,
                                    u"Открыть папку с файлами"_s, u"Сбросить «уже обработано»"_s}));
    EXPECT_EQ(shown->findChild<QLabel *>(u"settings_help"_s)->text(),
              u"Пауза меньше 15 секунд заметно повышает шанс словить FLOOD_WAIT.\n"
              u"Для аккаунта без истории массовых рассылок разумный потолок — 20–30 в день.\n"
              u"\n"
              u"Ключ OpenRouter нужен только для определения типов контактов.\n"
              u"google/gemini-2.5-flash-lite — $0.10 за миллион токенов и лучший\n"
              u"результат из проверенных. «Чем вы занимаетесь» модель использует,\n"
              u"чтобы отличить подрядчика от заказчика — без этого она путается.\n"
              u"Названия своей компании нужны, чтобы своих же сотрудников она\n"
              u"не записывала в клиенты: «Brenvik, brenvik.com».\n"
              u"\n"
              u"Имя и «кто вы» складываются в представление для тех, с кем\n"
              u"давно и формально не общались: «Меня Ведан зовут, я организатор\n"
              u"Velmorfest и гендиректор Brenvik»."_s);

    // A second press brings the same window forward.
    find<QPushButton>(u"settings_button"_s)->click();
    // The controller keeps one window and brings it forward instead of making a second one.
    EXPECT_EQ(settings_window(), shown);
    // Writes a picture of the window to /tmp for a person to look at; nothing here checks the
    // file.
    shown->grab().save(u"/tmp/marlinde_settings_window.png"_s);
}

// Saving stores every field trimmed, the numbers as numbers, logs, refreshes and closes; the
// file keeps its key order and every byte that did not change.
TEST_F(SettingsTest, SaveChangesOnlyWhatWasTypedAndKeepsTheFileInItsOrder)
{
    start_with(STORED);
    // The expected bytes below are built from STORED, so the start-up must not have rewritten the
    // file.
    ASSERT_EQ(file(), STORED) << "the start-up leaves a file in the program's own form as it is";
    // The QPointer turns null when the window is deleted, which is how its closing is seen.
    QPointer<SettingsWindow> shown = open_settings();
    // Surrounding spaces are trimmed, so the number 40 is stored.
    type(u"daily_limit"_s, u" 40 "_s);
    type(u"sender_intro"_s, u"  организатор Velmorfest и гендиректор Brenvik "_s);
    shown->findChild<QRadioButton *>(u"gender_female"_s)->setChecked(true);
    click(u"settings_save"_s);

    // Only the three changed values differ; every other byte, the key order and future_key stay.
    QByteArray expected = STORED;
    expected.replace(R"("daily_limit": 150)", R"("daily_limit": 40)");
    expected.replace(R"("sender_intro": "организатор Velmorfest")",
                     R"("sender_intro": "организатор Velmorfest и гендиректор Brenvik")");
    expected.replace(R"("sender_gender": "м")", R"("sender_gender": "ж")");
    EXPECT_EQ(file(), expected);
    // future_key holds an object, so text() gives nothing while the key is still present.
    EXPECT_EQ(config::load(temp.paths()).text("future_key"), QString());
    EXPECT_TRUE(config::load(temp.paths()).contains("future_key"));
    EXPECT_TRUE(log_records().endsWith(u"[ok] Настройки сохранены."_s)) << log_records().join(u'\n').toStdString();
    // The pauses stay at 20 and 45, above 15 seconds, so there is no warning.
    EXPECT_FALSE(log_text().contains(u"Пауза меньше 15 с"_s));
    // QTRY_VERIFY polls until the window has been deleted after the save.
    QTRY_VERIFY(!shown);
    EXPECT_TRUE(boxes.shown.empty());
}

// A number field that holds anything but a whole number stops the save at the first such field,
// named by its key; nothing changes, in memory or in the file, and the window stays for a fix.
TEST_F(SettingsTest, EveryNumberFieldRefusesWhatIsNotAWholeNumber)
{
    struct Case
    {
        QString min, max, limit;
        QString named;
    };
    // Fields are checked in the order min, max, limit, and the first that fails is named, so "+"
    // fails before "x" and "y". "4.5" and "1 0" are not whole numbers, an empty limit is refused,
    // and 99999999999 is too large for an int.
    const Case cases[] = {
        {u"abc"_s, u"45"_s, u"150"_s, u"min_delay_seconds"_s},
        {u"20"_s, u"4.5"_s, u"150"_s, u"max_delay_seconds"_s},
        {u"20"_s, u"45"_s, u"сто"_s, u"daily_limit"_s},
        {u"20"_s, u"45"_s, {}, u"daily_limit"_s},
        {u"+"_s, u"x"_s, u"y"_s, u"min_delay_seconds"_s},
        {u"20"_s, u"1 0"_s, u"150"_s, u"max_delay_seconds"_s},
        {u"20"_s, u"45"_s, u"99999999999"_s, u"daily_limit"_s},
    };
    start_with(STORED);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.named.toStdString() + " " + row.limit.toStdString());
        boxes.shown.clear();
        QPointer<SettingsWindow> shown = open_settings();
        // A valid change typed beside the bad numbers shows that nothing at all is taken.
        type(u"api_hash"_s, u"fedcba9876543210fedc"_s);
        type(u"min_delay_seconds"_s, row.min);
        type(u"max_delay_seconds"_s, row.max);
        type(u"daily_limit"_s, row.limit);
        click(u"settings_save"_s);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, u"error"_s);
        EXPECT_EQ(boxes.shown[0].text, u"Поле «%1» должно быть числом"_s.arg(row.named));
        // Neither the file nor the settings in memory take the new hash.
        EXPECT_EQ(file(), STORED);
        EXPECT_EQ(settings().get(config::API_HASH), u"0123456789abcdef0123"_s);
        // A short wait lets any deferred close happen before visibility is checked.
        QTest::qWait(20);
        ASSERT_TRUE(shown && shown->isVisible());
        // Closing discards what was typed, so each row starts again from the stored values.
        shown->close();
    }
    EXPECT_FALSE(log_text().contains(u"Настройки сохранены."_s));

    // Corrected, the same window saves.
    open_settings();
    // "сто" is refused again; then -5, a whole number, saves.
    type(u"daily_limit"_s, u"сто"_s);
    click(u"settings_save"_s);
    type(u"daily_limit"_s, u"-5"_s);
    click(u"settings_save"_s);
    // A negative limit passes the number check; daily_limit() reads -5 as the default of 150.
    EXPECT_EQ(settings().get(config::DAILY_LIMIT), -5) << "stored as typed";
    EXPECT_EQ(config::daily_limit(settings()), 150) << "and read as the default";
}

// The pauses are stored as delay_range corrects them; a short one is warned about after the save.
TEST_F(SettingsTest, PausesAreCorrectedBeforeTheyAreStored)
{
    struct Case
    {
        QString min, max;
        int low, high;
        bool warned;
    };
    // Traced: 3/4 becomes 5/6, because the minimum is raised to 5 and a maximum not above it
    // becomes minimum + 1. 30/20 becomes 30/31, 15/15 becomes 15/16, -7/+9 becomes 5/9, and 14/60
    // stays. Each stored minimum below 15 is warned about.
    const Case cases[] = {
        {u"3"_s, u"4"_s, 5, 6, true},
        {u"30"_s, u"20"_s, 30, 31, false},
        {u"-7"_s, u"+9"_s, 5, 9, true},
        {u"15"_s, u"15"_s, 15, 16, false},
        {u"14"_s, u"60"_s, 14, 60, true},
        {u"2147483647"_s, u"1"_s, 2147483647, 0, false},
    };
    start_with(STORED);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.min.toStdString() + "/" + row.max.toStdString());
        // Only the records added by this save are compared.
        const qsizetype lines_before = log_records().size();
        open_settings();
        type(u"min_delay_seconds"_s, row.min);
        type(u"max_delay_seconds"_s, row.max);
        click(u"settings_save"_s);
        const config::Settings saved = config::load(temp.paths());
        EXPECT_EQ(saved.integer("min_delay_seconds"), row.low);
        if (row.high)
            EXPECT_EQ(saved.integer("max_delay_seconds"), row.high);
        else // one above the largest int: kept as the wider number it is
            EXPECT_TRUE(file().contains(R"("max_delay_seconds": 2147483648,)"));
        QStringList wanted{u"[ok] Настройки сохранены."_s};
        if (row.warned)
            wanted << u"[warn] Пауза меньше 15 с — Telegram это не любит."_s;
        // The ok line comes first, followed by the warning when there is one.
        EXPECT_EQ(log_records().mid(lines_before), wanted);
    }
}

TEST_F(SettingsTest, SecretFieldsAreMaskedUntilShownAndSaveTheSameEitherWay)
{
    start_with(STORED);
    open_settings();
    for (const QString &key : {u"api_hash"_s, u"openrouter_key"_s}) {
        SCOPED_TRACE(key.toStdString());
        QLineEdit *secret = entry(key);
        auto *show = settings_window()->findChild<QCheckBox *>(u"show_"_s + key);
        ASSERT_TRUE(show);
        EXPECT_EQ(show->text(), u"показать"_s);
        // A masked field shows one bullet per character.
        EXPECT_EQ(secret->displayText(), QString(secret->text().size(), u'•'));
        show->setChecked(true);
        EXPECT_EQ(secret->displayText(), secret->text());
        show->setChecked(false);
        EXPECT_EQ(secret->displayText(), QString(secret->text().size(), u'•'));
    }
    // api_id is not masked, so it has no checkbox and shows in clear.
    EXPECT_FALSE(settings_window()->findChild<QCheckBox *>(u"show_api_id"_s));
    EXPECT_EQ(entry(u"api_id"_s)->displayText(), u"12345"_s);

    // Saving with the secret shown stores the same text as with it masked; the other secret keeps
    // its stored value.
    type(u"openrouter_key"_s, u"sk-new"_s);
    settings_window()->findChild<QCheckBox *>(u"show_openrouter_key"_s)->setChecked(true);
    click(u"settings_save"_s);
    EXPECT_EQ(settings().get(config::OPENROUTER_KEY), u"sk-new"_s);
    EXPECT_EQ(settings().get(config::API_HASH), u"0123456789abcdef0123"_s);
}

// A new api_hash typed next to a bad number, then the window closed by its close control: the
// old hash stays, also when the main window saves the settings later.
TEST_F(SettingsTest, ClosingTheWindowDiscardsWhatWasTyped)
{
    start_with(STORED);
    QPointer<SettingsWindow> shown = open_settings();
    type(u"api_hash"_s, u"fedcba9876543210fedc"_s);
    type(u"daily_limit"_s, u"много"_s);
    // The bad limit stops the save, so the new hash is typed but not stored.
    click(u"settings_save"_s);
    shown->close();
    QTRY_VERIFY(!shown);
    // A later save from the main window writes the settings again; the old hash must still be what
    // it writes, so the typed one never reached memory.
    app->settings().set(config::LAST_GROUP, u"Спикеры"_s);
    EXPECT_EQ(config::load(temp.paths()).get(config::API_HASH), u"0123456789abcdef0123"_s);
    // Reopened, the window shows the stored hash again.
    EXPECT_EQ(open_settings()->entry(u"api_hash"_s)->text(), u"0123456789abcdef0123"_s);

    // Escape is the close control too.
    type(u"api_hash"_s, u"other"_s);
    // Escape closes the window too and also discards what was typed.
    QTest::keyClick(settings_window(), Qt::Key_Escape);
    QTRY_VERIFY(!settings_window());
    EXPECT_EQ(settings().get(config::API_HASH), u"0123456789abcdef0123"_s);
}

TEST_F(SettingsTest, AnEmptiedModelIsStoredEmptyAndShownAsTheDefaultNextTime)
{
    start_with(STORED);
    open_settings();
    // Only spaces, trimmed to an empty value.
    type(u"openrouter_model"_s, u"   "_s);
    click(u"settings_save"_s);
    EXPECT_EQ(config::load(temp.paths()).get(config::OPENROUTER_MODEL), QString());
    // An empty model reads as the default, and the window shows that default.
    EXPECT_EQ(config::openrouter_model(settings()), config::DEFAULT_OPENROUTER_MODEL);
    EXPECT_EQ(open_settings()->entry(u"openrouter_model"_s)->text(), config::DEFAULT_OPENROUTER_MODEL);
}

TEST_F(SettingsTest, WithoutAStoredGenderTheFirstChoiceIsTakenAndStored)
{
    // No gender and no description are stored.
    start_with(R"({"api_id": "1", "api_hash": "h"})");
    ASSERT_EQ(settings().get(config::SENDER_GENDER), QString());
    open_settings();
    EXPECT_TRUE(settings_window()->findChild<QRadioButton *>(u"gender_male"_s)->isChecked());
    EXPECT_FALSE(settings_window()->findChild<QRadioButton *>(u"gender_female"_s)->isChecked());
    click(u"settings_save"_s);
    EXPECT_EQ(settings().get(config::SENDER_GENDER), u"м"_s);
    // What was shown as the default description is stored with that text.
    EXPECT_EQ(settings().get(config::OPENROUTER_ABOUT), classify::DEFAULT_ABOUT);

    // Set straight through the settings, the gender is followed the next time the window opens.
    app->settings().set(config::SENDER_GENDER, u"ж"_s);
    open_settings();
    EXPECT_TRUE(settings_window()->findChild<QRadioButton *>(u"gender_female"_s)->isChecked());
}

TEST_F(SettingsTest, TheOtherButtonsHandTheirWorkOn)
{
    start_with(STORED);
    // The spies count emissions of the two signals the window's buttons hand work to.
    QSignalSpy update_asked(&app->settings_window(), &SettingsController::update_check_asked);
    QSignalSpy instructions_asked(&app->settings_window(), &SettingsController::instructions_asked);
    QPointer<SettingsWindow> shown = open_settings();

    click(u"settings_updates"_s);
    EXPECT_EQ(update_asked.count(), 1);
    click(u"settings_folder"_s);
    // The folder opens through the desktop layer, which records it as a file URL, and the window
    // stays open.
    EXPECT_EQ(desktop.links, QStringList{QUrl::fromLocalFile(temp.paths().data_dir).toString()});
    EXPECT_TRUE(shown->isVisible());

    type(u"api_id"_s, u"999"_s);
    // Asking for instructions closes the window without saving, so the typed api_id is lost.
    click(u"settings_instructions"_s);
    EXPECT_EQ(instructions_asked.count(), 1);
    QTRY_VERIFY(!shown);
    EXPECT_EQ(settings().get(config::API_ID), u"12345"_s) << "left without saving";
}

// The marks of the current source are forgotten after a question that is asked even when there
// are none; with the whole sheet chosen every group's list goes.
TEST_F(SettingsTest, ResetForgetsTheDoneMarksOfTheCurrentSource)
{
    start_with(STORED);
    open_settings();
    // With no source chosen, an information box appears instead of a question.
    click(u"settings_reset"_s);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, u"information"_s);
    EXPECT_EQ(boxes.shown[0].title, u"Нечего сбрасывать"_s);
    EXPECT_EQ(boxes.shown[0].text, u"Сначала выберите источник контактов."_s);

    const runs::Progress progress(temp.paths(), clock);
    progress.mark_done(SPEAKERS, u"ivan"_s);
    progress.mark_done(PARTNERS, u"olga"_s);
    // This third group is not shown below, so the reset must leave its list alone.
    progress.mark_done(u"таблица · Прочие"_s, u"petr"_s);
    // Showing both groups makes the whole sheet the current recipients, whose label the question
    // names.
    app->sheet().show_groups({{u"Спикеры"_s, {sources::Contact::make(u"ivan"_s, u"Иван"_s, 2, SPEAKERS)}},
                              {u"Партнёры"_s, {sources::Contact::make(u"olga"_s, u"Ольга"_s, 3, PARTNERS)}}});
    ASSERT_TRUE(app->recipients().current());
    const QString label = app->recipients().current()->label;
    const QString question = u"Забыть, кому уже сделаны черновики, для «%1»?\n\n"
                             u"После этого они снова попадут в рассылку."_s.arg(label);

    boxes.shown.clear();
    // No keeps every mark.
    boxes.question_answers = {false};
    click(u"settings_reset"_s);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, u"Сброс"_s);
    EXPECT_EQ(boxes.shown[0].text, question);
    EXPECT_EQ(progress.load_done(SPEAKERS).size(), 1);

    // Yes clears the lists of both shown groups.
    boxes.question_answers = {true};
    click(u"settings_reset"_s);
    EXPECT_TRUE(progress.load_done(SPEAKERS).isEmpty());
    EXPECT_TRUE(progress.load_done(PARTNERS).isEmpty());
    EXPECT_EQ(progress.load_done(u"таблица · Прочие"_s).size(), 1) << "not among the current recipients";
    EXPECT_TRUE(log_records().endsWith(u"[ok] Отметки сброшены для «%1»."_s.arg(label)));
    // The window stays open after a reset.
    EXPECT_TRUE(settings_window() && settings_window()->isVisible());

    // No marks left: it still asks.
    boxes.shown.clear();
    // With no marks left, the question is still asked.
    boxes.question_answers = {true};
    click(u"settings_reset"_s);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, u"question"_s);
}

namespace {

// Two pending rows, so a run lays two drafts with one pause between them.
const QByteArray SHEET = "Имя,Telegram,Кто напишет,Позвали\n"
                         "Иван,ivan_petrov,Спикеры,FALSE\n"
                         "Мария,maria_sokolova,Спикеры,FALSE\n";

// The real window on the scripted account with a sheet from 127.0.0.1 and waits that only count.
class SettingsInARunTest : public SettingsTest
{
protected:
    // Reads the sheet and logs in before each body, so every test here starts logged in with two
    // pending recipients.
    SettingsInARunTest()
    {
        qputenv("MARLINDE_SHEETS_URL", server.url().toString().toUtf8());
        server.answer("/spreadsheets/d/S/export", HttpServer::Response::text(200, SHEET, "text/csv"));
        TempPaths::write(scenario, R"({"account": {"id": 1, "first_name": "Анна", "username": "anna"},
            "login": {"code": "1"}, "peers": {"ivan_petrov": {"id": 101}, "maria_sokolova": {"id": 102}}})");
        TempPaths::write(temp.paths().credentials_path(), STORED);
        AppHarness::start(telegram::scripted_client_factory(scenario), &sleeper);
        find<QLineEdit>(u"sheet_url"_s)->setText(u"https://docs.google.com/spreadsheets/d/S/edit"_s);
        find<QPushButton>(u"read_sheet"_s)->click();
        wait_idle();
        boxes.text_answers = {u"+79990000000"_s, u"1"_s};
        find<QPushButton>(u"login_button"_s)->click();
        wait_idle();
    }
    ~SettingsInARunTest() override { qunsetenv("MARLINDE_SHEETS_URL"); }

    HttpServer server;
    QString scenario = temp.root() + u"/account.json"_s;
    // Nothing here waits in real time; total() gives the seconds asked for, which the checks
    // compare with the stored pauses.
    FakeSleeper sleeper{clock};
};

} // namespace

// Saved settings hold at once: step 3 shows the new daily limit and the next run waits the new
// pauses, without a restart.
TEST_F(SettingsInARunTest, ASavedChangeReachesTheMainWindowAndTheNextRun)
{
    ASSERT_TRUE(app->state().logged_in());
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    open_settings();
    type(u"daily_limit"_s, u"40"_s);
    type(u"min_delay_seconds"_s, u"30"_s);
    // A maximum of 20 below the minimum of 30 is stored as 31, so the pause falls between 30 and
    // 31.
    type(u"max_delay_seconds"_s, u"20"_s);
    click(u"settings_save"_s);
    // Step 3 follows the new limit as soon as the save returns.
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 40  "_s);

    find<QPushButton>(u"create_drafts"_s)->click();
    wait_idle();
    EXPECT_TRUE(log_text().contains(u"Создано: 2 · пропущено: 0 · ошибок: 0"_s)) << log_text().toStdString();
    // Two drafts mean one pause of 30 to 31 seconds.
    EXPECT_GE(sleeper.total(), 30) << "one pause between the two drafts";
    EXPECT_LE(sleeper.total(), 31);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 2 из 40  "_s);
}

// On a full disk the typed limit is not kept: the window says so and why, and the field and step 3
// show again the limit the file still holds.
TEST_F(SettingsInARunTest, ALimitTheFileCannotTakeIsPutBackAndTold)
{
    ASSERT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    // The bytes before the failing save, compared afterwards.
    const QByteArray kept = file();
    QPointer<SettingsWindow> shown = open_settings();
    type(u"daily_limit"_s, u"77"_s);
    {
        // The save has to write the settings file, and that fails while this limit holds.
        const FileSizeLimit full_disk(0);
        if (!full_disk.is_held())
            GTEST_SKIP() << "needs a file size limit (POSIX)";
        click(u"settings_save"_s);
    }
    // The file, the memory and step 3 all keep 150.
    EXPECT_EQ(file(), kept);
    EXPECT_EQ(settings().get(config::DAILY_LIMIT), 150);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 150  "_s);
    ASSERT_EQ(boxes.errors().size(), 1) << boxes.errors().join(u'\n').toStdString();
    const QString told = boxes.errors().front();
    // The box says the old values remain, then gives the reason naming the settings file.
    EXPECT_TRUE(told.startsWith(u"Настройки не сохранены — остались прежние значения.\n\nНе удалось записать "_s
                                + temp.paths().credentials_path()))
        << told.toStdString();
    EXPECT_FALSE(log_text().contains(u"Настройки сохранены."_s));
    ASSERT_TRUE(shown && shown->isVisible());
    // The field is put back to the stored 150, so the window shows what is really kept.
    EXPECT_EQ(entry(u"daily_limit"_s)->text(), u"150"_s);

    // With room on the disk again the same window saves.
    type(u"daily_limit"_s, u"77"_s);
    // The limit ended with its block, so this retyped value saves and step 3 follows it.
    click(u"settings_save"_s);
    EXPECT_EQ(config::load(temp.paths()).get(config::DAILY_LIMIT), 77);
    EXPECT_EQ(window->step_title(3), u"  3. Проверить и разослать — сегодня создано 0 из 77  "_s);
}
