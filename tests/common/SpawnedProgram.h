/*
 * run makes three pipes, puts them on the child's standard input, output and error, and spawns the
 * program found through PATH. The parent then closes the child's ends. One poll loop writes the
 * input without blocking and drains both outputs until both reach end of file or the time runs
 * out. A child still open at the timeout is killed and reaped, and the result reports it as
 * unfinished.
 */
#pragma once

// Runs a helper program to its end, feeding it bytes and collecting what it
// writes. Started with posix_spawn rather than QProcess: Qt starts processes
// through a raw clone(), which ThreadSanitizer's runtime cannot follow (it
// aborts the test), while posix_spawn's own clone stays inside the C
// library. Header only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace SpawnedProgram {

struct Result {
    // Set once the spawn succeeded; otherwise out and err stay empty.
    bool started = false;
    bool finished = false; // within the time given
    // Stays -1 when the child was killed or ended by a signal.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                  int timeoutMs = 30000)
{
    Result result;
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these ends out of other children. The dup2 onto 0, 1 and 2 gives the child
    // copies without the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Holds the bytes that argv points into, so they must outlive the spawn.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &each : storage)
        argv.push_back(each.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.started = true;

    // Feeds and reads at once, so that neither side waits on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    qsizetype written = 0;
    int inFd = in[1];
    // With no input the child sees end of file at once.
    if (input.isEmpty()) {
        close(inFd);
        inFd = -1;
    } else {
        // Non-blocking, so a full pipe makes write return a partial count instead of stalling the
        // loop.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    QElapsedTimer clock;
    clock.start();
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && clock.elapsed() < timeoutMs) {
        // poll ignores entries with a negative descriptor, so closed outputs and finished input
        // drop out.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, 100) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR lead to a read too, which returns 0 or an error and so marks the
            // stream closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, n);
            else if (n == 0 || errno != EAGAIN)
                (i == 0 ? outOpen : errOpen) = false;
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inFd, input.constData() + written, size_t(input.size() - written));
            if (n > 0)
                written += n;
            // A failed write or the last byte closes the input, which signals end of file to the
            // child.
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // An output still open means the timeout ended the loop.
    if (outOpen || errOpen) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    waitpid(pid, &status, 0);
    result.finished = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace SpawnedProgram
