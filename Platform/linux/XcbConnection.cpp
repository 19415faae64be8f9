#include "XcbConnection.h"

#include "Support/NamedThread.h"

#include <QCoreApplication>
#include <QThread>

#include <X11/X.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Linux {

namespace {

using namespace std::chrono_literals;

// How long a server that took the connection may take to answer it: far
// beyond what a loaded machine's server needs. The GUI thread waits less:
// a server that hangs must not freeze the windows for long; one that is
// merely slow is still waited for elsewhere.
constexpr auto kSetupBound = 15s;
constexpr auto kGuiSetupBound = 3s;

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Where the display listens, and the address its cookie is filed under.
struct DisplayAddress {
    std::string socketPath; // a local socket (tried as an abstract name first)
    bool abstractFirst = false;
    std::string host; // a TCP host otherwise
    int display = 0;
    int screen = 0;
};

bool parseDisplay(const QByteArray &name, DisplayAddress &out)
{
    const QByteArray display = name.isEmpty() ? qgetenv("DISPLAY") : name;
    if (display.isEmpty())
        return false;
    char *host = nullptr;
    if (!xcb_parse_display(display.constData(), &host, &out.display, &out.screen))
        return false;
    const std::string parsedHost = host ? host : "";
    std::free(host);
    // A socket path with the display number after its last colon, bare or
    // after "unix:".
    const QByteArray path = display.startsWith("unix:/") ? display.mid(5) : display;
    if (path.startsWith('/')) {
        out.socketPath = path.left(path.lastIndexOf(':')).toStdString();
        return true;
    }
    if (parsedHost.empty() || parsedHost == "unix") {
        out.socketPath = "/tmp/.X11-unix/X" + std::to_string(out.display);
        out.abstractFirst = true;
        return true;
    }
    out.host = parsedHost;
    return true;
}

// The cookie for the display, when the user's authority file has one.
struct Cookie {
    Xauth *entry = nullptr;
    ~Cookie()
    {
        if (entry)
            XauDisposeAuth(entry);
    }
};

void findCookie(const DisplayAddress &address, const sockaddr_storage *peer, Cookie &cookie)
{
    const std::string number = std::to_string(address.display);
    char type[] = "MIT-MAGIC-COOKIE-1";
    char *types[] = {type};
    int typeLengths[] = {int(sizeof type - 1)};
    unsigned short family = FamilyLocal;
    std::string local;
    const char *data = nullptr;
    unsigned short length = 0;
    if (peer && peer->ss_family == AF_INET &&
        reinterpret_cast<const sockaddr_in *>(peer)->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        family = FamilyInternet;
        data = reinterpret_cast<const char *>(&reinterpret_cast<const sockaddr_in *>(peer)->sin_addr);
        length = 4;
    } else {
        char hostname[256] = {};
        if (gethostname(hostname, sizeof hostname - 1) != 0)
            return;
        local = hostname;
        data = local.c_str();
        length = static_cast<unsigned short>(local.size());
    }
    cookie.entry = XauGetBestAuthByAddr(family, length, data, static_cast<unsigned short>(number.size()),
                                        number.c_str(), 1, types, typeLengths);
}

int connectLocal(const DisplayAddress &address)
{
    for (bool abstract : {true, false}) {
        if (abstract && !address.abstractFirst)
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        if (address.socketPath.size() + offset >= sizeof where.sun_path) {
            ::close(fd);
            return -1;
        }
        std::memcpy(where.sun_path + offset, address.socketPath.data(), address.socketPath.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + address.socketPath.size());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&where), length) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

int connectTcp(const DisplayAddress &address, sockaddr_storage &peer)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(6000 + address.display);
    if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            std::memcpy(&peer, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof peer));
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        } else {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// One connect, run on a thread of its own so that the caller can give up
// on a server that takes the connection and never answers. The socket is
// ours, not xcb's: giving up shuts it, which ends xcb's wait for the
// server's answer, so the thread always ends and is joined.
class ConnectAttempt {
public:
    // Null with `hung` set when the server never answered; null alone when
    // the display could not even be reached (a busy server's refusal).
    xcb_connection_t *run(const DisplayAddress &address, std::chrono::milliseconds bound, int *screenNumber, bool *hung)
    {
        *hung = false;
        m_thread.start("tavlin-xconnect", [this, address] { connect(address); });
        {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, bound, [this] { return m_finished; })) {
                m_abandoned = true;
                if (m_fd >= 0)
                    ::shutdown(m_fd, SHUT_RDWR);
            }
        }
        m_thread.join();
        if (m_abandoned) {
            *hung = true;
            qWarning("X display: the server took the connection and did not answer it; given up");
            if (m_connection)
                xcb_disconnect(m_connection);
            return nullptr;
        }
        if (screenNumber)
            *screenNumber = address.screen;
        return m_connection;
    }

private:
    void connect(const DisplayAddress &address)
    {
        sockaddr_storage peer{};
        const int fd = address.socketPath.empty() ? connectTcp(address, peer) : connectLocal(address);
        xcb_connection_t *connection = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_abandoned && fd >= 0) {
                ::close(fd);
                return;
            }
            m_fd = fd;
        }
        if (fd >= 0) {
            Cookie cookie;
            findCookie(address, address.socketPath.empty() ? &peer : nullptr, cookie);
            xcb_auth_info_t auth{};
            if (cookie.entry) {
                auth.namelen = cookie.entry->name_length;
                auth.name = cookie.entry->name;
                auth.datalen = cookie.entry->data_length;
                auth.data = cookie.entry->data;
            }
            // Takes the descriptor: it closes with the connection.
            connection = xcb_connect_to_fd(fd, cookie.entry ? &auth : nullptr);
        }
        std::lock_guard lock(m_mutex);
        m_fd = -1;
        m_connection = connection;
        m_finished = true;
        m_done.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_abandoned = false;
    int m_fd = -1;
    xcb_connection_t *m_connection = nullptr;
    Support::NamedThread m_thread;
};

} // namespace

xcb_connection_t *openXcbConnection(const QByteArray &name, int *screenNumber)
{
    DisplayAddress address;
    if (!parseDisplay(name, address))
        return nullptr;
    const std::chrono::milliseconds bound = onGuiThread() ? kGuiSetupBound : kSetupBound;
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10 * attempt);
        ConnectAttempt connect;
        bool hung = false;
        xcb_connection_t *connection = connect.run(address, bound, screenNumber, &hung);
        // A server that never answered is not asked again.
        if (hung)
            return nullptr;
        if (!connection)
            continue;
        const int error = xcb_connection_has_error(connection);
        if (error == 0)
            return connection;
        xcb_disconnect(connection);
        if (error != XCB_CONN_ERROR)
            return nullptr;
    }
    return nullptr;
}

xcb_screen_t *xcbScreenOf(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem; xcb_screen_next(&it), ++i) {
        if (i == number)
            return it.data;
    }
    return nullptr;
}

} // namespace Platform::Linux
