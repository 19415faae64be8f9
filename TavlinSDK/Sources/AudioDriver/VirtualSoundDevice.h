#pragma once

#include "Platform/SoundDevices.h"
#include "Platform/SoundDriverLayout.h"

// The virtual sound device of a cast on the running sound server: the output
// "Sonvale" and the capture device whose unique ID is "Echovane:0".
namespace VirtualSoundDevice {

// A module of the sound server and its arguments, as a "load-module" line of
// the device's PulseAudio configuration has them.
struct Module {
    const char *name;
    const char *arguments;
};

// The modules that make the device, in the order they load; the same lines
// as the configuration files of the library's archive. PipeWire's server
// drops properties it cannot read without a word, so the quoting is exactly
// the configuration's.
inline constexpr Module kModules[] = {
    {"module-null-sink", "sink_name=Sonvale sink_properties=device.description=Sonvale rate=44100 channels=2"},
    {"module-remap-source", "master=Sonvale.monitor source_name=Echovane "
                            "source_properties='device.description=Echovane device.unique_id=Echovane:0'"},
};

// How long a loaded device may take to show in the server's lists, and how
// often they are looked at meanwhile.
inline constexpr int kAppearWaitMs = 2000;
inline constexpr unsigned long kAppearPollMs = 25;

// The administrator step has put the device's configuration in place.
bool isConfigured(const Platform::SoundDriverLayout &layout);

// Both parts of the device exist on the running server.
bool exists(Platform::SoundDevices &devices);

// True when the device exists. When the configuration is in place but the
// running server has no device (it was installed a moment ago, or the server
// started again without reading it), the missing parts are loaded into the
// server now, as the user: no administrator step, no new login. A server
// that is missing or refuses a module leaves the device missing, said in the
// log; the cast then goes on without sound.
bool ensure(Platform::SoundDevices &devices, const Platform::SoundDriverLayout &layout);

} // namespace VirtualSoundDevice
