/*
 * Tests the Linux D-Bus platform services against a private session bus that each test brings up.
 * The screen-lock monitor should turn screensaver ActiveChanged(true) signals from the name's
 * owner on its first connection, and logind Lock signals for its own session on its second, into
 * locked signals. The logind activity inhibitor should hold an idle block descriptor for exactly
 * its own lifetime. A fake login service publishes logind on the private bus, which stands in for
 * the system bus whenever it is passed as the monitor's second connection or the inhibitor's
 * connection. A connection that never connected models a missing bus. Tests that need the private
 * bus return early when requireBus fails. Checks that a report must not come spin the loop for a
 * fixed time before counting.
 */
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeLogin.h"
#include "LinuxActivityInhibitor.h"
#include "LinuxScreenLockMonitor.h"
#include "Platform/LinuxPlatform.h"
#include "PrivateSessionBus.h"
#include "TestSupport.h"

namespace {

using TestSupport::PrivateSessionBus;

// A connection of its own that can own a name and emit signals from it.
struct Emitter {
    // Each emitter has its own connection and so its own unique bus name, which lets a test send
    // the same signal from an owner of a well-known name or from a stranger.
    Emitter(PrivateSessionBus &bus, const QString &connectionName)
        : connection(bus.connect(connectionName))
    {
    }
    void emitSignal(const QString &path, const QString &interface, const QString &member,
                    const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
        message.setArguments(arguments);
        // A fatal assertion here only returns from emitSignal; the calling test carries on.
        ASSERT_TRUE(connection.send(message));
    }
    QDBusConnection connection;
};

QDBusConnection disconnectedBus()
{
    // A connection looked up by a name that was never connected, so isConnected() is false; it is
    // passed wherever a bus must be missing.
    return QDBusConnection(QStringLiteral("never-connected"));
}

} // namespace

TEST(ScreenLockMonitor, ScreenSaverActivationsAreLocks)
{
    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    Emitter freedesktop(bus, QStringLiteral("fake-freedesktop-screensaver"));
    Emitter gnome(bus, QStringLiteral("fake-gnome-screensaver"));
    Emitter stranger(bus, QStringLiteral("stranger"));
    ASSERT_TRUE(freedesktop.connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(gnome.connection.registerService(QStringLiteral("org.gnome.ScreenSaver")));

    // The private bus is the session bus here and the system bus is missing, so only the
    // screensaver path is exercised.
    Platform::Linux::DBusScreenLockMonitor monitor(bus.connect(QStringLiteral("monitor")), disconnectedBus());
    QSignalSpy locked(&monitor, &Platform::ScreenLockMonitor::locked);
    monitor.start();
    // Had the second start subscribed again, each signal would be counted twice and the exact
    // counts 1, 2 and 3 below would fail.
    monitor.start(); // one subscription only

    freedesktop.emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(TestSupport::waitFor([&] { return locked.count() == 1; }));
    // KDE's path for the same interface.
    freedesktop.emitSignal(QStringLiteral("/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(TestSupport::waitFor([&] { return locked.count() == 2; }));
    gnome.emitSignal(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                     QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(TestSupport::waitFor([&] { return locked.count() == 3; }));

    // Unlocking, a stranger without the name, and other members are no locks.
    freedesktop.emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), {false});
    // The right path, interface and member, but this sender does not own the name, so it must be
    // ignored.
    stranger.emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), {true});
    // A different member without arguments, which must not count as a lock.
    freedesktop.emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("WakeUpScreen"));
    // A marker after them, so that waiting for it covers their delivery.
    gnome.emitSignal(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                     QStringLiteral("ActiveChanged"), {true});
    // Waiting for at least four lets a wrongly counted earlier signal show up as a count of five
    // below.
    ASSERT_TRUE(TestSupport::waitFor([&] { return locked.count() >= 4; }));
    TestSupport::spin(100); // for a report that must not come
    // Three earlier locks plus the marker.
    EXPECT_EQ(locked.count(), 4);
}

TEST(ScreenLockMonitor, LogindLockOfOwnSessionOnly)
{
    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    FakeLoginService login(bus.address);
    ASSERT_TRUE(login.publish());
    Emitter other(bus, QStringLiteral("other-login-sender"));

    // The private bus stands in for the system bus here.
    Platform::Linux::DBusScreenLockMonitor monitor(disconnectedBus(), bus.connect(QStringLiteral("monitor")));
    QSignalSpy locked(&monitor, &Platform::ScreenLockMonitor::locked);
    monitor.start();
    // The session look-up is asynchronous, so the path appears only after the fake answers.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !monitor.watchedSessionPath().isEmpty(); }));
    // _31 is the session the fake gives for this process's pid.
    EXPECT_EQ(monitor.watchedSessionPath(), QStringLiteral("/org/freedesktop/login1/session/_31"));
    // Exactly one call: when the pid look-up succeeds, no fallback look-up follows.
    EXPECT_EQ(login.manager.calls(), QStringList{QStringLiteral("GetSessionByPID %1").arg(::getpid())});

    auto lock = [&](const QString &path, QDBusConnection &from) {
        QDBusMessage message =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
        from.send(message);
    };
    lock(QStringLiteral("/org/freedesktop/login1/session/_99"), login.connection); // someone else's session
    lock(QStringLiteral("/org/freedesktop/login1/session/_31"), other.connection); // not logind
    // Only this one has both the watched session's path and logind as its sender.
    lock(QStringLiteral("/org/freedesktop/login1/session/_31"), login.connection);
    ASSERT_TRUE(TestSupport::waitFor([&] { return locked.count() >= 1; }));
    TestSupport::spin(100); // for a report that must not come
    EXPECT_EQ(locked.count(), 1);
}

TEST(ScreenLockMonitor, ProcessOutsideASessionFallsBackToTheSeatSession)
{
    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    FakeLoginService login(bus.address);
    // With no pid-to-session entries the pid look-up fails, and the monitor must fall back.
    login.manager.sessionByPid.clear();
    ASSERT_TRUE(login.publish());
    Platform::Linux::DBusScreenLockMonitor monitor(disconnectedBus(), bus.connect(QStringLiteral("monitor")));
    QSignalSpy locked(&monitor, &Platform::ScreenLockMonitor::locked);
    monitor.start();
    ASSERT_TRUE(TestSupport::waitFor([&] { return !monitor.watchedSessionPath().isEmpty(); }));
    // _32 is the session the fake gives for the "auto" look-up.
    EXPECT_EQ(monitor.watchedSessionPath(), QStringLiteral("/org/freedesktop/login1/session/_32"));
    // value(1) is the second call, the one after the failed pid look-up; it is empty if there was
    // none.
    EXPECT_EQ(login.manager.calls().value(1), QStringLiteral("GetSession auto"));
    login.connection.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/_32"),
                                                     QStringLiteral("org.freedesktop.login1.Session"),
                                                     QStringLiteral("Lock")));
    EXPECT_TRUE(TestSupport::waitFor([&] { return locked.count() == 1; }));
}

TEST(ScreenLockMonitor, NoBusesAndNoLogindMeanNoLocksAndNoCrash)
{
    // With both connections missing, start must not crash and nothing is ever reported.
    Platform::Linux::DBusScreenLockMonitor monitor(disconnectedBus(), disconnectedBus());
    QSignalSpy locked(&monitor, &Platform::ScreenLockMonitor::locked);
    monitor.start();
    TestSupport::spin(50); // for a report that must not come
    EXPECT_EQ(locked.count(), 0);

    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    // A bus without logind: both look-ups fail, the monitor stays quiet.
    Platform::Linux::DBusScreenLockMonitor lonely(disconnectedBus(), bus.connect(QStringLiteral("monitor")));
    lonely.start();
    TestSupport::spin(300); // the look-ups fail meanwhile; no session may be watched
    // Both look-ups fail on a bus that has no logind, so no session path is ever set.
    EXPECT_TRUE(lonely.watchedSessionPath().isEmpty());
}

TEST(ActivityInhibitor, HoldsTheLogindBlockForItsWholeLife)
{
    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    // With SIGPIPE ignored, a write to a pipe with no reader returns EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeEnds[2];
    // The fake hands out the read end as the inhibit descriptor; the write end stays here to probe
    // whether any copy is still open.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    FakeLoginService login(bus.address);
    login.manager.inhibitReadEnd = pipeEnds[0];
    ASSERT_TRUE(login.publish());

    auto inhibitor =
        std::make_unique<Platform::Linux::LogindActivityInhibitor>(bus.connect(QStringLiteral("inhibitor")));
    ASSERT_TRUE(inhibitor->beginActivity(QStringLiteral("tavlin cast screen")));
    EXPECT_EQ(inhibitor->heldInhibitors(), 1);
    // Expected call form: what, who, why and mode, joined by "|", with the application name as
    // who.
    EXPECT_EQ(login.manager.calls(),
              QStringList{
                  QStringLiteral("Inhibit idle|%1|tavlin cast screen|block").arg(QCoreApplication::applicationName())});

    // Only the inhibitor's copy keeps the block alive once ours is gone.
    ::close(pipeEnds[0]);
    // Keeps the fake from handing out the descriptor that was just closed.
    login.manager.inhibitReadEnd = -1;
    TestSupport::spin(100); // for a let-go that must not come
    // A write succeeds only while some read end is open, and the only one left is the inhibitor's
    // copy.
    EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1) << "the inhibitor let go of its block";
    inhibitor.reset();
    // Destroying the inhibitor closes the last read end, so writes fail with EPIPE.
    EXPECT_TRUE(TestSupport::waitFor([&] { return ::write(pipeEnds[1], "x", 1) < 0 && errno == EPIPE; }))
        << "the block outlived its holder";
    ::close(pipeEnds[1]);
}

TEST(ActivityInhibitor, RefusalOrNoBusIsReportedAndNotFatal)
{
    Platform::Linux::LogindActivityInhibitor withoutBus(disconnectedBus());
    EXPECT_FALSE(withoutBus.beginActivity(QStringLiteral("tavlin cast screen")));
    // A second attempt is made to show that a failure leaves the inhibitor usable, still holding
    // nothing.
    EXPECT_FALSE(withoutBus.beginActivity(QStringLiteral("tavlin cast screen")));
    EXPECT_EQ(withoutBus.heldInhibitors(), 0);

    PrivateSessionBus bus;
    if (!TestSupport::requireBus(bus))
        return;
    {
        // No logind on the bus at all.
        Platform::Linux::LogindActivityInhibitor nobody(bus.connect(QStringLiteral("nobody")), 2000);
        EXPECT_FALSE(nobody.beginActivity(QStringLiteral("tavlin cast screen")));
    }
    FakeLoginService login(bus.address); // refuses: no descriptor to hand out
    ASSERT_TRUE(login.publish());
    Platform::Linux::LogindActivityInhibitor refused(bus.connect(QStringLiteral("refused")));
    EXPECT_FALSE(refused.beginActivity(QStringLiteral("tavlin cast screen")));
    EXPECT_EQ(refused.heldInhibitors(), 0);
}

TEST(ActivityInhibitor, RealFactoryWithoutASystemBusDegrades)
{
    // Each test runs in a process of its own, so the system bus connection is
    // made here for the first time, towards an address where nothing listens.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quavdesk-test/system_bus_socket");
    // The environment variable only matters if no system bus connection exists yet, so the test is
    // skipped otherwise.
    if (QDBusConnection::systemBus().isConnected())
        GTEST_SKIP() << "a system bus connection already existed in this process";
    auto inhibitor = Platform::Linux::makeActivityInhibitor();
    // With no reachable system bus the real inhibitor reports failure instead of crashing.
    EXPECT_FALSE(inhibitor->beginActivity(QStringLiteral("tavlin cast screen")));
    auto monitor = Platform::Linux::makeScreenLockMonitor();
    monitor->start();
    TestSupport::spin(20); // the failing look-ups run meanwhile, and must not crash
}
