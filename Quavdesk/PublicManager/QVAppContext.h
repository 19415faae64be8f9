#pragma once

#include "Platform/PlatformServices.h"

class QVNetWork;
class QVPageRegistry;
class QVPingHelper;
class QVPublicTools;
class QVShareManager;

// What the program is made of, made once by its start-up (QVApplicationMain
// and the application delegate) and handed down: the page hosts make pages
// with it, the pages hand it to their engines (each engine's fromContext()).
// Nothing below the start-up looks these up by itself; the shared accessors
// (sharedShareManager(), sharedPublicTools(), ...) return the same objects
// for code that has no context. Tests build one with their own fakes.
//
// A copy shares the objects: the pointers are not owned, the platform
// services are shared. The share manager is null until the casting library
// has started (the launch's fourth step); pages are made after it.
struct QVAppContext {
    Platform::PlatformServices platform;
    QVShareManager *shareManager = nullptr;
    QVPublicTools *publicTools = nullptr;
    QVNetWork *network = nullptr;
    QVPingHelper *pingHelper = nullptr;
    QVPageRegistry *pages = nullptr;
};
