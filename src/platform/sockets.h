#pragma once
// TCP for the upload (IPv4, blocking, one request at a time), for long-lived connections (the
// MQTT client: non-blocking, every wait bounded and wakeable), plus a loopback listener that the
// tests use as a capture server.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Why a call failed: the OS's code and its text ("Connection refused"), for the user's message.
// Code 0 for failures of our own making (a time limit passed, the peer closed).
struct SocketError : SystemError {
  bool Interrupted = false;  // a SocketWaker ended the wait: no fault of the network
};

// Windows: WSAStartup asking for 1.1. Elsewhere nothing to do. (The long-lived connections
// below start Windows Sockets themselves, once for the life of the process.)
bool StartNetwork();
void StopNetwork();

// Resolves host (name or dotted address, first IPv4 address), makes a stream socket and
// connects to port. kNoSocket on any failure (the socket, if made, is closed), with *error set
// when error is given.
SocketHandle ConnectTcp(const std::string& host, uint16_t port, SocketError* error = nullptr);
// One send call; bytes taken, or -1.
long SendOnce(SocketHandle socket, std::string_view bytes);
void CloseSocket(SocketHandle socket);

// Test support: listen on 127.0.0.1 on a free port (written to port); accept one connection;
// read until the peer closes or timeoutMs passes.
SocketHandle ListenLoopback(uint16_t& port);
SocketHandle AcceptConnection(SocketHandle listener, int timeoutMs);
std::string ReceiveAll(SocketHandle socket, int timeoutMs);

// --- Long-lived connections ---
// Call order: ConnectTcpWithin (it starts Windows Sockets itself); then, from one thread,
// WaitSocket, ReceiveSome and SendSome in any order on the socket it gave; CloseSocket when done
// (also after a failure). The caller owns the socket. A SocketWaker is made and destroyed by the
// waiting side; Wake may be called from any thread while it exists.

// Ends a WaitSocket early from another thread. A wake that comes while nobody waits is kept until
// the next WaitSocket, which then returns at once.
class SocketWaker {
 public:
  virtual ~SocketWaker() = default;
  virtual void Wake() = 0;
};
// nullptr when the OS has no handle to spare (error says why).
std::unique_ptr<SocketWaker> MakeSocketWaker(SocketError& error);

// Resolves host (a name or an IPv4/IPv6 address; each address in turn) and connects within
// timeoutMs. Name resolution is the system resolver's and waits as long as it does. The
// socket comes back non-blocking, with TCP_NODELAY (small packets go out at once). kNoSocket
// on failure, with error set; a wake of waker (may be nullptr) ends the attempt
// (error.Interrupted).
SocketHandle ConnectTcpWithin(const std::string& host, uint16_t port, int timeoutMs,
                              SocketWaker* waker, SocketError& error);

struct SocketReadiness {
  bool Readable = false;  // data, the peer's close or an error waits: ReceiveSome tells which
  bool Writable = false;
  bool Woken = false;
  bool Failed = false;  // the wait itself failed (error set)
};
// Waits at most timeoutMs (0: just looks) until socket is readable, or writable when wantWrite,
// or waker (may be nullptr) is woken. All false after the time passed.
SocketReadiness WaitSocket(SocketHandle socket, bool wantWrite, SocketWaker* waker, int timeoutMs,
                           SocketError& error);

// Takes what has arrived, up to capacity bytes, without waiting: the count (> 0), 0 when nothing
// is there yet, -1 when the peer closed the connection (error.Text "connection closed") or the
// connection failed (error set).
long ReceiveSome(SocketHandle socket, char* buffer, size_t capacity, SocketError& error);

// Hands the OS what it takes now without waiting: the count (0 when its buffer is full: wait for
// Writable), -1 on failure (error set). Never raises SIGPIPE.
long SendSome(SocketHandle socket, std::string_view bytes, SocketError& error);

}  // namespace platform
