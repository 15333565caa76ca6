#pragma once

#include "core/common/json.h"
#include "telegram/tdlib_cache.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>

// TDLib clients of the process (client ids of libtdjson) with their caches.
//
// Threads: one receive thread per process, started with the first instance, is the only one
// that calls td_receive. It routes each object by its client id: updates go into the
// instance's cache, answers complete the request waiting for them. Every method of
// TdlibInstance may be called from any other thread, several at once; a request blocks its
// caller until the answer or the deadline. close_all_tdlib_clients may be called from any
// thread but the receive thread.
namespace marlinde::telegram {

using Deadline = std::chrono::steady_clock::time_point;

// TDLib's answer to one request; null when none came before the deadline.
using TdlibAnswer = std::shared_ptr<const json::Document>;

namespace detail {
struct TdlibInstanceState;
}

// Closes every TDLib client still open, waiting a few seconds at most. TDLib aborts the
// process when it exits with open clients, so this runs when the QCoreApplication ends.
void close_all_tdlib_clients();

// One TDLib client (one client id) with its caches. A closed instance is dead for good: a
// new login needs a new one.
class TdlibInstance final
{
public:
    // Creates the client in the process's libtdjson and wakes it (TDLib sends nothing
    // before a first request). Throws TdlibUnavailable.
    TdlibInstance();
    // Closes the client unless it is closed, waiting a few seconds at most.
    ~TdlibInstance();
    TdlibInstance(const TdlibInstance &) = delete;
    TdlibInstance &operator=(const TdlibInstance &) = delete;

    int id() const noexcept { return m_id; }

    // Sends the request (it gets a fresh "@extra") and waits for the answer.
    TdlibAnswer request(json::Document request, Deadline deadline) const;

    // Waits until the authorisation state satisfies until (or the deadline); the state then.
    QByteArray wait_authorization(const std::function<bool(QByteArrayView)> &until,
                                  Deadline deadline) const;
    // Waits until connected (TdlibCache::connected); false at the deadline or once closed.
    bool wait_connected(Deadline deadline) const;
    // Reads the caches under their lock; reader must not call back into the instance.
    void read(const std::function<void(const TdlibCache &)> &reader) const;
    QByteArray authorization_state() const;

    // Tells that a close or log-out of ours follows (or, false, that it failed), so the
    // end of the instance is not taken for a session revoked elsewhere.
    void expect_end(bool expected) const;
    // The instance was authorised and is ending or ended without our asking.
    bool ended_unasked() const;
    // Sends close and waits for authorizationStateClosed, a few seconds at most; true once
    // closed.
    bool close() const;

private:
    std::shared_ptr<detail::TdlibInstanceState> m_state;
    int m_id = 0;
};

} // namespace marlinde::telegram
