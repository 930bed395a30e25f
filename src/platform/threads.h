#pragma once
#include <functional>

namespace platform {

// Starts a detached thread; false when it could not be started. The handle is not kept: the
// thread ends with the process.
bool StartDetachedThread(std::function<void()> body);

}  // namespace platform
