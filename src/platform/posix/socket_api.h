#pragma once
// The system's socket headers, for the code that both back ends share (common/), and the
// resolver's own error.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/system_error.h"

namespace platform {

// Why gethostbyname failed: its h_errno, with the resolver's text ("Unknown host").
inline SystemError LastResolverError() {
  const int code = h_errno;
  return SystemError{code, ::hstrerror(code)};
}

}  // namespace platform
