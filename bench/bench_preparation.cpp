// Preparing 1,000 recipients of a personalised run whose dialogs are already read: finding each
// record, the transcript, the reactions, the invitation marks and the opening rules. No model.
#include "core/account/store.h"
#include "core/common/clock.h"
#include "core/common/paths.h"
#include "core/runs/preparation.h"
#include "support/fake_client.h"

#include "baseline.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// Recipient i has one store record, one fake history and one contact, all built from the same
// index.
constexpr int RECIPIENTS = 1000;
// The best whole pass over all 1,000 recipients must take strictly less than this many
// milliseconds.
constexpr double GOAL_MS = 50;

const QString INVITATION = u"Привет, {NAME}! Мы тут проводим Velmorfest (ex KORVENs).\n\n"
                           u"Это будет 28-го августа в Заречинске: https://velmorfest.example/2027\n\n"
                           u"Буду рад видеть, если соберешься, то вышлю промокод на 11%."_s;

class FixedClock final : public Clock
{
public:
    // Always returns the same moment, so histories, dates and anything computed from now repeat
    // exactly from run to run.
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC); }
};

// Talk of every sort the rules look at: small talk, questions waiting, earlier invitations and
// the replies to them, long silences; newest first.
QList<account::Message> history_of(int i, const QDateTime &now)
{
    static const QStringList theirs{u"Привет! Как сам?"_s, u"Спасибо, посмотрю"_s,
                                    u"Можешь скинуть презентацию?"_s, u"ок)"_s,
                                    u"В прошлом году был на velmorfest, отличная была конф"_s,
                                    u"Мне далеко ехать, я не в Заречинске"_s, u"Договорились, до связи"_s};
    static const QStringList own{u"Привет! Всё отлично, работы много 🙂"_s,
                                 u"Зову на Velmorfest: https://velmorfest.example/2027"_s,
                                 u"Давай созвонимся на неделе"_s, u"Велком спикером, если будет что рассказать"_s,
                                 u"Держи ссылку на запись"_s};
    QList<account::Message> rows;
    // Histories hold 5 to 44 messages: i = 39 gives 44, and i = 40 gives 5 again.
    const int count = 5 + i % 40;
    // The newest message falls 1 to 700 days before now, and each older one steps back 1 to 90
    // hours, so rows come out newest first.
    QDateTime moment = now.addDays(-(i % 700) - 1);
    for (int m = 0; m < count; ++m) {
        // Each message where (m + i) is a multiple of three is outgoing. Its last field is 1; an
        // incoming message's last field is 10000 + i, the same number as recipient i's record id.
        const bool out = (m + i) % 3 == 0;
        const QString &text = out ? own[(m * 7 + i) % own.size()] : theirs[(m * 5 + i) % theirs.size()];
        rows.append(account::Message{out, moment, text, out ? 1 : 10000 + i});
        moment = moment.addSecs(-3600 * (1 + (m * 13 + i) % 90));
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Paths paths;
    paths.state_dir = dir.path();
    const FixedClock clock;

    // The empty entry leaves every sixth record without a type. Both lists have six entries, so
    // each name always pairs with the same type.
    static const QStringList types{u"клиент"_s, u"ит и digital"_s, u"близкие"_s, u"коллеги"_s, {}, u"спам"_s};
    static const QStringList names{u"Анна"_s, u"Олег"_s, u"Мария"_s, u"Пётр"_s, u"Глеб"_s, u"Светлана"_s};
    auto store = std::make_shared<account::Store>();
    testing::FakeClient client;
    QList<sources::Contact> contacts;
    {
        account::Store::Access records = store->access();
        for (int i = 0; i < RECIPIENTS; ++i) {
            const qint64 id = 10000 + i;
            account::Record &record = records.add(QString::number(id));
            const QString username = u"person_"_s + QString::number(i);
            record.set_username(username);
            record.set_kind(account::PERSON);
            record.set_title(names[i % names.size()] + u" Иванов"_s);
            record.set_name(names[i % names.size()]);
            record.set_address(i % 2 ? u"ты"_s : u"вы"_s);
            record.set_type(types[i % types.size()]);
            const QList<account::Message> rows = history_of(i, clock.now());
            // rows.first() is the newest message, and it always exists because every history has
            // at least five rows.
            record.set_date(rows.first().time.date().toString(u"yyyy-MM-dd"_s));
            if (i % 4 == 0)
                record.set_recall(u"интеграцию склада с CRM"_s);
            // The fake client returns this history for the record's id.
            client.histories.insert(id, rows);
            contacts.append(sources::Contact::make(username, record.title(), i + 2, u"bench"_s));
        }
    }

    const runs::Sender sender{u"м"_s, u"организатор Velmorfest"_s, u"Павел"_s};
    runs::Preparer preparer(INVITATION, runs::PreparerContext{&client, store, paths, clock, sender, 180, {}, {}, {}});
    // The skip hook reads every dialog first, as a run does; the text hook then finds them read.
    int skipped = 0;
    // Every skip check runs before the timing starts; skipped counts the contacts whose check
    // returned a nonempty string.
    for (const sources::Contact &contact : std::as_const(contacts))
        skipped += !preparer.should_skip(contact).isEmpty();

    QString sink;
    // Each repeat prepares all 1,000 recipients and keeps only the last text, so one timing covers
    // the whole pass.
    const double ms = bench::best_ms([&] {
        for (const sources::Contact &contact : std::as_const(contacts))
            sink = preparer.prepare(contact, INVITATION).text;
    });
    std::printf("preparing %d recipients with their dialogs read: %.1f ms (%.3f ms each; %d of them skipped "
                "as invited lately)\n",
                RECIPIENTS, ms, ms / RECIPIENTS, skipped);
    bench::print_goal("1,000 recipients prepared", ms, bench::Limit::Under, GOAL_MS, "ms");
    // An empty last text makes the program exit with 1, and reading sink keeps the prepared
    // results in use.
    return sink.isEmpty() ? 1 : 0;
}
