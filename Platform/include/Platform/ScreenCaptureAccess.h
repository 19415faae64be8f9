#pragma once

#include "PlatformExport.h"

namespace Platform {

// Why the screen cannot be recorded, as far as the backend can tell.
enum class CaptureRefusal {
    None,                  // it can be recorded
    NoDisplay,             // there is no display this process can open
    DisplayRefusesCapture, // the display opens but does not let its pixels be read
    PortalRefused,         // the desktop's screen-sharing request was refused
};

class PLATFORM_EXPORT ScreenCaptureAccess {
public:
    virtual ~ScreenCaptureAccess() = default;
    // True when the screen can be recorded by this process.
    virtual bool canRecordScreen() = 0;
    // The cause of the last canRecordScreen() that answered false (None
    // after one that answered true); what the user is told.
    virtual CaptureRefusal refusal() const { return CaptureRefusal::NoDisplay; }
    // Make the system ask the user for the permission, where it has one.
    virtual void requestAccess() = 0;
};

} // namespace Platform
