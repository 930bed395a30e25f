#include "platform/signals.h"

namespace platform {

// A GUI program has no console signals; the window system ends it through its windows.
bool WatchQuitSignals(std::function<void()>) {
  return true;
}

}  // namespace platform
