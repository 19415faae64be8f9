#pragma once

#include <QtGlobal>

#include "PlatformExport.h"

// Options of a connected TCP descriptor that the casting library sets.
namespace Platform::TcpOptions {

// Turns Nagle's algorithm off (TCP_NODELAY); false when the call failed.
PLATFORM_EXPORT bool setNoDelay(qintptr fd);
// Caps the bytes the system holds for sending (SO_SNDBUF); false when the
// call failed.
PLATFORM_EXPORT bool setSendBuffer(qintptr fd, int bytes);
// Bytes handed to the system and not yet taken by the peer; -1 when unknown.
PLATFORM_EXPORT qint64 unsentBytes(qintptr fd);

} // namespace Platform::TcpOptions
