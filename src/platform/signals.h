#pragma once
// Turning the console's end requests into the program's own Quit.
#include <functional>

#include "platform/system_error.h"

namespace platform {

// Linux: SIGINT and SIGTERM stop reaching the program's threads and instead call onQuit, once
// per signal, on a watcher thread of their own. Call before any other thread starts, so that
// every thread inherits the blocked mask. Windows: nothing (the window system ends a session).
// The error when the signals could not be blocked or the watcher not started; the signals then
// end the program as before.
SystemError WatchQuitSignals(std::function<void()> onQuit);

}  // namespace platform
