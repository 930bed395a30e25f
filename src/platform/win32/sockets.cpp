#include "platform/sockets.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// gethostbyname hands back a per-thread buffer, but keep the copy-out as on the other build.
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

SOCKET Raw(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

SocketHandle Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}

// Waits until the socket is readable; false on timeout or error.
bool WaitReadable(SOCKET socket, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

}  // namespace

bool StartNetwork() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void StopNetwork() {
  WSACleanup();
}

SocketHandle ConnectTcp(const std::string& host, uint16_t port) {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return kNoSocket;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (!ResolveFirstIpv4(host, target.sin_addr) ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::closesocket(socket);
    return kNoSocket;
  }
  return Handle(socket);
}

long SendOnce(SocketHandle socket, std::string_view bytes) {
  const int length = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
  const int sent = ::send(Raw(socket), bytes.data(), length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::closesocket(Raw(socket));
}

// The listener functions serve tests, which may run before any upload started the layer.
SocketHandle ListenLoopback(uint16_t& port) {
  if (!StartNetwork()) return kNoSocket;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) return kNoSocket;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof local;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(socket, 8) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::closesocket(socket);
    return kNoSocket;
  }
  port = ntohs(local.sin_port);
  return Handle(socket);
}

SocketHandle AcceptConnection(SocketHandle listener, int timeoutMs) {
  if (!StartNetwork()) return kNoSocket;
  if (!WaitReadable(Raw(listener), timeoutMs)) return kNoSocket;
  return Handle(::accept(Raw(listener), nullptr, nullptr));
}

std::string ReceiveAll(SocketHandle socket, int timeoutMs) {
  std::string received;
  if (!StartNetwork()) return received;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !WaitReadable(Raw(socket), static_cast<int>(left))) break;
    const int got = ::recv(Raw(socket), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

}  // namespace platform
