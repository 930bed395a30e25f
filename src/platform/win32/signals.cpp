#include "platform/signals.h"

namespace platform {

// A GUI program has no console signals; the window system ends it through its windows.
SystemError WatchQuitSignals(std::function<void()>) {
  return {};
}

}  // namespace platform
