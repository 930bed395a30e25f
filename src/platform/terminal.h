#pragma once
// The terminal a person types into (Linux command line only): echo off for a secret.
// Call order: HideInputEcho, read the line, RestoreInputEcho. While the echo is off, Ctrl-C, a
// hang-up or a termination request first give the terminal its echo back, then end the program
// as the signal would have; no file is left half-written because the callers write only after.
#include "platform/system_error.h"

namespace platform {

// True when standard input is a terminal.
bool InputIsTerminal();
// Turns the echo of standard input off (nothing to do when it is not a terminal). The error when
// the terminal refused, or the signals above could not be caught: the echo is then as it was.
SystemError HideInputEcho();
// Puts back the terminal settings that HideInputEcho found.
void RestoreInputEcho();

}  // namespace platform
