/*
 * Answers logind's GetSessionByPID, GetSession and Inhibit on a test bus, and records each call
 * under a mutex so the test thread can read calls() while the manager's own thread answers.
 * FakeLoginService connects under the name "fake-login1", starts its thread and moves the manager
 * onto it; publish() then exports the manager's slots and claims the service name. The destructor
 * undoes this in reverse: it withdraws the object and name, stops the thread, takes the manager
 * back to the current thread and drops the connection.
 */
#pragma once

// A stand-in for logind on the test's private session bus. It answers from
// a thread of its own, so that blocking calls from the main thread complete.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Paths handed out; an empty one answers with an error.
    QString sessionByPid = QStringLiteral("/org/freedesktop/login1/session/_31");
    QString sessionAuto = QStringLiteral("/org/freedesktop/login1/session/_32");
    int inhibitReadEnd = -1; // duplicated into every Inhibit answer; -1: refuse

    QStringList calls() const
    {
        // record() appends from the manager's thread, so the list is copied out under the same
        // lock.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        record(QStringLiteral("GetSessionByPID %1").arg(pid));
        return answer(sessionByPid);
    }
    QDBusObjectPath GetSession(const QString &id)
    {
        record(QStringLiteral("GetSession %1").arg(id));
        return answer(sessionAuto);
    }
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        record(QStringLiteral("Inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        // A negative descriptor makes Inhibit fail with AccessDenied; once sendErrorReply has set
        // the reply, the empty return value is not sent.
        if (inhibitReadEnd < 0) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused"));
            return {};
        }
        return QDBusUnixFileDescriptor(inhibitReadEnd);
    }

private:
    QDBusObjectPath answer(const QString &path)
    {
        // Both session lookups share this, so clearing sessionByPid makes only GetSessionByPID
        // fail with NoSessionForPID.
        if (path.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
            return {};
        }
        return QDBusObjectPath(path);
    }
    void record(const QString &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
};

// Owns "org.freedesktop.login1" on a connection of its own.
class FakeLoginService {
public:
    explicit FakeLoginService(const QString &busAddress)
        : connection(QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-login1")))
    {
        thread.start();
        // From here on the exported slots run on this thread, not on the thread that built the
        // service.
        manager.moveToThread(&thread);
    }
    ~FakeLoginService()
    {
        // The object and name are withdrawn before the thread stops.
        connection.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        connection.unregisterService(QStringLiteral("org.freedesktop.login1"));
        thread.quit();
        thread.wait();
        // The manager is destroyed before the thread, so it is handed back to a running thread
        // before that happens.
        manager.moveToThread(QThread::currentThread());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    }
    bool publish()
    {
        // The && stops early, so the name is not claimed if the object could not be registered.
        return connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    QDBusConnection connection;
    QThread thread;
    FakeLoginManager manager;
};
