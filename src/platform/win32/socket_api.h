#pragma once
// The system's socket headers, for the code that both back ends share (common/), and the
// resolver's own error.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "platform/system_error.h"

namespace platform {

// Why gethostbyname failed: a Windows Sockets code, whose text the system has.
inline SystemError LastResolverError() {
  return SystemErrorOf(WSAGetLastError());
}

}  // namespace platform
