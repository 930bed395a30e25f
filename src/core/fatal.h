#pragma once
// The two ways a part below the top ends the program. What must be released on the way out (the
// network, the tray icon, the status bar) belongs to the parts above, so they register it here
// instead of this file reaching up to them.
#include <functional>

// Runs once, first thing in Shutdown; replacing it drops the previous one.
void SetShutdownHook(std::function<void()> hook);

// Returns when result is not 0; otherwise shows the "Erreur" box naming the call and runs
// Shutdown.
void FatalCheck(int result, const char* callName);
// Runs the shutdown hook, then ends the process with code 0.
[[noreturn]] void Shutdown();
