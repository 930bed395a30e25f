#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// gethostbyname hands back a static buffer: copy the address out while holding this.
std::mutex resolverLock;

bool ResolveFirstIpv4(const std::string& host, in_addr& address) {
  std::lock_guard<std::mutex> hold(resolverLock);
  const hostent* entry = gethostbyname(host.c_str());
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
      entry->h_addr_list[0] == nullptr) {
    return false;
  }
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  return true;
}

int Fd(SocketHandle socket) {
  return static_cast<int>(socket);
}

// Waits until fd is readable; false on timeout or error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

}  // namespace

bool StartNetwork() {
  return true;
}
void StopNetwork() {}

SocketHandle ConnectTcp(const std::string& host, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (!ResolveFirstIpv4(host, target.sin_addr) ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

long SendOnce(SocketHandle socket, std::string_view bytes) {
  // A peer that has gone away must not end the process with SIGPIPE.
  return static_cast<long>(::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(Fd(socket));
}

SocketHandle ListenLoopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(local.sin_port);
  return fd;
}

SocketHandle AcceptConnection(SocketHandle listener, int timeoutMs) {
  if (!WaitReadable(Fd(listener), timeoutMs)) return kNoSocket;
  const int fd = ::accept(Fd(listener), nullptr, nullptr);
  return fd < 0 ? kNoSocket : fd;
}

std::string ReceiveAll(SocketHandle socket, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string received;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !WaitReadable(Fd(socket), static_cast<int>(left))) break;
    const ssize_t got = ::recv(Fd(socket), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

}  // namespace platform
