#include <QDBusConnection>

#include "Platform/LinuxDisplayPlatform.h"
#include "Platform/LinuxPlatform.h"
#include "PortalScreenCaptureAccess.h"
#include "PortalScreenSource.h"
#include "WaylandOutputs.h"

namespace Platform::Linux {

ScreenCaptureBackend makeScreenCaptureBackend(std::shared_ptr<KeyValueStore> store)
{
    return makeScreenCaptureBackend(std::move(store), QDBusConnection::sessionBus());
}

ScreenCaptureBackend makeScreenCaptureBackend(std::shared_ptr<KeyValueStore> store, const QDBusConnection &bus)
{
    ScreenCaptureBackend backend;
    if (!isWaylandSession()) {
        backend.access = makeScreenCaptureAccess();
        backend.makeSource = [] { return makeScreenSource(); };
        return backend;
    }
    auto grant = std::make_shared<PortalScreenCastGrant>(std::move(store));
    backend.portal = grant;
    backend.access = std::make_shared<PortalScreenCaptureAccess>(grant, bus, pipeWireSocketExists);
    backend.makeSource = [grant, bus]() -> std::unique_ptr<ScreenSource> {
        // A portal known to offer nothing leaves the X11 road (Xwayland).
        if (grant->offer() == PortalScreenCastGrant::Offer::Missing)
            return makeScreenSource();
        return std::make_unique<PortalScreenSource>(grant, bus, firstWaylandOutputSize);
    };
    return backend;
}

} // namespace Platform::Linux
