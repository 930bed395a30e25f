#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include "platform/threads.h"

namespace platform {

SystemError WatchQuitSignals(std::function<void()> onQuit) {
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  // Blocked in every thread, the signals wait for sigwait instead of killing the process, so the
  // event loop ends the program in its own orderly way.
  if (const int failure = pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr); failure != 0)
    return SystemErrorOf(failure);
  SystemError error = StartDetachedThread([quitSignals, onQuit = std::move(onQuit)] {
    for (;;) {
      int received = 0;
      if (sigwait(&quitSignals, &received) == 0) onQuit();
    }
  });
  if (error.Failed()) pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
  return error;
}

}  // namespace platform
