#pragma once
// IPv4 TCP for the upload, plus a loopback listener that the tests use as a capture server.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Windows: WSAStartup asking for 1.1. Elsewhere nothing to do.
bool StartNetwork();
void StopNetwork();

// Resolves host (name or dotted address, first IPv4 address), makes a stream socket and
// connects to port. kNoSocket on any failure (the socket, if made, is closed).
SocketHandle ConnectTcp(const std::string& host, uint16_t port);
// One send call; bytes taken, or -1.
long SendOnce(SocketHandle socket, std::string_view bytes);
void CloseSocket(SocketHandle socket);

// Test support: listen on 127.0.0.1 on a free port (written to port); accept one connection;
// read until the peer closes or timeoutMs passes.
SocketHandle ListenLoopback(uint16_t& port);
SocketHandle AcceptConnection(SocketHandle listener, int timeoutMs);
std::string ReceiveAll(SocketHandle socket, int timeoutMs);

}  // namespace platform
