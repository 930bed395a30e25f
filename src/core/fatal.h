#pragma once
// The two ways a part below the top ends the program. What must be released on the way out (the
// network, the tray icon, the status bar) belongs to the parts above, so they register it here
// instead of this file reaching up to them.
#include <functional>

// Runs once, first thing in Shutdown; replacing it drops the previous one.
void SetShutdownHook(std::function<void()> hook);

// Returns when result is not 0; otherwise shows the "Erreur" box naming the call and ends the
// program as Shutdown does, with the fatal exit code.
void FatalCheck(int result, const char* callName);
// The exit code of an end through FatalCheck: 0 unless set (a service manager restarts a
// program that fails only when its exit code says so).
void SetFatalExitCode(int code);
// Runs the shutdown hook, then ends the process with code 0.
[[noreturn]] void Shutdown();
// The same with the given exit code: the program cannot go on, and whoever started it must see it.
[[noreturn]] void ShutdownFailed(int code);
