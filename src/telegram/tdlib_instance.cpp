/*
 * Runs TDLib clients on the JSON interface. One process-wide Receiver thread calls td_receive and
 * routes each object by "@client_id" to the TdlibInstanceState that the TdlibInstance shares with
 * it. A request gets a fresh "@extra" number and a promise kept in waiting. When the answer with
 * that number arrives, deliver fulfils the promise; objects without "@extra" are updates that go
 * into the TdlibCache. Waits for an authorization state, a connection or a close block on the
 * state's condition variable, which deliver notifies after each object. An instance closes its
 * client before detaching it, and the process's exit closes any client still open.
 */
#include "telegram/tdlib_instance.h"

#include "telegram/tdjson_library.h"
#include "telegram/tdlib_requests.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace marlinde::telegram {

using namespace authorization_state;

namespace detail {

// The state shared by one TdlibInstance and the receive thread; mutex guards every member, and
// changed is notified after each delivered object.
struct TdlibInstanceState
{
    std::mutex mutex;
    std::condition_variable changed;
    TdlibCache cache;
    // request pre-increments this counter, so the first extra is 1 and 0 is never used.
    uint64_t next_extra = 0;
    std::unordered_map<uint64_t, std::shared_ptr<std::promise<TdlibAnswer>>> waiting;
    // Set before a close this program asks for, so ended_unasked can tell that close apart from
    // one Telegram caused.
    bool end_expected = false;

    // On the receive thread, one object at a time in arrival order.
    void deliver(std::shared_ptr<json::Document> object)
    {
        std::shared_ptr<std::promise<TdlibAnswer>> waiter;
        {
            const std::lock_guard lock(mutex);
            const json::Value *extra = json::member(*object, "@extra");
            // An object without "@extra" is an update. An extra that is not an unsigned 64-bit
            // number, or whose request has already given up, is dropped.
            if (!extra) {
                cache.apply(*object);
            } else if (extra->IsUint64()) {
                const auto found = waiting.find(extra->GetUint64());
                if (found != waiting.end()) {
                    waiter = std::move(found->second);
                    waiting.erase(found);
                }
            }
        }
        // Waiters are woken only after the cache change is complete and the mutex is released; the
        // promise is also fulfilled outside the lock.
        changed.notify_all();
        if (waiter)
            waiter->set_value(std::move(object));
    }
};

} // namespace detail

namespace {

using detail::TdlibInstanceState;

// How long closing may take: TDLib closes locally, in well under a second.
constexpr auto CLOSE_WAIT = std::chrono::seconds(5);
// td_receive's wait; also how long the process's exit may wait for the receive thread.
constexpr double RECEIVE_TIMEOUT_SECONDS = 0.25;

Deadline close_deadline()
{
    return std::chrono::steady_clock::now() + CLOSE_WAIT;
}

// Builds an answer shaped like TDLib's own error. StringRef stores the pointer without copying it,
// so message must outlive the document; the only caller passes a string literal.
TdlibAnswer error_answer(int code, const char *message)
{
    auto answer = std::make_shared<json::Document>();
    answer->SetObject();
    answer->AddMember("@type", "error", answer->GetAllocator());
    answer->AddMember("code", code, answer->GetAllocator());
    answer->AddMember("message", json::Value(rapidjson::StringRef(message)), answer->GetAllocator());
    return answer;
}

// The one thread of the process that calls td_receive; routes by "@client_id".
class Receiver final
{
public:
    // Function-local static: it is built once, on first use from any thread, and destroyed at
    // process exit.
    static Receiver &instance()
    {
        static Receiver receiver(TdjsonLibrary::instance());
        return receiver;
    }

    void attach(int client_id, std::shared_ptr<TdlibInstanceState> state)
    {
        const std::lock_guard lock(m_mutex);
        m_states[client_id] = std::move(state);
    }

    void detach(int client_id)
    {
        const std::lock_guard lock(m_mutex);
        m_states.erase(client_id);
    }

    const TdjsonLibrary &library() const { return m_library; }

    static bool started() { return s_started; }

    // Clients still open: TDLib aborts the process when it exits with them.
    void close_all()
    {
        std::vector<std::shared_ptr<TdlibInstanceState>> open;
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[client_id, state] : m_states) {
                // Lock order is m_mutex, then the state's mutex. route releases m_mutex before
                // deliver takes the state's mutex, so the two never wait on each other.
                const std::lock_guard state_lock(state->mutex);
                if (state->cache.authorization_state() == CLOSED)
                    continue;
                // Marked as expected so that this close is not counted as a session ended by
                // Telegram.
                state->end_expected = true;
                m_library.send(client_id, tdlib_text(tdlib_requests::close()));
                open.push_back(state);
            }
        }
        // One deadline for all clients: the whole wait takes at most CLOSE_WAIT, not CLOSE_WAIT
        // per client.
        const Deadline until = close_deadline();
        for (const auto &state : open) {
            std::unique_lock lock(state->mutex);
            state->changed.wait_until(lock, until,
                                      [&] { return state->cache.authorization_state() == CLOSED; });
        }
    }

private:
    explicit Receiver(const TdjsonLibrary &library)
        : m_library(library)
    {
        // TDLib's client manager comes to life at its first use, and the process ends static
        // objects in reverse order of their making: using it before this object is complete
        // makes the exit stop this thread before the manager goes.
        m_library.receive(0);
        m_thread = std::thread([this] { run(); });
        // Registered only when a Qt application exists; it then closes the open clients when the
        // application is torn down.
        if (QCoreApplication::instance())
            qAddPostRoutine(&close_all_tdlib_clients);
        // Set only once the thread runs, so close_all_tdlib_clients never builds a Receiver just
        // to close clients.
        s_started = true;
    }

    ~Receiver()
    {
        // run checks m_stop after each receive, so join waits about one RECEIVE_TIMEOUT_SECONDS at
        // most.
        m_stop = true;
        m_thread.join();
    }

    void run()
    {
        while (!m_stop) {
            const QByteArray text = m_library.receive(RECEIVE_TIMEOUT_SECONDS);
            if (!text.isEmpty())
                route(text);
        }
    }

    void route(const QByteArray &text)
    {
        auto object = std::make_shared<json::Document>();
        // Text that does not parse as a JSON object, or that carries no integer "@client_id", is
        // dropped.
        if (!json::parse(text, *object, nullptr) || !object->IsObject())
            return;
        const json::Value *client = json::member(*object, "@client_id");
        if (!client || !client->IsInt())
            return;
        std::shared_ptr<TdlibInstanceState> state;
        {
            const std::lock_guard lock(m_mutex);
            // The lookup holds m_mutex, but deliver runs after it is released. The copied
            // shared_ptr keeps the state alive even if detach runs meanwhile.
            const auto found = m_states.find(client->GetInt());
            if (found != m_states.end())
                state = found->second;
        }
        if (state)
            state->deliver(std::move(object));
    }

    const TdjsonLibrary &m_library;
    std::mutex m_mutex;
    std::unordered_map<int, std::shared_ptr<TdlibInstanceState>> m_states;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
    static inline std::atomic<bool> s_started = false;
};

} // namespace

void close_all_tdlib_clients()
{
    if (Receiver::started())
        Receiver::instance().close_all();
}

TdlibInstance::TdlibInstance()
    : m_state(std::make_shared<TdlibInstanceState>())
{
    Receiver &receiver = Receiver::instance();
    m_id = receiver.library().create_client_id();
    // Attached before the first send, so no answer for this id can arrive unrouted.
    receiver.attach(m_id, m_state);
    // The first request wakes the client; its answer is not waited for.
    json::Document wake = tdlib_requests::get_option(u"version"_s);
    receiver.library().send(m_id, tdlib_text(wake));
}

TdlibInstance::~TdlibInstance()
{
    // Closing waits up to CLOSE_WAIT for the CLOSED state.
    if (authorization_state() != CLOSED)
        close();
    // Detached only after the close, so the closing updates still reach the state.
    Receiver::instance().detach(m_id);
}

TdlibAnswer TdlibInstance::request(json::Document request, Deadline deadline) const
{
    auto waiter = std::make_shared<std::promise<TdlibAnswer>>();
    std::future<TdlibAnswer> answer = waiter->get_future();
    uint64_t extra = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        // A closed client id is dead: TDLib would answer only after seconds.
        if (m_state->cache.authorization_state() == CLOSED)
            return error_answer(500, "Request aborted");
        extra = ++m_state->next_extra;
        // The promise is registered before the send, so even an immediate answer finds it.
        m_state->waiting.emplace(extra, waiter);
    }
    json::set_member(request, "@extra", json::Value(extra), request.GetAllocator());
    Receiver::instance().library().send(m_id, tdlib_text(request));
    if (answer.wait_until(deadline) == std::future_status::ready)
        return answer.get();
    // On timeout the entry is removed, so a late answer is dropped in deliver; the empty
    // TdlibAnswer tells the caller that no answer came.
    const std::lock_guard lock(m_state->mutex);
    m_state->waiting.erase(extra);
    return {};
}

QByteArray TdlibInstance::wait_authorization(const std::function<bool(QByteArrayView)> &until,
                                             Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    // The predicate runs under the lock. At the deadline the current state is returned even if it
    // does not satisfy until, so the caller has to compare it.
    m_state->changed.wait_until(lock, deadline,
                                [&] { return until(m_state->cache.authorization_state()); });
    return m_state->cache.authorization_state();
}

bool TdlibInstance::wait_connected(Deadline deadline) const
{
    std::unique_lock lock(m_state->mutex);
    // A CLOSED client never connects, so the wait also ends there, with false.
    m_state->changed.wait_until(lock, deadline, [&] {
        return m_state->cache.connected() || m_state->cache.authorization_state() == CLOSED;
    });
    return m_state->cache.connected();
}

void TdlibInstance::read(const std::function<void(const TdlibCache &)> &reader) const
{
    const std::lock_guard lock(m_state->mutex);
    // reader runs under the state's mutex and holds up the receive thread meanwhile. It must not
    // call this instance's methods, because the mutex is not recursive.
    reader(m_state->cache);
}

QByteArray TdlibInstance::authorization_state() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->cache.authorization_state();
}

void TdlibInstance::expect_end(bool expected) const
{
    const std::lock_guard lock(m_state->mutex);
    m_state->end_expected = expected;
}

bool TdlibInstance::ended_unasked() const
{
    const std::lock_guard lock(m_state->mutex);
    const QByteArray &state = m_state->cache.authorization_state();
    const bool ending = state == LOGGING_OUT || state == CLOSING || state == CLOSED;
    // Example: the client once reached the ready state, then Telegram logs the account out and the
    // state becomes LOGGING_OUT while end_expected is false, so this returns true. After close,
    // end_expected is true and it returns false.
    return ending && m_state->cache.was_ready() && !m_state->end_expected;
}

bool TdlibInstance::close() const
{
    // Set before sending, so the closing states that follow are never taken as unasked.
    expect_end(true);
    // The answer is not waited for: the state says when the client is gone.
    json::Document request = tdlib_requests::close();
    Receiver::instance().library().send(m_id, tdlib_text(request));
    const auto closed = [](QByteArrayView state) { return state == CLOSED; };
    // True only if the client reaches CLOSED within CLOSE_WAIT.
    return wait_authorization(closed, close_deadline()) == CLOSED;
}

} // namespace marlinde::telegram
