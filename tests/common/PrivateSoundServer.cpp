/*
 * Runs a private PulseAudio server as a child process, started with posix_spawn, with its own
 * temporary folder, configuration, home, runtime folder and socket. start() retries startOnce() up
 * to four times. startOnce() polls until "pactl info" answers on the socket or the child exits.
 * stop() and kill() both signal and reap the child; stop() also drops the address and the folder.
 * SoundServerOverride sets PULSE_SERVER for its lifetime and afterwards restores or unsets the
 * earlier value.
 */
#include "PrivateSoundServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied and filtered for the child.
extern char **environ;

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

// pactl is needed as well as the server, because startOnce checks readiness with it.
bool PrivateSoundServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

bool PrivateSoundServer::start()
{
    // On a loaded machine the server now and then ends at once, before its
    // socket is up, and a later start comes up as usual; the pause lets
    // whatever stood in its way pass.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Pauses 250, 500 and 750 ms before the second, third and fourth attempts.
        if (attempt > 0)
            QThread::msleep(250 * attempt);
        if (startOnce())
            return true;
    }
    // Only the last 4096 bytes of the final attempt's log are shown.
    std::fprintf(stderr, "private PulseAudio did not come up; its last output:\n%s\n",
                 m_failure.right(4096).constData());
    return false;
}

bool PrivateSoundServer::startOnce()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
        return false;
    // Each attempt gets a fresh folder. Replacing the pointer deletes the previous QTemporaryDir,
    // which removes its folder.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString socket = m_dir->filePath(QStringLiteral("native"));
    const QString config = m_dir->filePath(QStringLiteral("server.pa"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // No user configuration, anonymous clients, one silent output.
        file.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket) +
                   "\n"
                   "load-module module-null-sink sink_name=Quiet sink_properties=device.description=Quiet "
                   "rate=44100 channels=2\n"
                   "set-default-sink Quiet\n");
    }

    // The server's own environment: its home and runtime folder are ours.
    QByteArrayList environment;
    // Drops HOME, XDG_RUNTIME_DIR and every PULSE_ variable, so the child sees only the folder set
    // below.
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith("HOME=") && !entry.startsWith("XDG_RUNTIME_DIR=") && !entry.startsWith("PULSE_"))
            environment << entry;
    }
    environment << "HOME=" + QFile::encodeName(m_dir->path()) << "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime);
    // These pointers point into the QByteArrays of environment, which must stay alive until
    // posix_spawn returns.
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const QByteArray path = QFile::encodeName(program);
    const QByteArray configArgument = QFile::encodeName(config);
    // "-n" skips the default start-up script and "-F" runs the file written above. The other flags
    // keep the server in the foreground, outside system mode, with no pid file, no exit on idle,
    // and its log on stderr.
    const char *argv[] = {path.constData(),
                          "-n",
                          "-F",
                          configArgument.constData(),
                          "--daemonize=no",
                          "--system=no",
                          "--use-pid-file=no",
                          "--exit-idle-time=-1",
                          "--disallow-exit",
                          "--disable-shm=yes",
                          "--realtime=no",
                          "--high-priority=no",
                          "--no-cpu-limit",
                          "--log-target=stderr",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout goes to /dev/null and stderr to server.log, which is read back if startup fails.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray logPath = QFile::encodeName(m_dir->filePath(QStringLiteral("server.log")));
    posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns an error number rather than setting errno.
    const int rc = posix_spawn(&m_pid, path.constData(), &actions, nullptr, const_cast<char **>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        m_failure = "posix_spawn: " + QByteArray(std::strerror(rc));
        return false;
    }

    m_address = "unix:" + QFile::encodeName(socket);
    // Up to 200 checks 50 ms apart, about 10 s plus the time pactl takes.
    for (int i = 0; i < 200; ++i) {
        // The child has exited and is reaped here. Clearing m_pid keeps stop() from signalling a
        // pid that may be reused.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        // The socket file can exist before the server answers, so "pactl info" must succeed
        // against it.
        if (QFile::exists(socket)) {
            QProcess pactl;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(m_address));
            pactl.setProcessEnvironment(env);
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0)
                return true;
        }
        QThread::msleep(50);
    }
    QFile log(QFile::decodeName(logPath));
    m_failure = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray("(no output)");
    // The log is read first because stop() deletes the folder that holds it.
    stop();
    return false;
}

// Unlike stop(), this keeps the folder and address, so clients still point at the dead socket.
void PrivateSoundServer::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

// Waits for the child with no timeout, then resets everything, so the next start() begins afresh.
void PrivateSoundServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    m_address.clear();
    m_dir.reset();
}

SoundServerOverride::SoundServerOverride(const QByteArray &address)
{
    // Recorded separately from the value, so a variable that was set but empty is restored as
    // empty rather than unset.
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", address);
}

SoundServerOverride::~SoundServerOverride()
{
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}
