/*
 * Keeps the session's idle actions held off through logind's Inhibit call on the system bus. Each
 * successful beginActivity keeps the file descriptor from the reply in m_held, and logind holds
 * the inhibition while that descriptor stays open. Every failure returns false, but only the first
 * one is logged.
 */
#include "LinuxActivityInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>

#include "Platform/LinuxPlatform.h"

namespace Platform::Linux {

LogindActivityInhibitor::LogindActivityInhibitor(QDBusConnection bus, int callTimeoutMs)
    : m_bus(std::move(bus))
    , m_callTimeoutMs(callTimeoutMs)
{
}

bool LogindActivityInhibitor::beginActivity(const QString &reason)
{
    // Logging once keeps repeated attempts on a system without logind from flooding the log.
    auto fail = [this](const QString &why) {
        if (!m_failureLogged) {
            m_failureLogged = true;
            qWarning("idle inhibitor unavailable: %s", qUtf8Printable(why));
        }
        return false;
    };
    if (!m_bus.isConnected())
        return fail(QStringLiteral("no system bus"));
    // The inhibition comes back as a file descriptor, so a bus that cannot pass descriptors cannot
    // deliver it.
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return fail(QStringLiteral("the bus cannot pass file descriptors"));

    QString who = QCoreApplication::applicationName();
    if (who.isEmpty())
        who = QStringLiteral("Tavlin");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode: idle is the thing inhibited, and block mode keeps
    // it held until the descriptor closes.
    call << QStringLiteral("idle") << who << reason << QStringLiteral("block");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    if (reply.arguments().isEmpty())
        return fail(QStringLiteral("empty reply"));
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid())
        return fail(QStringLiteral("no file descriptor in the reply"));
    m_held.append(descriptor);
    return true;
}

std::shared_ptr<ActivityInhibitor> makeActivityInhibitor()
{
    return std::make_shared<LogindActivityInhibitor>(QDBusConnection::systemBus());
}

} // namespace Platform::Linux
