#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/common/resolve_ipv4.h"

namespace platform {
namespace {

int Fd(SocketHandle socket) {
  return static_cast<int>(socket);
}

// Waits until fd is readable; false on timeout or error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

SocketError OsError(int code) {
  return SocketError{SystemErrorOf(code)};
}

bool WouldBlock(int code) {
  return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

// A pipe: Wake writes a byte, WaitSocket polls the reading end and drains it.
class PipeWaker : public SocketWaker {
 public:
  PipeWaker(int readEnd, int writeEnd) : readEnd_(readEnd), writeEnd_(writeEnd) {}
  ~PipeWaker() override {
    ::close(readEnd_);
    ::close(writeEnd_);
  }
  void Wake() override {
    const char byte = 1;
    // A full pipe already holds a wake.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
  }
  int ReadEnd() const { return readEnd_; }
  void Drain() {
    char bytes[64];
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int readEnd_;
  int writeEnd_;
};

// Connects one resolved address within the deadline; the socket, or -1 with error set (and
// giveUp set when no further address is to be tried).
int ConnectAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                   SocketWaker* waker, SocketError& error, bool& giveUp) {
  const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = OsError(errno);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    error = OsError(errno);
    ::close(fd);
    return -1;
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
    const SocketReadiness ready = WaitSocket(fd, true, waker, static_cast<int>(left), error);
    if (ready.Failed) break;
    if (ready.Woken) {
      error = SocketError{OwnError("interrupted"), true};
      giveUp = true;
      break;
    }
    if (!ready.Writable && !ready.Readable) continue;
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure == 0) return fd;
    error = OsError(failure);
    break;
  }
  ::close(fd);
  return -1;
}

}  // namespace

bool StartNetwork() {
  return true;
}
void StopNetwork() {}

SocketHandle ConnectTcp(const std::string& host, uint16_t port, SocketError* error) {
  SocketError ignored;
  SocketError& failure = error != nullptr ? *error : ignored;
  const Result<uint32_t> address = ResolveFirstIpv4(host);
  if (!address) {
    failure = SocketError{address.Error()};
    return kNoSocket;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = OsError(errno);
    return kNoSocket;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = *address;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    failure = OsError(errno);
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

std::unique_ptr<SocketWaker> MakeSocketWaker(SocketError& error) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = OsError(errno);
    return nullptr;
  }
  return std::make_unique<PipeWaker>(ends[0], ends[1]);
}

SocketHandle ConnectTcpWithin(const std::string& host, uint16_t port, int timeoutMs,
                              SocketWaker* waker, SocketError& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int resolved =
      ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  if (resolved != 0) {
    error = resolved == EAI_SYSTEM ? OsError(errno)
                                   : SocketError{SystemError{resolved, gai_strerror(resolved)}};
    return kNoSocket;
  }
  int fd = -1;
  bool giveUp = false;
  for (const addrinfo* address = addresses; address != nullptr && fd < 0 && !giveUp;
       address = address->ai_next) {
    fd = ConnectAddress(*address, deadline, waker, error, giveUp);
  }
  ::freeaddrinfo(addresses);
  return fd < 0 ? kNoSocket : fd;
}

SocketReadiness WaitSocket(SocketHandle socket, bool wantWrite, SocketWaker* waker, int timeoutMs,
                           SocketError& error) {
  auto* pipe = static_cast<PipeWaker*>(waker);
  pollfd entries[2] = {{Fd(socket), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                       {pipe != nullptr ? pipe->ReadEnd() : -1, POLLIN, 0}};
  SocketReadiness ready;
  const int count = ::poll(entries, pipe != nullptr ? 2 : 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (count < 0) {
    if (errno != EINTR) {
      ready.Failed = true;
      error = OsError(errno);
    }
    return ready;
  }
  // An error or hang-up shows as readable: the next receive reports it.
  ready.Readable = (entries[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  ready.Writable = (entries[0].revents & POLLOUT) != 0;
  if (pipe != nullptr && (entries[1].revents & POLLIN) != 0) {
    pipe->Drain();
    ready.Woken = true;
  }
  return ready;
}

long ReceiveSome(SocketHandle socket, char* buffer, size_t capacity, SocketError& error) {
  const ssize_t got = ::recv(Fd(socket), buffer, capacity, MSG_DONTWAIT);
  if (got > 0) return static_cast<long>(got);
  if (got == 0) {
    error = SocketError{OwnError("connection closed")};
    return -1;
  }
  if (WouldBlock(errno)) return 0;
  error = OsError(errno);
  return -1;
}

long SendSome(SocketHandle socket, std::string_view bytes, SocketError& error) {
  const ssize_t sent = ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) return static_cast<long>(sent);
  if (WouldBlock(errno)) return 0;
  error = OsError(errno);
  return -1;
}

}  // namespace platform
