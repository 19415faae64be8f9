#pragma once

#include "Platform/LinuxInput.h"

namespace Platform::Linux {

// The XTest road: reaches an X session's clients (on a Wayland desktop only
// Xwayland's, which is why the choice of road lies elsewhere).
InputBackend makeX11InputBackend(const InputBackendOptions &options);

} // namespace Platform::Linux
