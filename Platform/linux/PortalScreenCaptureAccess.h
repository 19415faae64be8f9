#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "Platform/ScreenCaptureAccess.h"
#include "PortalScreenSource.h"

namespace Platform::Linux {

// Screen-recording permission on a Wayland desktop: the portal's grant.
// Yes while the portal offers a screen cast of monitors, PipeWire runs and
// the user has not refused the last dialog; the dialog itself comes with
// the capture. Whether the portal offers it is asked without waiting; until
// it answers the answer is yes, and a cast finds out.
class PortalScreenCaptureAccess final : public QObject, public ScreenCaptureAccess {
    Q_OBJECT
public:
    // `pipeWireRuns` tells whether the user's PipeWire server is there.
    PortalScreenCaptureAccess(std::shared_ptr<PortalScreenCastGrant> grant, QDBusConnection bus,
                              std::function<bool()> pipeWireRuns);

    bool canRecordScreen() override;
    // Asks the portal again what it offers, and lets the next cast ask the
    // user again after a refusal.
    void requestAccess() override;

private:
    void probe();

    std::shared_ptr<PortalScreenCastGrant> m_grant;
    QDBusConnection m_bus;
    std::function<bool()> m_pipeWireRuns;
    QString m_loggedReason;
};

// True when this process runs in a Wayland session.
bool isWaylandSession();
// True when the user's PipeWire server has its socket.
bool pipeWireSocketExists();

} // namespace Platform::Linux
