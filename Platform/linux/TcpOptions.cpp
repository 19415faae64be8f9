#include "Platform/TcpOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

namespace Platform::TcpOptions {

bool setNoDelay(qintptr fd)
{
    const int one = 1;
    return fd >= 0 && ::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool setSendBuffer(qintptr fd, int bytes)
{
    return fd >= 0 && bytes > 0 && ::setsockopt(int(fd), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

qint64 unsentBytes(qintptr fd)
{
    int unsent = 0;
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &unsent) != 0)
        return -1;
    return unsent;
}

} // namespace Platform::TcpOptions
