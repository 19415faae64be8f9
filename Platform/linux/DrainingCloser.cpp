// Ends connections after their last message without a reset. Closing a
// descriptor whose receive queue holds unread bytes makes Linux send a
// reset, and a receiver that gets one may drop what it had not yet read of
// ours (a TEARDOWN, a disconnect line). So the connection is half-closed
// first, and what the peer still sends is read and dropped until it closes
// too or the bound passes; only then does the descriptor close. The waits
// run on one thread of their own, started when there is something to wait
// for and ended when there is not, so the caller (often the GUI thread)
// never waits and the process's end waits at most one bound.

#include "Platform/StreamSockets.h"

#include "Support/NamedThread.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Platform::StreamSockets {

namespace {

using Clock = std::chrono::steady_clock;

class DrainingCloser {
public:
    ~DrainingCloser()
    {
        // Every wait ends within its bound; the thread then returns.
        m_thread.join();
        if (m_wake >= 0)
            ::close(m_wake);
    }

    void add(int fd, int drainMs)
    {
        std::lock_guard lock(m_mutex);
        if (m_wake < 0)
            m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_pending.push_back({fd, Clock::now() + std::chrono::milliseconds(drainMs)});
        if (m_running) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
            return;
        }
        m_running = true;
        // The last run has returned (or never ran): joining is immediate.
        m_thread.join();
        m_thread.start("tavlin-close", [this] { run(); });
    }

private:
    struct Entry {
        int fd;
        Clock::time_point deadline;
    };

    void run()
    {
        std::vector<Entry> entries;
        char sink[16 * 1024];
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                entries.insert(entries.end(), m_pending.begin(), m_pending.end());
                m_pending.clear();
                if (entries.empty()) {
                    m_running = false;
                    return;
                }
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point nearest = entries.front().deadline;
            std::vector<pollfd> fds;
            fds.push_back({m_wake, POLLIN, 0});
            for (const Entry &entry : entries) {
                nearest = std::min(nearest, entry.deadline);
                fds.push_back({entry.fd, POLLIN, 0});
            }
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now).count();
            ::poll(fds.data(), fds.size(), int(std::max<qint64>(0, waitMs)));
            if (fds[0].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            const Clock::time_point after = Clock::now();
            std::vector<Entry> kept;
            for (size_t i = 0; i < entries.size(); ++i) {
                const Entry &entry = entries[i];
                bool done = after >= entry.deadline;
                if (fds[i + 1].revents) {
                    // Drop what came; the end of the stream or an error ends the wait.
                    for (;;) {
                        const ssize_t n = ::recv(entry.fd, sink, sizeof sink, MSG_DONTWAIT);
                        if (n > 0)
                            continue;
                        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                            done = true;
                        break;
                    }
                }
                if (done)
                    ::close(entry.fd);
                else
                    kept.push_back(entry);
            }
            entries.swap(kept);
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_pending;
    bool m_running = false;
    int m_wake = -1;
    Support::NamedThread m_thread;
};

DrainingCloser &closer()
{
    static DrainingCloser instance;
    return instance;
}

} // namespace

void closeAfterDraining(int fd, int drainMs)
{
    if (fd < 0)
        return;
    // A peer that is gone already refuses the half-close; the descriptor
    // then simply closes.
    if (drainMs <= 0 || ::shutdown(fd, SHUT_WR) != 0) {
        ::close(fd);
        return;
    }
    closer().add(fd, drainMs);
}

} // namespace Platform::StreamSockets
