#include "core/classify/classification_run.h"

#include "core/account/store.h"
#include "core/common/files.h"
#include "core/warmth/measure.h"

#include "support/fake_client.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using account::Message;
using account::TelegramError;
using classify::OpenRouterError;
using testing::FakeClient;
using testing::FakeClock;
using testing::FakeSleeper;

// Long enough on its own to be worth a request.
const QString LONG_TALK = u"Добрый день! Обсудим внедрение системы учёта на заводе, сроки пилота в следующем квартале "
                          u"и кто с вашей стороны будет вести проект?"_s;

// A model that answers by the display name in the question; every question is kept.
class FakeModel
{
public:
    // The answer for a name, or the failure to throw for it.
    QHash<QString, QString> answers;
    // Checked before answers in ask(), so a name in both maps throws.
    QHash<QString, QString> failures; // name -> OpenRouterError message
    // Used for every name not in answers: a plain "клиент" with empty fields, so unnamed fixtures
    // each end up classified.
    QString fallback = uR"({"type": "клиент", "address": "вы", "name": "", "company": "", "role": "", "who": "", "why": ""})"_s;
    // Runs on every question after it is recorded and before the answer or failure; one test uses
    // it to count questions and trigger a stop.
    std::function<void()> on_ask;

    classify::Ask ask()
    {
        // The lambda captures this, so the model must outlive the run.
        return [this](const classify::Question &question) {
            const QString name = name_in(question.user);
            {
                const std::lock_guard lock(m_mutex);
                m_questions.append(question);
            }
            if (on_ask)
                on_ask();
            // failures and answers are read without the lock; every test fills both before the run
            // and leaves them unchanged during it.
            if (failures.contains(name))
                throw OpenRouterError(failures.value(name));
            return answers.value(name, fallback);
        };
    }

    QList<classify::Question> questions() const
    {
        // The copy is taken under the lock, so the caller gets a consistent snapshot.
        const std::lock_guard lock(m_mutex);
        return m_questions;
    }

private:
    // The name is everything after the first ": " on the first line of the user text, so a first
    // line "x: Анна Петрова" gives "Анна Петрова"; with no ": " it is empty and the fallback
    // answers.
    static QString name_in(const QString &user)
    {
        const QString first = user.section(u'\n', 0, 0);
        return first.section(u": "_s, 1);
    }

    // Mutable so that the const questions() can lock it.
    mutable std::mutex m_mutex;
    QList<classify::Question> m_questions;
};

// A store and an account of dialogs 1..n; each record's history is set per test.
struct Account
{
    account::Store store;
    FakeClient client;
    FakeClock clock;
    // Built from clock, which is declared before it and therefore already constructed.
    FakeSleeper sleeper{clock};
    FakeModel model;
    QStringList log;
    // One (total, done, text) tuple per progress call, in call order.
    QList<std::tuple<int, int, QString>> progress;
    // Counted before the save callback runs, so a throwing save still counts as an attempt.
    int saves = 0;
    int contacts = 0;
    // Left empty, the stop hook never stops.
    std::function<bool()> should_stop;
    std::function<void()> save;
    // Guards log, progress, saves and contacts, which the hooks write.
    mutable std::mutex mutex;

    // The same number becomes the record id and keys the client's history, so each record reads
    // its own talk. The default talk is a single LONG_TALK message.
    QString add(qint64 id, const QString &title, const QString &kind = account::PERSON,
                const QList<Message> &talk = {Message{false, {}, LONG_TALK, 0}})
    {
        // The Access lives only until add returns; every other helper takes its own.
        account::Store::Access records = store.access();
        account::Record &record = records.add(QString::number(id));
        record.set_title(title);
        record.set_kind(kind);
        client.histories.insert(id, talk);
        return record.id();
    }

    classify::RunCounts run(const QStringList &ids, const QString &key = u"sk-test"_s)
    {
        // The hooks are positional: stop, log, progress, save, contacts.
        classify::RunHooks hooks{
            [this] { return should_stop && should_stop(); },
            [this](const QString &text, LogLevel level) {
                const std::lock_guard lock(mutex);
                // The level is appended as its integer in brackets, so a test can match a line and
                // its level in one string.
                log << text + u" [%1]"_s.arg(int(level));
            },
            [this](int total, int done, const QString &text) {
                const std::lock_guard lock(mutex);
                progress.append({total, done, text});
            },
            [this] {
                {
                    const std::lock_guard lock(mutex);
                    ++saves;
                }
                if (save)
                    save();
            },
            [this] {
                const std::lock_guard lock(mutex);
                ++contacts;
            }};
        // The fourth field and the single example both appear in every system text, as the first
        // test checks.
        const classify::RunSettings settings{key, u"test/model"_s, {}, u"Brenvik"_s, {{u"Пётр"_s, u"клиент"_s}}};
        return classify::classify_contacts(client, store, ids, model.ask(), settings, sleeper, hooks);
    }

    QString field(const QString &id, std::string_view name)
    {
        account::Store::Access records = store.access();
        // find is dereferenced unchecked, so only ids made by add may be passed.
        return records.find(id)->text(name);
    }

    bool no_data(const QString &id) { return store.access().find(id)->no_data(); }

    QStringList lines_with(const QString &part) const
    {
        const std::lock_guard lock(mutex);
        return log.filter(part);
    }

    // Counts the fake client's calls whose text contains "history " and the id.
    int reads_of(const QString &id) const { return int(client.calls().filter(u"history "_s + id).size()); }
};

// Four chats: a fenced JSON answer, an answer of type "другое", a short greeting with a profile
// text, and one with neither a talk nor a profile, so three are classified and one counted empty.
TEST(ClassificationRun, WritesWhatTheModelAnswersAndSkipsWhatHasNothingToRead)
{
    Account account;
    const QString client_id = account.add(1, u"Анна Петрова"_s);
    const QString other = account.add(2, u"Бот доставки"_s);
    const QString profile = account.add(3, u"Олег"_s, account::PERSON, {Message{false, {}, u"Привет"_s, 0}});
    // Registered as a known user with a profile text, so the run can fetch its about text for chat
    // 3.
    account::Entity person;
    person.kind = account::Entity::Kind::User;
    person.id = 3;
    account.client.known_entities.insert(3, person);
    account.client.abouts.insert(3, u"CTO в Brenvik"_s);
    const QString empty = account.add(4, u"Молчун"_s, account::PERSON, {Message{true, {}, u"ок"_s, 0}});
    // This answer runs the whole cleaning path: "Клиент." normalizes to "клиент", "Ты" to "ты",
    // the legal form leaves the company, "Anna" becomes "Анна" to agree with the title, and who
    // and the reason are joined with " · ".
    account.model.answers.insert(u"Анна Петрова"_s, uR"(```json
{"who": "ИТ-директор завода", "company": "ООО «Ромашка»", "role": "ИТ-директор", "why": "внедрение учёта",
 "type": "Клиент.", "address": "Ты", "name": "Anna"}
```)"_s);
    account.model.answers.insert(u"Бот доставки"_s,
                                 uR"({"type": "другое", "address": "вы", "name": "Доставка", "who": "бот"})"_s);

    const classify::RunCounts counts = account.run({client_id, other, profile, empty});

    EXPECT_EQ(counts.classified, 3);
    EXPECT_EQ(counts.empty, 1);
    EXPECT_EQ(account.field(client_id, "type"), u"клиент"_s);
    EXPECT_EQ(account.field(client_id, "address"), u"ты"_s);
    EXPECT_EQ(account.field(client_id, "company"), u"Ромашка"_s);
    EXPECT_EQ(account.field(client_id, "role"), u"ИТ-директор"_s);
    EXPECT_EQ(account.field(client_id, "name"), u"Анна"_s);
    EXPECT_EQ(account.field(client_id, "why"), u"ИТ-директор завода · внедрение учёта"_s);
    EXPECT_TRUE(warmth::warm_of(*account.store.access().find(client_id)));
    // "другое" greets nobody by name.
    EXPECT_EQ(account.field(other, "type"), u"другое"_s);
    EXPECT_EQ(account.field(other, "name"), QString());
    // A short talk with a profile text is worth a request; the text is kept for the next run.
    EXPECT_EQ(account.field(profile, "type"), u"клиент"_s);
    EXPECT_EQ(account.field(profile, "about"), u"CTO в Brenvik"_s);
    // Neither talk nor profile: marked, never asked about.
    EXPECT_TRUE(account.no_data(empty));
    EXPECT_EQ(account.field(empty, "type"), QString());
    // The empty chat still holds an "about" field even though no profile text was found.
    EXPECT_TRUE(account.store.access().find(empty)->has("about"));

    const QList<classify::Question> questions = account.model.questions();
    // Three, not four: the empty chat is never asked about.
    ASSERT_EQ(questions.size(), 3);
    for (const classify::Question &question : questions) {
        EXPECT_EQ(question.api_key, u"sk-test"_s);
        EXPECT_EQ(question.model, u"test/model"_s);
        EXPECT_TRUE(question.system.contains(u"Brenvik"_s));
        EXPECT_TRUE(question.system.contains(u"- Пётр -> клиент"_s));
    }
    EXPECT_EQ(account.lines_with(u"Определено типов"_s),
              QStringList{u"Определено типов: 3, пропущено пустых 1. Неразобранных не осталось [%1]"_s.arg(
                  int(LogLevel::Ok))});
    ASSERT_FALSE(account.progress.isEmpty());
    // The last progress call reports 4 of 4 with an empty text.
    EXPECT_EQ(account.progress.last(), std::make_tuple(4, 4, QString()));
    EXPECT_GE(account.saves, 2); // after the batch and at the end
    EXPECT_GE(account.contacts, 1);
}

// Runs once with a description set on the record and once without; "Осторожно!" lands in the type
// field as "осторожно".
TEST(ClassificationRun, AGroupIsAskedWithItsDescriptionBeforeItsMessages)
{
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described);
        Account account;
        const QString id = account.add(-100, u"Чат разработчиков"_s, account::GROUP);
        if (described)
            account.store.access().find(id)->set_about(u"Обсуждаем бэкенд"_s);
        account.model.answers.insert(u"Чат разработчиков"_s,
                                     uR"({"fit": "Осторожно!", "topic": "бэкенд", "tone": "неформальный", "why": "рабочий чат"})"_s);
        EXPECT_EQ(account.run({id}).classified, 1);
        const QList<classify::Question> questions = account.model.questions();
        ASSERT_EQ(questions.size(), 1);
        const QString user = questions.first().user;
        // With no description the prefix must be absent, so no empty description line is written.
        EXPECT_EQ(user.contains(u"Описание чата: Обсуждаем бэкенд\n\nон: "_s), described) << user.toStdString();
        EXPECT_TRUE(user.contains(u"он: "_s + LONG_TALK));
        EXPECT_EQ(account.field(id, "type"), u"осторожно"_s);
        EXPECT_EQ(account.field(id, "topic"), u"бэкенд"_s);
        EXPECT_EQ(account.field(id, "tone"), u"неформальный"_s);
        EXPECT_EQ(account.field(id, "why"), u"рабочий чат"_s);
    }
}

// A 401 on the first chat is fatal: its message becomes counts.fatal, results are capped at one
// batch, and no history past the first batch is read.
TEST(ClassificationRun, TheFirstRefusedKeyStopsTheRunBeforeTheNextBatch)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 100; ++i)
        ids << account.add(i, u"Человек %1"_s.arg(i, 3, 10, QChar(u'0')));
    account.model.failures.insert(u"Человек 001"_s, u"ключ OpenRouter не принят (401)"_s);

    const classify::RunCounts counts = account.run(ids);

    EXPECT_EQ(counts.fatal, u"ключ OpenRouter не принят (401)"_s);
    // Other chats of the first batch may still finish; only the next batch is prevented.
    EXPECT_LE(counts.classified + counts.failed, classify::RUN_BATCH);
    for (int i = classify::RUN_BATCH + 1; i <= 100; ++i)
        EXPECT_EQ(account.reads_of(QString::number(i)), 0) << i;
    const QStringList stopped = account.lines_with(u"Остановлено"_s);
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_TRUE(stopped.first().startsWith(u"Остановлено: ключ OpenRouter не принят (401)"_s));
    // Told once, as the reason, not as one chat's failure.
    EXPECT_TRUE(account.lines_with(u"Человек 001 —"_s).isEmpty());
}

// A 429 is not fatal: all seven failures are counted and the run goes on to classify the last two.
TEST(ClassificationRun, PassingFailuresAreToldFiveTimesAndAllCounted)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 9; ++i) {
        ids << account.add(i, u"Человек %1"_s.arg(i));
        if (i <= 7)
            account.model.failures.insert(u"Человек %1"_s.arg(i), u"OpenRouter просит сбавить темп (429)"_s);
    }
    const classify::RunCounts counts = account.run(ids);
    EXPECT_EQ(counts.failed, 7);
    EXPECT_EQ(counts.classified, 2);
    EXPECT_TRUE(counts.fatal.isEmpty());
    // The summary line has no "(429)", so this counts only the per-chat failure lines, which stop
    // at five.
    EXPECT_EQ(account.lines_with(u"(429)"_s).size(), 5);
    EXPECT_EQ(account.lines_with(u"Определено типов: 2, ошибок 7. Осталось неразобранных: 7"_s).size(), 1);
}

// The stop request arrives after the fifth question, so at least five results are kept; the
// summary must report exactly the classified count and the remainder of 30.
TEST(ClassificationRun, AStopKeepsWhatIsDoneSavesAndSummarises)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 30; ++i)
        ids << account.add(i, u"Человек %1"_s.arg(i));
    // Atomic because it is bumped inside the Ask callable and read by the stop hook.
    std::atomic<int> asked = 0;
    account.model.on_ask = [&] { ++asked; };
    account.should_stop = [&] { return asked >= 5; };

    const classify::RunCounts counts = account.run(ids);

    EXPECT_GE(counts.classified, 5);
    EXPECT_LT(counts.classified, 30);
    EXPECT_GE(account.saves, 1);
    EXPECT_EQ(account.lines_with(u"Остановлено вручную."_s).size(), 1);
    EXPECT_EQ(account.lines_with(u"Определено типов: %1. Осталось неразобранных: %2"_s.arg(counts.classified)
                                     .arg(30 - counts.classified))
                  .size(),
              1);
}

// Histories 1 and 2 are removed, so their reads fail; the run re-lists dialogs once for both
// instead of once per chat.
TEST(ClassificationRun, UnreadableHistoriesWalkTheListingOnceAndAreCounted)
{
    Account account;
    const QString lost = account.add(1, u"Потерянный"_s);
    const QString lost_too = account.add(2, u"Тоже потерянный"_s);
    const QString fine = account.add(3, u"Найденный"_s);
    account.client.histories.remove(1);
    account.client.histories.remove(2);

    const classify::RunCounts counts = account.run({lost, lost_too, fine});

    EXPECT_EQ(counts.unreadable, 2);
    EXPECT_EQ(counts.classified, 1);
    EXPECT_EQ(account.lines_with(u"обновляю список диалогов"_s).size(), 1);
    EXPECT_EQ(account.client.calls().filter(u"list"_s).size(), 1);
    EXPECT_EQ(account.reads_of(lost), 2); // once more after the walk, or at once while it runs
    EXPECT_EQ(account.field(lost, "type"), QString());
    // An unreadable chat is not marked as having no data, unlike the empty chat of the first test.
    EXPECT_FALSE(account.no_data(lost));
    EXPECT_EQ(account.lines_with(u"не удалось прочитать 2"_s).size(), 1);
}

// 45 chats with RUN_BATCH of 40 form two batches.
TEST(ClassificationRun, SavesEveryTenResultsAndAfterEveryBatch)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 45; ++i)
        ids << account.add(i, u"Человек %1"_s.arg(i));
    account.run(ids);
    // Four after tens, two after the batches of 40 and 5, one at the end.
    EXPECT_EQ(account.saves, 7);
    // The expected 4 + 1 mirrors the four saves after tens plus the one at the end.
    EXPECT_EQ(account.contacts, 4 + 1);
}

TEST(ClassificationRun, AStoreThatCannotBeWrittenStopsTheRunWithItsReason)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 60; ++i)
        ids << account.add(i, u"Человек %1"_s.arg(i));
    // The counter in the fixture rises before this throws, so the attempt is still counted.
    account.save = [] { throw files::FileError(u"Не удалось записать contacts.json: нет места"_s); };
    const classify::RunCounts counts = account.run(ids);
    EXPECT_EQ(counts.fatal, u"Не удалось записать contacts.json: нет места"_s);
    // The throwing save ends the run before the next batch.
    EXPECT_LE(counts.classified, classify::RUN_BATCH);
    EXPECT_EQ(account.lines_with(u"Остановлено: Не удалось записать"_s).size(), 1);
}

TEST(ClassificationRun, ATelegramWaitBeyondTheLimitBecomesTheReasonToStop)
{
    Account account;
    QStringList ids;
    for (int i = 1; i <= 50; ++i)
        ids << account.add(i, u"Человек %1"_s.arg(i));
    for (int i = 0; i < 3; ++i)
        account.client.inject(FakeClient::Op::History, TelegramError::flood_wait(4000));
    const classify::RunCounts counts = account.run(ids);
    EXPECT_FALSE(counts.fatal.isEmpty());
    EXPECT_EQ(account.lines_with(u"Остановлено: "_s).size(), 1);
    EXPECT_LT(counts.classified, 50);
}

// Builds 21 records: untyped persons 1 and 5, empty person 2, untyped group 3, typed person 4,
// persons 6 to 20 typed by hand and group 21 typed by hand.
TEST(ClassificationStart, TheTodoTheExamplesAndTheBoxes)
{
    account::Store store;
    std::vector<account::Record *> list;
    {
        account::Store::Access records = store.access();
        const auto add = [&](const QString &id, const QString &kind, const QString &type, bool by_hand, bool empty) {
            account::Record &record = records.add(id);
            record.set_title(u"Имя "_s + id);
            record.set_kind(kind);
            if (!type.isEmpty())
                record.set_type(type);
            if (by_hand)
                record.set_by(account::PERSON);
            if (empty)
                record.set_no_data(true);
            list.push_back(&record);
        };
        add(u"1"_s, account::PERSON, {}, false, false);
        add(u"2"_s, account::PERSON, {}, false, true);
        add(u"3"_s, account::GROUP, {}, false, false);
        add(u"4"_s, account::PERSON, u"клиент"_s, false, false);
        add(u"5"_s, account::PERSON, {}, false, false);
        for (int i = 6; i <= 20; ++i)
            add(QString::number(i), account::PERSON, u"коллеги"_s, true, false);
        add(u"21"_s, account::GROUP, u"можно"_s, true, false);
    }
    const classify::Todo people = classify::todo_of(list, account::PERSON);
    // Only untyped, non-empty persons are left to do; the empty one is counted instead.
    EXPECT_EQ(people.ids, (QStringList{u"1"_s, u"5"_s}));
    EXPECT_EQ(people.nothing_to_read, 1);
    EXPECT_EQ(classify::todo_of(list, account::GROUP).ids, QStringList{u"3"_s});

    const QList<classify::Example> examples = classify::manual_examples(list, account::PERSON);
    // Of the 15 persons typed by hand, the 12 latest in list order, 9 to 20, become examples;
    // record 4 has a type but was not typed by hand.
    ASSERT_EQ(examples.size(), 12);
    EXPECT_EQ(examples.first().title, u"Имя 9"_s);
    EXPECT_EQ(examples.last().title, u"Имя 20"_s);
    EXPECT_EQ(examples.last().type, u"коллеги"_s);

    EXPECT_EQ(classify::all_done_text(0), u"Здесь у всех уже проставлен тип."_s);
    EXPECT_EQ(classify::all_done_text(3), u"Осталось 3 чатов, где читать нечего — ни переписки, ни описания профиля. "
                                          u"Тип для них можно проставить руками."_s);
    // 100 chats give 0.01 $ and 900 give 0.09 $.
    EXPECT_EQ(classify::confirmation_text(100, u"google/gemini-2.5-flash-lite"_s),
              u"Разобрать 100 чатов?\n\nДля каждого читаются последние сообщения и описание профиля, затем они "
              u"уходят в модель google/gemini-2.5-flash-lite.\nОриентировочно: 0.01 $ и около 1 мин.\n\n"
              u"Прервать можно кнопкой «Стоп», сделанное сохранится."_s);
    EXPECT_TRUE(classify::confirmation_text(900, u"m"_s).contains(u"Ориентировочно: 0.09 $ и около 10 мин."_s));
    // The model name is inserted as written, so placeholders inside it are not substituted again.
    EXPECT_TRUE(classify::confirmation_text(1, u"%2 %3"_s).contains(u"в модель %2 %3."_s));
}

} // namespace
} // namespace marlinde
