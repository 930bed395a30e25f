#pragma once
#include <functional>

#include "platform/system_error.h"

namespace platform {

// Starts a detached thread; the error when it could not be started (no resources left). The
// handle is not kept: the thread ends with the process.
SystemError StartDetachedThread(std::function<void()> body);

}  // namespace platform
