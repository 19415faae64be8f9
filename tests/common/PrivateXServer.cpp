/*
 * Starts a private Xvfb server for a test and ends it again. start spawns the server, which
 * reports the display number it chose over a pipe. start reads that number and keeps it as ":N".
 * stop and kill end the process with SIGTERM or SIGKILL and wait for it, then reset the pid to -1
 * and clear the display, so either can run again. The destructor calls stop.
 */
#include "PrivateXServer.h"

#include <QStandardPaths>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

PrivateXServer::~PrivateXServer()
{
    stop();
}

bool PrivateXServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool PrivateXServer::start(QSize size, int depth)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    int fds[2];
    // The parent keeps the read end. The child gets the write end as its descriptor 3.
    if (pipe(fds) != 0)
        return false;

    // The server writes the display number it picked to descriptor 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child drops the read end, so once the parent closes its own write end the child holds
    // the only writer, and its exit gives the parent end of file.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The server's output and errors are discarded.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const QByteArray program = xvfb.toLocal8Bit();
    const QByteArray screen =
        QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + 'x' + QByteArray::number(depth);
    const char *argv[] = {program.constData(), "-displayfd", "3",          "-screen", "0",    screen.constData(),
                          "-nolisten",         "tcp",        "+extension", "MIT-SHM", nullptr};
    const int rc = posix_spawn(&m_pid, program.constData(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        m_pid = -1;
        close(fds[0]);
        return false;
    }

    QByteArray number;
    pollfd pfd{fds[0], POLLIN, 0};
    // Reads one byte at a time up to the newline, waiting at most 10 s for each byte. It stops on
    // a timeout, on end of file or on a failed read.
    while (!number.endsWith('\n') && poll(&pfd, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    close(fds[0]);
    number = number.trimmed();
    // Nothing arrived, so the server died or was too slow; stop reaps any process still there.
    if (number.isEmpty()) {
        stop();
        return false;
    }
    // For example, "1\n" becomes ":1".
    m_display = ':' + number;
    return true;
}

void PrivateXServer::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_display.clear();
}

void PrivateXServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_display.clear();
}
