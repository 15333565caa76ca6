// The first-start wizard: its steps and pictures on its own, and in the real main window the
// start that opens it, the keys it saves and the demo it leaves alone.
#include "gui/onboarding/onboarding_window.h"

#include "core/common/config.h"
#include "gui/onboarding/step_canvas.h"
#include "gui/settings/settings_controller.h"
#include "gui/settings/settings_window.h"
#include "support/app_harness.h"
#include "telegram/scripted_client.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace marlinde;
using namespace marlinde::gui;
using namespace Qt::StringLiterals;
using marlinde::onboarding::Identity;
using marlinde::testing::FakeDesktop;
using marlinde::testing::TempPaths;
using marlinde::testing::contains_in_order;

namespace {

// A seven-digit id and a 16-character hex hash form a pair the wizard accepts; a hash one
// character shorter is refused below.
const QString API_ID = u"1234567"_s;
const QString API_HASH = u"0123456789abcdef"_s;

// Builds the wizard on its own, without the main window; the screenshots folder comes from the
// temp paths, so files saved by save_shot are the ones the wizard loads.
class WizardTest : public ::testing::Test
{
protected:
    // Replacing the unique_ptr destroys any wizard from an earlier call; the initial identity
    // fills the two key fields, and show() makes the isVisible checks meaningful.
    OnboardingWindow &open(const Identity &initial = {})
    {
        wizard = std::make_unique<OnboardingWindow>(initial, shots, desktop, nullptr);
        wizard->show();
        return *wizard;
    }
    // Finds a child by object name; it returns nullptr when none matches, and the helpers below
    // dereference it without a check.
    template<typename T>
    T *part(const QString &name) const
    {
        return wizard->findChild<T *>(name);
    }
    QString text_of(const QString &name) const { return part<QLabel>(name)->text(); }
    QPushButton *button(const QString &name) const { return part<QPushButton>(name); }
    // Steps are numbered 0 to 4, so this stops on the fifth; clicking Next there would try to
    // save, so the loop never does.
    void go_to_last() const
    {
        while (wizard->step() < 4)
            button(u"onboarding_next"_s)->click();
    }
    // Every pixel of the canvas is the background.
    bool blank(const QImage &image) const
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != wizard::BG)
                    return false;
        return true;
    }
    // A picture whose every pixel tells where it came from.
    static QImage coordinates(QSize size)
    {
        // Red holds x % 256, green y % 256 and blue the high parts, (x / 256) * 16 + y / 256, so
        // each pixel is unique while both sides stay under 4096; for example (300, 10) gives red
        // 44, green 10, blue 16.
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
        return image;
    }
    void save_shot(const QString &name, const QImage &image) const
    {
        // The temp folder starts without a screenshots folder, so it is made before each save.
        QDir().mkpath(shots);
        ASSERT_TRUE(image.save(QDir(shots).filePath(name), "PNG"));
    }

    TempPaths temp;
    // Depends on temp, which is declared above it; members are initialised in declaration order.
    QString shots = wizard::shots_folder(temp.paths().bundled_dir);
    FakeDesktop desktop;
    // Declared last so it is destroyed first, before the desktop fake and temp paths it was built
    // with.
    std::unique_ptr<OnboardingWindow> wizard;
};

} // namespace

TEST_F(WizardTest, WalksTheFiveStepsWithTheirTextsButtonsAndSchemes)
{
    // The prefilled pair is checked on the last step, where the fields must still show it
    // unchanged.
    open({u"42"_s, u"old"_s});
    EXPECT_EQ(wizard->windowTitle(), u"Первый запуск"_s);
    EXPECT_EQ(wizard->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(text_of(u"onboarding_title"_s), u"Шаг 1 из 5. Откройте my.telegram.org"_s);
    EXPECT_EQ(text_of(u"onboarding_text"_s),
              u"Программе нужны два ключа от Telegram. Они выдаются один раз и\n"
              u"бесплатно. Откройте my.telegram.org и введите свой номер телефона —\n"
              u"тот же, под которым вы сидите в Telegram."_s);
    EXPECT_FALSE(button(u"onboarding_back"_s)->isEnabled());
    EXPECT_TRUE(button(u"onboarding_open"_s)->isEnabled());
    button(u"onboarding_open"_s)->click();
    EXPECT_EQ(desktop.links, QStringList{u"https://my.telegram.org"_s});

    const QStringList titles = {u"Шаг 1 из 5. Откройте my.telegram.org"_s, u"Шаг 2 из 5. Введите код подтверждения"_s,
                                u"Шаг 3 из 5. Зайдите в API development tools"_s,
                                u"Шаг 4 из 5. Создайте приложение"_s, u"Шаг 5 из 5. Скопируйте ключи сюда"_s};
    QList<QImage> schemes;
    // Every step must draw a 640 by 250 canvas that is not blank and differs from every earlier
    // one; Back is off only on the first step, Open is on only there, and the key fields and the
    // "Сохранить и начать" label appear only on the last.
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(wizard->step(), step);
        EXPECT_EQ(text_of(u"onboarding_title"_s), titles[step]);
        EXPECT_EQ(wizard->canvas().size(), QSize(640, 250));
        EXPECT_FALSE(blank(wizard->canvas()));
        EXPECT_FALSE(schemes.contains(wizard->canvas())) << "each step draws its own scheme";
        schemes << wizard->canvas();
        EXPECT_EQ(button(u"onboarding_back"_s)->isEnabled(), step > 0);
        EXPECT_EQ(button(u"onboarding_open"_s)->isEnabled(), step == 0);
        EXPECT_EQ(part<QWidget>(u"onboarding_fields"_s)->isVisible(), step == 4);
        EXPECT_EQ(button(u"onboarding_next"_s)->text(), step == 4 ? u"Сохранить и начать"_s : u"Далее"_s);
        // No click on the last step, where Next would validate and save.
        if (step < 4)
            button(u"onboarding_next"_s)->click();
    }
    EXPECT_EQ(part<QLineEdit>(u"onboarding_api_id"_s)->text(), u"42"_s);
    EXPECT_EQ(part<QLineEdit>(u"onboarding_api_hash"_s)->text(), u"old"_s);
    // Back from the last step returns to step 3 and leaves the wizard open.
    button(u"onboarding_back"_s)->click();
    EXPECT_EQ(wizard->step(), 3);
    EXPECT_TRUE(wizard->isVisible());
}

// The pair is checked trimmed; a refusal keeps the wizard open with its line, which a move to
// another step clears.
TEST_F(WizardTest, TheKeysAreCheckedBeforeTheyAreGiven)
{
    struct Case
    {
        QString api_id, api_hash, error;
    };
    const QString id_error = u"api_id — это число, например 1234567"_s;
    const QString hash_error = u"api_hash похож на обрезанный, скопируйте целиком"_s;
    // Each case is a refused pair: empty, inner blank, letter, non-ASCII digits and a minus all
    // fail the id; a 15-character hash fails even with blanks around it, since trimming happens
    // first; when both are bad, the id error is the one shown.
    const Case cases[] = {
        {{}, API_HASH, id_error},
        {u"123 4567"_s, API_HASH, id_error},
        {u"12a4567"_s, API_HASH, id_error},
        {u"١٢٣"_s, API_HASH, id_error},
        {u"-1234567"_s, API_HASH, id_error},
        {API_ID, u"0123456789abcde"_s, hash_error},
        {API_ID, u"  0123456789abcde  "_s, hash_error},
        {u"x"_s, u"short"_s, id_error},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(QString(row.api_id + u" / "_s + row.api_hash).toStdString());
        // Each case opens a fresh wizard so no error line carries over from the previous one.
        open({row.api_id, row.api_hash});
        go_to_last();
        // Next on the last step runs the check; on refusal no pair is given and the window stays
        // open.
        button(u"onboarding_next"_s)->click();
        EXPECT_EQ(text_of(u"onboarding_error"_s), row.error);
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_FALSE(wizard->result_pair());
        button(u"onboarding_back"_s)->click();
        EXPECT_EQ(text_of(u"onboarding_error"_s), QString());
    }

    // Blanks and a tab around a valid pair are trimmed away; Return on the last step acts like
    // Next, saves the pair and hides the window.
    open({u"  1234567 "_s, u" 0123456789abcdef\t"_s});
    go_to_last();
    QTest::keyClick(wizard.get(), Qt::Key_Return);
    EXPECT_EQ(wizard->result_pair(), (Identity{API_ID, API_HASH}));
    EXPECT_FALSE(wizard->isVisible());
}

// Return and Enter each move one step on, so two presses reach step 2; Escape, closing the window
// and the skip button all end with no pair, even on the last step with valid keys, since only Next
// gives one.
TEST_F(WizardTest, ReturnGoesOnAndEscapeOrTheCloseButtonSkip)
{
    open({API_ID, API_HASH});
    QTest::keyClick(wizard.get(), Qt::Key_Return);
    QTest::keyClick(wizard.get(), Qt::Key_Enter);
    EXPECT_EQ(wizard->step(), 2);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(wizard->result_pair());

    open({API_ID, API_HASH});
    go_to_last();
    wizard->close();
    EXPECT_FALSE(wizard->result_pair());

    open({API_ID, API_HASH});
    go_to_last();
    button(u"onboarding_skip"_s)->click();
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(wizard->result_pair());
}

// Screenshots are cropped, then shrunk by the smallest factor up to 4 that fits 640 by 330,
// keeping every factor-th pixel; the canvas grows to hold a tall one.
TEST_F(WizardTest, ScreenshotsAreCroppedAndShrunkByAWholeFactor)
{
    struct Case
    {
        QSize file;
        int factor;
        QSize shown;
    };
    // For 1200 by 600, factor 2 gives 600 by 300, which fits. For 1400, factor 2 leaves 700, too
    // wide, so factor 3 gives ceil(1400/3) = 467. At 3000 the factor stops at 4 though 750 still
    // overflows. 641 wide and 331 tall are each one pixel over, so factor 2 gives 321 and 166. For
    // 200 by 2000, factor 4 gives 500 tall, which makes the canvas grow to 520.
    const Case cases[] = {
        {{1200, 600}, 2, {600, 300}},
        {{1400, 600}, 3, {467, 200}},
        {{3000, 600}, 4, {750, 150}},
        {{640, 330}, 1, {640, 330}},
        {{641, 100}, 2, {321, 50}},
        {{500, 331}, 2, {250, 166}},
        {{200, 2000}, 4, {50, 500}},
    };
    // The second step's screenshot is shown uncropped, so each shown size is the file size divided
    // by the factor and rounded up.
    const onboarding::Step &code = onboarding::steps()[1];
    for (const Case &row : cases) {
        SCOPED_TRACE(row.file.width());
        EXPECT_EQ(onboarding::shrink_factor(row.file), row.factor);
        const QImage source = coordinates(row.file);
        save_shot(code.shot, source);
        const QImage shown = wizard::load_shot(shots, code);
        ASSERT_EQ(shown.size(), row.shown);
        // Each sample of the shown picture must equal the source pixel at factor times its
        // position; with the coordinates picture this proves exactly every factor-th pixel is
        // kept.
        for (const QPoint at : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1),
                                QPoint(shown.width() / 2, shown.height() / 3)})
            EXPECT_EQ(shown.pixel(at), source.pixel(at * row.factor)) << at.x() << "," << at.y();
        const QImage canvas = wizard::render_canvas(shots, code);
        // The canvas keeps its 250 height unless the picture plus 20 pixels is taller, as 500 + 20
        // = 520 for the tall case.
        EXPECT_EQ(canvas.size(), QSize(640, std::max(250, row.shown.height() + 20)));
    }

    // The first step crops its file to 612 by 288 first, which then fits as it is.
    const onboarding::Step &phone = onboarding::steps()[0];
    // The crop starts at (48, 268) and is 612 by 288, so its last pixel is page (48 + 611, 268 +
    // 287) = (659, 555).
    const QImage page = coordinates({1000, 700});
    save_shot(phone.shot, page);
    const QImage cropped = wizard::load_shot(shots, phone);
    ASSERT_EQ(cropped.size(), QSize(612, 288));
    EXPECT_EQ(cropped.pixel(0, 0), page.pixel(48, 268));
    EXPECT_EQ(cropped.pixel(611, 287), page.pixel(659, 555));

    open();
    // 308 is the 288-pixel crop plus 20; the picture sits at (14, 10), so column 13 belongs to the
    // frame drawn in the line colour.
    EXPECT_EQ(wizard->canvas().size(), QSize(640, 308));
    EXPECT_EQ(wizard->canvas().pixel(14 + 10, 10 + 10), page.pixel(48 + 10, 268 + 10)) << "placed at (14, 10)";
    EXPECT_EQ(wizard->canvas().pixelColor(13, 30), wizard::LINE) << "framed";
}

// A missing file and a file that is not an image both give a null picture, and the canvas keeps
// the scheme's 640 by 250 size.
TEST_F(WizardTest, AMissingOrBrokenScreenshotFallsBackToTheScheme)
{
    const onboarding::Step &tools = onboarding::steps()[2];
    EXPECT_TRUE(wizard::load_shot(shots, tools).isNull());
    TempPaths::write(QDir(shots).filePath(tools.shot), "not a picture");
    EXPECT_TRUE(wizard::load_shot(shots, tools).isNull());
    EXPECT_EQ(wizard::render_canvas(shots, tools).size(), QSize(640, 250));
}

TEST(WizardPlace, CentredWithAThirdOfTheFreeHeightAboveNeverNegative)
{
    // x is left + (width - w) / 2 and y is top + (height - h) / 3: 100 + 200 = 300 and 50 + 133 =
    // 183; the second gives 290 and 100. When the window is larger than the area, or the area lies
    // off-screen at negative coordinates, each result is clamped to 0, not to the area's corner.
    EXPECT_EQ(placed_over(QRect(100, 50, 1000, 800), QSize(600, 400)), QPoint(300, 183));
    EXPECT_EQ(placed_over(QRect(0, 0, 1280, 800), QSize(700, 500)), QPoint(290, 100));
    EXPECT_EQ(placed_over(QRect(0, 0, 300, 200), QSize(600, 400)), QPoint(0, 0));
    EXPECT_EQ(placed_over(QRect(-500, -300, 400, 300), QSize(100, 100)), QPoint(0, 0));
}

namespace {

// The real window on an account that wants keys, as the real Telegram does, scripted here.
class WizardAtStartTest : public marlinde::testing::AppHarness
{
protected:
    // A minimal account with a login code; no keys are written here, each test writes its own
    // settings.
    WizardAtStartTest() { TempPaths::write(scenario, R"({"account": {"id": 1, "first_name": "Анна"}, "login": {"code": "1"}})"); }

    // needs_identity makes the scripted client want keys as a real account does; the demo factory
    // leaves it off, and then the wizard never appears.
    account::ClientFactory real_account() const
    {
        account::ClientFactory factory = telegram::scripted_client_factory(scenario);
        factory.needs_identity = true;
        return factory;
    }
    void write_settings(const QByteArray &json) const
    {
        TempPaths::write(temp.paths().credentials_path(), json);
    }

    QString scenario = temp.root() + u"/account.json"_s;
};

// Logged in this order after a skip; mid(7) in NeverForTheDemoNorWithBothKeys strips the
// seven-character "[warn] " tag before searching.
const QStringList SKIPPED = {u"[warn] Без api_id и api_hash программа не сможет войти в Telegram."_s,
                             u"[muted] Заполните их в «Настройках» или откройте инструкцию оттуда."_s};

} // namespace

// The harness answers the wizard with wizard_answers and records each identity it opened it with
// in wizard_shown; the wizard opens only once the event loop runs, so QTRY waits for it. The given
// keys are merged into the stored settings, sender_name is kept, and no login starts.
TEST_F(WizardAtStartTest, AFirstStartWithoutKeysShowsTheWizardAndSavesWhatItGives)
{
    write_settings(R"({"api_id": "", "sender_name": "Анна"})");
    wizard_answers = {Identity{API_ID, API_HASH}};
    start(real_account());
    EXPECT_TRUE(wizard_shown.empty()) << "not before the window is up";
    QTRY_COMPARE(wizard_shown.size(), size_t(1));
    EXPECT_EQ(wizard_shown[0], Identity{});
    const config::Settings saved = config::load(temp.paths());
    EXPECT_EQ(saved.get(config::API_ID), API_ID);
    EXPECT_EQ(saved.get(config::API_HASH), API_HASH);
    EXPECT_EQ(saved.get(config::SENDER_NAME), u"Анна"_s);
    EXPECT_TRUE(log_records().endsWith(u"[ok] Ключи сохранены. Теперь нажмите «Войти в Telegram»."_s));
    EXPECT_FALSE(app->shell().busy()) << "it does not log in";
}

// A numeric api_id is read as its digits, and a hash of blanks counts as missing; with no answer
// queued the wizard is skipped, the two lines are logged and the blank hash stays in the file as
// it was.
TEST_F(WizardAtStartTest, OneKeyMissingIsEnoughAndASkipIsToldInTheLog)
{
    write_settings(R"({"api_id": 7654321, "api_hash": "   "})");
    start(real_account());
    QTRY_COMPARE(wizard_shown.size(), size_t(1));
    EXPECT_EQ(wizard_shown[0], (Identity{u"7654321"_s, u"   "_s}));
    EXPECT_TRUE(contains_in_order(log_records(), SKIPPED));
    EXPECT_EQ(config::load(temp.paths()).text("api_hash"), u"   "_s);
}

// Each half waits half a second so a deferred wizard would have had time to show.
TEST_F(WizardAtStartTest, NeverForTheDemoNorWithBothKeys)
{
    start(telegram::scripted_client_factory(scenario));
    QTest::qWait(500);
    EXPECT_TRUE(wizard_shown.empty());

    write_settings(R"({"api_id": "1", "api_hash": "h"})");
    start(real_account());
    QTest::qWait(500);
    EXPECT_TRUE(wizard_shown.empty());
    EXPECT_FALSE(log_text().contains(SKIPPED.first().mid(7)));
}

// "Показать инструкцию" closes the settings and opens the wizard with the stored keys; a skip
// warns even though both are there, and changes nothing.
TEST_F(WizardAtStartTest, TheSettingsWindowOpensItOnRequest)
{
    // The id typed into the open settings window but not saved is not passed on: the wizard opens
    // with the stored "1". The settings window is closed or already deleted, which is why it is
    // held in a QPointer.
    write_settings(R"({"api_id": "1", "api_hash": "0123456789abcdef"})");
    start(real_account());
    find<QPushButton>(u"settings_button"_s)->click();
    QPointer<SettingsWindow> settings = app->settings_window().window();
    settings->entry(u"api_id"_s)->setText(u"999"_s);
    settings->findChild<QPushButton *>(u"settings_instructions"_s)->click();
    QTRY_COMPARE(wizard_shown.size(), size_t(1));
    EXPECT_TRUE(!settings || !settings->isVisible());
    EXPECT_EQ(wizard_shown[0], (Identity{u"1"_s, u"0123456789abcdef"_s}));
    EXPECT_TRUE(contains_in_order(log_records(), SKIPPED));
    EXPECT_EQ(config::load(temp.paths()).get(config::API_ID), u"1"_s);

    // The second time a pair is answered, and the app's settings take it at once.
    wizard_answers = {Identity{API_ID, API_HASH}};
    find<QPushButton>(u"settings_button"_s)->click();
    app->settings_window().window()->findChild<QPushButton *>(u"settings_instructions"_s)->click();
    QTRY_COMPARE(wizard_shown.size(), size_t(2));
    EXPECT_EQ(app->settings().get(config::API_ID), API_ID);
}

// The real wizard window over the real main window: walked through by keys and clicks.
TEST_F(WizardAtStartTest, TheRealWizardOpensOverTheWindowAndItsKeysAreSaved)
{
    // The harness shows the real wizard here, and the 20 ms timer drives it from inside its own
    // event loop while the modal window blocks start(); seen keeps the driver to a single pass.
    real_wizard = true;
    bool seen = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *shown = qobject_cast<OnboardingWindow *>(QApplication::activeModalWidget());
        if (!shown || seen)
            return;
        seen = true;
        EXPECT_EQ(shown->parentWidget(), window.get());
        shown->grab().save(u"/tmp/marlinde_onboarding_step1.png"_s);
        // Four Returns move from step 0 to the last step, where the fields are filled and saved.
        for (int step = 0; step < 4; ++step)
            QTest::keyClick(shown, Qt::Key_Return);
        shown->findChild<QLineEdit *>(u"onboarding_api_id"_s)->setText(API_ID);
        shown->findChild<QLineEdit *>(u"onboarding_api_hash"_s)->setText(API_HASH);
        shown->findChild<QPushButton *>(u"onboarding_next"_s)->click();
    });
    driver.start();
    start(real_account());
    QTRY_VERIFY(seen);
    QTRY_COMPARE(app->settings().get(config::API_HASH), API_HASH);
    EXPECT_EQ(config::load(temp.paths()).get(config::API_ID), API_ID);
    // No modal window is left once the wizard saves.
    EXPECT_FALSE(QApplication::activeModalWidget());
}
