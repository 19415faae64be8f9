/*
 * Fills a default services struct with the platform's remote-input consent and store; ports,
 * delay, clock and timings keep their defaults.
 */
#include "Main/ViewController/ShareScreen/QVShareScreenServices.h"

QVShareScreenServices QVShareScreenServices::fromPlatform(const Platform::PlatformServices &platform)
{
    QVShareScreenServices services;
    services.remoteInputConsent = platform.remoteInputConsent;
    services.settings = platform.store;
    return services;
}
