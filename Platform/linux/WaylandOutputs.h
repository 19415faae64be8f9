#pragma once

#include <QSize>

namespace Platform::Linux {

// The current mode of the Wayland compositor's first output, asked on a
// short connection of its own with a bounded wait; empty when there is no
// compositor or it does not answer in time.
QSize firstWaylandOutputSize();

} // namespace Platform::Linux
