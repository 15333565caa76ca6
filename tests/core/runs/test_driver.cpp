/*
 * Exercises the run driver: filtering pending recipients against a Progress done list, counting a
 * source, start checks that end in either a refusal box or a Plan, the RunFeed that turns engine
 * events into progress updates and log lines, summary and final texts, and the text hook that
 * chooses between a hand edit and a preparation. The fixture builds a ready StartInput and a
 * Progress on temporary paths with a fake clock. Most tests change one field of that input and
 * check the outcome. The last test runs create_drafts as a dry run with a fake sleeper and passes
 * every event through a RunFeed, so the pieces are checked together.
 */
#include "core/runs/driver.h"

#include "core/common/files.h"

#include "core/runs/progress.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace marlinde;
using namespace marlinde::runs;
using namespace Qt::StringLiterals;
using runs::Event;
using runs::EventKind;
using runs::Prepared;
using runs::Summary;
using marlinde::testing::FakeClock;
using marlinde::testing::FakeSleeper;
using marlinde::testing::TempPaths;

namespace marlinde {
// gtest finds this overload by argument-dependent lookup in the type's own namespace, so a
// mismatched LogLine list prints as "[level] text" instead of raw bytes.
void PrintTo(const LogLine &line, std::ostream *out)
{
    *out << '[' << log_level_name(line.level).toStdString() << "] " << line.text.toStdString();
}
} // namespace marlinde

namespace marlinde::runs {
// Prints the box kind, title and text, so a failed refusal comparison shows which box actually
// came back.
void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << (refusal.kind == BoxKind::Error ? "error " : "information ") << refusal.title.toStdString()
         << " / " << refusal.text.toStdString();
}
// Prints done/total and the progress text, so mismatched updates read clearly.
void PrintTo(const ProgressUpdate &update, std::ostream *out)
{
    *out << update.done << '/' << update.total << ' ' << update.text.toStdString();
}
} // namespace marlinde::runs

namespace {

// The two source names form the first half of done-list entries; tests mark a username done under
// one source and check that it stays pending under the other.
const QString SHEET = u"таблица · Спикеры"_s;
const QString FOLDER = u"telegram-папка Работа"_s;

// Builds a contact with only a username, an optional message and a source; it passes 2 as the
// third argument and leaves the other fields empty.
sources::Contact person(const QString &username, const QString &message = {}, const QString &source = SHEET)
{
    return sources::Contact::make(username, {}, 2, source, {}, message);
}

// Produces user1..userN in order, each with a text that uses {NAME}, so the i-th contact is "user"
// + i; tests that mark userK done rely on this numbering.
QList<sources::Contact> people(int n, const QString &source = SHEET)
{
    QList<sources::Contact> list;
    for (int i = 1; i <= n; ++i)
        list << person(u"user%1"_s.arg(i), u"Привет, {NAME}!"_s, source);
    return list;
}

// Reduces contacts to their usernames, so list comparisons show both order and membership.
QStringList usernames(const QList<sources::Contact> &contacts)
{
    QStringList names;
    for (const sources::Contact &c : contacts)
        names << c.username;
    return names;
}

// Builders for expected log lines, one per level used in the expectations.
LogLine plain(const QString &text) { return {LogLevel::Plain, text}; }
LogLine head(const QString &text) { return {LogLevel::Head, text}; }
LogLine warn(const QString &text) { return {LogLevel::Warn, text}; }
LogLine muted(const QString &text) { return {LogLevel::Muted, text}; }

// Each test gets fresh TempPaths and a fresh FakeClock, so done marks never carry over between
// tests. progress is declared after temp and clock because members are initialised in declaration
// order; declaring it first would build it from unconstructed members.
class RunDriverTest : public ::testing::Test
{
protected:
    // A real run of ten recipients with a text that names the recipient, logged in, well
    // under the limit.
    StartInput ready() const
    {
        StartInput input;
        input.recipients = people(10);
        input.label = u"вся таблица"_s;
        input.variants = {u"Привет, {NAME}!"_s};
        // The batch size is typed text that check_start parses. "10" equals the recipient count,
        // so the whole list fits in one batch.
        input.batch_size = u"10"_s;
        input.logged_in = true;
        // Zero sent today against a limit of 150 keeps a batch of 10 well clear of the limit
        // question.
        input.today_count = 0;
        input.daily_limit = 150;
        return input;
    }

    // Every check reads the fixture's progress, so done marks made earlier in a test take effect.
    StartCheck check(const StartInput &input) const { return check_start(input, progress); }

    // Returns the plan, or records a non-fatal failure that prints the refusal.
    static const Plan &plan_of(const StartCheck &check)
    {
        const Plan *plan = std::get_if<Plan>(&check.outcome);
        // The fallback is a reference to a static empty Plan, so the caller goes on and fails on
        // its own expectations instead of crashing.
        if (!plan) {
            // Assumes that an outcome holding no Plan holds a Refusal.
            ADD_FAILURE() << "refused: " << ::testing::PrintToString(std::get<Refusal>(check.outcome));
            static const Plan none;
            return none;
        }
        return *plan;
    }

    // Returns by value. On failure it returns an empty Refusal, which then mismatches whatever the
    // test expected.
    static Refusal refusal_of(const StartCheck &check)
    {
        const Refusal *refusal = std::get_if<Refusal>(&check.outcome);
        if (!refusal) {
            ADD_FAILURE() << "not refused";
            return {};
        }
        return *refusal;
    }

    TempPaths temp;
    FakeClock clock;
    runs::Progress progress{temp.paths(), clock};
};

} // namespace

// Pending and counts

TEST_F(RunDriverTest, PendingLeavesOutUntickedAndDoneInOwnSourceKeepingOrder)
{
    // Five contacts across two sources. vera and dina belong to the folder, the rest to the sheet.
    const QList<sources::Contact> recipients{person(u"anna"_s), person(u"boris"_s), person(u"vera"_s, {}, FOLDER),
                                    person(u"Gleb"_s), person(u"dina"_s, {}, FOLDER)};
    progress.mark_done(SHEET, u"boris"_s);
    // Done in another source only: still pending here.
    progress.mark_done(SHEET, u"vera"_s);
    // dina is done in her own source, so she drops out in both calls below.
    progress.mark_done(FOLDER, u"dina"_s);

    // With anna unticked, anna is excluded and boris and dina are done, leaving vera and Gleb in
    // their original order. With nothing unticked, anna comes back at the front. Gleb's capital
    // letter does not affect matching.
    EXPECT_EQ(usernames(pending(recipients, {u"anna"_s}, progress)), (QStringList{u"vera"_s, u"Gleb"_s}));
    EXPECT_EQ(usernames(pending(recipients, {}, progress)), (QStringList{u"anna"_s, u"vera"_s, u"Gleb"_s}));
}

TEST_F(RunDriverTest, PendingMatchesDoneKeysWhateverTheirCase)
{
    // The done list stores keys lower-cased; a key given in capitals must still drop out.
    const sources::Contact folder_chat = sources::Contact::make({}, u"Чат «Ёлка» 🎄"_s, 0, FOLDER, u"Chat-42"_s);
    // The contact's own key is marked done, whatever case make left it in.
    progress.mark_done(FOLDER, folder_chat.key);
    EXPECT_TRUE(pending({folder_chat}, {}, progress).isEmpty());
}

TEST_F(RunDriverTest, CountsOfNoSourceAreEmpty)
{
    // With no recipient list at all, the label is dropped too instead of being kept as given.
    const Counts none = counts(std::nullopt, u"вся таблица"_s, {}, progress);
    EXPECT_FALSE(none.recipients.has_value());
    EXPECT_EQ(none.label, QString());
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.left, 0);
}

TEST_F(RunDriverTest, CountsLeaveOutUntickedAndDone)
{
    const QList<sources::Contact> recipients = people(5);
    progress.mark_done(SHEET, u"user2"_s);
    // Five people, with user2 done and user4 unticked: total counts all 5, and left is 5 - 1 - 1 =
    // 3.
    const Counts c = counts(recipients, u"таблица · Спикеры"_s, {u"user4"_s}, progress);
    ASSERT_TRUE(c.recipients.has_value());
    EXPECT_EQ(c.recipients->size(), 5);
    EXPECT_EQ(c.label, u"таблица · Спикеры"_s);
    EXPECT_EQ(c.total, 5);
    EXPECT_EQ(c.left, 3);

    // An empty list that is present keeps has_value and the label, unlike the nullopt case above.
    const Counts empty = counts(QList<sources::Contact>{}, u"папка «Работа»"_s, {}, progress);
    EXPECT_TRUE(empty.recipients.has_value());
    EXPECT_EQ(empty.label, u"папка «Работа»"_s);
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.left, 0);
}

TEST(SourceModeName, StoredNamesMapToModes)
{
    EXPECT_EQ(source_mode(u"sheet"_s), SourceMode::Sheet);
    EXPECT_EQ(source_mode(u"tgfolder"_s), SourceMode::TgFolder);
    EXPECT_EQ(source_mode(u"segment"_s), SourceMode::Segment);
    // An empty stored name falls back to the sheet mode.
    EXPECT_EQ(source_mode(QString()), SourceMode::Sheet);
}

// Start checks

TEST_F(RunDriverTest, EveryRefusalHasItsBox)
{
    // Each case starts from ready() and breaks one thing. The expected box is compared whole:
    // kind, title and text.
    struct Case
    {
        const char *what;
        std::function<void(StartInput &)> change;
        Refusal refusal;
    };
    const auto info = BoxKind::Information;
    // A missing list gives a different text for each source mode. " \n\t" counts as blank in
    // column mode. Both names unticked counts as everyone done. A batch size that is not a number
    // is the only case given Error instead of Information.
    const Case cases[] = {
        {"sheet not read", [](StartInput &in) { in.recipients.reset(); },
         {info, u"Нет контактов"_s, u"Сначала прочитайте таблицу."_s}},
        {"folder not loaded",
         [](StartInput &in) {
             in.recipients.reset();
             in.source_mode = SourceMode::TgFolder;
         },
         {info, u"Нет контактов"_s, u"Сначала загрузите папки и выберите одну."_s}},
        {"no segment",
         [](StartInput &in) {
             in.recipients.reset();
             in.source_mode = SourceMode::Segment;
         },
         {info, u"Нет контактов"_s,
          u"Выберите сегмент. Если список пуст — определите типы на вкладке «Контакты»."_s}},
        {"empty source", [](StartInput &in) { in.recipients = QList<sources::Contact>{}; },
         {info, u"Пусто"_s, u"В этом источнике нет ни одного человека."_s}},
        {"column mode off the sheet",
         [](StartInput &in) {
             in.column_mode = true;
             in.source_mode = SourceMode::Segment;
         },
         {info, u"Только для таблицы"_s, u"Текст из колонки берётся только при работе с таблицей."_s}},
        {"column mode, every text blank",
         [](StartInput &in) {
             in.column_mode = true;
             in.recipients = QList<sources::Contact>{person(u"a"_s), person(u"b"_s, u" \n\t"_s)};
         },
         {info, u"Нет колонки с текстом"_s,
          u"В таблице не нашлось колонки с текстом сообщения.\n\nНазовите её «Сообщение» или «Текст» — "
          u"программа подхватит её сама."_s}},
        {"no text", [](StartInput &in) { in.variants.clear(); },
         {info, u"Пусто"_s, u"Напишите текст сообщения."_s}},
        {"batch size not a number", [](StartInput &in) { in.batch_size = u"десять"_s; },
         {BoxKind::Error, u"Ошибка"_s, u"Размер партии должен быть числом."_s}},
        {"everyone done", [](StartInput &in) { in.excluded = {u"user1"_s, u"user2"_s}; in.recipients = people(2); },
         {info, u"Всё пройдено"_s,
          u"Здесь черновики уже сделаны всем.\nСбросить отметки можно в настройках."_s}},
        {"logged out", [](StartInput &in) { in.logged_in = false; },
         {info, u"Нужен вход"_s, u"Сначала войдите в Telegram."_s}},
    };
    // SCOPED_TRACE names the case in each failure, because all cases share one test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartInput input = ready();
        c.change(input);
        EXPECT_EQ(refusal_of(check(input)), c.refusal);
    }
}

TEST_F(RunDriverTest, EveryoneDoneRefusesAfterTheDoneLists)
{
    // Here everyone is marked done in Progress instead of unticked, and the same refusal is
    // expected. This shows the done lists feed the everyone-done check.
    const StartInput input = ready();
    for (const sources::Contact &c : *input.recipients)
        progress.mark_done(c.source, c.key);
    EXPECT_EQ(refusal_of(check(input)).title, u"Всё пройдено"_s);
}

TEST_F(RunDriverTest, BatchSizeTextsThatCount)
{
    struct Case
    {
        QString typed;
        int batch;
    };
    // Surrounding spaces and a leading plus are accepted. Zero and negative values become 1.
    // Anything above the 10 pending gives 10, including values too large for an int, which still
    // count as numbers.
    const Case cases[] = {
        {u"3"_s, 3},   {u" 7 "_s, 7},  {u"+2"_s, 2}, {u"0"_s, 1},  {u"-4"_s, 1},
        {u"10"_s, 10}, {u"25"_s, 10}, {u"99999999999999999999999"_s, 10},
        {u"-99999999999999999999999"_s, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        StartInput input = ready();
        input.batch_size = c.typed;
        EXPECT_EQ(plan_of(check(input)).batch.size(), c.batch);
    }
}

TEST_F(RunDriverTest, BatchSizeTextsThatAreNotWholeNumbers)
{
    // An empty or blank text, a fraction, an exponent, trailing units, a non-ASCII digit and a
    // doubled sign are all refused with the number error.
    for (const QString &typed : {u""_s, u"  "_s, u"2.5"_s, u"1e3"_s, u"5 шт"_s, u"٣"_s, u"--1"_s}) {
        SCOPED_TRACE(typed.toStdString());
        StartInput input = ready();
        input.batch_size = typed;
        EXPECT_EQ(refusal_of(check(input)).text, u"Размер партии должен быть числом."_s);
    }
}

TEST_F(RunDriverTest, BatchOfTenWithFourPendingRunsThoseFour)
{
    StartInput input = ready();
    // user1..user6 are done, so only user7..user10 remain. A batch of 10 takes those four, and the
    // head line reads 4 of 4.
    for (int i = 1; i <= 6; ++i)
        progress.mark_done(SHEET, u"user%1"_s.arg(i));
    const Plan plan = plan_of(check(input));
    EXPECT_EQ(usernames(plan.batch), (QStringList{u"user7"_s, u"user8"_s, u"user9"_s, u"user10"_s}));
    EXPECT_EQ(plan.pending, 4);
    EXPECT_EQ(plan.variants, (QStringList{u"Привет, {NAME}!"_s}));
    // The head lines start with an empty plain spacer line, then the head with batch size, pending
    // count and label.
    EXPECT_EQ(plan.head_lines, (QList<LogLine>{plain({}), head(u"Создание черновиков: 4 из 4 оставшихся · вся таблица"_s)}));
    EXPECT_FALSE(plan.limit_question.has_value());
}

TEST_F(RunDriverTest, DryRunHeadLine)
{
    StartInput input = ready();
    input.dry_run = true;
    input.batch_size = u"3"_s;
    // A dry run uses different head wording: 3 taken of the 10 pending, followed by the label.
    input.label = u"сегмент «клиент 🎯»"_s;
    EXPECT_EQ(plan_of(check(input)).head_lines,
              (QList<LogLine>{plain({}), head(u"Пробный прогон: 3 из 10 оставшихся · сегмент «клиент 🎯»"_s)}));
}

TEST_F(RunDriverTest, UntickedRecipientNeverEntersTheBatch)
{
    StartInput input = ready();
    // user1 and user3 are unticked, so a batch of 2 takes user2 and user4 and skips user3. pending
    // is 10 - 2 = 8.
    input.excluded = {u"user1"_s, u"user3"_s};
    input.batch_size = u"2"_s;
    const Plan plan = plan_of(check(input));
    EXPECT_EQ(usernames(plan.batch), (QStringList{u"user2"_s, u"user4"_s}));
    EXPECT_EQ(plan.pending, 8);
}

TEST_F(RunDriverTest, LimitQuestionWhenTheBatchPassesTheDailyLimit)
{
    StartInput input = ready();
    // 145 already sent plus a batch of 10 makes 155, above 150. The plan still comes back with the
    // full batch, and a question is attached.
    input.recipients = people(20);
    input.today_count = 145;
    input.daily_limit = 150;

    const Plan over = plan_of(check(input));
    ASSERT_TRUE(over.limit_question.has_value());
    EXPECT_EQ(over.limit_question->title, u"Превышение лимита"_s);
    EXPECT_EQ(over.limit_question->text,
              u"Получится 155 черновиков за сегодня при мягком лимите 150.\n\n"
              u"Чем больше однотипных обращений к незнакомым людям, тем выше шанс получить ограничение "
              u"аккаунта.\n\nВсё равно продолжить?"_s);
    EXPECT_EQ(over.batch.size(), 10);

    // 145 + 5 = 150 equals the limit and asks nothing, so only going strictly above the limit
    // asks.
    input.batch_size = u"5"_s; // exactly the limit
    EXPECT_FALSE(plan_of(check(input)).limit_question.has_value());

    // The question counts the drafts the batch can make, not the size typed.
    input.batch_size = u"10"_s;
    // With only 4 recipients, 145 + 4 = 149 stays under the limit, even though 10 was typed.
    input.recipients = people(4);
    EXPECT_FALSE(plan_of(check(input)).limit_question.has_value());
}

TEST_F(RunDriverTest, DryRunSkipsLoginAndLimit)
{
    StartInput input = ready();
    input.dry_run = true;
    input.logged_in = false;
    // 500 sent today and logged out: a dry run is neither refused nor asked about the limit.
    input.today_count = 500;
    const Plan plan = plan_of(check(input));
    EXPECT_EQ(plan.batch.size(), 10);
    EXPECT_FALSE(plan.limit_question.has_value());
}

TEST_F(RunDriverTest, ColumnModeWarnsOfBlankTextsAndRunsEveryone)
{
    StartInput input = ready();
    input.column_mode = true;
    QList<sources::Contact> recipients = people(10);
    // Indices 1, 4 and 8 (user2, user5 and user9) get a blank text, one of them spaces only, so
    // the warning counts 3.
    for (int i : {1, 4, 8})
        recipients[i].message = i == 4 ? u"   "_s : QString();
    input.recipients = recipients;

    const StartCheck result = check(input);
    EXPECT_EQ(result.warnings, (QList<LogLine>{warn(u"У 3 человек в таблице пустой текст — их пропущу."_s)}));
    const Plan plan = plan_of(result);
    // The engine skips the blank ones itself and leaves them for a later run.
    EXPECT_EQ(plan.batch.size(), 10);
    // In column mode the plan carries no variants, because each contact brings its own text.
    EXPECT_TRUE(plan.variants.isEmpty());
}

// Remarks on the text: a real run asks (after the login check, before the limit question), a
// dry run logs them; the name is asked for only when no personal opening gives it.
TEST_F(RunDriverTest, TemplateRemarksAreAskedInARealRunAndLoggedInADryRun)
{
    // For each case: a real run puts the remarks only in template_question and never in warnings.
    // A dry run logs them as a warning and asks nothing. A logged-out real run is refused for
    // login. Turning personalise on removes the no-name remark.
    const QString empty = u"строка 1, символ 9: пустой вариант в группе пропускается — эта часть не станет "
                          u"необязательной"_s;
    const QString no_name = u"строка 1, символ 1: нет {NAME}, а «Дорабатывать под каждого» выключено — письмо не "
                            u"назовёт человека по имени"_s;
    const struct
    {
        QString text;
        bool personalise;
        QString remarks; // empty: none
    } cases[] = {
        {u"{Привет|}, {NAME}!"_s, true, empty},
        {u"{Привет|}, {NAME}!"_s, false, empty},
        {u"Приходите {на|к нам на} конференцию"_s, false, no_name},
        {u"Приходите {на|к нам на} конференцию"_s, true, {}},
        {u"{Привет|Здравствуйте}, {NAME}!"_s, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        StartInput input = ready();
        input.variants = {c.text};
        input.personalise = c.personalise;
        // 145 plus 10 passes the limit, so each real run also carries the limit question next to
        // any template question.
        input.today_count = 145;
        const StartCheck real = check(input);
        EXPECT_FALSE(real.warnings.contains(warn(u"Проверьте текст:\n"_s + c.remarks)));
        const Plan &plan = plan_of(real);
        EXPECT_TRUE(plan.limit_question.has_value()) << "the limit is still asked";
        if (c.remarks.isEmpty()) {
            EXPECT_FALSE(plan.template_question.has_value());
        } else {
            ASSERT_TRUE(plan.template_question.has_value());
            EXPECT_EQ(plan.template_question->title, u"Проверьте текст"_s);
            EXPECT_EQ(plan.template_question->text,
                      u"В тексте есть места, которые могут выйти не так, как задумано:\n\n"_s + c.remarks
                          + u"\n\nВсё равно продолжить?"_s);
        }

        input.dry_run = true;
        const StartCheck dry = check(input);
        EXPECT_FALSE(plan_of(dry).template_question.has_value());
        EXPECT_EQ(dry.warnings.contains(warn(u"Проверьте текст:\n"_s + c.remarks)), !c.remarks.isEmpty());

        input.dry_run = false;
        // A logged-out real run gets the login refusal instead of the remarks question, so login
        // is checked first.
        input.logged_in = false;
        EXPECT_EQ(refusal_of(check(input)).title, u"Нужен вход"_s);
    }
}

TEST_F(RunDriverTest, ColumnModeTextsAreNotChecked)
{
    StartInput input = ready();
    input.column_mode = true;
    input.personalise = false;
    QList<sources::Contact> recipients = people(3);
    for (sources::Contact &contact : recipients)
        contact.message = u"{NAEM}, {a|}"_s;
    input.recipients = recipients;
    const StartCheck result = check(input);
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_FALSE(plan_of(result).template_question.has_value());
}

TEST_F(RunDriverTest, TextWithoutNameWarnsAndGoesOn)
{
    StartInput input = ready();
    // A text without {NAME} warns and names the variant 1-based. The plan keeps the variants
    // unchanged.
    input.variants = {u"Приходите на конференцию 🎤"_s};
    const StartCheck result = check(input);
    EXPECT_EQ(result.warnings,
              (QList<LogLine>{warn(u"В тексте нет {NAME}: вариант 1. Имя подставляться не будет."_s)}));
    EXPECT_EQ(plan_of(result).variants, input.variants);
}

TEST_F(RunDriverTest, WarningsStayWhenALaterCheckRefuses)
{
    // One blank column text and an unparseable batch size: the warning gathered before the refusal
    // stays in the result.
    StartInput column = ready();
    column.column_mode = true;
    QList<sources::Contact> recipients = people(3);
    recipients[0].message.clear();
    column.recipients = recipients;
    column.batch_size = u"x"_s;
    StartCheck result = check(column);
    EXPECT_EQ(result.warnings, (QList<LogLine>{warn(u"У 1 человек в таблице пустой текст — их пропущу."_s)}));
    EXPECT_EQ(refusal_of(result).title, u"Ошибка"_s);

    StartInput tab = ready();
    // A text without {NAME} adds one warning before the logged-out refusal.
    tab.variants = {u"Добрый день!"_s};
    tab.logged_in = false;
    result = check(tab);
    EXPECT_EQ(result.warnings.size(), 1);
    EXPECT_EQ(refusal_of(result).title, u"Нужен вход"_s);
}

TEST(StopLine, IsAWarning)
{
    // The stop notice is a warning-level line.
    EXPECT_EQ(stop_line(), warn(u"Останавливаюсь после текущего контакта..."_s));
}

// Run feed

TEST(RunFeedTest, EveryEventKind)
{
    const sources::Contact anna = sources::Contact::make(u"anna"_s, u"Анна"_s, 3, SHEET);
    // nameless has only a key, so its lines fall back to the key and to a "no name" note where
    // anna shows @username and her name.
    const sources::Contact nameless = sources::Contact::make({}, {}, 4, FOLDER, u"chat-7"_s);
    struct Case
    {
        const char *what;
        bool dry_run;
        Event event;
        std::optional<ProgressUpdate> progress;
        QList<LogLine> lines;
    };
    // Each case starts with three recipients already dealt with.
    const Case cases[] = {
        {"start", false, {.kind = EventKind::Start, .index = 5, .total = 10, .contact = anna, .text = u"Привет, Анна!"_s},
         ProgressUpdate{10, 4, u"5 из 10 · @anna"_s}, {}},
        {"start, dry run", true,
         {.kind = EventKind::Start, .index = 5, .total = 10, .contact = anna, .text = u"Привет, Анна! 👋"_s},
         ProgressUpdate{10, 4, u"5 из 10 · @anna"_s},
         {plain({}), head(u"@anna (Анна)"_s), plain(u"Привет, Анна! 👋"_s)}},
        {"start, dry run, no name", true,
         {.kind = EventKind::Start, .index = 4, .total = 10, .contact = nameless, .text = u"Привет!"_s},
         ProgressUpdate{10, 3, u"4 из 10 · chat-7"_s},
         {plain({}), head(u"chat-7 (без имени)"_s), plain(u"Привет!"_s)}},
        {"created", false, {.kind = EventKind::Created, .contact = anna},
         ProgressUpdate{10, 4, u"4 из 10 готово"_s}, {{LogLevel::Ok, u"@anna — черновик создан"_s}}},
        {"skipped", false, {.kind = EventKind::Skipped, .contact = anna, .reason = u"аккаунт удалён"_s},
         std::nullopt, {warn(u"@anna — пропуск: аккаунт удалён"_s)}},
        {"failed", false, {.kind = EventKind::Failed, .contact = anna, .error = u"нет сети"_s},
         std::nullopt, {{LogLevel::Err, u"@anna — ошибка: нет сети"_s}}},
        {"tick", false, {.kind = EventKind::Tick, .seconds = 17},
         ProgressUpdate{10, 3, u"3 из 10 готово · следующий через 17 с"_s}, {}},
        {"prepared", false, {.kind = EventKind::Prepared, .contact = anna, .note = u"правлено руками"_s},
         std::nullopt, {muted(u"    доработано: правлено руками"_s)}},
        {"prepare_failed", false, {.kind = EventKind::PrepareFailed, .contact = anna, .error = u"нет связи"_s},
         std::nullopt, {warn(u"    доработать не вышло (нет связи), беру заготовку"_s)}},
        {"reconnect", false, {.kind = EventKind::Reconnect, .attempt = 2, .attempts = 3},
         std::nullopt, {warn(u"Связь с Telegram пропала — подключаюсь заново (2 из 3)..."_s)}},
        {"reconnected", false, {.kind = EventKind::Reconnected},
         std::nullopt, {{LogLevel::Ok, u"Связь восстановлена, продолжаю."_s}}},
        {"flood", false, {.kind = EventKind::Flood, .seconds = 30},
         std::nullopt, {warn(u"Telegram просит подождать 30 с — жду."_s)}},
        {"stopped", false, {.kind = EventKind::Stopped}, std::nullopt, {warn(u"Остановлено."_s)}},
        {"aborted", false, {.kind = EventKind::Aborted, .reason = u"Аккаунт заблокирован Telegram."_s},
         std::nullopt, {{LogLevel::Err, u"Аккаунт заблокирован Telegram."_s}}},
        {"pause", false, {.kind = EventKind::Pause, .seconds = 30}, std::nullopt, {}},
        {"start, dry run, a long letter", true,
         {.kind = EventKind::Start, .index = 5, .total = 10, .contact = anna, .text = QString(1500, u'я')},
         ProgressUpdate{10, 4, u"5 из 10 · @anna"_s},
         {plain({}), head(u"@anna (Анна)"_s), plain(QString(1000, u'я') + u'…')}},
        {"too long", true,
         {.kind = EventKind::TooLong, .contact = anna, .reason = u"письмо длиннее 4096 знаков — Telegram его не примет"_s},
         std::nullopt, {warn(u"    письмо длиннее 4096 знаков — Telegram его не примет"_s)}},
        {"recovered", false,
         {.kind = EventKind::Recovered, .contact = anna, .reason = u"черновик прошлого прогона на месте — отмечаю"_s},
         ProgressUpdate{10, 4, u"4 из 10 готово"_s},
         {{LogLevel::Ok, u"@anna — черновик прошлого прогона на месте — отмечаю"_s}}},
        {"relaying", false,
         {.kind = EventKind::Relaying, .contact = anna, .reason = u"черновик прошлого прогона не нашёлся — кладу снова"_s},
         std::nullopt, {warn(u"@anna — черновик прошлого прогона не нашёлся — кладу снова"_s)}},
        {"halted after laying", false,
         {.kind = EventKind::Halted, .contact = anna, .error = u"Не удалось записать done.txt: нет места"_s, .laid = true},
         std::nullopt,
         {{LogLevel::Err, u"@anna — черновик положен, но записать это не вышло: Не удалось записать done.txt: нет места"_s}}},
        {"halted before laying", false,
         {.kind = EventKind::Halted, .contact = anna, .error = u"Не удалось записать laid_drafts.json: нет места"_s},
         std::nullopt,
         {{LogLevel::Err, u"@anna — черновик не положен: Не удалось записать laid_drafts.json: нет места"_s}}},
    };
    // Each case gets a fresh feed of 10. A start at index 3 implies two recipients before it, and
    // its Created brings done to 3. An expected start at index 5 therefore carries 4, a start at
    // index 4 carries 3, and a Created or Recovered carries 4. A real-run start logs nothing,
    // while a dry run logs the letter, cut to 1000 characters plus an ellipsis. The laid flag
    // picks one of the two Halted wordings.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunFeed feed(10, c.dry_run);
        feed.on_event({.kind = EventKind::Start, .index = 3, .total = 10, .contact = anna});
        feed.on_event({.kind = EventKind::Created, .contact = anna});
        ASSERT_EQ(feed.done(), 3);
        const FeedUpdate update = feed.on_event(c.event);
        EXPECT_EQ(update.progress, c.progress);
        EXPECT_EQ(update.lines, c.lines);
    }
}

TEST(RunFeedTest, DoneCounterFollowsTheRecipients)
{
    const sources::Contact a = sources::Contact::make(u"a"_s, {}, 1, SHEET);
    RunFeed feed(5, false);
    struct Step
    {
        Event event;
        int done;
    };
    // done rises on each Created, Failed or Skipped, including a skip with no start of its own. It
    // does not rise on Pause, Tick, Start or Stopped.
    const Step steps[] = {
        {{.kind = EventKind::Start, .index = 1, .total = 5, .contact = a}, 0},
        {{.kind = EventKind::Created, .contact = a}, 1},
        {{.kind = EventKind::Pause, .seconds = 2}, 1},
        {{.kind = EventKind::Tick, .seconds = 1}, 1},
        {{.kind = EventKind::Start, .index = 2, .total = 5, .contact = a}, 1},
        {{.kind = EventKind::Failed, .contact = a, .error = u"x"_s}, 2},
        // A skip before the text is final comes with no start of its own.
        {{.kind = EventKind::Skipped, .contact = a, .reason = u"y"_s}, 3},
        {{.kind = EventKind::Start, .index = 4, .total = 5, .contact = a}, 3},
        {{.kind = EventKind::Skipped, .contact = a, .reason = u"не личный аккаунт"_s}, 4},
        {{.kind = EventKind::Stopped}, 4},
    };
    for (const Step &step : steps) {
        // The event's name labels each step in failure output.
        SCOPED_TRACE(step.event.name().toStdString());
        feed.on_event(step.event);
        EXPECT_EQ(feed.done(), step.done);
    }
}

// Summary and the end of a run

TEST(SummaryLines, DryRunCountsTheTextsShown)
{
    // In a dry run the head counts only the texts shown. Skips and problems are not listed.
    Summary summary;
    summary.created = 4;
    summary.skipped = 1;
    summary.problems = {u"@a: аккаунт удалён"_s};
    EXPECT_EQ(summary_lines(summary, true),
              (QList<LogLine>{plain({}), head(u"Показано текстов: 4. Никто не помечен как обработанный."_s)}));
}

TEST(SummaryLines, RealRunListsTheFirstTenProblems)
{
    Summary summary;
    summary.created = 3;
    summary.skipped = 8;
    summary.failed = 4;
    // Of 12 problems only the first 10 are listed, each indented by two spaces. The closing line
    // follows because drafts were created.
    for (int i = 1; i <= 12; ++i)
        summary.problems << u"@user%1: причина"_s.arg(i);

    QList<LogLine> expected{plain({}), head(u"Создано: 3 · пропущено: 8 · ошибок: 4"_s)};
    for (int i = 1; i <= 10; ++i)
        expected << muted(u"  @user%1: причина"_s.arg(i));
    expected << muted(u"Черновики лежат в диалогах Telegram — проверьте текст и отправьте руками."_s);
    EXPECT_EQ(summary_lines(summary, false), expected);
}

TEST(SummaryLines, NoClosingLineWithoutDrafts)
{
    // With no drafts created there is no closing line about drafts in dialogs.
    Summary summary;
    summary.skipped = 1;
    summary.problems = {u"@a: аккаунт удалён"_s};
    EXPECT_EQ(summary_lines(summary, false),
              (QList<LogLine>{plain({}), head(u"Создано: 0 · пропущено: 1 · ошибок: 0"_s),
                              muted(u"  @a: аккаунт удалён"_s)}));
}

TEST(SummaryLines, DryRunCountsLettersTelegramWouldRefuse)
{
    Summary summary;
    summary.created = 4;
    // Letters too long for Telegram add a warning after the dry-run head.
    summary.too_long = 2;
    EXPECT_EQ(summary_lines(summary, true),
              (QList<LogLine>{plain({}), head(u"Показано текстов: 4. Никто не помечен как обработанный."_s),
                              warn(u"Писем, которые Telegram не примет из-за длины: 2."_s)}));
}

// A run that could not write its records says so after the counts and before the problems.
TEST(SummaryLines, AHaltedRunSaysWhyAndWhoWaits)
{
    Summary summary;
    summary.created = 1;
    // A halted run puts the error with its reason after the counts, then a warning that the rest
    // stay queued, then the closing line because one draft was made.
    summary.halted = u"Не удалось записать laid_drafts.json: нет места"_s;
    EXPECT_EQ(summary_lines(summary, false),
              (QList<LogLine>{plain({}), head(u"Создано: 1 · пропущено: 0 · ошибок: 0"_s),
                              {LogLevel::Err, u"Прогон остановлен: Не удалось записать laid_drafts.json: нет места"_s},
                              warn(u"Кому черновик не положен, те остались в очереди: запустите прогон снова, когда "
                                   u"запись заработает."_s),
                              muted(u"Черновики лежат в диалогах Telegram — проверьте текст и отправьте руками."_s)}));
    // A halted summary reads as stopped at created + skipped + failed = 1 of 10, even though
    // stopped is not set.
    EXPECT_EQ(final_progress_text(summary, 10), u"Остановлено на 1 из 10"_s);
}

TEST(LoggedLetter, CutAfterAThousandCharactersNeverInsideAnEmoji)
{
    EXPECT_EQ(logged_letter(u"Привет"_s), u"Привет"_s);
    // 999 letters and one emoji make 1000 characters but 1001 UTF-16 units. The text stays whole,
    // and one more letter cuts right after the emoji.
    const QString thousand = QString(999, u'a') + u"🙂"_s;
    EXPECT_EQ(logged_letter(thousand), thousand);
    EXPECT_EQ(logged_letter(thousand + u"b"_s), thousand + u'…');
}

TEST(FinalProgress, Texts)
{
    Summary stopped;
    stopped.created = 2;
    stopped.skipped = 1;
    stopped.stopped = true;
    // Stopped at 2 + 1 = 3 of 10. The finished run counts 8 + 2 = 10. No summary at all means the
    // run was interrupted.
    EXPECT_EQ(final_progress_text(stopped, 10), u"Остановлено на 3 из 10"_s);

    Summary done;
    done.created = 8;
    done.failed = 2;
    EXPECT_EQ(final_progress_text(done, 10), u"Готово: 10 из 10"_s);

    EXPECT_EQ(final_progress_text(std::nullopt, 10), u"Прервано"_s);
}

TEST(FailureMessage, AbortReasonAloneOtherFailuresWithoutAClassName)
{
    // RunAborted and FileError give their message alone. Any other std::exception gets a prefix
    // before what().
    EXPECT_EQ(failure_message(runs::RunAborted(u"Аккаунт заблокирован Telegram."_s)),
              u"Аккаунт заблокирован Telegram."_s);
    EXPECT_EQ(failure_message(files::FileError(u"Не удалось записать laid_drafts.json: нет места"_s)),
              u"Не удалось записать laid_drafts.json: нет места"_s);
    EXPECT_EQ(failure_message(std::runtime_error("disk full")), u"Непредвиденная ошибка: disk full"_s);
}

// Text hook

TEST(TextHook, HandEditWinsThenPreparationWhenPersonalised)
{
    const sources::Contact anna = sources::Contact::make(u"anna"_s, u"Анна"_s, 1, SHEET);
    // The fake preparation prepends a line and puts the contact key in its note, so the expected
    // note shows which contact it ran for.
    const PrepareHook preparation = [](const sources::Contact &c, const QString &text) {
        return Prepared{u"Анна, помните наш разговор? "_s + text, u"вспомнил разговор"_s + c.key};
    };
    const StoredEdit edited = [](const sources::Contact &) { return u"Анна, ждём вас 🎉"_s; };
    const StoredEdit none = [](const sources::Contact &) { return QString(); };
    const StoredEdit blank = [](const sources::Contact &) { return u" \n "_s; };

    struct Case
    {
        const char *what;
        StoredEdit edit;
        bool personalise;
        PrepareHook preparation;
        Prepared result;
    };
    // A non-blank hand edit wins whatever personalise and preparation are, with a fixed note.
    // Without one, the preparation runs only when personalise is on and a hook is given. A
    // whitespace-only edit counts as none. Every other case gives an empty Prepared.
    const Case cases[] = {
        {"edit, personalised", edited, true, preparation, {u"Анна, ждём вас 🎉"_s, u"правлено руками"_s}},
        {"edit, not personalised", edited, false, preparation, {u"Анна, ждём вас 🎉"_s, u"правлено руками"_s}},
        {"edit, no preparation", edited, true, {}, {u"Анна, ждём вас 🎉"_s, u"правлено руками"_s}},
        {"no edit, personalised", none, true, preparation,
         {u"Анна, помните наш разговор? Привет!"_s, u"вспомнил разговорanna"_s}},
        {"blank edit, personalised", blank, true, preparation,
         {u"Анна, помните наш разговор? Привет!"_s, u"вспомнил разговорanna"_s}},
        {"no edit, not personalised", none, false, preparation, {}},
        {"no edit, no preparation yet", none, true, {}, {}},
        {"no store", {}, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // text_hook returns a callable, which is invoked here with the contact and the rendered
        // text.
        const Prepared got = text_hook(c.edit, c.personalise, c.preparation)(anna, u"Привет!"_s);
        EXPECT_EQ(got.text, c.result.text);
        EXPECT_EQ(got.note, c.result.note);
    }
}

TEST_F(RunDriverTest, HandEditReachesTheDraftAndTheLog)
{
    // Only anna has a hand edit, and personalise is off, so boris keeps the rendered template.
    const QList<sources::Contact> batch{sources::Contact::make(u"anna"_s, u"Анна"_s, 1, SHEET),
                               sources::Contact::make(u"boris"_s, u"Борис"_s, 2, SHEET)};
    // The sleeper advances the fixture's fake clock, so pauses between contacts take no real time.
    FakeSleeper sleeper(clock);
    RunFeed feed(2, true);
    QList<LogLine> log;

    runs::RunOptions options;
    options.contacts = batch;
    options.variants = {u"Привет, {NAME}!"_s};
    options.dry_run = true;
    options.prepare = text_hook([](const sources::Contact &c) { return c.key == u"anna" ? u"Анна, ждём вас!"_s : QString(); },
                                false, {});
    // Every event goes through the feed, and only its log lines are kept.
    options.on_event = [&feed, &log](const Event &event) { log << feed.on_event(event).lines; };
    const Summary summary = runs::create_drafts(options, sleeper, progress);

    EXPECT_EQ(summary.created, 2);
    // The prepared note comes before anna's start block, so the hook runs before her Start event.
    // boris gets no prepared line.
    EXPECT_EQ(log, (QList<LogLine>{muted(u"    доработано: правлено руками"_s), plain({}), head(u"@anna (Анна)"_s),
                                   plain(u"Анна, ждём вас!"_s), plain({}), head(u"@boris (Борис)"_s),
                                   plain(u"Привет, Борис!"_s)}));
    EXPECT_EQ(final_progress_text(summary, 2), u"Готово: 2 из 2"_s);
}
