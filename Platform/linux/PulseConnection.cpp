/*
 * Wraps the sound server's threaded main loop so that other threads can make blocking requests.
 * The constructor builds the loop and context without connecting, open() connects and starts the
 * loop thread, and run() issues one operation and sleeps until it ends. Every wait goes through
 * waitLocked, which callbacks wake by signalling the loop. PulseLink keeps one shared connection
 * and replaces it with a fresh one once isReady() reports that it has dropped.
 */
#include "PulseConnection.h"

#include <pulse/rtclock.h>

namespace Platform::Linux {

PulseConnection::PulseConnection()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    // The loop's thread records the cast's sound and encodes it.
    pa_threaded_mainloop_set_name(m_loop, "tavlin-audio");
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavlin");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Tavlin", properties);
    pa_proplist_free(properties);
    if (m_context)
        pa_context_set_state_callback(m_context, onContextState, this);
}

PulseConnection::~PulseConnection()
{
    // m_started is only set once the loop thread runs, so an unopened connection skips the
    // disconnect and stop. The disconnect happens under the lock, and stop comes after unlocking
    // so the loop thread can finish.
    if (m_started) {
        pa_threaded_mainloop_lock(m_loop);
        if (m_context)
            pa_context_disconnect(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context) {
        // Cleared before the unref so that no late state change calls back into this object while
        // it is being destroyed.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::onContextState(pa_context *, void *userdata)
{
    auto *self = static_cast<PulseConnection *>(userdata);
    // Only wakes the waiter; waitLocked itself re-reads the state and decides whether to keep
    // waiting.
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

namespace {

void onWaitLimit(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *passed = static_cast<std::pair<pa_threaded_mainloop *, bool> *>(userdata);
    passed->second = true;
    pa_threaded_mainloop_signal(passed->first, 0);
}

} // namespace

bool PulseConnection::waitLocked(const std::function<bool()> &done)
{
    std::pair<pa_threaded_mainloop *, bool> passed{m_loop, false};
    // `passed` lives on this stack frame, so the timer is freed before returning and can never
    // fire into a dead frame.
    pa_time_event *limit = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(kWaitLimitMs) * PA_USEC_PER_MSEC, onWaitLimit, &passed);
    // Each wake-up re-checks all three exits: the caller's condition, a failed or terminated
    // context, and the time limit.
    while (!done() && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && !passed.second)
        pa_threaded_mainloop_wait(m_loop);
    if (limit)
        pa_threaded_mainloop_get_api(m_loop)->time_free(limit);
    // A limit that fired just as the condition came true still counts as success.
    if (!passed.second || done())
        return true;
    m_error = PA_ERR_TIMEOUT;
    // A server that stopped answering is left; the next request connects anew.
    pa_context_disconnect(m_context);
    return false;
}

bool PulseConnection::open()
{
    if (!m_loop || !m_context) {
        m_error = PA_ERR_INTERNAL;
        return false;
    }
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        m_error = pa_context_errno(m_context);
        return false;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_error = PA_ERR_INTERNAL;
        return false;
    }
    // Set before waiting, so a timed-out or failed open still stops the loop thread in the
    // destructor.
    m_started = true;
    pa_threaded_mainloop_lock(m_loop);
    const bool inTime = waitLocked([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
    const pa_context_state_t state = pa_context_get_state(m_context);
    // When the wait ran out, waitLocked has already set PA_ERR_TIMEOUT; only a context that failed
    // in time takes its errno here.
    if (inTime && state != PA_CONTEXT_READY)
        m_error = pa_context_errno(m_context);
    pa_threaded_mainloop_unlock(m_loop);
    return state == PA_CONTEXT_READY;
}

bool PulseConnection::isReady() const
{
    // An unopened connection is never ready, so PulseLink replaces it.
    if (!m_started)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

bool PulseConnection::run(const std::function<pa_operation *(pa_context *)> &request)
{
    if (!m_started)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    pa_operation *operation = request(m_context);
    if (!operation) {
        m_error = pa_context_errno(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        return false;
    }
    // A connection that dies cancels the operation and wakes us through the
    // context's state callback.
    const bool inTime = waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // After a timeout the operation is cancelled so its callback can no longer write into the
    // caller's request struct, which lives on the caller's stack.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done && inTime)
        m_error = pa_context_errno(m_context);
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    return done;
}

std::shared_ptr<PulseConnection> PulseLink::connection(int *error)
{
    QMutexLocker locker(&m_mutex);
    if (m_connection && m_connection->isReady())
        return m_connection;
    // Dropping the old connection here does not close it for callers that still hold it; it ends
    // when the last holder lets go.
    m_connection.reset();
    auto fresh = std::make_shared<PulseConnection>();
    // On failure nothing is kept, so the next call tries to connect again.
    if (!fresh->open()) {
        if (error)
            *error = fresh->error();
        return nullptr;
    }
    m_connection = fresh;
    return m_connection;
}

} // namespace Platform::Linux
