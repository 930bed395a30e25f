#pragma once
// Turning the console's end requests into the program's own Quit.
#include <functional>

namespace platform {

// Linux: SIGINT and SIGTERM stop reaching the program's threads and instead call onQuit, once
// per signal, on a watcher thread of their own. Call before any other thread starts, so that
// every thread inherits the blocked mask. Windows: nothing (the window system ends a session).
// False when the watcher could not be started.
bool WatchQuitSignals(std::function<void()> onQuit);

}  // namespace platform
