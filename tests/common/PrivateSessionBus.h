#pragma once

// A bus daemon of the test's own, so that tests running side by side never
// meet each other's names on a shared bus. Header-only: only the suites that
// use D-Bus link it.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include "TestSupport.h"

namespace TestSupport {

class PrivateSessionBus {
public:
    enum class Activation { System, None };

    // With Activation::None the bus starts no service of the system's by
    // itself, so that a name no fake owns stays absent.
    explicit PrivateSessionBus(Activation activation = Activation::System)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        QStringList arguments{QStringLiteral("--session")};
        if (activation == Activation::None) {
            if (!m_config.open())
                return;
            m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            m_config.flush();
            arguments = {QStringLiteral("--config-file=") + m_config.fileName()};
        }
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start(program, arguments + QStringList{QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool available() const { return !address.isEmpty(); }
    // A connection to this bus under `name`, closed with the bus.
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QStringList m_connections;
};

// Skips (or, under CI, fails) the running test when the bus did not start.
inline bool requireBus(const PrivateSessionBus &bus)
{
    return requireFacility("a D-Bus daemon (dbus-daemon)", bus.available());
}

} // namespace TestSupport
