// The classification run over 600 untyped people of a scripted account. With a model that
// answers after 100 ms (a loopback server behind the real client) and Telegram reads of 20 ms,
// each record holds one of the three places for its two reads and its request, so the ideal is
// 600 x (100 + 2 x 20) ms / 3; the run's throughput is printed against it. With a model that
// answers at once and reads that cost nothing, what remains per record is the run's own work.
#include "core/account/store.h"
#include "core/classify/classification_run.h"
#include "core/common/clock.h"
#include "core/common/json.h"
#include "services/endpoints.h"
#include "services/model_client.h"
#include "support/http_server.h"
#include "telegram/scripted_client.h"

#include "baseline.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

// Each person gets one scripted dialog and one store record, with ids running from FIRST_ID to
// FIRST_ID + 599.
constexpr int PEOPLE = 600;
// The loopback server holds every completions reply this long, and the paced run's ideal is
// computed from it.
constexpr auto MODEL_DELAY = std::chrono::milliseconds(100);
// SlowReads sleeps this long in each history, user_about and channel_about call.
constexpr auto READ_DELAY = std::chrono::milliseconds(20);
// scenario_text and fill_store both use this value, so each store record's id matches the id of a
// scripted dialog.
constexpr qint64 FIRST_ID = 5000001;

// A chat-completions body whose message content is itself JSON text, so its inner quotes are
// escaped. Every request to the path gets this same reply.
const QByteArray ANSWER = R"({"choices": [{"message": {"content": "{\"who\": \"ИТ-директор завода\", \"company\": \"Ромашка\", \"role\": \"ИТ-директор\", \"why\": \"внедрение\", \"type\": \"клиент\", \"address\": \"вы\", \"name\": \"Анна\"}"}}]})";

// The people of the account, each with a short talk and a profile text.
QByteArray scenario_text()
{
    json::Document scenario(rapidjson::kObjectType);
    auto &a = scenario.GetAllocator();
    json::Value account(rapidjson::kObjectType);
    account.AddMember("id", 777, a);
    account.AddMember("first_name", "Владелец", a);
    scenario.AddMember("account", account, a);
    json::Value login(rapidjson::kObjectType);
    login.AddMember("phone", "+79991234567", a);
    login.AddMember("code", "12345", a);
    scenario.AddMember("login", login, a);
    json::Value dialogs(rapidjson::kArrayType);
    // Every dialog is a user with the same profile text and six identical messages that alternate
    // direction, starting outgoing at m = 0.
    for (int i = 0; i < PEOPLE; ++i) {
        json::Value dialog(rapidjson::kObjectType);
        dialog.AddMember("id", static_cast<int64_t>(FIRST_ID + i), a);
        dialog.AddMember("kind", "user", a);
        dialog.AddMember("first_name", json::string_value(u"Анна %1"_s.arg(i), a), a);
        dialog.AddMember("about", "ИТ-директор, завод «Ромашка»", a);
        json::Value history(rapidjson::kArrayType);
        for (int m = 0; m < 6; ++m) {
            json::Value message(rapidjson::kObjectType);
            message.AddMember("out", m % 2 == 0, a);
            message.AddMember("date", "2026-11-20T12:00:00Z", a);
            message.AddMember("text", "Обсудим пилот системы учёта на заводе в следующем квартале?", a);
            history.PushBack(message, a);
        }
        dialog.AddMember("history", history, a);
        dialogs.PushBack(dialog, a);
    }
    scenario.AddMember("dialogs", dialogs, a);
    return json::dump(scenario, 1);
}

// The scripted account with reads that take time, as Telegram's do; the wait is outside the
// scripted client's lock, so three readers wait side by side.
class SlowReads final : public account::Client
{
public:
    // Holds a reference, so the wrapped client must outlive this wrapper.
    SlowReads(account::Client &client, std::chrono::milliseconds delay) : m_client(client), m_delay(delay) {}

    bool is_connected() override { return m_client.is_connected(); }
    void connect() override { m_client.connect(); }
    void disconnect() override { m_client.disconnect(); }
    bool is_authorized() override { return m_client.is_authorized(); }
    std::optional<account::Account> get_me() override { return m_client.get_me(); }
    QString send_code(const QString &phone) override { return m_client.send_code(phone); }
    void sign_in(const QString &phone, const QString &code, const QString &hash) override
    {
        m_client.sign_in(phone, code, hash);
    }
    void check_password(const QString &password) override { m_client.check_password(password); }
    void log_out() override { m_client.log_out(); }
    account::Peer resolve_username(const QString &username) override { return m_client.resolve_username(username); }
    void save_draft(const account::Peer &peer, const QString &text) override { m_client.save_draft(peer, text); }
    std::optional<QString> chat_draft(const account::Peer &peer) override { return m_client.chat_draft(peer); }
    void list_dialogs(const std::function<bool(const account::Dialog &)> &visit) override
    {
        m_client.list_dialogs(visit);
    }
    account::BlockedPage blocked(int offset, int limit) override { return m_client.blocked(offset, limit); }
    QList<account::Message> history(qint64 dialog_id, int limit) override
    {
        // Only this call and the two about reads below sleep; every other override forwards
        // without delay.
        std::this_thread::sleep_for(m_delay);
        return m_client.history(dialog_id, limit);
    }
    account::Entity entity(qint64 dialog_id) override { return m_client.entity(dialog_id); }
    QString user_about(qint64 user_id) override
    {
        std::this_thread::sleep_for(m_delay);
        return m_client.user_about(user_id);
    }
    QString channel_about(qint64 dialog_id) override
    {
        std::this_thread::sleep_for(m_delay);
        return m_client.channel_about(dialog_id);
    }
    QList<account::Message> search_global(const QString &query, int limit) override
    {
        return m_client.search_global(query, limit);
    }
    account::Peer cached_peer(qint64 dialog_id) override { return m_client.cached_peer(dialog_id); }
    QList<account::ChatFolder> chat_folders() override { return m_client.chat_folders(); }
    QList<account::Entity> entities(const QList<qint64> &dialog_ids) override { return m_client.entities(dialog_ids); }

private:
    account::Client &m_client;
    const std::chrono::milliseconds m_delay;
};

// The untyped people as the store holds them before the run.
QStringList fill_store(account::Store &store)
{
    // All people are added through one store access, and the ids are returned in creation order;
    // the run is handed exactly these ids.
    QStringList ids;
    account::Store::Access records = store.access();
    for (int i = 0; i < PEOPLE; ++i) {
        // The record id is the decimal dialog id: i = 3 gives "5000004". Only title and kind are
        // set, so every record starts untyped.
        account::Record &record = records.add(QString::number(FIRST_ID + i));
        record.set_title(u"Анна %1"_s.arg(i));
        record.set_kind(account::PERSON);
        ids << record.id();
    }
    return ids;
}

// Telegram asks no waits of a scripted account; a real wait would still be waited out.
class RealSleeper final : public Sleeper
{
public:
    // Blocks the calling thread for the whole wait, so any wait the run asks for is added to the
    // measured time.
    void sleep_seconds(int seconds) override { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
};

// The wall time of one classification run, together with the counts it returned.
struct Timed
{
    double ms = 0;
    classify::RunCounts counts;
};

Timed run(account::Client &client, const classify::Ask &ask)
{
    // Each call builds a fresh store, so the paced run and the instant run both start from 600
    // untyped records.
    account::Store store;
    const QStringList ids = fill_store(store);
    RealSleeper sleeper;
    const classify::RunSettings settings{u"sk-bench"_s, u"bench/model"_s, {}, {}, {}};
    Timed timed;
    // Only classify_contacts is inside the timing; filling the store and building the settings are
    // not counted.
    timed.ms = bench::elapsed_ms([&] {
        timed.counts = classify::classify_contacts(client, store, ids, ask, settings, sleeper, {});
    });
    return timed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString scenario_path = dir.filePath(u"scenario.json"_s);
    QFile file(scenario_path);
    // The scripted client loads its scenario from a path, so the text goes to a temporary file
    // first; a negative write result means failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(scenario_text()) < 0) {
        std::printf("the scenario could not be written\n");
        return 1;
    }
    file.close();
    account::Parameters parameters;
    parameters.session_path = dir.filePath(u"session"_s);
    telegram::ScriptedClient scripted(std::make_shared<const telegram::Scenario>(telegram::load_scenario(scenario_path)),
                                      parameters);
    scripted.connect();
    // Signs in with the phone and code held in the scenario's login section, passing the hash that
    // send_code returned.
    scripted.sign_in(u"+79991234567"_s, u"12345"_s, scripted.send_code(u"+79991234567"_s));

    testing::HttpServer model;
    testing::HttpServer::Response answer = testing::HttpServer::Response::text(200, ANSWER, "application/json");
    // Every request to the completions path waits MODEL_DELAY and then gets ANSWER.
    answer.delay = MODEL_DELAY;
    model.answer("/api/v1/chat/completions", answer);
    // Points the model service endpoint at the loopback server through its environment variable.
    // This is set before services::model_client() is called for the paced run.
    qputenv(services::endpoint_variable(services::Service::ModelApi).toUtf8().constData(),
            model.url().toString().toUtf8());

    std::printf("classification run over %d untyped people of the scripted account\n\n", PEOPLE);

    SlowReads slow(scripted, READ_DELAY);
    const Timed paced = run(slow, services::model_client());
    // The chrono sum is 100 + 2 × 20 = 140 ms, so the ideal is 600 × 140 = 84,000 ms divided by
    // classify::AT_WORK.
    const double ideal = PEOPLE * double((MODEL_DELAY + 2 * READ_DELAY).count()) / classify::AT_WORK;
    std::printf("model after %lld ms, reads of %lld ms: %.0f ms for %d classified (ideal %.0f ms)\n",
                static_cast<long long>(MODEL_DELAY.count()), static_cast<long long>(READ_DELAY.count()), paced.ms,
                paced.counts.classified, ideal);

    // Returns a fixed JSON reply at once for every question, so the second run does no network
    // waiting.
    const classify::Ask instant = [](const classify::Question &) {
        return u"{\"type\": \"клиент\", \"address\": \"вы\", \"company\": \"Ромашка\"}"_s;
    };
    // The scripted client is passed directly, without SlowReads, so reads add no sleep.
    const Timed own = run(scripted, instant);
    const double per_record = own.ms / PEOPLE;
    std::printf("model at once, reads at once: %.0f ms for %d classified, %.3f ms per record\n\n", own.ms,
                own.counts.classified, per_record);

    std::printf("goals\n");
    // Throughput is the ideal over the measured time as a percentage: a 31,000 ms run against a
    // 28,000 ms ideal gives about 90.3 %, which meets the 90 % floor.
    bench::print_goal("throughput against the ideal of three at work", 100.0 * ideal / paced.ms,
                      bench::Limit::AtLeast, 90.0, "%");
    // Per-record time in the instant run must stay strictly below 1 ms.
    bench::print_goal("the run's own work per record", per_record, bench::Limit::Under, 1.0, "ms");
    // The exit status stays 0 even here; this line only warns that the times do not cover complete
    // runs.
    if (paced.counts.classified != PEOPLE || own.counts.classified != PEOPLE)
        std::printf("not every record was classified: the figures above do not measure the run\n");
    return 0;
}
