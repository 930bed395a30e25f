#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

termios savedSettings;
volatile sig_atomic_t echoHidden = 0;
struct sigaction previousActions[kEndSignalCount];

// Async-signal-safe: tcsetattr, sigaction and raise only. TCSADRAIN, not TCSAFLUSH: what was typed
// ahead stays for whoever reads next.
void RestoreThenResignal(int signalNumber) {
  if (echoHidden != 0) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
  echoHidden = 0;
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signalNumber, &defaultAction, nullptr);
  ::raise(signalNumber);
}

void RestoreActions(size_t count) {
  for (size_t i = 0; i < count; ++i) ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
}

}  // namespace

bool InputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

SystemError HideInputEcho() {
  if (!InputIsTerminal()) return {};
  if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0) return LastSystemError();
  struct sigaction action {};
  action.sa_handler = RestoreThenResignal;
  ::sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kEndSignalCount; ++i) {
    // Without the handler, Ctrl-C would leave the terminal without its echo.
    if (::sigaction(kEndSignals[i], &action, &previousActions[i]) != 0) {
      SystemError error = LastSystemError();
      RestoreActions(i);
      return error;
    }
  }
  termios hidden = savedSettings;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;  // the Enter still shows, so the next prompt starts on a new line
  echoHidden = 1;
  // TCSANOW, not TCSAFLUSH: an answer typed (or sent by a script) before the prompt's echo is
  // switched off must not be thrown away, or the dialogue waits for it for ever.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &hidden) != 0) {
    SystemError error = LastSystemError();
    RestoreInputEcho();
    return error;
  }
  return {};
}

void RestoreInputEcho() {
  if (echoHidden == 0) return;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
  echoHidden = 0;
  RestoreActions(kEndSignalCount);
}

}  // namespace platform
