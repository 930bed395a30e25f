#include "platform/sockets.h"

#include "platform/common/resolve_ipv4.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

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

// Windows Sockets codes are system codes: FormatMessageW has their texts.
SocketError OsError(int code) {
  return SocketError{SystemErrorOf(code)};
}

bool WouldBlock(int code) {
  return code == WSAEWOULDBLOCK || code == WSAEINTR;
}

// Long-lived connections start Windows Sockets once for the life of the process: a WSACleanup
// that brought the count to zero would close them under their users.
bool StartNetworkForGood() {
  static const bool started = StartNetwork();
  return started;
}

bool SetNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

// Windows has no pipe that select() can watch: a UDP socket on the loopback, connected to itself.
// Wake sends it a byte; WaitSocket selects on it and drains it.
class DatagramWaker : public SocketWaker {
 public:
  explicit DatagramWaker(SOCKET socket) : socket_(socket) {}
  ~DatagramWaker() override { ::closesocket(socket_); }
  void Wake() override {
    const char byte = 1;
    ::send(socket_, &byte, 1, 0);
  }
  SOCKET Socket() const { return socket_; }
  void Drain() {
    char bytes[64];
    while (::recv(socket_, bytes, sizeof bytes, 0) > 0) {
    }
  }

 private:
  SOCKET socket_;
};

// Connects one resolved address within the deadline; the socket, or INVALID_SOCKET with error
// set (and giveUp set when no further address is to be tried).
SOCKET ConnectAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                      SocketWaker* waker, SocketError& error, bool& giveUp) {
  const SOCKET socket = ::socket(address.ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    error = OsError(WSAGetLastError());
    return INVALID_SOCKET;
  }
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  if (!SetNonBlocking(socket)) {
    error = OsError(WSAGetLastError());
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    return socket;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    error = OsError(WSAGetLastError());
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      error = SocketError{OwnError("timed out")};
      giveUp = true;
      break;
    }
    const SocketReadiness ready =
        WaitSocket(Handle(socket), true, waker, static_cast<int>(left), error);
    if (ready.Failed) break;
    if (ready.Woken) {
      error = SocketError{OwnError("interrupted"), true};
      giveUp = true;
      break;
    }
    // A failed connect shows in the exception set, which WaitSocket reports as readable.
    if (!ready.Writable && !ready.Readable) continue;
    int failure = 0;
    int length = sizeof failure;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) !=
        0) {
      failure = WSAGetLastError();
    }
    if (failure == 0) return socket;
    error = OsError(failure);
    break;
  }
  ::closesocket(socket);
  return INVALID_SOCKET;
}

}  // namespace

bool StartNetwork() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void StopNetwork() {
  WSACleanup();
}

SocketHandle ConnectTcp(const std::string& host, uint16_t port, SocketError* error) {
  SocketError ignored;
  SocketError& failure = error != nullptr ? *error : ignored;
  const Result<uint32_t> address = ResolveFirstIpv4(host);
  if (!address) {
    failure = SocketError{address.Error()};
    return kNoSocket;
  }
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket == INVALID_SOCKET) {
    failure = OsError(WSAGetLastError());
    return kNoSocket;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = *address;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    failure = OsError(WSAGetLastError());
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

std::unique_ptr<SocketWaker> MakeSocketWaker(SocketError& error) {
  if (!StartNetworkForGood()) {
    error = SocketError{OwnError("Windows Sockets did not start")};
    return nullptr;
  }
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) {
    error = OsError(WSAGetLastError());
    return nullptr;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof local;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      !SetNonBlocking(socket)) {
    error = OsError(WSAGetLastError());
    ::closesocket(socket);
    return nullptr;
  }
  return std::make_unique<DatagramWaker>(socket);
}

SocketHandle ConnectTcpWithin(const std::string& host, uint16_t port, int timeoutMs,
                              SocketWaker* waker, SocketError& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!StartNetworkForGood()) {
    error = SocketError{OwnError("Windows Sockets did not start")};
    return kNoSocket;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* addresses = nullptr;
  const int resolved =
      ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  SOCKET socket = INVALID_SOCKET;
  if (resolved != 0) {
    error = OsError(resolved);
  } else {
    bool giveUp = false;
    for (const addrinfo* address = addresses;
         address != nullptr && socket == INVALID_SOCKET && !giveUp; address = address->ai_next) {
      socket = ConnectAddress(*address, deadline, waker, error, giveUp);
    }
    ::freeaddrinfo(addresses);
  }
  return Handle(socket);
}

SocketReadiness WaitSocket(SocketHandle socket, bool wantWrite, SocketWaker* waker, int timeoutMs,
                           SocketError& error) {
  auto* datagram = static_cast<DatagramWaker*>(waker);
  if (timeoutMs < 0) timeoutMs = 0;
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Raw(socket), &readable);
  FD_SET(Raw(socket), &failed);
  if (wantWrite) FD_SET(Raw(socket), &writable);
  if (datagram != nullptr) FD_SET(datagram->Socket(), &readable);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  SocketReadiness ready;
  if (::select(0, &readable, &writable, &failed, &wait) == SOCKET_ERROR) {
    ready.Failed = true;
    error = OsError(WSAGetLastError());
    return ready;
  }
  ready.Readable = FD_ISSET(Raw(socket), &readable) || FD_ISSET(Raw(socket), &failed);
  ready.Writable = FD_ISSET(Raw(socket), &writable);
  if (datagram != nullptr && FD_ISSET(datagram->Socket(), &readable)) {
    datagram->Drain();
    ready.Woken = true;
  }
  return ready;
}

long ReceiveSome(SocketHandle socket, char* buffer, size_t capacity, SocketError& error) {
  const int length = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  const int got = ::recv(Raw(socket), buffer, length, 0);
  if (got > 0) return got;
  if (got == 0) {
    error = SocketError{OwnError("connection closed")};
    return -1;
  }
  const int code = WSAGetLastError();
  if (WouldBlock(code)) return 0;
  error = OsError(code);
  return -1;
}

long SendSome(SocketHandle socket, std::string_view bytes, SocketError& error) {
  const int length = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
  const int sent = ::send(Raw(socket), bytes.data(), length, 0);
  if (sent != SOCKET_ERROR) return sent;
  const int code = WSAGetLastError();
  if (WouldBlock(code)) return 0;
  error = OsError(code);
  return -1;
}

}  // namespace platform
