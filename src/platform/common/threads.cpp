#include "platform/threads.h"

#include <system_error>
#include <thread>

namespace platform {

SystemError StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& failure) {
    return SystemError{failure.code().value(), failure.code().message()};
  }
}

}  // namespace platform
