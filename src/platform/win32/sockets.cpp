#include "platform/sockets.h"
namespace platform {
bool StartNetwork() { return true; }
void StopNetwork() {}
SocketHandle ConnectTcp(const std::string&, uint16_t) { return kNoSocket; }
long SendOnce(SocketHandle, std::string_view) { return -1; }
void CloseSocket(SocketHandle) {}
SocketHandle ListenLoopback(uint16_t&) { return kNoSocket; }
SocketHandle AcceptConnection(SocketHandle, int) { return kNoSocket; }
std::string ReceiveAll(SocketHandle, int) { return {}; }
}  // namespace platform
