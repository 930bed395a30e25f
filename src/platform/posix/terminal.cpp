#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios savedSettings;
volatile sig_atomic_t echoHidden = 0;
struct sigaction previousActions[sizeof kEndSignals / sizeof kEndSignals[0]];

// Async-signal-safe: tcsetattr, sigaction and raise only.
void RestoreThenResignal(int signalNumber) {
  if (echoHidden != 0) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
  echoHidden = 0;
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signalNumber, &defaultAction, nullptr);
  ::raise(signalNumber);
}

}  // namespace

bool InputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool HideInputEcho() {
  if (!InputIsTerminal()) return true;
  if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
  struct sigaction action {};
  action.sa_handler = RestoreThenResignal;
  ::sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i)
    ::sigaction(kEndSignals[i], &action, &previousActions[i]);
  termios hidden = savedSettings;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;  // the Enter still shows, so the next prompt starts on a new line
  echoHidden = 1;
  // TCSANOW, not TCSAFLUSH: an answer typed (or sent by a script) before the prompt's echo is
  // switched off must not be thrown away, or the dialogue waits for it for ever.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &hidden) != 0) {
    RestoreInputEcho();
    return false;
  }
  return true;
}

void RestoreInputEcho() {
  if (echoHidden == 0) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  echoHidden = 0;
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i)
    ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
}

}  // namespace platform
