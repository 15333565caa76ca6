// The scripted account's scenario file, as a demo or a test may hand it over. It is refused with
// words that name the file, or read into a scenario whose dialogs have unique ids of their kind's
// range, histories from newest to oldest and folders of its dialogs; an account built on it logs
// in with the scenario's own code and gives what the scenario says, or a Telegram error, and
// nothing else.
#include "core/account/client.h"
#include "fuzz_support.h"
#include "telegram/scripted_client.h"

#include <QDir>
#include <QSet>

using namespace marlinde;
using namespace Qt::StringLiterals;
using account::TelegramError;
using fuzz::require;

namespace {

// check_scenario reads entity ids against this bound: users above zero, basic groups between it
// and zero, every other kind below it.
constexpr qint64 CHANNEL_ID_BASE = -1000000000000;
// Page size for history and search. The expected results are the scenario's lists cut with mid(0,
// LIMIT).
constexpr int LIMIT = 20;

bool same_messages(const QList<account::Message> &a, const QList<account::Message> &b)
{
    // The four-iterator std::equal also fails on different lengths. Only outgoing, time, text and
    // sender_id are compared.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const account::Message &x, const account::Message &y) {
        return x.outgoing == y.outgoing && x.time == y.time && x.text == y.text && x.sender_id == y.sender_id;
    });
}

void check_scenario(const telegram::Scenario &scenario)
{
    require(!scenario.code.trimmed().isEmpty(), "a scenario has a login code");
    QSet<qint64> ids;
    // An index loop, so the pointer returned by dialog(id) can be compared with the address of the
    // stored element itself.
    for (std::size_t i = 0; i < scenario.dialogs.size(); ++i) {
        const account::Entity &entity = scenario.dialogs[i].dialog.entity;
        require(!ids.contains(entity.id), "each dialog id comes once");
        ids.insert(entity.id);
        require(scenario.dialog(entity.id) == &scenario.dialogs[i], "a dialog is found by its id");
        switch (entity.kind) {
        case account::Entity::Kind::User: require(entity.id > 0, "a user's id is positive"); break;
        case account::Entity::Kind::BasicGroup:
            require(entity.id < 0 && entity.id > CHANNEL_ID_BASE, "a group's id lies in the groups' range");
            break;
        // Every kind other than User and BasicGroup falls here.
        default: require(entity.id < CHANNEL_ID_BASE, "a channel's id lies in the channels' range"); break;
        }
        require(scenario.dialogs[i].dialog.unread >= 0, "an unread count is not negative");
        // Messages without a valid time are skipped and do not reset the comparison. Times 10:00,
        // invalid, 09:00 pass, while 09:00 then 10:00 fails.
        QDateTime newer;
        for (const account::Message &message : scenario.dialogs[i].history) {
            if (!message.time.isValid())
                continue;
            require(!newer.isValid() || message.time <= newer, "a history goes from newest to oldest");
            newer = message.time;
        }
    }
    // With ids already shown unique, an index of equal size has one entry per dialog.
    require(scenario.dialog_index.size() == qsizetype(scenario.dialogs.size()), "every dialog is indexed");
    for (auto peer = scenario.peers.cbegin(); peer != scenario.peers.cend(); ++peer)
        require(peer.key() == peer.key().trimmed().toLower(), "a username is kept trimmed and in lower case");
    for (auto found = scenario.search.cbegin(); found != scenario.search.cend(); ++found)
        require(found.key() == found.key().trimmed().toLower(), "a search word is kept trimmed and in lower case");
    for (const account::ChatFolder &folder : scenario.folders) {
        // Both the pinned and the included lists are checked. A chat may also be the scenario
        // account's own id.
        for (const QList<account::FolderPeer> *chats : {&folder.pinned, &folder.included}) {
            for (const account::FolderPeer &peer : *chats)
                require(scenario.dialog(peer.id) || (scenario.account && scenario.account->id == peer.id),
                        "a folder's chat is a dialog or the saved messages");
        }
    }
    // Errors are keyed by operation and call number. Only the dialog listing may carry a nonzero
    // after.
    for (const auto &[call, injected] : scenario.errors) {
        require(call.second >= 1, "an injected error names a call from 1");
        require(injected.after == 0 || call.first == telegram::Operation::ListDialogs,
                "only the listing fails midway");
        if (injected.error.is_flood_wait())
            require(injected.error.seconds() >= 1 && injected.error.seconds() <= 86400, "a flood wait lasts 1 to 86400 seconds");
    }
}

// Runs a call; a Telegram error is an answer like any other, anything else escapes.
template<typename Call>
bool answers(Call &&call)
{
    // Only TelegramError is caught and counted as an answer. Any other exception escapes and ends
    // the fuzz run as a failure.
    try {
        call();
        return true;
    } catch (const TelegramError &error) {
        require(!error.name().isEmpty(), "a Telegram error has a name");
        return false;
    }
}

void log_in(telegram::ScriptedClient &client, const telegram::Scenario &scenario)
{
    // A failed connect does not stop the login. A failed send_code does, since there is then no
    // hash to sign in with.
    answers([&] { client.connect(); });
    const QString phone = scenario.phone.isEmpty() ? u"+7 999 123-45-67"_s : scenario.phone;
    QString hash;
    if (!answers([&] { hash = client.send_code(phone); }))
        return;
    try {
        // Errors here are caught directly, so their names go unchecked. Only
        // SESSION_PASSWORD_NEEDED leads to check_password with the scenario's password; any other
        // error leaves the client signed out for the checks that follow.
        client.sign_in(phone, scenario.code, hash);
    } catch (const TelegramError &error) {
        if (error.name() == u"SESSION_PASSWORD_NEEDED")
            answers([&] { client.check_password(scenario.password); });
    }
}

void check_client(telegram::ScriptedClient &client, const telegram::Scenario &scenario)
{
    std::optional<account::Account> me;
    // The account is compared only when get_me answers, returns a value, and the scenario declares
    // an account.
    if (answers([&] { me = client.get_me(); }) && me && scenario.account)
        require(me->id == scenario.account->id && me->username == scenario.account->username,
                "the account is the scenario's");

    std::vector<qint64> listed;
    answers([&] {
        // The callback always asks to go on. An error injected midway may still end the listing
        // early, so the ids seen must form a prefix of the scenario's dialogs in order.
        client.list_dialogs([&](const account::Dialog &dialog) {
            listed.push_back(dialog.entity.id);
            return true;
        });
    });
    require(listed.size() <= scenario.dialogs.size(), "the listing gives the scenario's dialogs");
    for (std::size_t i = 0; i < listed.size(); ++i)
        require(listed[i] == scenario.dialogs[i].dialog.entity.id, "the listing keeps the scenario's order");

    for (const telegram::ScriptedDialog &scripted : scenario.dialogs) {
        const qint64 id = scripted.dialog.entity.id;
        QList<account::Message> history;
        if (answers([&] { history = client.history(id, LIMIT); }))
            require(same_messages(history, scripted.history.mid(0, LIMIT)), "a history is the scenario's");
        // These results are not compared. Each call only has to answer or raise a named
        // TelegramError.
        answers([&] { client.entity(id); });
        answers([&] { client.user_about(id); });
        answers([&] { client.channel_about(id); });
        answers([&] { client.cached_peer(id); });
    }
    for (auto peer = scenario.peers.cbegin(); peer != scenario.peers.cend(); ++peer) {
        account::Peer resolved;
        if (answers([&] { resolved = client.resolve_username(peer.key()); })) {
            // A username that resolves must map to an account::Peer value in the scenario; a value
            // of any other alternative fails.
            const auto *scripted = std::get_if<account::Peer>(&peer.value());
            require(scripted && *scripted == resolved, "a username resolves to the scenario's peer");
        }
    }
    for (auto found = scenario.search.cbegin(); found != scenario.search.cend(); ++found) {
        QList<account::Message> messages;
        if (answers([&] { messages = client.search_global(found.key(), LIMIT); }))
            require(same_messages(messages, found.value().mid(0, LIMIT)), "a search finds what the scenario says");
    }
    QList<account::ChatFolder> folders;
    if (answers([&] { folders = client.chat_folders(); }))
        require(folders.size() == scenario.folders.size(), "the folders are the scenario's");
    // Folders come from the client, not the scenario, and only their included chats are looked up.
    for (const account::ChatFolder &folder : folders) {
        QList<qint64> ids;
        for (const account::FolderPeer &peer : folder.included)
            ids << peer.id;
        QList<account::Entity> entities;
        if (answers([&] { entities = client.entities(ids); }))
            require(entities.size() == ids.size(), "the lookup gives one entity per chat");
    }
    account::BlockedPage page;
    // First page from offset 0, with 100 requested.
    if (answers([&] { page = client.blocked(0, 100); }))
        require(page.user_ids.size() + page.chat_ids.size() <= 100, "a page of the block list keeps its size");
    answers([&] { client.log_out(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    const QString path = QDir(paths.data_dir).filePath(u"scenario.json"_s);
    // The raw fuzz bytes become the scenario file, so load_scenario sees them exactly as given.
    fuzz::write_file(path, fuzz::bytes(data, size));
    // Relative dates count back from a fixed moment, so a found input fails again when replayed.
    const fuzz::StillClock clock;

    std::shared_ptr<const telegram::Scenario> scenario;
    try {
        scenario = std::make_shared<const telegram::Scenario>(telegram::load_scenario(path, clock));
    } catch (const telegram::ScenarioError &error) {
        // load_scenario refuses by throwing ScenarioError, and its message must contain the file's
        // path.
        require(error.message().contains(path), "a refused scenario names its file");
        return 0;
    }
    check_scenario(*scenario);

    account::Parameters parameters;
    // The session lives in the scratch folder, which was emptied at the start of this input.
    parameters.session_path = paths.session_path();
    telegram::ScriptedClient client(scenario, parameters);
    log_in(client, *scenario);
    check_client(client, *scenario);
    return 0;
}
