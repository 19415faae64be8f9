#pragma once

// The headless GNOME compositor the test run started (scripts/services/mutter.sh)
// and the test programs that act on it: the stamped client and the consent
// answerer. Test-only; header-only, for the suites that cast from it.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include "Stamp.h"
#include "TestSupport.h"

namespace WaylandTest {

struct Desktop {
    QString display = qEnvironmentVariable("QUAVDESK_WAYLAND_DISPLAY");
    QString runtimeDir = qEnvironmentVariable("QUAVDESK_WAYLAND_RUNTIME_DIR");
    QString busAddress = qEnvironmentVariable("QUAVDESK_WAYLAND_BUS_ADDRESS");

    bool available() const { return !display.isEmpty() && !runtimeDir.isEmpty() && !busAddress.isEmpty(); }

    // A connection of this process to the compositor's bus, as a program of
    // that desktop has its session bus.
    QDBusConnection bus(const QString &name) const { return QDBusConnection::connectToBus(busAddress, name); }

    // Ends every stream the compositor sends out through PipeWire, as when
    // the user stops sharing from the desktop's indicator; how many it ended.
    int endCompositorStreams() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeDir);
        QProcess dump;
        dump.setProcessEnvironment(environment);
        dump.start(QStringLiteral("pw-dump"), {});
        if (!dump.waitForFinished(10000))
            return 0;
        int ended = 0;
        const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
        for (const QJsonValue &object : objects) {
            const QJsonObject props = object[QStringLiteral("info")][QStringLiteral("props")].toObject();
            if (props[QStringLiteral("node.name")].toString() != QLatin1String("mutter") ||
                props[QStringLiteral("media.class")].toString() != QLatin1String("Stream/Output/Video"))
                continue;
            QProcess destroy;
            destroy.setProcessEnvironment(environment);
            destroy.start(QStringLiteral("pw-cli"),
                          {QStringLiteral("destroy"), QString::number(object[QStringLiteral("id")].toInt())});
            ended += destroy.waitForFinished(10000) && destroy.exitCode() == 0 ? 1 : 0;
        }
        return ended;
    }
};

// Skips (or, under CI, fails) the running test without the compositor.
inline bool requireDesktop(const Desktop &desktop)
{
    return TestSupport::requireFacility("a headless GNOME compositor with its portal (scripts/services/mutter.sh)",
                                        desktop.available());
}

// A helper program of the suite, run with the compositor's environment.
class Helper {
public:
    explicit Helper(const Desktop &desktop)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), desktop.display);
        environment.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(environment);
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    // Waits, running the event loop, until a line of its output starts with
    // `prefix`.
    bool waitForLine(const QByteArray &prefix, int timeoutMs)
    {
        return TestSupport::waitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QByteArray line = m_process.readLine();
                    m_output += line;
                    if (line.startsWith(prefix))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }
    bool waitForExit(int timeoutMs)
    {
        return TestSupport::waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    bool succeeded() const { return m_process.state() == QProcess::NotRunning && m_process.exitCode() == 0; }
    // Everything it wrote, for a failing test's message.
    std::string log()
    {
        m_output += m_process.readAllStandardOutput();
        m_errors += m_process.readAllStandardError();
        return (m_output + m_errors).toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// The full-screen client whose pictures carry their number.
class StampClient : public Helper {
public:
    using Helper::Helper;
    bool start() { return Helper::start(QStringLiteral(WAYLAND_STAMP_CLIENT), {}) && waitForLine("shown", 20000); }
};

// Answers the next screen-cast dialog: "share" or "refuse".
class ConsentAnswer : public Helper {
public:
    using Helper::Helper;
    bool start(const QString &answer)
    {
        return Helper::start(QStringLiteral(WAYLAND_CONSENT), {answer, QStringLiteral("60")});
    }
};

// The number a decoded picture of the client carries, read at the blocks'
// centres; -1 when the picture is not the client's.
template <typename Picture> int stampOf(const Picture &picture, QSize size)
{
    return readStamp(size, [&](int x, int y) { return picture.lumaAt(x, y) > 128; });
}

} // namespace WaylandTest
