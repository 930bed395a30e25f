#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace platform {

bool WatchQuitSignals(std::function<void()> onQuit) {
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  // Blocked in every thread, the signals wait for sigwait instead of killing the process, so the
  // event loop ends the program in its own orderly way.
  if (pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr) != 0) return false;
  try {
    std::thread([quitSignals, onQuit = std::move(onQuit)] {
      for (;;) {
        int received = 0;
        if (sigwait(&quitSignals, &received) == 0) onQuit();
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
    return false;
  }
}

}  // namespace platform
