#include "platform/common/resolve_ipv4.h"

#include <cstring>
#include <mutex>

#include "socket_api.h"

namespace platform {
namespace {

// gethostbyname hands back a static buffer (a per-thread one on Windows): copy the address out
// while holding this.
std::mutex resolverLock;

}  // namespace

Result<uint32_t> ResolveFirstIpv4(const std::string& host) {
  std::lock_guard<std::mutex> hold(resolverLock);
  const hostent* entry = gethostbyname(host.c_str());
  if (entry == nullptr) return LastResolverError();
  if (entry->h_addrtype != AF_INET || entry->h_length != 4 || entry->h_addr_list[0] == nullptr)
    return OwnError("no IPv4 address");
  uint32_t address = 0;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  return address;
}

}  // namespace platform
