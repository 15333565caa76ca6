#include "core/runs/preparation.h"

#include "core/account/conversation.h"
#include "core/account/store.h"
#include "core/classify/recall.h"
#include "core/common/files.h"
#include "core/compose/reactions.h"
#include "support/fake_client.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <QDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace marlinde {
namespace {

using account::HistoryRow;
using testing::FakeClient;
using testing::FakeClock;
using testing::FakeSleeper;
using testing::TempPaths;

const QString INVITATION = u"Зовём на Velmorfest 2027: https://velmorfest.ru/2027, код AB12."_s;
const QString WEB = u"https://velmorfest.ru/2027"_s;

// A real conversation: three lines each way.
QList<account::Message> real_talk(const QDateTime &last)
{
    QList<account::Message> rows;
    const QStringList lines{u"он: Спасибо, внедрили CRM, всё работает"_s, u"я: Отлично, рад слышать"_s,
                            u"он: Остались вопросы по складу"_s, u"я: Давайте созвонимся на неделе"_s,
                            u"он: Да, в четверг удобно"_s, u"я: Договорились, наберу"_s};
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const bool own = lines[i].startsWith(u"я:");
        rows.append(account::Message{own, last.addSecs(-3600 * (lines.size() - 1 - i)), lines[i].mid(4), own ? 1 : 7});
    }
    return rows;
}

TEST(InvitedLately, TheNewestOwnMentionDecidesWithinTheWindow)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    const QStringList keys = classify::invite_keys(INVITATION);
    const auto own = [&](int days_ago, const QString &text) {
        return HistoryRow{true, now.addDays(-days_ago), text};
    };
    struct Case
    {
        const char *what;
        QList<HistoryRow> rows;
        QString reason;
    };
    const Case cases[] = {
        {"30 days", {own(30, u"Приходи: "_s + WEB)}, u"уже звали на это мероприятие, 30 дн. назад"_s},
        {"exactly the window", {own(180, WEB)}, u"уже звали на это мероприятие, 180 дн. назад"_s},
        {"a day past the window", {own(181, WEB)}, {}},
        {"an older mention does not matter", {own(200, WEB), own(10, u"код AB12"_s)}, {}},
        {"a short code is still a key", {own(3, u"не забудь код ab12"_s)}, u"уже звали на это мероприятие, 3 дн. назад"_s},
        {"their mention is not ours", {HistoryRow{false, now.addDays(-2), WEB}}, {}},
        {"own lines without a key are passed over",
         {own(1, u"как дела?"_s), own(40, WEB)},
         u"уже звали на это мероприятие, 40 дн. назад"_s},
        {"no time, no age", {HistoryRow{true, std::nullopt, WEB}}, u"уже звали на это мероприятие"_s},
        {"a time ahead of now counts as today", {own(-1, WEB)}, u"уже звали на это мероприятие, 0 дн. назад"_s},
        {"an empty dialog", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runs::invited_lately(c.rows, keys, 180, now), c.reason);
    }
    EXPECT_EQ(runs::invited_lately({own(1, u"Velmorfest скоро"_s)}, classify::invite_keys(u"Приходите!"_s), 180, now),
              QString())
        << "a text without keys skips nobody";
}

TEST(WithoutGreetingOf, TheWholeDisplayNameGoesWithTheGreeting)
{
    struct Case
    {
        QString text;
        QString name;
        QString result;
    };
    const Case cases[] = {
        {u"Привет, Ангелина Галкина | дизайнер! Зовём на Velmorfest."_s, u"Ангелина Галкина | дизайнер"_s,
         u"Зовём на Velmorfest."_s},
        {u"Иван Петров, добрый день! Текст"_s, u"Иван Петров"_s, u"Текст"_s},
        {u"Привет, Иван! Текст"_s, u"Иван"_s, u"Текст"_s},
        {u"Зовём Ивана Петрова на конференцию"_s, u"Ивана Петрова"_s, u"Зовём Ивана Петрова на конференцию"_s},
        {u"Привет всем! Иван Петров расскажет"_s, u"Иван Петров"_s, u"Привет всем! Иван Петров расскажет"_s},
        {u"Привет, Иван Петров! Текст"_s, {}, u"Привет, Иван Петров! Текст"_s},
        {u"Текст без имени"_s, u"Иван Петров"_s, u"Текст без имени"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(runs::without_greeting_of(c.text, c.name), c.result);
    }
}

TEST(EventSearchWords, EventWordsAndLongKeysSorted)
{
    const QStringList words = runs::event_search_words(INVITATION);
    for (const QString &word : compose::reactions::EVENT_WORDS)
        EXPECT_TRUE(words.contains(word)) << word.toStdString();
    EXPECT_TRUE(words.contains(WEB));
    EXPECT_FALSE(words.contains(u"ab12"_s)) << "a four-character code is no search word";
    EXPECT_FALSE(runs::event_search_words(u"Привет, {name}! name.example"_s).contains(u"name"_s));
    QStringList sorted = words;
    sorted.sort();
    EXPECT_EQ(words, sorted);
    EXPECT_EQ(words.size(), QSet<QString>(words.begin(), words.end()).size());
}

TEST(GreetingFor, TheStoredNameUnlessTheDisplayNameSaysOtherwise)
{
    account::Store store;
    account::Store::Access records = store.access();
    account::Record &record = records.add(u"5"_s);
    struct Case
    {
        const char *what;
        QString stored_name;
        QString stored_title;
        QString display_name;
        QString greeting;
    };
    const Case cases[] = {
        {"the stored name", u" Анна "_s, u"Анна Петрова"_s, {}, u"Анна"_s},
        {"a suggestion of the other gender", u"Мария"_s, u"Иван Петров"_s, {}, u"Иван"_s},
        {"the display name when there is no title", u"Мария"_s, {}, u"Иван Петров"_s, u"Иван"_s},
        {"no stored name: from the display name", {}, u"Пётр Иванов"_s, u"Мария Соколова"_s, u"Мария"_s},
        {"nothing to go by", {}, {}, {}, {}},
        {"a name of zero-width spaces is none", u"\u200B\u200B"_s, {}, u"\u200B\u2060"_s, {}},
        {"a display name behind a right-to-left override", {}, {}, u"\u202EИван Петров\u202C"_s, u"Иван"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        record.set_name(c.stored_name);
        record.set_title(c.stored_title);
        const sources::Contact contact = sources::Contact::make(u"someone"_s, c.display_name, 2, u"s"_s);
        EXPECT_EQ(runs::greeting_for(&record, contact), c.greeting);
    }
    EXPECT_EQ(runs::greeting_for(nullptr, sources::Contact::make({}, u"Ольга Ким"_s, 2, u"s"_s)), u"Ольга"_s);
}

// A store, a scripted account and a model that counts its questions.
class PreparerTest : public ::testing::Test
{
protected:
    PreparerTest()
    {
        clock.set(QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC));
        account::Store::Access records = store->access();
        account::Record &anna = records.add(u"1001"_s);
        anna.set_username(u"anna_k"_s);
        anna.set_title(u"Анна Ковалёва"_s);
        anna.set_kind(account::PERSON);
        anna.set_name(u"Анна"_s);
        anna.set_address(u"вы"_s);
        anna.set_type(u"клиент"_s);
        anna.set_about(u"CRM для складов"_s);
        client.add_peer(u"anna_k"_s, account::Peer{1001, account::PeerKind::User});
        QDir().mkpath(temp.paths().state_dir);
    }

    runs::Preparer preparer(const QString &reference = INVITATION, const QString &key = u"sk-test"_s)
    {
        return runs::Preparer(reference, runs::PreparerContext{&client, store, temp.paths(), clock, runs::Sender{},
                                                               180, key, u"test/model"_s, [this](const classify::Question &) {
                                                                   ++questions;
                                                                   if (model_fails)
                                                                       throw std::runtime_error("нет связи");
                                                                   return uR"({"про": "интеграцию склада с CRM"})"_s;
                                                               }});
    }

    account::Record &anna()
    {
        return *store->access().find(u"1001"_s);
    }

    void set_silence(const QString &address, int months)
    {
        const QDateTime last = clock.now().addMonths(-months);
        anna().set_address(address);
        anna().set_date(last.date().toString(u"yyyy-MM-dd"_s));
        client.histories[1001] = real_talk(last);
    }

    qsizetype history_reads() const { return client.calls().count(u"history 1001"_s); }

    const sources::Contact contact = sources::Contact::make(u"anna_k"_s, u"Анна"_s, 2, u"s"_s);
    TempPaths temp;
    FakeClock clock;
    FakeClient client;
    std::shared_ptr<account::Store> store = std::make_shared<account::Store>();
    int questions = 0;
    bool model_fails = false;
};

TEST_F(PreparerTest, BothHooksReadTheDialogOnce)
{
    client.histories[1001] = {account::Message{true, clock.now().addDays(-30), u"Приходите: "_s + WEB, 1}};
    runs::Preparer hooks = preparer();
    EXPECT_EQ(hooks.should_skip(contact), u"уже звали на это мероприятие, 30 дн. назад"_s);
    const runs::Prepared prepared = hooks.prepare(contact, u"Привет, Анна! Приходите на Velmorfest."_s);
    EXPECT_TRUE(prepared.text.startsWith(u"Анна, добрый день!"_s)) << prepared.text.toStdString();
    EXPECT_TRUE(prepared.text.endsWith(u"\n\nПриходите на Velmorfest."_s)) << prepared.text.toStdString();
    EXPECT_FALSE(prepared.note.isEmpty());
    EXPECT_EQ(history_reads(), 1);
}

TEST_F(PreparerTest, AnUnreadableDialogSkipsNobodyAndFailsThePreparationUncached)
{
    // No history set up: the account answers PEER_ID_INVALID.
    runs::Preparer hooks = preparer();
    EXPECT_EQ(hooks.should_skip(contact), QString());
    EXPECT_THROW(hooks.prepare(contact, u"Текст"_s), runs::HistoryUnreadable);
    EXPECT_EQ(history_reads(), 2) << "a failed read is not cached";
    try {
        hooks.prepare(contact, u"Текст"_s);
    } catch (const runs::HistoryUnreadable &failure) {
        EXPECT_EQ(failure.message(), u"переписка не прочиталась"_s);
    }
}

TEST_F(PreparerTest, WithoutAnAccountNothingIsReadOrSkipped)
{
    runs::Preparer hooks(INVITATION, runs::PreparerContext{nullptr, store, temp.paths(), clock, runs::Sender{}, 180,
                                                           {}, {}, {}});
    EXPECT_EQ(hooks.should_skip(contact), QString());
    EXPECT_THROW(hooks.prepare(contact, u"Текст"_s), runs::HistoryUnreadable);
}

TEST_F(PreparerTest, AnUnknownRecipientIsGreetedFromItsDisplayName)
{
    const sources::Contact stranger = sources::Contact::make(u"nobody_here"_s, u"Ольга Ким"_s, 3, u"s"_s);
    runs::Preparer hooks = preparer();
    EXPECT_EQ(hooks.should_skip(stranger), QString());
    const runs::Prepared prepared = hooks.prepare(stranger, u"Приходите."_s);
    EXPECT_TRUE(prepared.text.startsWith(u"Ольга, добрый день!"_s)) << prepared.text.toStdString();
    EXPECT_TRUE(client.calls().filter(u"history"_s).isEmpty());
}

TEST_F(PreparerTest, TheStoredEditIsFoundByUsernameOrId)
{
    anna().set_draft(u"Анна, это моё письмо."_s);
    runs::Preparer hooks = preparer();
    EXPECT_EQ(hooks.stored_edit(contact), u"Анна, это моё письмо."_s);
    EXPECT_EQ(hooks.stored_edit(sources::Contact::make({}, {}, 0, u"f"_s, u"id1001"_s)), u"Анна, это моё письмо."_s);
    EXPECT_EQ(hooks.stored_edit(sources::Contact::make(u"other"_s, {}, 0, u"f"_s)), QString());
}

TEST_F(PreparerTest, TheTopicIsAskedWhereTheOpeningMayUseItAndStoredOnce)
{
    struct Case
    {
        const char *what;
        QString address;
        int months;
        bool asked;
    };
    const Case cases[] = {
        {"formal, 7 months", u"вы"_s, 7, true},
        {"informal, 7 months", u"ты"_s, 7, false},
        {"formal, 5 months", u"вы"_s, 5, false},
        {"informal, 12 months", u"ты"_s, 12, true},
        {"formal, 12 months", u"вы"_s, 12, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        questions = 0;
        anna().remove("recall");
        set_silence(c.address, c.months);
        runs::Preparer first = preparer();
        first.prepare(contact, u"Приходите."_s);
        EXPECT_EQ(questions, c.asked ? 1 : 0);
        EXPECT_EQ(first.store_changed(), c.asked);
        EXPECT_EQ(anna().recall(), c.asked ? std::optional(u"интеграцию склада с CRM"_s) : std::nullopt);

        runs::Preparer second = preparer();
        second.prepare(contact, u"Приходите."_s);
        EXPECT_EQ(questions, c.asked ? 1 : 0) << "the stored topic is used without asking";
        EXPECT_FALSE(second.store_changed());
    }
}

TEST_F(PreparerTest, NoTopicIsAskedOfWorkContactsOnlyWithAKey)
{
    set_silence(u"вы"_s, 14);
    preparer(INVITATION, {}).prepare(contact, u"Приходите."_s);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(anna().recall(), std::nullopt) << "without a key nothing is stored, so it is asked later";

    anna().set_type(u"близкие"_s);
    preparer().prepare(contact, u"Приходите."_s);
    EXPECT_EQ(questions, 0);
}

TEST_F(PreparerTest, AFailedQuestionStoresAnEmptyTopic)
{
    set_silence(u"вы"_s, 14);
    model_fails = true;
    runs::Preparer hooks = preparer();
    hooks.prepare(contact, u"Приходите."_s);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(anna().recall(), std::optional(QString()));
    EXPECT_TRUE(hooks.store_changed());
    preparer().prepare(contact, u"Приходите."_s);
    EXPECT_EQ(questions, 1) << "an empty stored topic is not asked again";
}

// The weekly search for what people wrote about the event.
class EventTalkRefresh : public PreparerTest
{
protected:
    EventTalkRefresh()
    {
        account::Store::Access records = store->access();
        records.add(u"-100500"_s).set_kind(account::GROUP);
        client.found[u"velmorfest"_s] = {account::Message{false, clock.now(), u"В прошлом году был на velmorfest, огонь"_s, 1001},
                                         account::Message{false, clock.now(), u"velmorfest в чате"_s, -100500},
                                         account::Message{false, clock.now(), u"velmorfest?"_s, 4242}};
    }

    QStringList refresh()
    {
        QStringList lines;
        FakeSleeper sleeper(clock);
        runs::refresh_event_talk(INVITATION, runs::SearchContext{&client, *store, temp.paths(), clock, sleeper,
                                                                 [&](const QString &text, LogLevel) { lines << text; }});
        return lines;
    }

    qsizetype searches() const { return client.calls().filter(u"search "_s).size(); }
};

TEST_F(EventTalkRefresh, SearchesWhenNeverDoneAndKeepsOnlyKnownPeople)
{
    EXPECT_EQ(refresh(), (QStringList{u"Смотрю, кто что писал про конференцию..."_s, u"  нашёл высказавшихся: 1"_s}));
    EXPECT_EQ(searches(), runs::event_search_words(INVITATION).size());
    const account::EventTalk talk = account::load_event_talk(temp.paths());
    EXPECT_EQ(talk.senders(), QStringList{u"1001"_s});
    EXPECT_EQ(talk.texts(u"1001"_s), QStringList{u"В прошлом году был на velmorfest, огонь"_s});
}

TEST_F(EventTalkRefresh, SearchesAgainAfterAWeek)
{
    struct Case
    {
        int days;
        bool searched;
    };
    for (const Case c : {Case{6, false}, Case{7, true}}) {
        SCOPED_TRACE(c.days);
        const QDateTime now = clock.now();
        clock.set(now.addDays(-c.days));
        account::save_event_talk(temp.paths(), clock, account::EventTalk());
        clock.set(now);
        const qsizetype before = searches();
        const QStringList lines = refresh();
        EXPECT_EQ(searches() > before, c.searched);
        EXPECT_EQ(lines.isEmpty(), !c.searched);
    }
}

TEST_F(EventTalkRefresh, WithoutAnAccountTheTalkFromBeforeStays)
{
    account::EventTalk before;
    before.add(u"1001"_s, u"в прошлый раз было круто"_s);
    clock.set(clock.now().addDays(-30));
    account::save_event_talk(temp.paths(), clock, before);
    clock.set(clock.now().addDays(30));
    QStringList lines;
    FakeSleeper sleeper(clock);
    runs::refresh_event_talk(INVITATION, runs::SearchContext{nullptr, *store, temp.paths(), clock, sleeper,
                                                             [&](const QString &text, LogLevel) { lines << text; }});
    EXPECT_EQ(lines.last(), u"  не вышло (нет входа в Telegram) — пишу без этой памяти"_s);
    EXPECT_EQ(account::load_event_talk(temp.paths()), before);
}

TEST_F(EventTalkRefresh, ThePreparationTakesThePersonsTalk)
{
    refresh();
    client.histories[1001] = {};
    const runs::Prepared prepared = preparer().prepare(contact, u"Приходите."_s);
    EXPECT_TRUE(prepared.text.startsWith(u"Анна, добрый день! Вы были у нас в прошлый раз — буду рад видеть снова."_s))
        << prepared.text.toStdString();
}

} // namespace
} // namespace marlinde
