#include "platform/threads.h"
#include <thread>
namespace platform {
bool StartDetachedThread(std::function<void()> body) {
  std::thread(std::move(body)).detach();
  return true;
}
}  // namespace platform
