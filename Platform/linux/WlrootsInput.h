#pragma once

#include <QByteArray>
#include <optional>

#include "Platform/LinuxInput.h"

namespace Platform::Linux {

// The road of wlroots compositors (sway and others): a virtual pointer and a
// virtual keyboard of the compositor's own protocols. Nothing, and one log
// line, when the compositor at `display` (a socket name or an absolute path)
// cannot be reached or lacks either protocol. The connection is set up here,
// with waits bounded to a few seconds; afterwards nothing waits for the
// compositor.
std::optional<InputBackend> makeWlrootsInputBackend(const QByteArray &display, const InputBackendOptions &options);

} // namespace Platform::Linux
