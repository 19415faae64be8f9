/*
 * Builds the Linux PlatformServices bundle by filling each field from its factory and returning it
 * by value. The screen capture backend is shared in two ways: its portal goes into the input
 * backend options, and when input follows capture it also goes into a wrapped screen source
 * factory. One PulseLink is captured by both the sound device list and every sound source made
 * later. The store is created before the objects that take it, and userInfo before the sound
 * driver layout that reads its home folder.
 */
#include "Platform/LinuxServices.h"

#include "Platform/LinuxDisplayPlatform.h"
#include "Platform/LinuxInput.h"
#include "Platform/LinuxPlatform.h"
#include "Platform/LinuxSoundPlatform.h"
#include "PortalScreenSource.h"
#include "PulseConnection.h"

namespace Platform::Linux {

PlatformServices makePlatformServices()
{
    PlatformServices services;
    services.store = makeKeyValueStore();
    services.userInfo = makeUserInfo();
    services.commandRunner = makeCommandRunner();
    services.machineInfo = makeMachineInfo();
    services.fileRevealer = makeFileRevealer();

    services.activityInhibitor = makeActivityInhibitor();
    services.displaySleepInhibitor = makeDisplaySleepInhibitor();
    services.screenLockMonitor = makeScreenLockMonitor();
    services.ipv4Monitor = makePrimaryIPv4Monitor();
    services.interfaceAddresses = makeInterfaceAddresses();
    services.networkInterfaceWatch = makeNetworkInterfaceWatch();

    // Made before the input backend because inputOptions.portal comes from it.
    ScreenCaptureBackend screen = makeScreenCaptureBackend(services.store);
    services.screenCaptureAccess = screen.access;
    services.makeH264Encoder = [] { return makeH264Encoder(); };

    // The connection is opened by the first request, not here.
    auto sound = std::make_shared<PulseLink>();
    services.soundDevices = makeSoundDevices(sound);
    services.makeSoundSource = [sound] { return makeSoundSource(sound); };

    InputBackendOptions inputOptions;
    inputOptions.portal = screen.portal;
    const InputBackend input = makeInputBackend(inputOptions);
    services.inputInjector = input.injector;
    services.keyboardLayout = input.keyboardLayout;
    services.remoteInputConsent = makeRemoteInputConsent(services.store);
    // The plain factory is the default; it is replaced below only when the input backend follows
    // capture.
    services.makeScreenSource = screen.makeSource;
    if (input.followsCapture) {
        // The user's consent, as it stands when each cast starts, decides
        // whether the desktop is asked for the mouse and keyboard too.
        services.makeScreenSource = [make = screen.makeSource, grant = screen.portal,
                                     consent = services.remoteInputConsent] {
            grant->setRemoteInputWanted(consent->isGiven());
            return make();
        };
    }

    services.privilegedRunner = makePrivilegedRunner();
    services.zipExtractor = makeZipExtractor();
    // Depends on services.userInfo having been assigned above.
    services.soundDriverLayout = soundDriverLayout(services.userInfo->homeDirectory());
    return services;
}

} // namespace Platform::Linux
