#include "PortalScreenCaptureAccess.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QFileInfo>

namespace Platform::Linux {

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool pipeWireSocketExists()
{
    QString name = qEnvironmentVariable("PIPEWIRE_REMOTE");
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    if (!name.startsWith(QLatin1Char('/'))) {
        QString runtime = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
        if (runtime.isEmpty())
            runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        name = runtime + QLatin1Char('/') + name;
    }
    return QFileInfo(name).exists();
}

PortalScreenCaptureAccess::PortalScreenCaptureAccess(std::shared_ptr<PortalScreenCastGrant> grant, QDBusConnection bus,
                                                     std::function<bool()> pipeWireRuns)
    : m_grant(std::move(grant))
    , m_bus(std::move(bus))
    , m_pipeWireRuns(std::move(pipeWireRuns))
{
    probe();
}

void PortalScreenCaptureAccess::probe()
{
    if (!m_bus.isConnected()) {
        m_grant->setOffer(PortalScreenCastGrant::Offer::Missing);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("AvailableSourceTypes")});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        const bool monitors = !reply.isError() && (reply.value().variant().toUInt() & 1u);
        m_grant->setOffer(monitors ? PortalScreenCastGrant::Offer::Offered : PortalScreenCastGrant::Offer::Missing);
        if (!monitors)
            qWarning().noquote() << "screen capture unavailable: the desktop portal offers no screen cast"
                                 << (reply.isError() ? QStringLiteral("(%1)").arg(reply.error().message()) : QString());
    });
}

bool PortalScreenCaptureAccess::canRecordScreen()
{
    QString reason;
    m_refusal = CaptureRefusal::NoDisplay;
    if (m_grant->offer() == PortalScreenCastGrant::Offer::Missing)
        reason = QStringLiteral("the desktop portal offers no screen cast");
    else if (m_pipeWireRuns && !m_pipeWireRuns())
        reason = QStringLiteral("PipeWire does not run");
    else if (m_grant->refused()) {
        reason = QStringLiteral("the user did not allow the screen to be shared");
        m_refusal = CaptureRefusal::PortalRefused;
    }
    if (reason.isEmpty())
        m_refusal = CaptureRefusal::None;
    if (!reason.isEmpty() && reason != m_loggedReason)
        qWarning().noquote() << "screen capture unavailable:" << reason;
    m_loggedReason = reason;
    return reason.isEmpty();
}

void PortalScreenCaptureAccess::requestAccess()
{
    m_grant->setRefused(false);
    probe();
}

} // namespace Platform::Linux
