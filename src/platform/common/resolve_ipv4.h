#pragma once
// Name resolution for the upload's plain connection, shared by both back ends.
#include <cstdint>
#include <string>

#include "platform/system_error.h"

namespace platform {

// The first IPv4 address of host (a name or a dotted address), in network byte order, through
// gethostbyname as the upload has always resolved it; or why there is none.
Result<uint32_t> ResolveFirstIpv4(const std::string& host);

}  // namespace platform
