/*
 * Runs a PipeWire setup of its own by calling a bash script with a command ("start",
 * "restart-pulse" or "stop") and the path of a temporary folder that holds the setup's files.
 * start makes the folder and runs the script; on any failure it tears everything down through
 * stop. On success it keeps the PulseAudio socket address under runtime/pulse/native. stop runs
 * the script only while a folder exists, then drops the folder and the address, so repeated calls
 * and the destructor's call are harmless.
 */
#include "PrivatePipeWire.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Every one of these must be on PATH for available to report true; a single missing program makes
// it false.
const char *const kPrograms[] = {"pipewire", "wireplumber", "pipewire-pulse", "pactl", "dbus-daemon"};

} // namespace

PrivatePipeWire::~PrivatePipeWire()
{
    stop();
}

bool PrivatePipeWire::available()
{
    for (const char *program : kPrograms) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return true;
}

bool PrivatePipeWire::script(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"), {QStringLiteral(QUAVDESK_PIPEWIRE_SCRIPT), command, m_dir->path()});
    // The script's own waits are bounded; this one only guards against a
    // script that hangs all the same.
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Waiting after kill lets the killed script finish before the QProcess object goes out of
        // scope.
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PrivatePipeWire::start()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !script(QStringLiteral("start"))) {
        stop();
        return false;
    }
    m_address = "unix:" + QFile::encodeName(m_dir->filePath(QStringLiteral("runtime/pulse/native")));
    return true;
}

bool PrivatePipeWire::restartPulseServer()
{
    return m_dir && script(QStringLiteral("restart-pulse"));
}

QString PrivatePipeWire::pulseDropInFolder() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("config/pipewire-pulse.conf.d")) : QString();
}

void PrivatePipeWire::stop()
{
    if (m_dir)
        script(QStringLiteral("stop"));
    m_dir.reset();
    m_address.clear();
}
