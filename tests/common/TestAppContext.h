#pragma once

// The program's context as a test builds it: the test's share manager (and
// platform services, when it has fakes) with the process's tools, network
// flag, probe and page registry, which the test reads back through the
// shared accessors.

#include "AFNetwork/QVNetWork.h"
#include "PublicManager/QVAppContext.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPingHelper.h"
#include "PublicManager/QVPlatform.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"

#include <optional>

namespace TestSupport {

inline QVAppContext appContext(QVShareManager *shareManager,
                               std::optional<Platform::PlatformServices> platform = std::nullopt)
{
    QVAppContext context;
    context.platform = platform ? *platform : QVPlatform::services();
    context.shareManager = shareManager;
    context.publicTools = QVPublicTools::sharedPublicTools();
    context.network = QVNetWork::shareNetWork();
    context.pingHelper = QVPingHelper::sharedPingHelper();
    context.pages = &QVPageRegistry::shared();
    return context;
}

} // namespace TestSupport
